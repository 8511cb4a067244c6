// dravik-cli bench: runs the emulation driver's ticks back to back and
// reports the emulated speed against the host clock, for a workload of
// steady computation and for the demo firmware as a user runs it.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/machine_run.h"
#include "cli/number_option.h"
#include "cli/workload.h"
#include "debugger/asm_file.h"
#include "debugger/engine.h"
#include "debugger/reverse.h"
#include "frontend/driver.h"
#include "frontend/history.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "processor/cycle.h"

namespace {

constexpr double RealTimeCyclesPerSecond = 910000;
constexpr int TicksPerSecTimer = SecTimerInterval / RunTimerInterval;

// What runs: the built-in computation, the demo firmware with a user at
// its keys, or the images in the current directory with no keys pressed.
enum class Workload { Bench, Demo, Rom };

struct WorkloadEntry {
  Workload Kind;
  const char* Name;         // --workload's value; none for the images
  const char* Source;       // assembled into memory at start; none: the images
  const char* SourceName;   // in messages
  const char* Description;  // the report's first line
  // For --breakpoints: bytes the program never touches on the RAM pages it
  // works in, its data's (watched for writes) and its stack's (for reads).
  int32_t DataWatch, StackWatch;
};

const WorkloadEntry Workloads[] = {
    {Workload::Bench, "bench", WorkloadSource, "bench/workload.asm", "built-in (bench/workload.asm)", 0x173F0,
     0x17C00},
    {Workload::Demo, "demo", DemoFirmwareSource, "firmware/demo.asm",
     "the demo firmware (firmware/demo.asm) at its prompt, typed at and scrolling", 0x183F0, 0x1FFF0},
    {Workload::Rom, nullptr, nullptr, nullptr, "the images in the current directory", 0x173F0, 0x17C00},
};

template <typename Match>
const WorkloadEntry& FindWorkload(Match match) {
  return *std::find_if(std::begin(Workloads), std::end(Workloads), match);
}
const WorkloadEntry& EntryOf(Workload kind) {
  return FindWorkload([kind](const WorkloadEntry& e) { return e.Kind == kind; });
}

// The user of the demo workload, the same in every period of DemoPeriod
// seconds: idle at the prompt, then a command, then a line longer than a
// row, corrected with Backspace, that the firmware answers with its list
// of commands, scrolling the screen. Typed through the host keyboard's
// bindings as dravik-cli run --type types, one key every 0.1 s.
constexpr double DemoPeriod = 10;
struct DemoInput {
  double At;  // seconds into the period
  const char* Text;
};
constexpr DemoInput DemoInputs[] = {
    {2.0, "TIME\n"},
    {4.0, "HELLO WORLD 1234567890 ABCDEFGHIJ\b\b\n"},
};

// Puts a workload's program into memory, ROM included.
bool InstallProgram(const WorkloadEntry& workload) {
  AsmProgram program = AssembleProgram(workload.Source);
  std::vector<AsmMessage> errors = program.Errors;
  if (errors.empty()) StoreProgram(program, errors);
  for (const AsmMessage& e : errors)
    std::cerr << workload.SourceName << ":" << e.Line << ":" << e.Column << ": " << e.Text << '\n';
  return errors.empty();
}

bool StartMachine(const WorkloadEntry& workload, const std::string& programPath) {
  StartupCreate(programPath, workload.Source ? ImageSource::None : ImageSource::Files);
  if (workload.Source && !InstallProgram(workload)) return false;
  StartupShow();
  return true;
}

// Runs the driver's ticks, with the second timer after every hundredth, up
// to the given tick of the run (at most its end). True at the run's end.
class TickRunner {
 public:
  explicit TickRunner(int64_t ticks) : ticks_(ticks) {}
  bool RunTo(int64_t tick) {
    for (; done_ < std::min(tick, ticks_); ++done_) {
      OnRunTimer();
      if ((done_ + 1) % TicksPerSecTimer == 0) OnSecTimer();
    }
    return done_ >= ticks_;
  }
  bool RunFor(int64_t ticks) { return RunTo(done_ + ticks); }

