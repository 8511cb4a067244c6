/*
 * Holds the directory given with --machine and the one the tool started in, as static strings
 * shared by the functions here. The parser fills the first, and MachineProgramPath records the
 * second just before it changes directory. Names given as options are made absolute during
 * parsing, later ones through the recorded directory.
 */
#include "cli/machine_option.h"

#include <filesystem>
#include <system_error>

#include "frontend/machine_dir.h"

namespace {

constexpr const char* MachineOptionName = "--machine";

// One sub-command runs per process.
std::string& MachineDir() {
  static std::string dir;
  return dir;
}

// The current directory before --machine entered DIR; empty while it has not.
std::filesystem::path& StartDirectory() {
  static std::filesystem::path dir;
  return dir;
}

}  // namespace

std::string FromStartDirectoryPath(const std::string& path) {
  if (StartDirectory().empty() || path.empty()) return path;
  // An absolute path comes through unchanged, because joining it replaces the left side.
  return (StartDirectory() / path).string();
}

const CLI::Validator FromStartDirectory(
    [](std::string& path) {
      std::error_code ec;
      // An empty name stays empty, so it can still mean "none"; the empty string returned tells
      // CLI11 the value is accepted.
      if (!path.empty()) path = std::filesystem::absolute(path, ec).string();
      return std::string();
    },
    "", "path");

void AddMachineOption(CLI::App* cmd, const std::string& description) {
  cmd->add_option(MachineOptionName, MachineDir(), description)
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
}

const std::string& MachineOptionDir() { return MachineDir(); }

std::string MachineProgramPath(const CLI::App& app) {
  if (MachineDir().empty()) return app.get_name();
  std::error_code ec;
  // Has to be read before EnterMachineDir changes it.
  StartDirectory() = std::filesystem::current_path(ec);
  MachineDirEntry entry = EnterMachineDir(MachineDir(), app.get_name());
  if (!entry.Entered) throw CLI::ValidationError(MachineOptionName, entry.Error);
  return entry.ProgramPath;
}
