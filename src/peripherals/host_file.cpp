/*
 * Opens and reads host files without waiting on pipes or devices, and saves by writing a temporary
 * file and renaming it over the target. StageFile resolves the name with ReplaceTarget, then
 * creates, locks, fills and syncs the temporary; CommitFiles renames the staged files and syncs
 * their directories. A StagedFile owns its descriptors and its temporary until then, and its
 * destructor removes what was not committed. The lock on the temporary is how RemoveStaleSaves
 * tells a running save from an interrupted one.
 */
#include "peripherals/host_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SaveMark = ".dravik-save-";
constexpr size_t UniqueLength = 6;          // the XXXXXX that mkstemp fills
constexpr size_t MaxNameInTemporary = 200;  // keeps the temporary's name within NAME_MAX

std::string NotRegularText(mode_t mode) { return S_ISDIR(mode) ? "it is a directory" : "it is not a regular file"; }

OpenedFile OpenFailure(HostOpen result, std::string error) { return {-1, result, std::move(error)}; }

HostOpen OpenErrorKind(int error) { return error == ENOENT || error == ENOTDIR ? HostOpen::Missing : HostOpen::Failed; }

// Writes all count bytes at offset, across short writes and interruptions.
bool WriteAt(int fd, const uint8_t* data, int32_t count, int32_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(fd, data, size_t(count), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A pwrite that returns 0 sets no errno and could repeat forever, so it is turned into an EIO
    // failure.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    count -= int32_t(n);
    offset += int32_t(n);
  }
  return true;
}

// Reads all size bytes, across short reads and interruptions.
bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file shrank while it was read
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool SyncDirectory(const fs::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  // The close stands first in the expression so that the descriptor is released even when the sync
  // failed.
  return close(fd) == 0 && ok;
}

