/*
 * Turns the command line into LaunchOptions by means of CLI11. ParseLaunchOptions has AddOptions
 * register the options with their validators and targets, then parses; a bad value is refused by
 * its validator before the callback that converts it runs. Help, version and parse errors come
 * back as empty Options with an exit status. A --machine given without a directory is resolved to
 * the per-user one only after the parse.
 */
#include "frontend/launch_options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <system_error>

#include "frontend/machine_dir.h"
#include "frontend/version.h"

namespace {

constexpr const char* FitName = "fit";

// Both the help text and the refusal in CheckSpeed take the names from here, so they follow the
// Speeds table together.
std::string SpeedNames() {
  std::string names;
  for (const SpeedEntry& s : Speeds) {
    if (!names.empty()) names += ", ";
    names += s.Name;
  }
  return names;
}

// Validators hand back an empty text for a good value, else the reason.
std::string CheckZoom(const std::string& text) {
  if (text == FitName) return {};
  // Exactly one digit, so "04" is refused; with LaunchMaxZoom at 4 the range is '1' to '4'. The
  // comparison works for a maximum of up to 9.
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '0' + LaunchMaxZoom) return {};
  return "\"" + text + "\" is no zoom: 1 to " + std::to_string(LaunchMaxZoom) + " or " + FitName;
}

std::string CheckSpeed(const std::string& text) {
  return SpeedNamed(text) ? std::string() : "\"" + text + "\" is no speed: " + SpeedNames();
}

std::string CheckMachineDir(const std::string& text) { return MachineDirRefusal(text); }

// Made absolute before the machine directory becomes the current one.
std::string Absolute(std::string& path) {
  // Used as a transform: path is rewritten in place, and the empty text returned means no error.
  std::error_code ec;
  path = std::filesystem::absolute(path, ec).string();
  return {};
}

constexpr const char* Description =
    "dravik: the Dravik emulator of the Plenix pocket computer. Without options it starts the "
    "machine from the files in the current directory.";

// The callbacks and bound fields refer to options itself, so it must outlive the parse.
void AddOptions(CLI::App& app, LaunchOptions& options) {
  app.set_version_flag("--version", std::string("dravik ") + ProgramVersion, "print the version and exit");
  app.add_option("--machine", options.MachineDir,
                 "start in DIR, reading the machine's files there and saving its images there, "
                 "as if started from a link in DIR. A DIR that does not exist is made with the demo "
                 "machine. Without DIR: the per-user machine directory, $XDG_DATA_HOME/dravik/machine "
                 "(by default ~/.local/share/dravik/machine)")
      ->type_name("[DIR]")
      ->expected(0, 1)
      ->check(CLI::Validator(CheckMachineDir, "", "machine directory"));
  // CheckZoom has passed the text by now, so std::stoi gets a single digit: "3" gives 3, "fit"
  // gives 0.
  auto setZoom = [&options](const std::string& text) {
    options.Zoom = text == FitName ? LaunchFitZoom : std::stoi(text);
  };
  app.add_option_function<std::string>("--zoom", setZoom,
                                       "the face's zoom: 1 to " + std::to_string(LaunchMaxZoom) +
                                           ", or fit for the largest that fits the screen")
      ->type_name("N")
      ->check(CLI::Validator(CheckZoom, "", "zoom"));
  app.add_option_function<std::string>(
         "--speed", [&options](const std::string& text) { options.Pace = SpeedNamed(text); },
         "how fast the machine runs: " + SpeedNames() + " (1 is the machine's own pace)")
      ->type_name("X")
      ->check(CLI::Validator(CheckSpeed, "", "speed"));
  app.add_option("--state", options.StateFile, "load the machine snapshot FILE after start-up")
      ->type_name("FILE")
      ->check(CLI::Validator(CLI::ExistingFile).description(""))
      ->transform(CLI::Validator(Absolute, "", "absolute"));
}

}  // namespace

LaunchParse ParseLaunchOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{Description, "dravik"};
  LaunchOptions options;
  AddOptions(app, options);
  try {
    // Validators and callbacks run inside this call. The library's differing error statuses all
    // become LaunchUsageExitCode below.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0.
    return {std::nullopt, app.exit(e, out, err) == 0 ? 0 : LaunchUsageExitCode};
  }
  // An empty MachineDir also means that --machine was absent, hence the count.
  if (app.count("--machine") && options.MachineDir.empty()) {
    options.MachineDir = UserMachineDir().string();
    if (options.MachineDir.empty()) {
      err << "dravik: --machine without DIR needs HOME or XDG_DATA_HOME set to an absolute path\n";
      return {std::nullopt, 1};
    }
  }
  return {options, 0};
}
