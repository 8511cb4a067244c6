// dravik-cli replay: plays a replay file written by `run --record` headless,
// from the machine at its start through the inputs it recorded, and shows
// the LCD and saves a snapshot as `run` does. Nothing the recorded run
// read or wrote on the host is touched: the journal answers for the host.
#include <iostream>
#include <string>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/machine_option.h"
#include "cli/machine_run.h"
#include "frontend/history.h"
#include "frontend/replay_file.h"
#include "frontend/snapshot_file.h"
#include "frontend/startup.h"

namespace {

struct ReplayOptions {
  std::string File;
  double Seconds = -1;  // negative: the whole recording
  LcdOutputs Outputs;
  std::string SaveState;
  bool Force = false;
};

// Everything is checked before the machine changes.
std::optional<ReplayFile> ReadChecked(const ReplayOptions& options) {
  std::string error;
  std::optional<ReplayFile> file = ReadReplayFile(options.File, error);
  if (!file) {
    std::cerr << "error: " << error << '\n';
    return std::nullopt;
  }
  std::vector<std::string> differing = DifferingRoms(file->Start);
  // --force lifts only this check; a file that ReadReplayFile refuses stays refused.
  if (!differing.empty() && !options.Force) {
    std::string names;
    for (const std::string& n : differing) names += (names.empty() ? "" : ", ") + n;
    std::cerr << "error: Cannot play the replay file " << options.File << ": it was recorded with other ROM images ("
              << names << "); --force plays it all the same\n";
    return std::nullopt;
  }
  return file;
}

// Every outcome after StartMachine runs down to the same closing calls; ok carries a failure along
// and decides the exit status.
int Replay(const ReplayOptions& options, const std::string& programPath) {
  StartMachine(programPath);
  std::optional<ReplayFile> file = ReadChecked(options);
  bool ok = file.has_value();
  if (ok) {
    HistoryResult started = StartPlayback(file->Run);
    if (!started.Ok) std::cerr << "error: Cannot play the replay file " << options.File << ": " << started.Error << '\n';
    ok = started.Ok;
  }
  if (ok) {
    // Without --seconds the limit is out of reach and the recording's own end stops the run. With
    // 10 ms ticks, 2.5 seconds become tick 250.
    PlayRecording(options.Seconds < 0 ? INT64_MAX : TickAt(options.Seconds));
    if (!options.SaveState.empty()) {
      // The snapshot is taken as soon as playback ends, and a failed save does not keep the LCD
      // from being shown.
      StateFileResult saved = SaveStateFile(options.SaveState);
      if (!saved.Ok) std::cerr << "error: " << saved.Error << '\n';
      ok = saved.Ok;
    }
    // PrintLcd stands first so that it runs even when ok is already false.
    ok = PrintLcd(options.Outputs) && ok;
  }
  // Also reached when the file was refused or playback did not start. Closing with Discard keeps
  // the played machine's memory from being saved over the images.
  EndPlayback();
  StartupClose(ImageSaving::Discard);
  return ok ? 0 : 1;
}

void SetupReplay(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "replay",
      "Play a replay file written by run --record: the machine as the recorded run started, then every "
      "input the run had, at the moments it had them, without touching the host's files.");
  // Static because the parser and the callback use it after this function has returned.
  static ReplayOptions options;
  // Made absolute during parsing, since --machine changes the directory before the file is read.
  cmd->add_option("FILE", options.File, "the replay file")->required()->transform(FromStartDirectory);
  // Signs are refused, so the negative default that stands for the whole recording cannot be
  // typed.
  cmd->add_option("--seconds", options.Seconds,
                  "emulated time to play, in seconds counted from the recording's start (default: all of it)")
      ->check(DecimalText())
      ->check(CLI::Range(0.0, 1e7));
  AddLcdOutputOptions(cmd, options.Outputs);
  cmd->add_option("--save-state", options.SaveState, "write a snapshot of the machine to FILE at the end")
      ->transform(FromStartDirectory);
  cmd->add_flag("--force", options.Force, "play a file recorded with other ROM images");
  AddMachineOption(cmd);
  cmd->footer(
      "Exit status: 0 on success; 1 when the file is refused (no replay file, damaged, of a newer format, "
      "recorded with other ROM images without --force) or an output cannot be written; 2 for a wrong "
      "option or value.");
  // MachineProgramPath is evaluated before Replay begins, so a directory that cannot be entered is
  // reported as a usage error before any machine is started.
  cmd->callback([&app] { SetExitCode(Replay(options, MachineProgramPath(app))); });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupReplay);
