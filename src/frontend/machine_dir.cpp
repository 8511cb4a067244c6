#include "frontend/machine_dir.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* DefaultProgramName = "dravik";

MachineDirEntry Refused(const fs::path& dir, const std::string& reason) {
  return {false, {}, "machine directory " + dir.string() + ": " + reason};
}

}  // namespace

MachineDirEntry EnterMachineDir(const fs::path& dir, const std::string& programPath) {
  std::error_code ec;
  if (dir.empty()) return Refused(dir, "no directory given");
  if (!fs::is_directory(dir, ec)) return Refused(dir, ec ? ec.message() : "not an existing directory");
  fs::path full = fs::absolute(dir, ec).lexically_normal();
  if (ec) return Refused(dir, ec.message());
  fs::current_path(full, ec);
  if (ec) return Refused(dir, ec.message());
  fs::path name = fs::path(programPath).filename();
  if (name.empty()) name = DefaultProgramName;
  return {true, (full / name).string(), {}};
}
