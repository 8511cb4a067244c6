#include "peripherals/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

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

// The entries of the disk directory in name order; none when it cannot be read.
std::vector<fs::directory_entry> DiskEntries() {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(Dos.DiskPath, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// The host path of a disk file: the entry of exactly that name, else a
// regular file whose name differs only in letter case, else the name as
// sent (for a new file). None for a name that could leave the directory.
std::optional<fs::path> DiskFilePath(const std::string& name) {
  if (!IsSafeHostName(name)) return std::nullopt;
  fs::path exact = fs::path(Dos.DiskPath) / name;
  if (KindOf(exact) != EntryKind::Missing) return exact;
  for (const fs::directory_entry& entry : DiskEntries()) {
    if (EqualsIgnoringCase(entry.path().filename().string(), name) && KindOf(entry.path()) == EntryKind::RegularFile)
      return entry.path();
  }
  return exact;
}

// The existing regular file for a name.
std::optional<fs::path> ExistingDiskFile(const std::string& name) {
  std::optional<fs::path> path = DiskFilePath(name);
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
HostFilePtr OpenHostFile(const fs::path& path, const char* mode) {
  HostFilePtr file(std::fopen(path.c_str(), mode));
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

// --- Listings --------------------------------------------------------------

struct ListedFile {
  std::string Name;
  uintmax_t Size;
};

// Regular files that are not hidden.
std::vector<ListedFile> ListableFiles() {
  std::vector<ListedFile> files;
  for (const fs::directory_entry& entry : DiskEntries()) {
    std::string name = entry.path().filename().string();
    if (name.starts_with('.') || KindOf(entry.path()) != EntryKind::RegularFile) continue;
    std::error_code ec;
    uintmax_t size = entry.file_size(ec);
    if (!ec) files.push_back({name, size});
  }
  return files;
}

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

void OpenSlotFile(SlotFile& slot, uint8_t mode) {
  // A file still open from an abandoned transfer or a protocol reset is let go.
  slot.File.reset();
  std::string name = HostFileName(Buffer() + 1);
  slot.Path = fs::path(Dos.DiskPath) / name;
  std::optional<fs::path> path;
  switch (mode) {
    case FddModeRead:
      // Existing files are opened for reading and writing.
      if ((path = ExistingDiskFile(name))) slot.File = OpenHostFile(*path, "r+b");
      if (!slot.File) Fdd.FddError = FddErrorNotFound;
      break;
    case FddModeWrite:
      // With an error pending nothing could be written through the slot, so
      // an existing file is not emptied.
      if (Fdd.FddError != FddErrorNone) break;
      if ((path = WritableDiskFile(name))) slot.File = OpenHostFile(*path, "wb");
      if (!slot.File) Fdd.FddError = FddErrorCreate;
      break;
    case FddModeAppend:
      if ((path = WritableDiskFile(name))) slot.File = OpenHostFile(*path, "ab");
      if (!slot.File || std::fseek(slot.File.get(), 0, SEEK_END) != 0) Fdd.FddError = FddErrorCreate;
      break;
    default:
      Fdd.FddError = FddErrorInvalid;
      return;
  }
  if (path) slot.Path = *path;
  slot.Mode = mode;
}

int64_t FileSize(const SlotFile& slot) {
  std::FILE* f = slot.File.get();
  long here = std::ftell(f);
  long size = -1;
  if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, here, SEEK_SET) != 0) ThrowHostFailure("get the size of", slot.Path, errno);
  return size;
}

// The slot's open file; a closed one is a host failure.
std::FILE* SlotHandle(const SlotFile& slot, const char* action) {
  if (!slot.File) ThrowHostFailure(action, slot.Path, EBADF);
  return slot.File.get();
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
  std::string upper = hostName;
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  uint8_t* entry = Buffer() + e;
  std::fill(entry, entry + NameLength, ' ');
  std::string_view stem = std::string_view(upper).substr(0, std::min<size_t>(upper.find('.'), StemLength));
  std::copy(stem.begin(), stem.end(), entry);
  size_t dot = upper.rfind('.');
  if (dot != std::string::npos) {
    std::string_view extension = std::string_view(upper).substr(dot + 1, ExtensionLength);
    std::copy(extension.begin(), extension.end(), entry + ExtensionOffset);
  }
  const uint8_t* pattern = Buffer() + 1;
  for (int i = 0; i < NameLength; ++i) {
    if (pattern[i] != '?' && pattern[i] != entry[i]) return false;
  }
  return true;
}

namespace {

int64_t ListFilesWork(int, int64_t) {
  uint8_t* pattern = Buffer() + 1;
  std::transform(pattern, pattern + NameLength, pattern, [](uint8_t c) { return uint8_t(UpperAscii(char(c))); });
  int e = ListingStart;
  for (const ListedFile& file : ListableFiles()) {
    if (MatchListingName(file.Name, e)) {
      StoreLE(0, Buffer() + e + NameLength, 4);
      StoreLE(uint32_t(file.Size), Buffer() + e + EntrySizeField, 4);
      e += ListingEntrySize;
    }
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
  OpenSlotFile(Dos.SlotFiles[slot], uint8_t(mode));
  if (Fdd.FddError != FddErrorNone) return 0;
  return FileSize(Dos.SlotFiles[slot]);
}

int64_t SeekWork(int slot, int64_t position) {
  if (!IsSlot(slot)) {
    Fdd.FddError = FddErrorSlotRange;
    return 0;
  }
  const SlotFile& s = Dos.SlotFiles[slot];
  if (std::fseek(SlotHandle(s, "read"), long(position), SEEK_SET) != 0) ThrowHostFailure("read", s.Path, errno);
  return 0;
}

int64_t ReadBlockWork(int slot, int64_t length) {
  const int n = int(length);
  if (!IsValidBlock(slot, n)) return 0;
  const SlotFile& s = Dos.SlotFiles[slot];
  std::FILE* f = SlotHandle(s, "read");
  size_t got = std::fread(Buffer() + BlockOffset, 1, size_t(n), f);
  if (got == size_t(n)) return 0;
  if (std::ferror(f)) {
    int error = errno;
    std::clearerr(f);
    ThrowHostFailure("read", s.Path, error);
  }
  Fdd.FddError = FddErrorInvalid;
  return 0;
}

int64_t WriteBlockWork(int slot, int64_t length) {
  const int n = int(length);
  if (!IsValidBlock(slot, n)) return 0;
  const SlotFile& s = Dos.SlotFiles[slot];
  std::FILE* f = SlotHandle(s, "write");
  errno = 0;
  size_t written = std::fwrite(Buffer() + BlockOffset, 1, size_t(n), f);
  if (written == size_t(n)) return 0;
  int error = errno;
  std::clearerr(f);
  if (error != 0 && !IsDiskFull(error)) ThrowHostFailure("write", s.Path, error);
  Fdd.FddError = FddErrorCreate;
  return 0;
}

int64_t CloseWork(int slot, int64_t) {
  HostFilePtr file;
  if (IsSlot(slot)) file = std::move(Dos.SlotFiles[slot].File);
  if (!file || std::fclose(file.release()) != 0) Fdd.FddError = FddErrorInvalid;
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
