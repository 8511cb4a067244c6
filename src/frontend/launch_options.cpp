#include "frontend/launch_options.h"

#include <CLI/CLI.hpp>

#include "frontend/version.h"

namespace {

constexpr const char* Description =
    "dravik: the Dravik emulator of the Plenix pocket computer. Without options it starts the "
    "machine from the files in the current directory.";

void AddOptions(CLI::App& app, LaunchOptions& options) {
  app.set_version_flag("--version", std::string("dravik ") + ProgramVersion, "print the version and exit");
  app.add_option("--machine", options.MachineDir,
                 "start in DIR, reading the machine's files there and saving its images there, "
                 "as if started from a link in DIR (DIR must exist)")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory);
}

}  // namespace

LaunchParse ParseLaunchOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{Description, "dravik"};
  LaunchOptions options;
  AddOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return {std::nullopt, app.exit(e, out, err)};
  }
  return {options, 0};
}
