#include "peripherals/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "peripherals/fdd.h"
#include "peripherals/input_journal.h"
#include "processor/bus.h"

DosState Dos;

namespace fs = std::filesystem;

namespace {

constexpr int ExtensionOffset = 8;
constexpr int StemLength = 8;
constexpr int ExtensionLength = 3;
constexpr int EntrySizeField = 15;
constexpr int EntryTypeField = 19;
constexpr uint8_t HeaderMark[2] = {0xFF, 0xFE};

uint8_t* Buffer() { return Fdd.FddBuffer.data(); }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A field without its trailing spaces and control characters.
std::string TrimmedField(const uint8_t* field, int length) {
  while (length > 0 && field[length - 1] <= ' ') --length;
  return std::string(reinterpret_cast<const char*>(field), length);
}

bool IsSlot(int slot) { return slot >= 0 && slot < SlotFileCount; }

[[noreturn]] void ThrowHostFailure(const char* action, const fs::path& path, int error) {
  throw HostIoError{std::string("Failed to ") + action + " the file " + path.string() + ": " +
                    std::strerror(error)};
}

// --- Where a machine name lives on the host --------------------------------

enum class EntryKind { Missing, RegularFile, Other };

// Symbolic links count as Other: they are never followed.
EntryKind KindOf(const fs::path& path) {
  std::error_code ec;
  switch (fs::symlink_status(path, ec).type()) {
    case fs::file_type::not_found: return EntryKind::Missing;
    case fs::file_type::regular: return EntryKind::RegularFile;
    default: return EntryKind::Other;
  }
}

// The listing name of a host file name: upper case, the part before the
// first "." and after the last one cut to 8 and 3 characters.
std::array<uint8_t, NameLength> ListingName(std::string_view hostName) {
  std::array<uint8_t, NameLength> listed;
  listed.fill(' ');
  auto copyUpper = [&](std::string_view part, int at, int room) {
    for (size_t i = 0; i < part.size() && int(i) < room; ++i) listed[at + i] = uint8_t(UpperAscii(part[i]));
  };
  copyUpper(hostName.substr(0, hostName.find('.')), 0, StemLength);
  if (size_t dot = hostName.rfind('.'); dot != std::string_view::npos)
    copyUpper(hostName.substr(dot + 1), ExtensionOffset, ExtensionLength);
  return listed;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

bool IsListed(std::string_view name) { return !name.starts_with('.'); }

// How a host file name answers to a name from the machine, given in upper
// case: by that name in other letter case, or, for a listed file, as the
// name its listing shows. The first rank beats the second.
enum class NameMatch { None, ByListing, ByCase };

NameMatch MatchOf(std::string_view hostName, std::string_view key) {
  if (hostName.size() == key.size() &&
      std::equal(hostName.begin(), hostName.end(), key.begin(), [](char h, char k) { return UpperAscii(h) == k; }))
    return NameMatch::ByCase;
  if (IsListed(hostName) && HostFileName(ListingName(hostName).data()) == key) return NameMatch::ByListing;
  return NameMatch::None;
}

// Calls visit with the name of every regular file of the disk directory,
// in the host's order. Symbolic links are not regular files here.
template <class Visit>
void ForEachDiskFile(Visit visit) {
  DIR* dir = ::opendir(Dos.DiskPath.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    bool regular = e->d_type == DT_REG;
    struct stat st;
    if (e->d_type == DT_UNKNOWN)
      regular = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if (regular) visit(std::string_view(e->d_name));
  }
  ::closedir(dir);
}

// The regular file that answers best to a name from the machine, the
// first in name order among equals, so that the host's order never counts.
std::optional<std::string> FindDiskFile(const std::string& name) {
  const std::string key = UpperName(name);
  NameMatch best = NameMatch::None;
  std::string found;
  ForEachDiskFile([&](std::string_view file) {
    NameMatch m = MatchOf(file, key);
    if (m > best || (m == best && m != NameMatch::None && file < found)) {
      best = m;
      found = file;
    }
  });
  if (best == NameMatch::None) return std::nullopt;
  return found;
}

// The regular files of the disk directory in name order, read once for a
// listing, which looks up many names: each answers as FindDiskFile would.
class DiskIndex {
 public:
  DiskIndex() {
    ForEachDiskFile([this](std::string_view file) { files_.emplace_back(file); });
    std::sort(files_.begin(), files_.end());
    for (const std::string& file : files_) {
      byCase_.try_emplace(UpperName(file), &file);
      if (IsListed(file)) byListing_.try_emplace(HostFileName(ListingName(file).data()), &file);
    }
  }

  const std::vector<std::string>& Files() const { return files_; }

  std::optional<std::string> Find(const std::string& name) const {
    std::string key = UpperName(name);
    for (const auto* names : {&byCase_, &byListing_}) {
      if (auto it = names->find(key); it != names->end()) return *it->second;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> files_;
  std::map<std::string, const std::string*> byCase_, byListing_;
};

// The host path of a disk file: the entry of exactly that name, else the
// regular file that answers best to it, else the name as sent (for a new
// file). None for a name that could leave the directory. The directory is
// read only when the exact name is not there.
std::optional<fs::path> DiskFilePath(const std::string& name, const DiskIndex* index = nullptr) {
  if (!IsSafeHostName(name)) return std::nullopt;
  fs::path exact = fs::path(Dos.DiskPath) / name;
  if (KindOf(exact) != EntryKind::Missing) return exact;
  std::optional<std::string> found = index ? index->Find(name) : FindDiskFile(name);
  return found ? fs::path(Dos.DiskPath) / *found : exact;
}

// The existing regular file for a name.
std::optional<fs::path> ExistingDiskFile(const std::string& name, const DiskIndex* index = nullptr) {
  std::optional<fs::path> path = DiskFilePath(name, index);
  if (path && KindOf(*path) != EntryKind::RegularFile) return std::nullopt;
  return path;
}

// Where a file of that name may be created or rewritten: an existing
// regular file or a free name.
std::optional<fs::path> WritableDiskFile(const std::string& name) {
  std::optional<fs::path> path = DiskFilePath(name);
  if (path && KindOf(*path) == EntryKind::Other) return std::nullopt;
  return path;
}

// Unbuffered, so that a write failure shows at the write that caused it.
HostFilePtr Unbuffered(HostFilePtr file) {
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

HostFilePtr OpenHostFile(const fs::path& path, const char* mode) {
  return Unbuffered(HostFilePtr(std::fopen(path.c_str(), mode)));
}

// --- Listings --------------------------------------------------------------

// True when the file's 16-byte header, read into the scratch space, carries the header mark.
bool ReadHeader(const fs::path& path) {
  HostFilePtr file = OpenHostFile(path, "rb");
  if (!file) ThrowHostFailure("open", path, errno);
  uint8_t* header = Buffer() + HeaderOffset;
  size_t got = std::fread(header, 1, HeaderSize, file.get());
  if (got < size_t(HeaderSize) && std::ferror(file.get())) ThrowHostFailure("read", path, errno);
  return got == size_t(HeaderSize) && header[0] == HeaderMark[0] && header[1] == HeaderMark[1];
}

// --- Slot files ------------------------------------------------------------

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A "W" open writes into a work file of ours beside the file it replaces,
// named after the slot and that file; closing the slot renames it over the
// old file, so a save that fails half-way leaves the old file as it was.
// A write that fails renames it to the failed name, which the close
// removes. Work names start with a dot and are longer than any name the
// machine can send, so no listing shows them and no machine name reaches
// them. A snapshot holds a work name like any slot's file.
enum class WorkKind { None, Save, Failed };

constexpr std::string_view SavePrefix = ".dravik-save-";
constexpr std::string_view FailedPrefix = ".dravik-failed-";

std::string WorkName(WorkKind kind, int slot, const std::string& target) {
  return std::string(kind == WorkKind::Save ? SavePrefix : FailedPrefix) + std::to_string(slot) + "-" + target;
}

struct SlotName {
  WorkKind Kind = WorkKind::None;
  std::string Target;  // the disk file the slot stands for
};

SlotName ParseSlotName(int slot, const std::string& name) {
  for (WorkKind kind : {WorkKind::Save, WorkKind::Failed}) {
    std::string prefix = WorkName(kind, slot, "");
    if (name.size() > prefix.size() && name.starts_with(prefix)) return {kind, name.substr(prefix.size())};
  }
  return {WorkKind::None, name};
}

SlotName SlotNameOf(int slot) { return ParseSlotName(slot, Dos.SlotFiles[slot].Path.filename().string()); }

// The disk file that messages about the slot name.
fs::path ShownPath(int slot) {
  return Dos.SlotFiles[slot].Path.parent_path() / SlotNameOf(slot).Target;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Lets go of the slot's host file; a save in progress there is dropped.
void ReleaseSlotFile(int slot) {
  SlotFile& s = Dos.SlotFiles[slot];
  if (!s.File) return;
  s.File.reset();
  if (SlotNameOf(slot).Kind != WorkKind::None) RemoveQuietly(s.Path);
}

// Whether the process may write the existing file, without touching it.
bool IsWritable(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// A fresh work file, replacing a stale one of ours from a run that was
// killed, with the permissions of the file it replaces. Null when the
// directory refuses it.
HostFilePtr CreateWorkFile(const fs::path& work, const fs::path& target) {
  ::unlink(work.c_str());
  int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat old;
  if (::lstat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  HostFilePtr file(::fdopen(fd, "wb"));
  if (!file) {
    ::close(fd);
    ::unlink(work.c_str());
  }
  return Unbuffered(std::move(file));
}

bool CopyFileInto(const fs::path& from, std::FILE* to) {
  HostFilePtr source = OpenHostFile(from, "rb");
  if (!source) return false;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, source.get())) > 0)
    if (std::fwrite(block, 1, n, to) != n) return false;
  return !std::ferror(source.get());
}

// Opens the slot for a save of the file at path: a file that the process
// may not write is refused as before. Where the directory takes no new
// file, the file is written in place, emptied first.
void OpenForSave(SlotFile& s, int slot, const fs::path& path) {
  s.Path = path;
  if (KindOf(path) == EntryKind::RegularFile && !IsWritable(path)) return;
  fs::path work = path.parent_path() / WorkName(WorkKind::Save, slot, path.filename().string());
  if ((s.File = CreateWorkFile(work, path))) s.Path = work;
  else s.File = OpenHostFile(path, "wb");
}

// The slot's "R" file: read and write where the host allows it, else read
// only, for a file or disk that the process may not write.
HostFilePtr OpenForReading(const fs::path& path) {
  HostFilePtr file = OpenHostFile(path, "r+b");
  if (!file && (errno == EACCES || errno == EPERM || errno == EROFS)) file = OpenHostFile(path, "rb");
  return file;
}

void OpenSlotFile(int slot, uint8_t mode) {
  // A file still open from an abandoned transfer or a protocol reset is let go.
  ReleaseSlotFile(slot);
  SlotFile& s = Dos.SlotFiles[slot];
  std::string name = HostFileName(Buffer() + 1);
  s.Path = fs::path(Dos.DiskPath) / name;
  std::optional<fs::path> path;
  switch (mode) {
    case FddModeRead:
      if ((path = ExistingDiskFile(name))) s.File = OpenForReading(s.Path = *path);
      if (!s.File) Fdd.FddError = FddErrorNotFound;
      break;
    case FddModeWrite:
      // With an error pending nothing could be written through the slot, so
      // nothing is opened.
      if (Fdd.FddError != FddErrorNone) break;
      if ((path = WritableDiskFile(name))) OpenForSave(s, slot, *path);
      if (!s.File) Fdd.FddError = FddErrorCreate;
      break;
    case FddModeAppend:
      if ((path = WritableDiskFile(name))) s.File = OpenHostFile(s.Path = *path, "ab");
      if (!s.File || std::fseek(s.File.get(), 0, SEEK_END) != 0) Fdd.FddError = FddErrorCreate;
      break;
    default:
      Fdd.FddError = FddErrorInvalid;
      return;
  }
  s.Mode = mode;
}

// A save whose write failed keeps the old file. The drive ends a save of
// slot 0 at its first failed write, so that work file goes at once; a
// slot's goes when the slot is closed.
void FailSave(int slot) {
  SlotFile& s = Dos.SlotFiles[slot];
  SlotName name = SlotNameOf(slot);
  if (name.Kind != WorkKind::Save) return;
  if (slot == 0) {
    ReleaseSlotFile(slot);
    return;
  }
  fs::path failed = s.Path.parent_path() / WorkName(WorkKind::Failed, slot, name.Target);
  std::error_code ec;
  fs::rename(s.Path, failed, ec);
  if (ec) RemoveQuietly(s.Path);
  s.Path = failed;
}

// Puts a completed save in the place of the file it replaces, which must
// still be a regular file or missing.
bool CommitSave(int slot) {
  const fs::path& work = Dos.SlotFiles[slot].Path;
  fs::path target = work.parent_path() / SlotNameOf(slot).Target;
  std::error_code ec;
  bool replaceable = KindOf(target) != EntryKind::Other;
  if (replaceable) fs::rename(work, target, ec);
  if (replaceable && !ec) return true;
  RemoveQuietly(work);
  return false;
}

int64_t FileSize(int slot) {
  std::FILE* f = Dos.SlotFiles[slot].File.get();
  long here = std::ftell(f);
  long size = -1;
  if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, here, SEEK_SET) != 0) ThrowHostFailure("get the size of", ShownPath(slot), errno);
  return size;
}

// The slot's open file; a closed one is a host failure.
std::FILE* SlotHandle(int slot, const char* action) {
  if (!Dos.SlotFiles[slot].File) ThrowHostFailure(action, ShownPath(slot), EBADF);
  return Dos.SlotFiles[slot].File.get();
}

// Checks a block request; false (with the error set) when it cannot run.
bool IsValidBlock(int slot, int n) {
  if (n < 0 || n > MaxBlockLength) {
    Fdd.FddError = FddErrorInvalid;
    return false;
  }
  if (!IsSlot(slot)) {
    Fdd.FddError = FddErrorSlotRange;
    return false;
  }
  return true;
}

}  // namespace

bool IsDiskWorkName(std::string_view name) { return name.starts_with(SavePrefix) || name.starts_with(FailedPrefix); }

bool RemakeWorkFile(int slot, const std::string& name) {
  SlotName parsed = ParseSlotName(slot, name);
  fs::path work = fs::path(Dos.DiskPath) / name;
  if (parsed.Kind == WorkKind::None || !IsSafeHostName(parsed.Target) || KindOf(work) != EntryKind::Missing)
    return false;
  fs::path target = fs::path(Dos.DiskPath) / parsed.Target;
  HostFilePtr copy = CreateWorkFile(work, target);
  if (!copy) return false;
  bool copied = KindOf(target) != EntryKind::RegularFile || CopyFileInto(target, copy.get());
  if (!copied) RemoveQuietly(work);
  return copied;
}

bool IsSafeHostName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string HostFileName(const uint8_t* name) {
  std::string stem = TrimmedField(name, StemLength);
  std::string extension = TrimmedField(name + ExtensionOffset, ExtensionLength);
  return extension.empty() ? stem : stem + "." + extension;
}

bool MatchListingName(const std::string& hostName, int e) {
  std::array<uint8_t, NameLength> listed = ListingName(hostName);
  std::copy(listed.begin(), listed.end(), Buffer() + e);
  const uint8_t* pattern = Buffer() + 1;
  for (int i = 0; i < NameLength; ++i) {
    if (pattern[i] != '?' && pattern[i] != listed[i]) return false;
  }
  return true;
}

namespace {

// An entry's size is that of the file a load of its listed name opens,
// which is not the listed file itself when another one comes first.
int64_t ListFilesWork(int, int64_t) {
  uint8_t* pattern = Buffer() + 1;
  std::transform(pattern, pattern + NameLength, pattern, [](uint8_t c) { return uint8_t(UpperAscii(char(c))); });
  const DiskIndex index;
  int e = ListingStart;
  for (const std::string& name : index.Files()) {
    if (!IsListed(name) || !MatchListingName(name, e)) continue;
    std::optional<fs::path> loaded = ExistingDiskFile(HostFileName(Buffer() + e), &index);
    std::error_code ec;
    uintmax_t size = fs::file_size(loaded.value_or(fs::path(Dos.DiskPath) / name), ec);
    if (ec) continue;
    StoreLE(0, Buffer() + e + NameLength, 4);
    StoreLE(uint32_t(size), Buffer() + e + EntrySizeField, 4);
    e += ListingEntrySize;
    if ((e - ListingStart) / ListingEntrySize == ListingMaxEntries) break;
  }
  Dos.ListCursor = ListingStart;
  Dos.ListEnd = e;
  return (e - ListingStart) / ListingEntrySize;
}

int64_t EntryReplyWork(int, int64_t) {
  int c = Dos.ListCursor;
  uint8_t* entry = Buffer() + c;
  entry[EntryTypeField] = 0;
  if (LoadLE(entry + EntrySizeField, 4) >= uint32_t(HeaderSize)) {
    std::optional<fs::path> path = ExistingDiskFile(HostFileName(entry));
    if (path && ReadHeader(*path)) entry[EntryTypeField] = Buffer()[HeaderOffset + 2];
  }
  Fdd.FddPos = c;
  Fdd.FddCount = ListingEntrySize;
  return 0;
}

// The cursor never moves onto a place where no whole entry fits, so past
// a full listing the last entry is replied again.
int64_t NextEntryWork(int, int64_t) {
  EntryReplyWork(-1, 0);
  int next = Dos.ListCursor + ListingEntrySize;
  if (next <= Dos.ListEnd && next + ListingEntrySize <= FddBufferSize) Dos.ListCursor = next;
  return 0;
}

int64_t PrevEntryWork(int, int64_t) {
  EntryReplyWork(-1, 0);
  if (Dos.ListCursor >= ListingStart + ListingEntrySize) Dos.ListCursor -= ListingEntrySize;
  return 0;
}

// The new name must be free: a rename never replaces another file.
int64_t RenameWork(int, int64_t) {
  std::optional<fs::path> from = ExistingDiskFile(HostFileName(Buffer() + 1));
  std::string newName = HostFileName(Buffer() + NameLength + 1);
  std::optional<fs::path> to = DiskFilePath(newName);
  std::error_code ec;
  if (!from || !to || (KindOf(*to) != EntryKind::Missing && *to != *from)) {
    Fdd.FddError = FddErrorRename;
    return 0;
  }
  fs::rename(*from, fs::path(Dos.DiskPath) / newName, ec);
  if (ec) Fdd.FddError = FddErrorRename;
  return 0;
}

int64_t DeleteWork(int, int64_t) {
  std::optional<fs::path> path = ExistingDiskFile(HostFileName(Buffer() + 1));
  std::error_code ec;
  if (!path || !fs::remove(*path, ec)) Fdd.FddError = FddErrorNotFound;
  return 0;
}

int64_t OpenWork(int slot, int64_t mode) {
  if (!IsSlot(slot)) {
    Fdd.FddError = FddErrorSlotRange;
    return 0;
  }
  OpenSlotFile(slot, uint8_t(mode));
  if (Fdd.FddError != FddErrorNone) return 0;
  return FileSize(slot);
}

int64_t SeekWork(int slot, int64_t position) {
  if (!IsSlot(slot)) {
    Fdd.FddError = FddErrorSlotRange;
    return 0;
  }
  if (std::fseek(SlotHandle(slot, "read"), long(position), SEEK_SET) != 0) ThrowHostFailure("read", ShownPath(slot), errno);
  return 0;
}

int64_t ReadBlockWork(int slot, int64_t length) {
  const int n = int(length);
  if (!IsValidBlock(slot, n)) return 0;
  std::FILE* f = SlotHandle(slot, "read");
  size_t got = std::fread(Buffer() + BlockOffset, 1, size_t(n), f);
  if (got == size_t(n)) return 0;
  if (std::ferror(f)) {
    int error = errno;
    std::clearerr(f);
    ThrowHostFailure("read", ShownPath(slot), error);
  }
  Fdd.FddError = FddErrorInvalid;
  return 0;
}

int64_t WriteBlockWork(int slot, int64_t length) {
  const int n = int(length);
  if (!IsValidBlock(slot, n)) return 0;
  std::FILE* f = SlotHandle(slot, "write");
  errno = 0;
  size_t written = std::fwrite(Buffer() + BlockOffset, 1, size_t(n), f);
  if (written == size_t(n)) return 0;
  int error = errno;
  std::clearerr(f);
  fs::path shown = ShownPath(slot);
  FailSave(slot);
  if (error != 0 && !IsDiskFull(error)) ThrowHostFailure("write", shown, error);
  Fdd.FddError = FddErrorCreate;
  return 0;
}

// A save is on the disk before it takes the old file's place.
int64_t CloseWork(int slot, int64_t) {
  HostFilePtr file;
  if (IsSlot(slot)) file = std::move(Dos.SlotFiles[slot].File);
  if (!file) {
    Fdd.FddError = FddErrorInvalid;
    return 0;
  }
  WorkKind kind = SlotNameOf(slot).Kind;
  bool synced = kind != WorkKind::Save || ::fsync(::fileno(file.get())) == 0;
  bool closed = std::fclose(file.release()) == 0 && synced;
  if (kind == WorkKind::Save && closed) closed = CommitSave(slot);
  else if (kind != WorkKind::None) RemoveQuietly(Dos.SlotFiles[slot].Path);
  if (!closed) Fdd.FddError = FddErrorInvalid;
  return 0;
}

int64_t ReleaseWork(int slot, int64_t keepSave) {
  if (!IsSlot(slot)) return 0;
  if (keepSave) Dos.SlotFiles[slot].File.reset();
  else ReleaseSlotFile(slot);
  return 0;
}

// The host work runs through the input journal when one is kept, which may
// serve what the work did the first time instead.
template <InputJournal::DiskWorkFn Work>
int64_t Journaled(int slot, int64_t arg) {
  return ActiveJournal ? ActiveJournal->DiskWork(slot, arg, Work) : Work(slot, arg);
}

}  // namespace

int DiskListFiles() { return int(Journaled<ListFilesWork>(-1, 0)); }
void DiskEntryReply() { Journaled<EntryReplyWork>(-1, 0); }
void DiskNextEntry() { Journaled<NextEntryWork>(-1, 0); }
void DiskPrevEntry() { Journaled<PrevEntryWork>(-1, 0); }
void DiskRename() { Journaled<RenameWork>(-1, 0); }
void DiskDelete() { Journaled<DeleteWork>(-1, 0); }
int64_t DiskOpen(int slot, uint8_t mode) { return Journaled<OpenWork>(slot, mode); }
void DiskSeek(int slot, uint32_t position) { Journaled<SeekWork>(slot, position); }
void DiskReadBlock(int slot, int n) { Journaled<ReadBlockWork>(slot, n); }
void DiskWriteBlock(int slot, int n) { Journaled<WriteBlockWork>(slot, n); }
void DiskClose(int slot) { Journaled<CloseWork>(slot, 0); }
void DiskRelease(int slot, bool keepSave) { Journaled<ReleaseWork>(slot, keepSave); }
