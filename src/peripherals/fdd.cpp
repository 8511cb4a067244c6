#include "peripherals/fdd.h"

#include <algorithm>
#include <climits>

#include "peripherals/dos.h"
#include "peripherals/host_report.h"
#include "processor/bus.h"

FddState Fdd;

namespace {

constexpr uint8_t EndOfFile = 0x1A;    // never passed through a block transfer
constexpr int32_t MaxLoadSize = 65535;
constexpr int SaveParameterLength = 19;  // name, 4 ignored bytes, size
constexpr int SaveSizeOffset = 16;
constexpr int RenameParameterLength = 22;
constexpr int OpenParameterLength = 17;  // name, slot, mode, 4 ignored bytes
constexpr int OpenSlotOffset = 12;       // slot, then mode, of an open
constexpr int BlockLengthOffset = 3;
constexpr int BlockRoom = FddBufferSize - BlockOffset;

uint8_t* Buffer() { return Fdd.FddBuffer.data(); }

// Runs a protocol step after the instruction. A host I/O failure abandons
// the step where it happened: the user is told, the drive stays as it is.
template <IoCallback Step>
void Guarded() {
  try {
    Step();
  } catch (const HostIoError& e) {
    Report(ReportKind::Error, e.Message);
  }
}

// Data phases: the data register moves through n bytes from offset o, then
// Then runs. An offer also tells the processor that reply bytes wait.
template <IoCallback Then>
void Expect(int32_t n, int32_t o = 1) {
  Fdd.FddPos = o;
  Fdd.FddCount = n;
  Fdd.FddPending = Guarded<Then>;
}

template <IoCallback Then>
void Offer(int32_t n, int32_t o) {
  Expect<Then>(n, o);
  Fdd.FddStatus &= ~FddReplyTaken;
}

template <void (*Operation)()>
void ThenFinish() {
  Operation();
  FddFinish();
}

// Ends the command with an error code.
void FailWith(uint8_t code) {
  Fdd.FddError = code;
  FddFinish();
}

bool IsDriveSlot(int slot) { return slot >= 1 && slot <= FileSlotCount; }

// --- After-instruction actions of the registers ---------------------------

void ControlWrite() {
  if ((Fdd.FddControl & FddControlReset) && !(Fdd.FddPrevControl & FddControlReset))
    FddProtocolReset();
  Fdd.FddPrevControl = Fdd.FddControl;
}

// Moves the data register on inside a phase; false outside one.
bool AdvancePhase() {
  if (Fdd.FddCount <= 0) return false;
  ++Fdd.FddPos;
  --Fdd.FddCount;
  return true;
}

void RunPendingStep() {
  if (!Fdd.FddPending) return;
  Cycle.Queue.Append(Fdd.FddPending);
  Fdd.FddPending = nullptr;
}

void DataRead() {
  AdvancePhase();
  if (Fdd.FddCount == 0) {
    Fdd.FddStatus |= FddReplyTaken;
    RunPendingStep();
  }
}

void DataWrite() {
  Fdd.FddStatus &= ~FddWriteTaken;
  if (AdvancePhase()) Fdd.FddStatus |= FddWriteTaken;
  if (Fdd.FddCount == 0) RunPendingStep();
}

// A status read takes a queue entry like any register access, and does nothing.
void StatusRead() {}

// The buffer byte at FddPos. A phase longer than the buffer (a block write
// with a declared length beyond its room) reaches `outside` instead.
uint8_t* DataByte(uint8_t* outside) {
  return Fdd.FddPos >= 0 && Fdd.FddPos < FddBufferSize ? &Fdd.FddBuffer[Fdd.FddPos] : outside;
}

// --- Commands --------------------------------------------------------------

void ReplyByte(uint8_t value) {
  Buffer()[0] = value;
  Offer<FddFinish>(1, 0);
}

void DriveCheck() { ReplyByte(1); }

void ReadError() {
  if (Fdd.FddError == FddErrorNone) Fdd.FddError = FddErrorNotFound;
  uint8_t code = Fdd.FddError;
  Fdd.FddError = FddErrorNone;
  ReplyByte(code);
}

// The store has pointed the data register at the entry.
void ReplyEntry() {
  Fdd.FddStatus &= ~FddReplyTaken;
  Fdd.FddPending = FddFinish;
}

void NextEntry() {
  DiskNextEntry();
  ReplyEntry();
}

void PrevEntry() {
  DiskPrevEntry();
  ReplyEntry();
}

void DriveInformation() {
  StoreLE(DiskInfoWord, Buffer(), 2);
  Buffer()[2] = 0x00;
  Buffer()[3] = 0x01;
  Offer<FddFinish>(4, 0);
}

void ListFilesReply() { ReplyByte(uint8_t(DiskListFiles())); }
void ListFiles() { Expect<ListFilesReply>(NameLength); }

// Load: the size and the first 16 bytes, a continue byte from the
// processor, then the file in blocks (the first repeating those 16 bytes).
void LoadNextBlock() {
  if (Fdd.FddRemaining <= 0) {
    if (Fdd.FddError == FddErrorNone) DiskClose(0);
    FddFinish();
    return;
  }
  int32_t n = std::min<int32_t>(Fdd.FddRemaining, MaxBlockLength);
  Fdd.FddRemaining -= n;
  if (Fdd.FddError == FddErrorNone) DiskReadBlock(0, n);
  Offer<LoadNextBlock>(n, BlockOffset);
}

void LoadContinue() {
  if (Buffer()[0] != 0) {  // abandoned by the processor; slot 0 stays open
    FddFinish();
    return;
  }
  Fdd.FddRemaining -= Fdd.FddChunk;
  Offer<LoadNextBlock>(Fdd.FddChunk, BlockOffset);
}

void LoadAwaitContinue() { Expect<LoadContinue>(1, 0); }

void LoadOpen() {
  Fdd.FddRemaining = int32_t(std::min<int64_t>(DiskOpen(0, FddModeRead), MaxLoadSize));
  Fdd.FddChunk = std::min<int32_t>(Fdd.FddRemaining, HeaderSize);
  if (Fdd.FddError == FddErrorNone) DiskReadBlock(0, Fdd.FddChunk);
  StoreLE(uint32_t(Fdd.FddRemaining), Buffer() + 1, 4);
  Offer<LoadAwaitContinue>(4 + HeaderSize, 1);
}

void LoadFile() { Expect<LoadOpen>(NameLength); }

// Save: the size, then the file in blocks of up to 256 bytes.
void SaveBlock();

void ExpectSaveBlock() {
  int32_t n = std::min<int32_t>(Fdd.FddRemaining, MaxBlockLength);
  Fdd.FddRemaining -= n;
  Fdd.FddChunk = n;
  Expect<SaveBlock>(n, BlockOffset);
}

void SaveBlock() {
  if (Fdd.FddError == FddErrorNone) DiskWriteBlock(0, Fdd.FddChunk);
  if (Fdd.FddRemaining > 0) {
    ExpectSaveBlock();
    return;
  }
  if (Fdd.FddError == FddErrorNone) DiskClose(0);
  FddFinish();
}

// A size from 0x80000000 up is more than the drive can hold: the save
// fails at once, as on a full disk, before anything is opened.
void SaveOpen() {
  uint32_t size = LoadLE(Buffer() + SaveSizeOffset, 4);
  if (size > uint32_t(INT32_MAX)) {
    FailWith(FddErrorCreate);
    return;
  }
  Fdd.FddRemaining = int32_t(size);
  if (Fdd.FddRemaining == 0) {  // nothing to save: no file is created
    FddFinish();
    return;
  }
  DiskOpen(0, FddModeWrite);
  ExpectSaveBlock();
}

void SaveFile() { Expect<SaveOpen>(SaveParameterLength); }

void Rename() { Expect<ThenFinish<DiskRename>>(RenameParameterLength); }
void Delete() { Expect<ThenFinish<DiskDelete>>(NameLength); }

void OpenSlotStep() {
  int slot = Buffer()[OpenSlotOffset];
  uint8_t mode = Buffer()[OpenSlotOffset + 1];
  if (!IsDriveSlot(slot)) {
    Fdd.FddError = FddErrorSlotRange;
  } else {
    FileSlotRecord& s = Fdd.FileSlot[slot];
    if (s.Open) DiskClose(slot);
    s.Mode = mode;
    s.Size = uint32_t(DiskOpen(slot, mode));
    s.Position = 0;
    if (s.Mode == FddModeAppend) {
      s.Mode = FddModeWrite;
      s.Position = s.Size;
    }
    s.Open = Fdd.FddError == FddErrorNone;
  }
  FddFinish();
}

void OpenSlot() { Expect<OpenSlotStep>(OpenParameterLength); }

void CloseDriveSlot(int slot) {
  if (Fdd.FileSlot[slot].Open) DiskClose(slot);
  Fdd.FileSlot[slot].Open = false;
}

void CloseSlotStep() {
  int slot = Buffer()[1];
  if (slot == 0) {  // all slots: the last failure met becomes the error
    uint8_t last = FddErrorNone;
    for (int s = 1; s <= FileSlotCount; ++s) {
      Fdd.FddError = FddErrorNone;
      CloseDriveSlot(s);
      if (Fdd.FddError != FddErrorNone) last = Fdd.FddError;
    }
    Fdd.FddError = last;
  } else if (IsDriveSlot(slot)) {
    CloseDriveSlot(slot);
  } else {
    Fdd.FddError = FddErrorSlotRange;
  }
  FddFinish();
}

void CloseSlot() { Expect<CloseSlotStep>(1); }

// Block read: a final end-of-file byte is withheld and the slot's position
// stays in front of it. Each block starts at the slot's position, so the
// withheld byte is read again by the next block instead of being lost.
void BlockRead(int slot) {
  FileSlotRecord& s = Fdd.FileSlot[slot];
  int32_t n = s.Size > s.Position ? int32_t(std::min<uint32_t>(s.Size - s.Position, MaxBlockLength)) : 0;
  if (n > 0) {
    DiskSeek(slot, s.Position);
    DiskReadBlock(slot, n);
    if (Buffer()[BlockOffset - 1 + n] == EndOfFile) --n;
  }
  s.Position += n;
  StoreLE(uint32_t(n), Buffer() + BlockLengthOffset, 2);
  Offer<FddFinish>(n + 2, BlockLengthOffset);
}

// Block write: a final end-of-file byte is dropped. The bytes of a block
// longer than the buffer's room went nowhere, and the block fails like any
// block above 256 bytes.
void BlockWriteData() {
  int slot = Buffer()[1];
  if (Fdd.FddChunk > BlockRoom) {
    FailWith(FddErrorInvalid);
    return;
  }
  if (Fdd.FddChunk > 0 && Buffer()[BlockOffset - 1 + Fdd.FddChunk] == EndOfFile) --Fdd.FddChunk;
  if (Fdd.FddChunk > 0) {
    DiskWriteBlock(slot, Fdd.FddChunk);
    if (Fdd.FddError == FddErrorNone) {
      Fdd.FileSlot[slot].Position += Fdd.FddChunk;
      Fdd.FileSlot[slot].Size += Fdd.FddChunk;
    }
  }
  FddFinish();
}

void BlockWriteLength() {
  Fdd.FddChunk = int32_t(LoadLE(Buffer() + BlockLengthOffset, 2));
  Expect<BlockWriteData>(Fdd.FddChunk, BlockOffset);
}

void BlockTransferStep() {
  int slot = Buffer()[1];
  uint8_t operation = Buffer()[2];
  if (!IsDriveSlot(slot)) {
    FailWith(FddErrorSlotRange);
  } else if (!Fdd.FileSlot[slot].Open || operation != Fdd.FileSlot[slot].Mode) {
    FailWith(FddErrorInvalid);
  } else if (operation == FddModeRead) {
    BlockRead(slot);
  } else {  // an open slot's mode is "R" or "W", so this is a write
    Expect<BlockWriteLength>(2, BlockLengthOffset);
  }
}

void BlockTransfer() { Expect<BlockTransferStep>(2); }

void InvalidCommand() { FailWith(FddErrorInvalid); }

constexpr std::array<IoCallback, FddCommandCount> CommandTable = [] {
  std::array<IoCallback, FddCommandCount> t{};
  t.fill(InvalidCommand);
  t[1] = DriveCheck;
  t[2] = ReadError;
  t[3] = NextEntry;
  t[4] = PrevEntry;
  t[16] = DriveInformation;
  t[18] = ListFiles;
  t[19] = LoadFile;
  t[20] = SaveFile;
  t[21] = Rename;
  t[22] = Delete;
  t[25] = OpenSlot;
  t[26] = CloseSlot;
  t[27] = BlockTransfer;
  return t;
}();

// A new command abandons whatever phase was running.
void CommandWrite() {
  Fdd.FddPending = nullptr;
  Fdd.FddStatus = FddStatusAfterCommand;
  if (Fdd.FddCommand >= FddCommandCount) Fdd.FddCommand = 0;
  CommandTable[Fdd.FddCommand]();
}

constexpr NamedIoCallback IoCallbacks[] = {
    {"DataRead", DataRead},
    {"DataWrite", DataWrite},
    {"StatusRead", StatusRead},
    {"ControlWrite", ControlWrite},
    {"CommandWrite", Guarded<CommandWrite>},
    {"Finish", FddFinish},
    {"FinishAfterReply", Guarded<FddFinish>},
    {"ListFilesReply", Guarded<ListFilesReply>},
    {"LoadOpen", Guarded<LoadOpen>},
    {"LoadAwaitContinue", Guarded<LoadAwaitContinue>},
    {"LoadContinue", Guarded<LoadContinue>},
    {"LoadNextBlock", Guarded<LoadNextBlock>},
    {"SaveOpen", Guarded<SaveOpen>},
    {"SaveBlock", Guarded<SaveBlock>},
    {"Rename", Guarded<ThenFinish<DiskRename>>},
    {"Delete", Guarded<ThenFinish<DiskDelete>>},
    {"OpenSlot", Guarded<OpenSlotStep>},
    {"CloseSlot", Guarded<CloseSlotStep>},
    {"BlockTransfer", Guarded<BlockTransferStep>},
    {"BlockWriteLength", Guarded<BlockWriteLength>},
    {"BlockWriteData", Guarded<BlockWriteData>},
};

}  // namespace

