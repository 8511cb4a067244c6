// The floppy disk drive's register protocol.
//
// The processor writes a command number, exchanges parameter and reply
// bytes one at a time through the data register and polls the status
// register; the drive does the file work itself through the disk file
// store (dos.h). Each protocol step runs as an after-instruction callback.
//
// Registers: 0x3FFFC control (write), 0x3FFFD discarded (write),
// 0x3FFFE data (read and write), 0x3FFFF status (read) / command (write).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "processor/cycle.h"

inline constexpr int FddBufferSize = 3072;
inline constexpr int FileSlotCount = 15;  // slots 1-15; slot 0 is the store's own
inline constexpr int FddCommandCount = 30;

// Status bits.
inline constexpr uint8_t FddReplyTaken = 0x01;   // clear while reply bytes wait
inline constexpr uint8_t FddWriteTaken = 0x02;   // the last data write fell inside a phase
inline constexpr uint8_t FddReady = 0x04;
inline constexpr uint8_t FddDone = 0x08;         // the command has ended
inline constexpr uint8_t FddNoError = 0x10;      // cleared when a command ends with an error
inline constexpr uint8_t FddStatusAfterCommand = 0x17;
inline constexpr uint8_t FddStatusAfterReset = 0xFF;

// Control bit whose rising edge resets the protocol.
inline constexpr uint8_t FddControlReset = 0x40;

// Mode and operation bytes.
inline constexpr uint8_t FddModeRead = 'R';
inline constexpr uint8_t FddModeWrite = 'W';
inline constexpr uint8_t FddModeAppend = 'A';

// Error codes.
inline constexpr uint8_t FddErrorNone = 0;
inline constexpr uint8_t FddErrorInvalid = 3;     // bad command, mode, slot state or block
inline constexpr uint8_t FddErrorCreate = 7;      // cannot create or append; short write
inline constexpr uint8_t FddErrorSlotRange = 8;
inline constexpr uint8_t FddErrorNotFound = 11;   // cannot read or delete; "no error" reply
inline constexpr uint8_t FddErrorRename = 13;

struct FileSlotRecord {
  bool Open = false;
  uint8_t Mode = 0;       // FddModeRead or FddModeWrite
  uint32_t Position = 0;  // byte position in the file
  uint32_t Size = 0;
  bool operator==(const FileSlotRecord&) const = default;
};

struct FddState {
  uint8_t FddStatus = 0;
  uint8_t FddControl = 0;
  uint8_t FddPrevControl = 0;  // control byte as of the previous control write
  uint8_t FddCommand = 0;
  std::array<uint8_t, FddBufferSize> FddBuffer{};
  int32_t FddPos = 0;          // index that the data register reads or writes
  int32_t FddCount = 0;        // bytes left in the current data phase
  IoCallback FddPending = nullptr;  // step to run when the phase completes
  uint8_t FddError = FddErrorNone;  // sticky until read, reset or close-all
  int32_t FddRemaining = 0;    // file bytes still to move in a load or save
  int32_t FddChunk = 0;        // length of the current block
  // Indexed by slot number; entry 0 is unused.
  std::array<FileSlotRecord, FileSlotCount + 1> FileSlot{};
  bool operator==(const FddState&) const = default;
};

extern FddState Fdd;

// Register hooks of the bus: register 0 (data) or 1 (status) for reads,
// 0-3 for writes. They queue the register's after-instruction action and
// return the byte the instruction reads or writes.
uint8_t* FddReadHook(int reg);
uint8_t* FddWriteHook(int reg);

// Every action the drive queues after an instruction or leaves pending
// for the end of a data phase, by name.
std::span<const NamedIoCallback> FddIoCallbacks();

// Ends the running command: status bit 3 set, bit 4 cleared on an error.
void FddFinish();
void FddProtocolReset();
// The drive's reset when the main window is shown.
void FddReset();
// Closes every host file of the drive when the main window closes.
void FddClose();
