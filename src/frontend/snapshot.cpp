#include "frontend/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

namespace fs = std::filesystem;

namespace {

// --- Capture ---------------------------------------------------------------

HostFileSnapshot FileRecord(std::FILE* file, std::string name, uint8_t mode) {
  if (!file) return {};
  return {true, std::move(name), mode, int64_t(std::ftell(file))};
}

void CaptureMemory(MachineSnapshot& s) {
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    if (m.Writable && m.Host) s.Memory[r].assign(m.Host, m.Host + RegionHostSize(r));
    else s.Memory[r].clear();
  }
  std::copy_n(Bus.OpenBus, 2, s.OpenBus);
  s.WriteSink = Bus.WriteSink;
}

void CaptureDiskStore(DiskStoreSnapshot& s) {
  for (int i = 0; i < SlotFileCount; ++i) {
    const SlotFile& slot = Dos.SlotFiles[i];
    s.SlotFiles[i] = FileRecord(slot.File.get(), slot.Path.filename().string(), slot.Mode);
  }
  s.ListCursor = Dos.ListCursor;
  s.ListEnd = Dos.ListEnd;
}

uint8_t TransferMode() { return CurrentCommMode() == CommMode::Sending ? FddModeRead : FddModeWrite; }

// The transfer's fields besides its file, which CommState and CommSnapshot share.
template <class From, class To>
void CopyTransferFields(const From& from, To& to) {
  to.SendDelay = from.SendDelay;
  to.XoffReceived = from.XoffReceived;
  to.LastSentByte = from.LastSentByte;
  to.StatusText = from.StatusText;
  to.XonXoff = from.XonXoff;
  to.AppendEof = from.AppendEof;
  to.StopUponEof = from.StopUponEof;
  to.CharDelay = from.CharDelay;
  to.Progress = from.Progress;
}

void CaptureComm(CommSnapshot& s) {
  s.TransferFile = FileRecord(Comm.TransferFile.get(), Comm.TransferPath, TransferMode());
  CopyTransferFields(Comm, s);
}

// --- Host files opened again -------------------------------------------------

// Opens a file as the machine had it open, without emptying it: reads and
// writes in place, appends at the end. Unbuffered, as the machine's own
// handles are, so positions are exact. A file that the process may only
// read is opened for reading alone when it was. A file for writing that is
// gone is made anew where mayCreate allows, and created says so.
HostFilePtr OpenAgain(const fs::path& path, uint8_t mode, bool followLinks, bool mayCreate, bool& created) {
  int flags = O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  const char* fmode = "r+b";
  switch (mode) {
    case FddModeRead: flags |= O_RDWR; break;
    case FddModeWrite: flags |= O_RDWR; break;
    case FddModeAppend: flags |= O_WRONLY | O_APPEND; fmode = "ab"; break;
    default: errno = EINVAL; return nullptr;
  }
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0 && mode == FddModeRead && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = open(path.c_str(), (flags & ~O_RDWR) | O_RDONLY, 0666);
    fmode = "rb";
  }
  created = fd < 0 && errno == ENOENT && mode != FddModeRead && mayCreate;
  if (created) fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return nullptr;
  HostFilePtr file(fdopen(fd, fmode));
  if (!file) {
    close(fd);
    return nullptr;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

// A handle for a snapshot's file: the running one when it is that same
// file in that same mode (moved to the position when committed), or a
// new one already at the position.
struct PreparedFile {
  HostFilePtr Fresh;   // null: keep the running handle, or the file is closed
  bool Keep = false;
  std::optional<fs::path> Created;  // a file made anew, removed if the restore fails
};

std::optional<std::string> PrepareFile(const HostFileSnapshot& want, std::FILE* running, bool sameFile,
                                       const fs::path& path, bool followLinks, bool mayCreate, PreparedFile& out) {
  if (!want.Open) return std::nullopt;
  if (want.Position < 0 || want.Position > LONG_MAX) return "its position " + std::to_string(want.Position) + " is not valid";
  if (running && sameFile) {
    out.Keep = true;
    return std::nullopt;
  }
  bool created = false;
  out.Fresh = OpenAgain(path, want.Mode, followLinks, mayCreate, created);
  if (created && out.Fresh) out.Created = path;
  if (!out.Fresh || std::fseek(out.Fresh.get(), long(want.Position), SEEK_SET) != 0)
    return std::string(std::strerror(errno));
  return std::nullopt;
}

// Puts a prepared handle in place of the running one.
template <class Handle>
void CommitFile(const HostFileSnapshot& want, PreparedFile& prepared, Handle& handle) {
  if (!want.Open) {
    handle.reset();
  } else if (prepared.Keep) {
    std::fseek(handle.get(), long(want.Position), SEEK_SET);
  } else {
    handle.reset(prepared.Fresh.release());
  }
}

struct PreparedFiles {
  std::array<PreparedFile, SlotFileCount> Slots;
  PreparedFile Transfer;
};

// A refused restore leaves the host's directories as they were.
void RemoveCreatedFiles(PreparedFiles& files) {
  auto remove = [](PreparedFile& f) {
    f.Fresh.reset();
    std::error_code ec;
    if (f.Created) fs::remove(*f.Created, ec);
  };
  for (PreparedFile& f : files.Slots) remove(f);
  remove(files.Transfer);
}

std::optional<std::string> PrepareSlots(const DiskStoreSnapshot& s, PreparedFiles& files) {
  for (int i = 0; i < SlotFileCount; ++i) {
    const HostFileSnapshot& want = s.SlotFiles[i];
    const SlotFile& slot = Dos.SlotFiles[i];
    if (want.Open && !IsSafeHostName(want.Name))
      return "the file name \"" + want.Name + "\" of slot " + std::to_string(i) + " leaves the disk directory";
    bool same = slot.Path.filename() == want.Name && slot.Mode == want.Mode;
    fs::path path = fs::path(Dos.DiskPath) / want.Name;
    if (want.Open && !(slot.File && same) && RemakeWorkFile(i, want.Name)) files.Slots[i].Created = path;
    // A work file is made again from the file it replaces, never empty.
    bool mayCreate = !IsDiskWorkName(want.Name);
    if (auto e = PrepareFile(want, slot.File.get(), same, path, false, mayCreate, files.Slots[i]))
      return "cannot open the disk file \"" + want.Name + "\" of slot " + std::to_string(i) + " again: " + *e;
  }
  return std::nullopt;
}

std::optional<std::string> PrepareTransfer(const CommSnapshot& s, PreparedFiles& files) {
  const HostFileSnapshot& want = s.TransferFile;
  bool same = Comm.TransferPath == want.Name && TransferMode() == want.Mode;
  if (auto e = PrepareFile(want, Comm.TransferFile.get(), same, want.Name, true, true, files.Transfer))
    return "cannot open the serial transfer's file \"" + want.Name + "\" again: " + *e;
  return std::nullopt;
}

std::optional<std::string> CheckMemory(const MachineSnapshot& s) {
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    size_t expected = m.Writable && m.Host ? size_t(RegionHostSize(r)) : 0;
    if (s.Memory[r].size() != expected)
      return "the memory of " + std::string(m.FileName) + " does not fit the machine's region";
  }
  return std::nullopt;
}

