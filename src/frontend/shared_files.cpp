/*
 * Resolves the process's own executable through /proc and looks up shared files relative to its
 * directory; an installed shared directory, when it exists, replaces the build's two.
 */
#include "frontend/shared_files.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path RunningExecutable() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : executable;
}

std::vector<fs::path> SharedFileDirs(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  const fs::path installed = (bin / InstalledSharedDir).lexically_normal();
  std::error_code ec;
  if (fs::is_directory(installed, ec)) return {installed};
  return {bin / "data", bin / "firmware"};
}

fs::path FindSharedFile(const std::vector<fs::path>& dirs, const fs::path& name) {
  std::error_code ec;
  for (const fs::path& dir : dirs) {
    // An error counts as not found, and the search goes on.
    if (fs::is_regular_file(dir / name, ec)) return dir / name;
  }
  return {};
}
