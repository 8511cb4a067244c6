/*
 * Finds, makes and enters the directory the machine runs in. MakeMissingMachineDir fills a
 * temporary directory with the demo files and renames it into place, so dir gets its name only
 * once the copy is complete. EnterMachineDir then changes the process's current directory and
 * returns a program path inside it. Relative paths are resolved against the current directory, so
 * a relative dir has to be made before it is entered.
 */
#include "frontend/machine_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "frontend/shared_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* DefaultProgramName = "dravik";
constexpr const char* UserMachinePath = "dravik/machine";  // under the data directory
constexpr const char* DefaultDataHome = ".local/share";    // under HOME

MachineDirEntry Refused(const fs::path& dir, const std::string& reason) {
  return {false, {}, "machine directory " + dir.string() + ": " + reason};
}

MachineDirMaking NotMade(const fs::path& dir, const std::string& reason) {
  return {false, false, "machine directory " + dir.string() + ": " + reason};
}

// Null, which getenv gives for an unset variable, and an empty string both count as not absolute,
// so UserMachineDir moves on to its next choice.
bool IsAbsolutePath(const char* text) { return text && fs::path(text).is_absolute(); }

// A fresh, empty directory beside dir, with the permissions the user's
// umask gives any new directory (mkdtemp would make it private whatever
// the umask says); empty on failure, errno telling why. A name left by an
// earlier start that was killed is passed over.
fs::path MakeNewSibling(const fs::path& dir) {
  constexpr int Attempts = 100;
  // For /home/a/machine and process 4321 the first name tried is /home/a/.machine-new-4321-0.
  // Sharing the parent directory lets the later rename work without crossing file systems.
  const std::string stem = "." + dir.filename().string() + "-new-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    fs::path fresh = dir.parent_path() / (stem + std::to_string(attempt));
    if (mkdir(fresh.c_str(), 0777) == 0) return fresh;
    // Only a taken name is worth another number; any other error would come back for the next one
    // too.
    if (errno != EEXIST) return {};
  }
  return {};
}

// Copies DemoMachineFiles into the empty directory target; the reason of
// the first failure, empty when all were copied.
std::string CopyDemoMachine(const fs::path& target, const std::vector<fs::path>& sharedDirs) {
  for (const char* name : DemoMachineFiles) {
    fs::path source = FindSharedFile(sharedDirs, name);
    // Returning early leaves the files copied so far in target; the caller removes the whole
    // directory.
    if (source.empty()) return std::string("the shared file ") + name + " is not installed";
    std::error_code ec;
    // A name may hold a subdirectory: disk0/HELLO.TXT needs target/disk0 first. For a plain name
    // the parent is target itself, and an existing directory is no error here.
    fs::create_directories((target / name).parent_path(), ec);
    if (!ec) fs::copy_file(source, target / name, ec);
    if (ec) return std::string(name) + ": " + ec.message();
  }
  return {};
}

// Gives from the name to, unless something is there already.
std::error_code RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
  // The kernel checks and renames in one step, so a directory that appears at the last moment is
  // not replaced.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return {errno, std::generic_category()};
  // A file system without RENAME_NOREPLACE: rename() would replace an
  // empty directory, so look first.
  std::error_code ec;
  // symlink_status does not follow links, so even a link that leads nowhere counts as something
  // there.
  if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
  fs::rename(from, to, ec);
  return ec;
}

}  // namespace

MachineDirEntry EnterMachineDir(const fs::path& dir, const std::string& programPath) {
  std::error_code ec;
  if (dir.empty()) return Refused(dir, "no directory given");
  // ec is clear when dir exists but is something other than a directory, hence the fixed text for
  // that case.
  if (!fs::is_directory(dir, ec)) return Refused(dir, ec ? ec.message() : "not an existing directory");
  // This must come before the change of directory: afterwards a relative dir would be looked up
  // inside itself.
  fs::path full = fs::absolute(dir, ec).lexically_normal();
  if (ec) return Refused(dir, ec.message());
  fs::current_path(full, ec);
  if (ec) return Refused(dir, ec.message());
  // Only the file name is kept: /usr/bin/dravik started for /home/a/vm gives /home/a/vm/dravik.
  // Nothing checks that such a file exists.
  fs::path name = fs::path(programPath).filename();
  if (name.empty()) name = DefaultProgramName;
  return {true, (full / name).string(), {}};
}

fs::path UserMachineDir(const char* xdgDataHome, const char* home) {
  if (IsAbsolutePath(xdgDataHome)) return fs::path(xdgDataHome) / UserMachinePath;
  if (IsAbsolutePath(home)) return fs::path(home) / DefaultDataHome / UserMachinePath;
  return {};
}

fs::path UserMachineDir() { return UserMachineDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

MachineDirMaking MakeMissingMachineDir(const fs::path& dir, const std::vector<fs::path>& sharedDirs) {
  std::error_code ec;
  if (dir.empty()) return NotMade(dir, "no directory given");
  // The link itself is looked at first, then its target: a link to a directory is accepted, while
  // a dangling one is refused instead of being taken for a missing directory.
  const fs::file_status status = fs::symlink_status(dir, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(fs::status(dir, ec))) return {true, false, {}};
    return NotMade(dir, "not a directory");
  }
  fs::path full = fs::absolute(dir, ec).lexically_normal();
  // mkdir in MakeNewSibling makes one level only, so the parents must exist by then. They stay
  // even when a later step fails.
  if (!ec) fs::create_directories(full.parent_path(), ec);
  if (ec) return NotMade(dir, ec.message());
  const fs::path fresh = MakeNewSibling(full);
  if (fresh.empty()) return NotMade(dir, std::generic_category().message(errno));
  std::string failure = CopyDemoMachine(fresh, sharedDirs);
  // After a failed copy the rename is skipped and ec is still clear, so the test for an existing
  // directory below cannot match and the copy's own reason is returned.
  if (failure.empty()) ec = RenameWithoutReplacing(fresh, full);
  if (!failure.empty() || ec) {
    fs::remove_all(fresh);
    // The second pass normally finds dir present and returns Ready without Made, or refuses it
    // when it is not a directory.
    if (ec == std::errc::file_exists || ec == std::errc::directory_not_empty)
      return MakeMissingMachineDir(dir, sharedDirs);  // someone else made it: use theirs
    return NotMade(dir, failure.empty() ? ec.message() : failure);
  }
  return {true, true, {}};
}

std::string MachineDirRefusal(const fs::path& dir) {
  if (dir.empty()) return "no directory given";
  std::error_code ec;
  // An absolute path lets the walk below climb to the root, where has_relative_path turns false
  // and ends it. With only /home/a existing, /home/a/x/y climbs two levels and is accepted; if
  // /home/a is a plain file, the message names /home/a.
  fs::path existing = fs::absolute(dir, ec);
  if (ec) return "\"" + dir.string() + "\": " + ec.message();
  while (!fs::exists(fs::status(existing, ec)) && existing.has_relative_path()) existing = existing.parent_path();
  if (fs::is_directory(fs::status(existing, ec))) return {};
  return "\"" + existing.string() + "\" is not a directory";
}

std::string MadeMachineDirMessage(const fs::path& dir) {
  std::error_code ec;
  return "made the machine directory " + fs::absolute(dir, ec).lexically_normal().string() +
         " with the demo machine; ROM images of your own put there are used instead";
}