 private:
  int64_t ticks_;
  int64_t done_ = 0;
};

// The demo's user at the keys, period after period, until the run ends.
void RunDemo(TickRunner& runner) {
  for (int64_t period = 0;; ++period) {
    for (const DemoInput& input : DemoInputs) {
      if (runner.RunTo(TickAt(double(period) * DemoPeriod + input.At))) return;
      std::vector<TypedKey> keys;
      for (const char* c = input.Text; *c; ++c) keys.push_back(TypedKeyOf(*c));
      if (TypeKeys(keys, [&runner](int64_t ticks) { return runner.RunFor(ticks); })) return;
    }
  }
}

// The debugger's load for measuring its cost: ten execution breakpoints at
// addresses the workload never reaches and two watchpoints on the RAM pages
// it works in (its data and its stack), at bytes it never touches.
void ArmDebuggerLoad(const WorkloadEntry& workload) {
  constexpr int ExecutionBreakpoints = 10;
  constexpr uint16_t UnusedCode = 0xF000;
  std::string error;
  for (int i = 0; i < ExecutionBreakpoints; ++i) {
    Breakpoint p;
    p.Pc = uint16_t(UnusedCode + i);
    AddBreakpoint(p, "", error);
  }
  for (auto [address, access] : {std::pair{workload.DataWatch, WatchWrite}, std::pair{workload.StackWatch, WatchRead}}) {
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

struct BenchSettings {
  double Seconds = 200;       // emulated
  bool DebuggerLoad = false;  // ArmDebuggerLoad
  int StepBacks = 0;          // steps back timed after the run, history kept
};

// Steps the machine back one step at a time from the end of its run, as
// the debugger's reverse step does, and reports the processor time each
// step took: restoring the snapshot before it and replaying from there.
bool TimeStepBacks(int count) {
  double total = 0, longest = 0;
  for (int i = 0; i < count; ++i) {
    double start = ThreadSeconds();
    ReverseResult r = ReverseStep(1);
    double took = ThreadSeconds() - start;
    if (!r.Ok) {
      std::cerr << "error: step back " << i + 1 << ": " << r.Error << '\n';
      return false;
    }
    total += took;
    longest = std::max(longest, took);
  }
  std::printf("step back: %d single steps back from the end, %.3f ms each on average, %.3f ms at most\n",
              count, 1e3 * total / count, 1e3 * longest);
  return true;
}

// The emulated cycles per host second, or a negative value when the
// machine could not start or a step back failed. With history on, the run
// keeps its history as the window does.
double Bench(Workload kind, const BenchSettings& settings, bool history, const std::string& programPath) {
  const WorkloadEntry& workload = EntryOf(kind);
  if (!StartMachine(workload, programPath)) return -1;
  const bool debuggerLoad = settings.DebuggerLoad;
  if (debuggerLoad) ArmDebuggerLoad(workload);
  history = history || settings.StepBacks > 0;
  if (history) StartHistory();
  const int64_t ticks = int64_t(settings.Seconds * TicksPerSecTimer);
  TickRunner runner(ticks);
  auto wallStart = std::chrono::steady_clock::now();
  double cpuStart = ThreadSeconds();
  if (kind == Workload::Demo) RunDemo(runner);
  else runner.RunTo(ticks);
  double host = ThreadSeconds() - cpuStart;
  HistoryInfo kept = GetHistoryInfo();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double cycles = double(Cycle.CyclesRun), instructions = double(Cycle.InstructionsRun);
  std::printf("workload: %s%s%s\n", workload.Description,
              debuggerLoad ? ", with ten execution breakpoints and two watchpoints armed" : "",
              history ? ", keeping history" : "");
  std::printf("emulated: %.2f s, %.0f cycles, %.0f instructions", double(ticks) / TicksPerSecTimer, cycles,
              instructions);
  // A processor that never runs (OscFreq of 0 or less) has no cycles per instruction.
  if (instructions > 0) std::printf(" (%.1f cycles each)", cycles / instructions);
  std::printf("\n");
  std::printf("host: %.3f s of processor time on one core (%.3f s elapsed)\n", host, wall);
  std::printf("cycles per second: %.0f\n", cycles / host);
  std::printf("instructions per second: %.0f\n", instructions / host);
  std::printf("factor over real time: %.0fx (real time: 910,000 cycles per second)\n",
              cycles / host / RealTimeCyclesPerSecond);
  if (history)
    std::printf("history: %zu snapshots and %zu events in %.1f MiB\n", kept.Snapshots, kept.Events,
                double(kept.Bytes) / (1 << 20));
  bool stepped = settings.StepBacks == 0 || TimeStepBacks(settings.StepBacks);
  StopHistory();
  StartupClose(ImageSaving::Discard);
  return stepped ? cycles / host : -1;
}

// The same run without and with history, in turns, three times each: the
// best of each kind is what the host allowed it, whatever else it did.
int CompareHistory(Workload kind, const BenchSettings& settings, const std::string& programPath) {
  constexpr int Rounds = 3;
  double off = 0, on = 0;
  for (int round = 0; round < Rounds; ++round) {
    for (bool history : {false, true}) {
      ResetProgramState();
      double speed = Bench(kind, settings, history, programPath);
      if (speed < 0) return 1;
      (history ? on : off) = std::max(history ? on : off, speed);
      std::printf("\n");
    }
  }
  std::printf("history costs %.1f %% of the speed (best of %d runs each: %.0f against %.0f cycles per second)\n",
              100.0 * (off - on) / off, Rounds, on, off);
  return 0;
}

// The chosen workloads one after the other, each from a fresh machine.
int BenchWorkloads(const std::vector<Workload>& kinds, const BenchSettings& settings, bool history,
                   const std::string& programPath) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) std::printf("\n");
    ResetProgramState();
    int failed = history ? CompareHistory(kinds[i], settings, programPath)
                         : Bench(kinds[i], settings, false, programPath) < 0;
    if (failed) return 1;
  }
  return 0;
}

