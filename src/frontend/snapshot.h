// Whole-machine snapshots in memory: everything that decides what the
// machine does next, copied out and put back between two steps.
//
// ROM contents are not part of a snapshot; RAM, every device, the driver's
// counters, the drive's open host files and a running serial transfer are.
// The LCD's visible frame is not either: it is what the face last drew,
// rebuilt from display memory and the cursors whenever the LCD is drawn
// and read by nothing the machine does, so a snapshot holds it empty and
// a restore draws it afresh.
// Host files are held as a name, the mode they were opened in and their
// position, and are opened again on restore without being emptied.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/comm.h"
#include "frontend/driver.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

// A host file the machine holds open. Name is relative to the directory the
// file lives in: the disk directory for the drive's slots, the current
// directory for the serial transfer (where an in-memory snapshot keeps the
// name as the transfer was started with).
struct HostFileSnapshot {
  bool Open = false;
  std::string Name;
  uint8_t Mode = 0;      // FddModeRead, FddModeWrite or FddModeAppend
  int64_t Position = 0;  // byte position of the next read or write
  bool operator==(const HostFileSnapshot&) const = default;
};

// The disk store without its host handles; DiskPath is configuration.
struct DiskStoreSnapshot {
  std::array<HostFileSnapshot, SlotFileCount> SlotFiles{};
  int ListCursor = ListingStart;
  int ListEnd = ListingStart;
  bool operator==(const DiskStoreSnapshot&) const = default;
};

// The serial transfer without its handle and the window's change hook.
struct CommSnapshot {
  HostFileSnapshot TransferFile;  // Mode: FddModeRead sending, FddModeWrite receiving
  int32_t SendDelay = 0;
  bool XoffReceived = false;
  uint8_t LastSentByte = 0;
  std::string StatusText = "Idle";
  bool XonXoff = true;
  bool AppendEof = true;
  bool StopUponEof = true;
  int CharDelay = 0;
  CommProgress Progress;
  bool operator==(const CommSnapshot&) const = default;
};

struct MachineSnapshot {
  CpuState Cpu;
  CycleState Cycle;  // its BeforeTimingChange hook is never restored
  // Contents of the writable regions, indexed as Bus.MemoryMap; ROM rows empty.
  std::array<std::vector<uint8_t>, RegionCount> Memory;
  uint8_t OpenBus[2] = {0xFF, 0xFF};
  uint8_t WriteSink = 0;
  LcdState Lcd;
  KeyboardState Keyboard;
  PortState Port;
  UartState Uart;
  FddState Fdd;
  DiskStoreSnapshot Dos;
  CommSnapshot Comm;
  DriverState Driver;
  bool operator==(const MachineSnapshot&) const = default;
};

// Copies the running machine into a snapshot, reusing its buffers: cheap
// enough to take many times a second.
void CaptureMachine(MachineSnapshot& into);
MachineSnapshot CaptureMachine();

struct RestoreResult {
  bool Ok = true;
  std::string Error;  // why nothing was restored
};

// Puts the machine back as the snapshot holds it. Host files are opened
// first; when one cannot be, or the memory regions do not match, the
// running machine is left exactly as it was and the result says why.
RestoreResult RestoreMachine(const MachineSnapshot& snapshot);
