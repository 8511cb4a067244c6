// The input journal: everything that reached the machine from outside, in
// the order it came, with the moment it came (the processor's cycle total
// then). Played back from a snapshot taken at one of its entries, it gives
// the same machine, step for step.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/driver.h"
#include "frontend/snapshot.h"

// What the user may change between two ticks besides keys: the driver's
// counters and limits, and the transfer window's settings.
struct JournalSettings {
  DriverState Driver;
  bool XonXoff = true;
  bool AppendEof = true;
  bool StopUponEof = true;
  int CharDelay = 0;
  bool operator==(const JournalSettings&) const = default;
};

enum class EventKind : uint8_t {
  Tick,      // one tick of the run timer
  Second,    // one second of the second timer
  BareStep,  // one step of the debugger, without the duties
  Key,       // a press or release from the mouse or the host keyboard
  Reset,     // the machine reset from the front panel
  Wake,      // a released key woke the processor
  Settings,  // the driver or the transfer window changed from outside
  Keyframe,  // anything else changed from outside: the whole machine
};

struct JournalEvent {
  EventKind Kind = EventKind::Tick;
  bool StopsAtEnd = false;      // Tick: stopped after the step that reached End
  uint32_t Repeat = 1;          // Tick: that many ticks in a row that ran no step
  KeySource Source = KeySource::Mouse;
  bool InterruptCheck = false;  // Key
  int Code = 0;                 // Key: the source's key after the change
  uint64_t Start = 0;           // cycle total when it came (before the tick)
  uint64_t End = 0;             // Tick: cycle total after it
  std::shared_ptr<const JournalSettings> Settings;
  std::shared_ptr<const MachineSnapshot> Frame;  // Keyframe
};

// What one piece of the disk store's host work did to the drive.
struct DiskEffect {
  int Slot = -1;  // the slot it worked on, -1 none
  int64_t Result = 0;
  bool Failed = false;  // ended in a host failure with this message
  std::string Message;
  int BufferFrom = 0;  // FddBuffer bytes from here on changed to Bytes
  std::vector<uint8_t> Bytes;
  uint8_t FddError = 0;
  int32_t FddPos = 0;
  int32_t FddCount = 0;
  int ListCursor = 0;
  int ListEnd = 0;
  HostFileSnapshot File;  // the slot's file afterwards, named in the disk directory
  bool operator==(const DiskEffect&) const = default;
};

// One byte of a serial transfer's file: the byte read (or EOF), or whether
// a write went through.
struct SerialRecord {
  int16_t Value = 0;
  bool Failed = false;
  int Error = 0;  // errno of a failed read
  bool operator==(const SerialRecord&) const = default;
};
