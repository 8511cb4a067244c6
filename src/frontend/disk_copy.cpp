/*
 * Copies a host file into the disk directory in two steps: first to a hidden part file beside the
 * target, then by a rename onto it. DiskTargetOf settles the name before anything is written.
 */
#include "frontend/disk_copy.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// A name beside the target that no file has, for the copy in progress.
fs::path UnusedPartName(const fs::path& target) {
  // Tries ".a.txt.0.part", ".a.txt.1.part" and so on for "a.txt". The link itself is examined, so
  // a dangling symbolic link also counts as taken.
  std::error_code ec;
  for (int n = 0;; ++n) {
    fs::path part = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(n) + ".part");
    if (!fs::exists(fs::symlink_status(part, ec))) return part;
  }
}

}  // namespace

fs::path DiskTargetOf(const fs::path& source, const fs::path& diskDir) {
  const fs::path name = source.filename();
  const std::string text = name.string();
  if (text.empty() || name == "." || name == ".." || text.find('\0') != std::string::npos) return {};
  return diskDir / name;
}

DiskCopy CopyIntoDisk(const fs::path& source, const fs::path& diskDir, bool overwrite) {
  DiskCopy copy;
  copy.Target = DiskTargetOf(source, diskDir);
  std::error_code ec;
  if (copy.Target.empty() || !fs::is_regular_file(source, ec)) {
    copy.Result = DiskCopyResult::BadName;
    copy.Error = "not a file that can be copied into the disk directory";
    return copy;
  }
  if (fs::exists(copy.Target, ec) && !overwrite) {
    copy.Result = DiskCopyResult::Exists;
    return copy;
  }
  const fs::path part = UnusedPartName(copy.Target);
  fs::copy_file(source, part, ec);
  // Both names lie in one directory, so the rename replaces an old target without copying data
  // again.
  if (!ec) fs::rename(part, copy.Target, ec);
  if (ec) {
    // A separate code keeps the first failure in ec for the message; Result is still Failed, its
    // initial value.
    std::error_code ignored;
    fs::remove(part, ignored);
    copy.Error = ec.message();
    return copy;
  }
  copy.Result = DiskCopyResult::Copied;
  return copy;
}
