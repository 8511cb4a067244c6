// The emulator's command line, read before any window or display exists,
// so that --help, --version and bad options never need one.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "frontend/pacing.h"

// --zoom takes 1..LaunchMaxZoom, or "fit" for LaunchFitZoom.
inline constexpr int LaunchFitZoom = 0;
inline constexpr int LaunchMaxZoom = 4;

struct LaunchOptions {
  // Empty: the current directory, as without options. With --machine it
  // is the directory given, or the per-user one; one that does not exist
  // yet is made with the demo machine (MakeMissingMachineDir).
  std::string MachineDir;
  std::optional<int> Zoom;   // empty: as kept in the settings
  std::optional<Speed> Pace; // empty: as kept in the settings
  std::string StateFile;     // a snapshot to load after start-up, as an absolute path
};

// A wrong option or value ends the program with this status, as it does
// dravik-cli.
constexpr int LaunchUsageExitCode = 2;

struct LaunchParse {
  std::optional<LaunchOptions> Options;  // empty: end the program with ExitCode
  int ExitCode = 0;
};

// Reads argv; help and version go to out, errors to err. Paths of the
// user's files are made absolute, so they keep their meaning once the
// machine directory has been entered.
LaunchParse ParseLaunchOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
