// dravik-cli debug: the console debugger. Starts the machine from the files
// in the current directory as dravik-cli run does, stopped, and reads
// commands (debug_console.h): from a terminal with line editing and history
// (libedit, the BSD-licensed editline, so the tool stays free of the GPL's
// terms that readline would bring), otherwise line by line without prompts,
// ending with status 1 at the first command that fails.
#include <editline/readline.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/debug_console.h"
#include "cli/machine_option.h"
#include "cli/machine_run.h"
#include "debugger/engine.h"
#include "debugger/symbols.h"
#include "frontend/history.h"
#include "frontend/startup.h"

namespace {

// Wraps a console session around the machine: Debug starts it, loads symbols, turns on call
// tracking and history, and hands over to Interactive or Script, which both pass their lines to
// RunConsoleCommand. The two loops differ in how they treat a failed command: Interactive prints
// the error and goes on, Script stops with status 1. That status then decides whether the images
// may be saved when Debug closes the machine.
constexpr const char* Prompt = "(dravik) ";

struct DebugOptions {
  std::string Script;
  std::vector<std::string> SymbolFiles;
  HistoryOptions History;
};

// Only sets a flag, since a signal handler may portably do little more.
void OnInterrupt(int) { ConsoleInterrupted = 1; }

// Lines from a terminal, with editing and history; false at the end.
bool ReadTerminalLine(std::string& line) {
  // readline returns a buffer that the caller must free, or null at the end of the input, so the
  // text is copied before it is released.
  char* text = readline(Prompt);
  if (!text) return false;
  line = text;
  std::free(text);
  // Blank lines stay out of the history but are still returned as commands.
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
  return true;
}

int Interactive() {
  // Script installs no handler, so only the terminal loop changes what SIGINT does.
  std::signal(SIGINT, OnInterrupt);
  std::string line;
  while (ReadTerminalLine(line)) {
    ConsoleResult r = RunConsoleCommand(line, std::cout);
    if (!r.Ok) std::cerr << "error: " << r.Error << '\n';
    if (r.Quit) break;
  }
  return 0;
}

int Script(std::istream& in, const std::string& name) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ConsoleResult r = RunConsoleCommand(line, std::cout);
    // Flushed after each command so that its output comes before an error message on the
    // unbuffered std::cerr when both go to the same place.
    std::cout.flush();
    if (!r.Ok) {
      std::cerr << name << ':' << number << ": error: " << r.Error << '\n';
      return 1;
    }
    if (r.Quit) break;
  }
  return 0;
}

int Debug(const DebugOptions& options, const std::string& programPath) {
  std::ifstream script;
  if (!options.Script.empty()) {
    // Opened before the machine starts, so that an unreadable script returns 2 with nothing to
    // shut down.
    script.open(options.Script);
    if (!script) {
      std::cerr << options.Script << ": error: cannot read the file\n";
      return 2;
    }
  }
  StartMachine(programPath);
  for (const std::string& message : LoadMachineSymbols(".")) std::cerr << "warning: " << message << '\n';
  for (const std::string& file : options.SymbolFiles)
    if (std::optional<std::string> error = LoadSymbolFile(file)) std::cerr << "warning: " << *error << '\n';
  SetCallTracking(true);
  StartHistory(options.History);
  // A script file wins even when standard input is a terminal; the terminal test matters only
  // without one.
  int status = !options.Script.empty()     ? Script(script, options.Script)
               : isatty(STDIN_FILENO) != 0 ? Interactive()
                                           : Script(std::cin, "<stdin>");
  StopHistory();
  // Images are saved only when the console asks for it and the status is 0, so a script that fails
  // halfway discards its changes. A failed close turns status 0 into 1.
  bool saved = StartupClose(ConsoleSavesImages() && status == 0 ? ImageSaving::Save : ImageSaving::Discard);
  return saved ? status : 1;
}

void SetupDebug(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "debug",
      "Start the machine from the image files in the current directory, stopped, and debug it from "
      "the console: breakpoints, watchpoints, stepping, registers, memory, call stack, trace.");
  // Static because the parser keeps references to the option variables and the callbacks use them
  // after this function has returned.
  static DebugOptions options;
  cmd->add_option("--script", options.Script,
                  "read the commands from FILE, without prompts; the first failing command ends the "
                  "run with status 1")
      ->transform(FromStartDirectory);
  cmd->add_option("--symbols", options.SymbolFiles, "load a symbol file (ADDRESS NAME lines); repeatable")
      ->transform(FromStartDirectory);
  static double historyMiB = 64, historySeconds = 0.5;
  cmd->add_option("--history-memory", historyMiB, "memory for the history of reverse-step and its kin, in MiB (64)")
      ->check(DecimalText())
      ->check(CLI::Range(MinHistoryMiB, MaxHistoryMiB));
  cmd->add_option("--history-interval", historySeconds,
                  "emulated seconds between two snapshots of the history (0.5)")
      ->check(DecimalText())
      ->check(CLI::Range(MinHistoryInterval, MaxHistoryInterval));
  AddMachineOption(cmd);
  // Both history values are known only once parsing is complete; converting them during setup
  // would fix the defaults of 64 MiB and 0.5 s. This runs before the callback that starts the
  // session.
  cmd->parse_complete_callback([] { options.History = HistoryOptionsOf(historyMiB, historySeconds); });
  cmd->footer(
      "Commands: type help at the prompt. Their output is described in docs/cli.md.\n"
      "Exit status: 0 at the end of the input or at quit; 1 when a command read from a script or from "
      "standard input fails; 2 when the --script file cannot be read, and for a wrong option or value.");
  cmd->callback([&app] { SetExitCode(Debug(options, MachineProgramPath(app))); });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupDebug);