std::span<const NamedIoCallback> FddIoCallbacks() { return IoCallbacks; }

uint8_t* FddReadHook(int reg) {
  if (reg == 0) {
    Cycle.Queue.Append(DataRead);
    return DataByte(Bus.OpenBus);
  }
  Cycle.Queue.Append(StatusRead);
  return &Fdd.FddStatus;
}

uint8_t* FddWriteHook(int reg) {
  switch (reg) {
    case 0:
      Cycle.Queue.Append(ControlWrite);
      return &Fdd.FddControl;
    case 2:
      Cycle.Queue.Append(DataWrite);
      return DataByte(&Bus.WriteSink);
    case 3:
      Cycle.Queue.Append(Guarded<CommandWrite>);
      return &Fdd.FddCommand;
    default:
      return &Bus.WriteSink;
  }
}

void FddFinish() {
  Fdd.FddPending = nullptr;
  if (Fdd.FddError != FddErrorNone) Fdd.FddStatus &= ~FddNoError;
  Fdd.FddStatus |= FddDone;
}

// The host files of the slots stay open; the store closes them when the
// slot is opened again or the drive closes.
void FddProtocolReset() {
  Fdd.FddError = FddErrorNone;
  Fdd.FddStatus = FddStatusAfterReset;
  Fdd.FddPos = 0;
  Fdd.FddCount = 0;
  for (int s = 1; s <= FileSlotCount; ++s) Fdd.FileSlot[s].Open = false;
  Fdd.FddPending = nullptr;
}

void FddReset() { FddProtocolReset(); }

// The saves the protocol still holds go on: a slot open for writing is
// closed as the machine would close it, a running whole-file save keeps its
// work file for a snapshot to take up. A save that no command can reach any
// more never completed: it is dropped and the old file stays.
void FddClose() {
  DiskRelease(0, Fdd.FddPending == Guarded<SaveBlock>);
  for (int s = 1; s < SlotFileCount; ++s) {
    if (Fdd.FileSlot[s].Open) DiskClose(s);
    else DiskRelease(s);
  }
}