std::vector<Workload> ChosenWorkloads(bool rom, const std::string& name) {
  if (rom) return {Workload::Rom};
  if (name == "both") return {Workload::Bench, Workload::Demo};
  return {FindWorkload([&name](const WorkloadEntry& e) { return e.Name && e.Name == name; }).Kind};
}

void SetupBench(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "bench",
      "Run the emulation driver's 10 ms ticks back to back on the built-in workloads and print the "
      "emulated cycles and instructions per host second and the factor over real time.");
  static bool rom = false;
  static std::string workload = "both";
  static BenchSettings settings;
  static bool history = false;
  auto* romFlag =
      cmd->add_flag("--rom", rom, "run the images in the current directory instead of the built-in workloads");
  cmd->add_option("--workload", workload,
                  "bench: the built-in computation; demo: the demo firmware at its prompt, typed at and "
                  "scrolling; both (the default): the one and then the other")
      ->check(CLI::IsMember({"bench", "demo", "both"}))
      ->excludes(romFlag);
  cmd->add_option("--seconds", settings.Seconds, "emulated time to run, in seconds")
      ->check(DecimalText())
      ->check(CLI::Range(0.01, 1e6));
  cmd->add_flag("--breakpoints", settings.DebuggerLoad,
                "arm ten execution breakpoints and two watchpoints that are never hit, to measure what "
                "the debugger costs");
  auto* historyFlag = cmd->add_flag("--history", history,
                "run without and with the history kept (0.5 s snapshots, 64 MiB) in turns, three times "
                "each, and print what keeping it costs");
  cmd->add_option("--step-back", settings.StepBacks,
                  "keep the history during the run, then step back N single steps from its end, as the "
                  "debugger's reverse step does, and print the time they took")
      ->type_name("N")
      ->check(DecimalText(true))
      ->check(CLI::Range(1, 100000))
      ->excludes(historyFlag);
  cmd->footer(
      "Exit status: 0 on success; 1 when a workload cannot be set up or a step back fails; 2 for a wrong "
      "option or value.");
  cmd->callback([&app] {
    SetExitCode(BenchWorkloads(ChosenWorkloads(rom, workload), settings, history, app.get_name()));
  });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupBench);