// --- Restore -------------------------------------------------------------------

void RestoreMemory(const MachineSnapshot& s) {
  for (int r = 0; r < RegionCount; ++r)
    if (!s.Memory[r].empty()) std::copy(s.Memory[r].begin(), s.Memory[r].end(), Bus.MemoryMap[r].Host);
  std::copy_n(s.OpenBus, 2, Bus.OpenBus);
  Bus.WriteSink = s.WriteSink;
}

void RestoreDiskStore(const DiskStoreSnapshot& s, PreparedFiles& files) {
  for (int i = 0; i < SlotFileCount; ++i) {
    const HostFileSnapshot& want = s.SlotFiles[i];
    SlotFile& slot = Dos.SlotFiles[i];
    CommitFile(want, files.Slots[i], slot.File);
    if (want.Open) {
      slot.Path = fs::path(Dos.DiskPath) / want.Name;
      slot.Mode = want.Mode;
    }
  }
  Dos.ListCursor = s.ListCursor;
  Dos.ListEnd = s.ListEnd;
}

void RestoreComm(const CommSnapshot& s, PreparedFiles& files) {
  CommitFile(s.TransferFile, files.Transfer, Comm.TransferFile);
  if (s.TransferFile.Open) Comm.TransferPath = s.TransferFile.Name;
  CopyTransferFields(s, Comm);
  CommReconnect();
}

}  // namespace

void CaptureMachine(MachineSnapshot& s) {
  s.Cpu = Cpu;
  s.Cycle = Cycle;
  s.Cycle.BeforeTimingChange = nullptr;
  CaptureMemory(s);
  s.Lcd = Lcd;
  s.Lcd.LcdFrame = {};  // drawn from the rest on restore: no trace of when the host last drew
  s.Keyboard = Keyboard;
  s.Port = Port;
  s.Uart = Uart;
  s.Fdd = Fdd;
  CaptureDiskStore(s.Dos);
  CaptureComm(s.Comm);
  s.Driver = Driver;
}

MachineSnapshot CaptureMachine() {
  MachineSnapshot s;
  CaptureMachine(s);
  return s;
}

RestoreResult RestoreMachine(const MachineSnapshot& s) {
  PreparedFiles files;
  std::optional<std::string> error = CheckMemory(s);
  if (!error) error = PrepareSlots(s.Dos, files);
  if (!error) error = PrepareTransfer(s.Comm, files);
  if (error) {
    RemoveCreatedFiles(files);
    return {false, *error};
  }
  Cpu = s.Cpu;
  TimingChangeHandler hook = Cycle.BeforeTimingChange;
  Cycle = s.Cycle;
  Cycle.BeforeTimingChange = hook;
  RestoreMemory(s);
  Lcd = s.Lcd;
  LcdRender();
  Keyboard = s.Keyboard;
  Port = s.Port;
  Uart = s.Uart;
  Fdd = s.Fdd;
  RestoreDiskStore(s.Dos, files);
  RestoreComm(s.Comm, files);
  Driver = s.Driver;
  return {};
}