// parent_path of a bare name such as "disk.img" is empty, which open would reject, so "." is used
// for it.
fs::path DirectoryOf(const fs::path& file) {
  fs::path dir = file.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// A link as scripts/machine-dir.sh makes them: to NAME in the data or
// firmware directory of a build.
bool IsBuildLink(const fs::path& link) {
  std::error_code ec;
  std::string target = fs::read_symlink(link, ec).string();
  std::string name = link.filename().string();
  return !ec && (target.ends_with("/data/" + name) || target.ends_with("/firmware/" + name));
}

std::optional<fs::path> Refused(int error) {
  errno = error;
  return std::nullopt;
}

// The file a user's link leads to; one that leads nowhere yet names the
// file to create there, as writing through the link would.
std::optional<fs::path> LinkedFile(const fs::path& link) {
  struct stat st;
  std::error_code ec;
  if (stat(link.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::nullopt;
    // A relative link target is joined to the link's own directory; an absolute one replaces it in
    // the join. weakly_canonical resolves the part of the path that exists and keeps the missing
    // tail.
    fs::path target = fs::weakly_canonical(link.parent_path() / fs::read_symlink(link, ec), ec);
    if (ec) return Refused(ec.value());
    return lstat(target.c_str(), &st) == 0 ? Refused(ENOENT) : std::optional(target);  // a chain that ends nowhere
  }
  if (!S_ISREG(st.st_mode)) return Refused(S_ISDIR(st.st_mode) ? EISDIR : EPERM);
  fs::path target = fs::canonical(link, ec);
  return ec ? Refused(ec.value()) : std::optional(target);
}

// Mode for the new file: that of the file it replaces, else the default.
mode_t NewFileMode(const fs::path& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // umask hands out the old mask only while setting a new one, so it is set to 0 and put straight
  // back. With a mask of 022 the mode is 0666 & ~022 = 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The longest name is 1 + 200 + 13 + 6 = 220 bytes. The Xs stand last because mkostemp requires
// it, and the file lies in the target's directory because a rename cannot cross file systems.
std::string TemporaryPattern(const fs::path& target) {
  std::string name = target.filename().string().substr(0, MaxNameInTemporary);
  return (DirectoryOf(target) / ("." + name + std::string(SaveMark) + std::string(UniqueLength, 'X'))).string();
}

// Removes dir/name when it is a regular file that no save holds locked.
bool RemoveIfStale(const fs::path& path) {
  // O_NOFOLLOW makes a link fail here instead of opening what it leads to, and O_NONBLOCK keeps a
  // pipe of this name from holding up the open.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The unlink is reached only with the lock held. A running save has the lock through its own
  // descriptor, so LOCK_NB fails at once and its file stays.
  bool removed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                 unlink(path.c_str()) == 0;
  close(fd);
  return removed;
}

}  // namespace

OpenedFile OpenForReading(const fs::path& path) {
  // The type is looked at before the open, so that a device is never
  // opened, and again after it, in case the name changed in between.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return OpenFailure(OpenErrorKind(errno), std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return OpenFailure(HostOpen::NotRegular, NotRegularText(st.st_mode));
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OpenFailure(OpenErrorKind(errno), std::strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    OpenedFile failure = fstat(fd, &st) != 0 ? OpenFailure(HostOpen::Failed, std::strerror(errno))
                                             : OpenFailure(HostOpen::NotRegular, NotRegularText(st.st_mode));
    close(fd);
    return failure;
  }
  // Only the open needed O_NONBLOCK; the caller gets a descriptor in blocking mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, HostOpen::Opened, {}};
}

// The size is taken from the open descriptor and checked before any memory is allocated: with a
// limit of 100, a file of 100 bytes is read and one of 101 is refused. Bytes appended after that
// are not read, and a file that shrinks ends as EIO from ReadAll.
std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path, uint64_t limit, std::string& error) {
  OpenedFile file = OpenForReading(path);
  if (file.Result != HostOpen::Opened) {
    error = file.Error;
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> bytes;
  struct stat st;
  if (fstat(file.Fd, &st) != 0)
    error = std::strerror(errno);
  else if (uint64_t(st.st_size) > limit)
    error = "it is larger than " + std::to_string(limit) + " bytes";
  else if (bytes.emplace(size_t(st.st_size)); !ReadAll(file.Fd, bytes->data(), bytes->size())) {
    error = std::strerror(errno);
    bytes.reset();
  }
  close(file.Fd);
  return bytes;
}

std::optional<fs::path> ReplaceTarget(const fs::path& path) {
  struct stat st;
  // Only ENOENT means a file yet to be created; other errors refuse the save with the errno lstat
  // left.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::optional(path) : std::nullopt;
  if (S_ISREG(st.st_mode)) return path;
  if (!S_ISLNK(st.st_mode)) return Refused(S_ISDIR(st.st_mode) ? EISDIR : EPERM);
  return IsBuildLink(path) ? std::optional(path) : LinkedFile(path);
}

// Takes over fd and the file named temporary. O_PATH needs no read permission on the target;
// replaced_ is -1 when the target does not exist yet.
StagedFile::StagedFile(fs::path target, fs::path temporary, int fd)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(fd),
      replaced_(open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}

// The source is left with -1 in both descriptors, so its destructor neither closes them nor
// unlinks the temporary that now belongs to this object.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      replaced_(std::exchange(other.replaced_, -1)),
      placed_(other.placed_) {}

StagedFile::~StagedFile() {
  if (replaced_ >= 0) close(replaced_);
  // An fd_ of -1 means moved from or already committed, so there is no temporary left to remove.
  if (fd_ < 0) return;
  // StageFile's failures return through this destructor, and the clean-up must not overwrite the
  // errno its caller reads.
  int saved = errno;
  unlink(temporary_.c_str());
  close(fd_);
  errno = saved;
}

std::optional<StagedFile> StageFile(const fs::path& path, const uint8_t* data, int32_t count, int32_t offset) {
  std::optional<fs::path> target = ReplaceTarget(path);
  if (!target) return std::nullopt;
  // A write-protected file stays as it is, as it would if written in place.
  if (faccessat(AT_FDCWD, target->c_str(), F_OK, AT_EACCESS) == 0 &&
      faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) {
    errno = EACCES;
    return std::nullopt;
  }
  std::string temporary = TemporaryPattern(*target);
  // mkostemp writes the real name over the Xs in temporary, so the string is passed on only after
  // this call.
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  StagedFile staged(*target, temporary, fd);
  // The lock is taken before the contents are written, so a clean-up running meanwhile passes the
  // file by. fchmod is needed because mkostemp creates files with mode 0600. The fsync comes
  // before any rename, so the target's name is never given to contents still unflushed.
  bool written = flock(fd, LOCK_EX | LOCK_NB) == 0 && fchmod(fd, NewFileMode(*target)) == 0 &&
                 WriteAt(fd, data, count, offset) && fsync(fd) == 0;
  if (!written) return std::nullopt;  // the staged file removes its temporary
  return staged;
}

bool CommitFiles(std::vector<StagedFile>& files) {
  // An emptied temporary_ records that the rename succeeded; the next loop depends on it.
  for (StagedFile& f : files)
    if (f.fd_ >= 0 && std::rename(f.temporary_.c_str(), f.target_.c_str()) == 0) f.temporary_.clear();
  std::map<fs::path, bool> dirs;  // each directory flushed once, after all renames
  for (StagedFile& f : files) {
    if (f.fd_ < 0) continue;
    // A file whose rename failed loses its temporary here, since the destructor does nothing once
    // fd_ is -1.
    if (!f.temporary_.empty()) unlink(f.temporary_.c_str());
    f.placed_ = f.temporary_.empty() && close(f.fd_) == 0;
    f.fd_ = -1;
    if (f.replaced_ >= 0) close(std::exchange(f.replaced_, -1));
    if (f.placed_) dirs.emplace(DirectoryOf(f.target_), false);
  }
  for (auto& [dir, synced] : dirs) synced = SyncDirectory(dir);
  bool ok = true;
  for (StagedFile& f : files) {
    // Placed takes the rename, the close and the directory sync together. Files in one directory
    // share one sync result, so a failed sync unmarks all of them.
    f.placed_ = f.placed_ && dirs[DirectoryOf(f.target_)];
    ok = ok && f.placed_;
  }
  return ok;
}

bool ReplaceFile(const fs::path& path, const uint8_t* data, int32_t count, int32_t offset) {
  std::optional<StagedFile> staged = StageFile(path, data, count, offset);
  if (!staged) return false;
  std::vector<StagedFile> files;
  files.push_back(std::move(*staged));
  return CommitFiles(files);
}

bool ReplaceFile(const fs::path& path, const std::string& bytes) {
  if (bytes.size() > size_t(INT32_MAX)) {
    errno = EFBIG;
    return false;
  }
  return ReplaceFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 0);
}

bool IsSaveTemporaryName(const std::string& name) {
  // The shortest match has 13 + 6 + 2 = 21 characters: a dot, one character of the name, the mark
  // and the unique part, which puts mark at 2. Shorter names leave mark at 0, and the test below
  // then stops before it reaches back from the end of the string.
  size_t mark = name.size() >= SaveMark.size() + UniqueLength + 2 ? name.size() - UniqueLength - SaveMark.size() : 0;
  return mark > 1 && name[0] == '.' && std::string_view(name).substr(mark, SaveMark.size()) == SaveMark &&
         std::all_of(name.end() - UniqueLength, name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

int RemoveStaleSaves(const fs::path& dir) {
  int removed = 0;
  std::error_code ec;
  // Subdirectories are not entered. A directory that cannot be opened sets ec, and the result is
  // then 0.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsSaveTemporaryName(name) && RemoveIfStale(it->path())) ++removed;
  }
  return removed;
}
