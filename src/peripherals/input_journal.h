// Where the machine meets the world outside it: the calls that drive it,
// the keys, the resets and the host files its devices read and write. An
// input journal placed here sees each of them as it arrives, so that it can
// note them with the moment they came and later play them back, serving
// the host files' answers from its notes instead of from the host.
#pragma once
#include <cstdint>
#include <cstdio>

#include "peripherals/keyboard.h"

class InputJournal {
 public:
  virtual ~InputJournal() = default;

  // The calls that drive the machine, each before it runs.
  virtual void BeforeTick() = 0;
  virtual void AfterTick() = 0;
  virtual void BeforeSecond() = 0;
  virtual void BeforeBareStep() = 0;  // one step of the debugger, without the duties
  virtual void BeforeReset() = 0;     // the machine reset from the front panel
  virtual void BeforeWake() = 0;      // a key release that wakes the processor
  virtual void BeforeKeyChange(KeySource source, int code, bool interruptCheck) = 0;
  // After each of these but the tick, once it has taken effect.
  virtual void AfterInput() = 0;

  // The disk store's host work for a slot (-1: none): runs work, or puts
  // back what it did to the drive the first time and returns its result.
  using DiskWorkFn = int64_t (*)(int slot, int64_t arg);
  virtual int64_t DiskWork(int slot, int64_t arg, DiskWorkFn work) = 0;

  // One byte of a serial transfer's file: read (EOF at the end, failed set
  // on a host error, with errno), or written (false on a failure).
  virtual int TransferRead(std::FILE* file, bool& failed) = 0;
  virtual bool TransferWrite(std::FILE* file, uint8_t byte) = 0;
};

// The journal in use; null while no history is kept.
extern InputJournal* ActiveJournal;
