// dravik-cli run: starts the machine from the files in the current directory
// as the main window does, runs it for a span of emulated time with scripted
// key presses, and shows the LCD as text or as a picture.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "cli/machine_option.h"
#include "cli/machine_run.h"
#include "cli/number_option.h"
#include "frontend/comm.h"
#include "frontend/driver.h"
#include "frontend/history.h"
#include "frontend/replay_file.h"
#include "frontend/snapshot_file.h"
#include "frontend/startup.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/lcd_text.h"

namespace {

// TrySeconds applies this bound to each time on the command line. With ticks of 10 ms, 1e7 seconds
// is 1e9 ticks, far within int64_t.
constexpr double MaxSeconds = 1e7;
constexpr double DefaultHold = 0.1;
constexpr double DefaultTypeStart = 1.0;

// What the command line asked for. An empty string in the file options means the option was not
// given, and the step that would use it is then skipped as a success.
struct RunOptions {
  double Seconds = 0;
  bool Realtime = false;
  // Keys and Texts stay as typed until ScheduleInputs turns them into events.
  std::vector<std::string> Keys;
  std::vector<std::string> Texts;
  LcdOutputs Outputs;
  bool Save = false;
  std::string SerialSend;     // as the transfer window's Send button
  std::string SerialReceive;  // as its Receive button
  std::string LoadState;      // restored after start-up, before the first tick
  std::string SaveState;      // written after the last tick
  bool Force = false;         // load a snapshot taken with other ROM images
  std::string Record;         // a replay file of the run, written after the last tick
};

// Something done to the machine at the start of a tick, before its run.
struct InputEvent {
  // Counted from 0 at the start of this run, whatever time a loaded snapshot carries.
  int64_t Tick;
  bool Release;  // releases go before presses of the same tick
  std::function<void()> Apply;
};

// Being noreturn, it lets callers use a value right after the check that may have called it.
[[noreturn]] void BadArgument(const std::string& option, const std::string& text) {
  throw CLI::ValidationError(option, text);
}

// Gives nothing both for text that is no decimal and for a time above the limit. ScheduleText
// needs the quiet answer to tell a time from plain text; ParseSeconds turns it into an error.
std::optional<double> TrySeconds(const std::string& text) {
  std::optional<double> value = ParseDecimal(text);
  if (!value || *value > MaxSeconds) return std::nullopt;
  return value;
}

double ParseSeconds(const std::string& option, const std::string& text) {
  std::optional<double> value = TrySeconds(text);
  if (!value) BadArgument(option, "\"" + text + "\" is not a time in seconds (0 to 1e7)");
  return *value;
}

// CODE@T[+HOLD]: the mouse holds a key of the face from T for HOLD seconds.
void ScheduleKey(const std::string& argument, std::vector<InputEvent>& events) {
  size_t at = argument.find('@');
  if (at == std::string::npos) BadArgument("--key", "\"" + argument + "\" is not CODE@T[+HOLD]");
  size_t plus = argument.find('+', at);
  std::string codeText = argument.substr(0, at);
  int code = 0;
  try {
    size_t used = 0;
    code = std::stoi(codeText, &used);
    // stoi stops at the first character that is no digit, so "12x" gives 12 with two characters
    // used. Comparing with the whole length turns that into 0, which the range check below
    // refuses.
    if (used != codeText.size()) code = 0;
  } catch (const std::exception&) {
    // stoi throws when there is no number at all or it does not fit an int; both end as a code out
    // of range.
    code = 0;
  }
  if (code < 1 || code > LastMachineKey)
    BadArgument("--key", "\"" + codeText + "\" is not a key code from 1 to " + std::to_string(LastMachineKey));
  double start = ParseSeconds("--key", argument.substr(at + 1, plus == std::string::npos ? std::string::npos : plus - at - 1));
  double hold = plus == std::string::npos ? DefaultHold : ParseSeconds("--key", argument.substr(plus + 1));
  events.push_back({TickAt(start), false, [code] { MousePress(code); }});
  events.push_back({TickAt(start + hold), true, [code] { MouseRelease(code); }});
}

// Translates the whole text before any of it is scheduled, so a text that cannot be typed leaves
// no half of its keys in the events.
std::vector<TypedKey> TextKeys(const std::string& text) {
  std::string error;
  std::optional<std::vector<TypedKey>> keys = TypedKeysOf(text, error);
  if (!keys) BadArgument("--type", error);
  return *keys;
}

// TEXT[@T]: typed on the host keyboard from T on. A final "@T" that is not
// a time belongs to the text.
void ScheduleText(const std::string& argument, std::vector<InputEvent>& events) {
  std::string text = argument;
  double start = DefaultTypeStart;
  // Only the last '@' can start a time: "a@b@2" types "a@b" from 2 s, while "me@home" is typed
  // whole from the default start.
  size_t at = argument.rfind('@');
  if (at != std::string::npos) {
    if (std::optional<double> time = TrySeconds(argument.substr(at + 1))) {
      start = *time;
      text = argument.substr(0, at);
    }
  }
  int64_t tick = TickAt(start);
  for (const TypedKey& key : TextKeys(text)) {
    // The key is captured by value because the list from TextKeys is gone when the event runs.
    events.push_back({tick, false, [key] { PressTypedKey(key); }});
    events.push_back({tick + TypeHoldTicks, true, ReleaseTypedKeys});
    // Each key takes its hold plus a gap, so it is released before the next one of the same text
    // goes down. Separate --type texts do not wait for each other and interleave if their times
    // overlap.
    tick += TypeHoldTicks + TypeGapTicks;
  }
}

std::vector<InputEvent> ScheduleInputs(const RunOptions& options) {
  std::vector<InputEvent> events;
  for (const std::string& argument : options.Keys) ScheduleKey(argument, events);
  for (const std::string& argument : options.Texts) ScheduleText(argument, events);
  // A press on the tick where an earlier hold ends comes after that release. Events equal in both
  // respects keep the order they were added in: --key before --type, each in command-line order.
  std::stable_sort(events.begin(), events.end(), [](const InputEvent& a, const InputEvent& b) {
    return a.Tick != b.Tick ? a.Tick < b.Tick : a.Release > b.Release;
  });
  return events;
}

// Runs ticks 0 to ticks - 1. The events must be sorted by tick, since one iterator walks them
// forward once; those due at or after the end are not applied, so a key may still be held when the
// run is over.
void RunTicks(int64_t ticks, const std::vector<InputEvent>& events, bool realtime) {
  auto next = events.begin();
  auto start = std::chrono::steady_clock::now();
  for (int64_t n = 0; n < ticks; ++n) {
    for (; next != events.end() && next->Tick <= n; ++next) next->Apply();
    RunTick();
    // The deadline counts from the start of the run, not from the last tick, so delays do not add
    // up: tick 99 ends 100 tick lengths after the start. A host that fell behind does not sleep
    // until it has caught up.
    if (realtime) std::this_thread::sleep_until(start + std::chrono::microseconds((n + 1) * MicrosPerTick));
  }
}

// The serial transfer window's buttons, with its initial settings. A
// snapshot's own transfer, still running, leaves no room for another.
bool StartSerialTransfer(const RunOptions& options) {
  // Names the option for the message and is null when neither was given. The two cannot both be
  // set, as the command line excludes that.
  const char* option = !options.SerialSend.empty()      ? "--serial-send"
                       : !options.SerialReceive.empty() ? "--serial-receive"
                                                        : nullptr;
  if (option && CurrentCommMode() != CommMode::Idle) {
    std::cerr << "error: " << option << ": the snapshot's own serial transfer still runs (" << Comm.StatusText << ")\n";
    return false;
  }
  if (!options.SerialSend.empty() && !CommStartSend(options.SerialSend)) {
    std::cerr << "error: cannot send " << options.SerialSend << '\n';
    return false;
  }
  if (!options.SerialReceive.empty() && !CommStartReceive(options.SerialReceive)) {
    std::cerr << "error: cannot create " << options.SerialReceive << '\n';
    return false;
  }
  return true;
}

// Ends a transfer still running; false when the receive file failed.
bool EndSerialTransfer() {
  // Stopping first makes the status text below the final one; any text but "Idle" counts as a
  // failure.
  if (CurrentCommMode() != CommMode::Idle) CommStop();
  if (Comm.StatusText == "Idle") return true;
  std::cerr << "error: serial transfer: " << Comm.StatusText << '\n';
  return false;
}

// True when there is nothing to load. The hint about --force is added only if the result lists
// differing ROMs, as it would not help with another error.
bool LoadState(const RunOptions& options) {
  if (options.LoadState.empty()) return true;
  StateFileResult r = LoadStateFileToRun(options.LoadState, options.Force ? RomCheck::Force : RomCheck::Refuse);
  if (r.Ok) return true;
  std::cerr << "error: " << r.Error << (r.DifferingRoms.empty() ? "" : " (--force loads it all the same)") << '\n';
  return false;
}

// SaveReplayFile is given just a path, so what it writes is the history gathered since
// StartHistory. Run therefore calls this before StopHistory.
bool Record(const RunOptions& options) {
  if (options.Record.empty()) return true;
  std::string error;
  if (SaveReplayFile(options.Record, error)) return true;
  std::cerr << "error: " << error << '\n';
  return false;
}

bool SaveState(const RunOptions& options) {
  if (options.SaveState.empty()) return true;
  StateFileResult r = SaveStateFile(options.SaveState);
  if (!r.Ok) std::cerr << "error: " << r.Error << '\n';
  return r.Ok;
}

// Events are built first, so that a wrong --key or --type throws before the machine is started.
// The snapshot is loaded before the serial transfer, whose check looks at the transfer the
// snapshot brought along. If either fails, no tick runs, but the LCD is still printed and the
// machine closed.
int Run(const RunOptions& options, const std::string& programPath) {
  std::vector<InputEvent> events = ScheduleInputs(options);
  StartMachine(programPath);
  bool ok = LoadState(options) && StartSerialTransfer(options);
  if (ok) {
    if (!options.Record.empty()) StartHistory({0, 0});  // the first snapshot and the whole journal
    RunTicks(TickAt(options.Seconds), events, options.Realtime);
    // A snapshot that cannot be saved also skips the replay file.
    ok = SaveState(options) && Record(options);
    StopHistory();
  }
  // These calls stand to the left of "&& ok" so that they run after an earlier failure too; the
  // other way round, a failed load would leave the machine unclosed.
  ok = EndSerialTransfer() && ok;
  ok = PrintLcd(options.Outputs) && ok;
  ok = StartupClose(options.Save ? ImageSaving::Save : ImageSaving::Discard) && ok;
  return ok ? 0 : 1;
}

void SetupRun(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "run",
      "Start the machine from the image files in the current directory, as the emulator does, and "
      "run it headless for a span of emulated time.");
  // Static because CLI11 keeps references to the bound variables and fills them after this
  // function has returned.
  static RunOptions options;
  // Taken as text, so that ParseSeconds applies the same syntax and limit as for the times in
  // --key.
  static std::string seconds;
  cmd->add_option("--seconds", seconds, "emulated time to run, in decimal seconds from 0 to 1e7 (ticks of 10 ms)")->required();
  cmd->add_flag("--realtime", options.Realtime, "pace the ticks at 10 ms of host time");
  cmd->add_option("--key", options.Keys,
                  "CODE@T[+HOLD]: click key CODE (1-81) of the face at T seconds, release HOLD seconds "
                  "later (default 0.1); repeatable");
  cmd->add_option("--type", options.Texts,
                  "TEXT[@T]: type TEXT on the host keyboard from T seconds (default 1); \\n is Enter, "
                  "\\b Backspace; repeatable");
  AddLcdOutputOptions(cmd, options.Outputs);
  cmd->add_flag("--save", options.Save, "write RAM and registers back, as closing the emulator does");
  auto* send = cmd->add_option("--serial-send", options.SerialSend,
                               "send FILE into the serial receiver from the start, as the transfer "
                               "window's Send button (Xon/Xoff, Append EOF, Stop upon EOF, no char delay)")
                   ->check(CLI::ExistingFile)
                   ->transform(FromStartDirectory);
  cmd->add_option("--serial-receive", options.SerialReceive,
                  "record what the machine transmits into FILE from the start, as the transfer window's "
                  "Receive button (Stop upon EOF)")
      ->transform(FromStartDirectory)
      ->excludes(send);
  auto* load = cmd->add_option("--load-state", options.LoadState,
                  "restore the machine from the snapshot FILE after start-up, before the first tick; "
                  "--key and --type times count from this run's start")
      ->check(CLI::ExistingFile)
      ->transform(FromStartDirectory);
  cmd->add_option("--save-state", options.SaveState, "write a snapshot of the machine to FILE after the last tick")
      ->transform(FromStartDirectory);
  // Without --load-state, this flag is refused as a usage error.
  cmd->add_flag("--force", options.Force, "with --load-state: load a snapshot taken with other ROM images")->needs(load);
  cmd->add_option("--record", options.Record,
                  "write a replay file of the run to FILE after the last tick: the machine at the start "
                  "and every input after it, for dravik-cli replay")
      ->transform(FromStartDirectory);
  AddMachineOption(cmd);
  cmd->footer(
      "Exit status: 0 on success; 1 when the PNG cannot be written, the serial file cannot be opened or "
      "created, a received byte could not be written, a snapshot cannot be loaded or saved, the recording "
      "cannot be written, or with --save an image was not saved; 2 for a wrong option or value.");
  // Runs once the options are parsed. A bad --seconds throws here, before Run touches the machine.
  cmd->callback([&app] {
    options.Seconds = ParseSeconds("--seconds", seconds);
    SetExitCode(Run(options, MachineProgramPath(app)));
  });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupRun);
