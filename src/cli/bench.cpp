// dravik-cli bench: runs the emulation driver's ticks back to back and
// reports the emulated speed against the host clock.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/workload.h"
#include "debugger/asm_file.h"
#include "debugger/engine.h"
#include "frontend/driver.h"
#include "frontend/history.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "processor/cycle.h"

namespace {

constexpr double RealTimeCyclesPerSecond = 910000;
constexpr int TicksPerSecTimer = SecTimerInterval / RunTimerInterval;

// Puts the built-in workload into memory, ROM included.
bool InstallWorkload() {
  AsmProgram program = AssembleProgram(WorkloadSource);
  std::vector<AsmMessage> errors = program.Errors;
  if (errors.empty()) StoreProgram(program, errors);
  for (const AsmMessage& e : errors)
    std::cerr << "bench/workload.asm:" << e.Line << ":" << e.Column << ": " << e.Text << '\n';
  return errors.empty();
}

bool StartMachine(bool rom, const std::string& programPath) {
  StartupCreate(programPath, rom ? ImageSource::Files : ImageSource::None);
  if (!rom && !InstallWorkload()) return false;
  StartupShow();
  return true;
}

// The debugger's load for measuring its cost: ten execution breakpoints at
// addresses the workload never reaches and two watchpoints on the RAM pages
// it works in (its data and its stack), at bytes it never touches.
void ArmDebuggerLoad() {
  constexpr int ExecutionBreakpoints = 10;
  constexpr uint16_t UnusedCode = 0xF000;
  std::string error;
  for (int i = 0; i < ExecutionBreakpoints; ++i) {
    Breakpoint p;
    p.Pc = uint16_t(UnusedCode + i);
    AddBreakpoint(p, "", error);
  }
  for (auto [address, access] : {std::pair{0x173F0, WatchWrite}, std::pair{0x17C00, WatchRead}}) {
    Breakpoint p;
    p.Kind = BreakKind::Memory;
    p.First = p.Last = address;
    p.Access = access;
    AddBreakpoint(p, "", error);
  }
}

// Processor time of this thread: what the run cost on its core, whatever
// else the host was doing meanwhile.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The emulated cycles per host second, or a negative value when the
// machine could not start. With history on, the run keeps its history as
// the window does.
double Bench(bool rom, double seconds, bool debuggerLoad, bool history, const std::string& programPath) {
  if (!StartMachine(rom, programPath)) return -1;
  if (debuggerLoad) ArmDebuggerLoad();
  if (history) StartHistory();
  const int64_t ticks = int64_t(seconds * TicksPerSecTimer);
  auto wallStart = std::chrono::steady_clock::now();
  double cpuStart = ThreadSeconds();
  for (int64_t n = 0; n < ticks; ++n) {
    OnRunTimer();
    if ((n + 1) % TicksPerSecTimer == 0) OnSecTimer();
  }
  double host = ThreadSeconds() - cpuStart;
  HistoryInfo kept = GetHistoryInfo();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double cycles = double(Cycle.CyclesRun), instructions = double(Cycle.InstructionsRun);
  std::printf("workload: %s%s%s\n", rom ? "the images in the current directory" : "built-in (bench/workload.asm)",
              debuggerLoad ? ", with ten execution breakpoints and two watchpoints armed" : "",
              history ? ", keeping history" : "");
  std::printf("emulated: %.2f s, %.0f cycles, %.0f instructions (%.1f cycles each)\n",
              double(ticks) / TicksPerSecTimer, cycles, instructions, cycles / instructions);
  std::printf("host: %.3f s of processor time on one core (%.3f s elapsed)\n", host, wall);
  std::printf("cycles per second: %.0f\n", cycles / host);
  std::printf("instructions per second: %.0f\n", instructions / host);
  std::printf("factor over real time: %.0fx (real time: 910,000 cycles per second)\n",
              cycles / host / RealTimeCyclesPerSecond);
  if (history)
    std::printf("history: %zu snapshots and %zu events in %.1f MiB\n", kept.Snapshots, kept.Events,
                double(kept.Bytes) / (1 << 20));
  StopHistory();
  StartupClose(ImageSaving::Discard);
  return cycles / host;
}

// The same run without and with history, in turns, three times each: the
// best of each kind is what the host allowed it, whatever else it did.
int CompareHistory(bool rom, double seconds, bool debuggerLoad, const std::string& programPath) {
  constexpr int Rounds = 3;
  double off = 0, on = 0;
  for (int round = 0; round < Rounds; ++round) {
    for (bool history : {false, true}) {
      ResetProgramState();
      double speed = Bench(rom, seconds, debuggerLoad, history, programPath);
      if (speed < 0) return 1;
      (history ? on : off) = std::max(history ? on : off, speed);
      std::printf("\n");
    }
  }
  std::printf("history costs %.1f %% of the speed (best of %d runs each: %.0f against %.0f cycles per second)\n",
              100.0 * (off - on) / off, Rounds, on, off);
  return 0;
}

void SetupBench(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "bench",
      "Run the emulation driver's 10 ms ticks back to back on a built-in workload and print the "
      "emulated cycles and instructions per host second and the factor over real time.");
  static bool rom = false;
  static double seconds = 200;
  static bool debuggerLoad = false;
  static bool history = false;
  cmd->add_flag("--rom", rom, "run the images in the current directory instead of the built-in workload");
  cmd->add_option("--seconds", seconds, "emulated time to run, in seconds")
      ->check(DecimalText())
      ->check(CLI::Range(0.01, 1e6));
  cmd->add_flag("--breakpoints", debuggerLoad,
                "arm ten execution breakpoints and two watchpoints that are never hit, to measure what "
                "the debugger costs");
  cmd->add_flag("--history", history,
                "run without and with the history kept (0.5 s snapshots, 64 MiB) in turns, three times "
                "each, and print what keeping it costs");
  cmd->callback([&app] {
    if (history) SetExitCode(CompareHistory(rom, seconds, debuggerLoad, app.get_name()));
    else SetExitCode(Bench(rom, seconds, debuggerLoad, false, app.get_name()) < 0 ? 1 : 0);
  });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupBench);
