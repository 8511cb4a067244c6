#include "frontend/driver.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "frontend/comm.h"
#include "peripherals/input_journal.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

DriverState Driver;

namespace {

DebuggerShowHandler showDebugger;
const StepObserver* stepObserver = nullptr;
bool quietStops = false;

constexpr uint16_t EdgeInputBit = 0x0800;   // KY bit 11, source 0x10
constexpr uint16_t LevelInputBit = 0x0400;  // KY bit 10, source 0x04
constexpr uint8_t RisingEdgeSelect = 0x02;  // IE bit 1: the edge that requests
constexpr uint8_t HighLevelSelect = 0x01;   // IE bit 0: the level that requests
constexpr uint8_t FineClockRate = 0x40;     // IA bit 6: one clock request a second
constexpr uint8_t KeyRequester = 0x80;      // IA bit 7: keys, not the clock, request 0x08
constexpr int CoarseClockShift = 8;  // 256 weighted cycles per cycle

constexpr uint8_t SecondsMask = 0x3F;
constexpr uint8_t SecondsPerMinute = 60;
constexpr uint8_t MinuteCarry = 4;  // 60 + 4 = 64: seconds back to 0, one minute on

void EdgeInputStep() {
  if ((Cpu.KY ^ Cpu.KyPrevious) & EdgeInputBit) {
    bool rising = (Cpu.KY & EdgeInputBit) != 0;
    if (rising == ((Cpu.IE & RisingEdgeSelect) != 0)) RaiseInterrupt(0x10);
  }
  Cpu.KyPrevious = Cpu.KY;
}

bool LevelInputRequests() { return ((Cpu.KY & LevelInputBit) != 0) == ((Cpu.IE & HighLevelSelect) != 0); }

void LevelInputStep() {
  if (LevelInputRequests()) RaiseInterrupt(0x04);
}

// A counter that only sinks stops at the bottom of the 32-bit range instead
// of wrapping round to a large positive value.
int32_t SinkingCounter(int64_t value) { return int32_t(std::max<int64_t>(value, std::numeric_limits<int32_t>::min())); }

// Reloads the counter with one emulated second of cycles, however long the step.
void ClockReload(int64_t left) {
  left += int64_t(Driver.CyclesPerTick) * Driver.TicksPerSecond;
  Driver.ClockCounter = SinkingCounter(left);
  if (!(Cpu.IA & KeyRequester)) RaiseInterrupt(0x08);
}

int ClockShift() { return (Cpu.IA & FineClockRate) ? 0 : CoarseClockShift; }

void ClockStep(int32_t c) {
  int64_t left = int64_t(Driver.ClockCounter) - (int64_t(c) << ClockShift());
  if (left < 0) ClockReload(left);
  else Driver.ClockCounter = int32_t(left);
}

// As LcdTimerQuietCycles: the weighted counter reaches below 0 only after
// more than its value >> shift cycles.
int32_t ClockQuietCycles() { return Driver.ClockCounter < 0 ? -1 : Driver.ClockCounter >> ClockShift(); }

bool StepLimitReached() { return Driver.StepCount > 0 && --Driver.StepCount == 0; }

bool BreakpointReached() { return Driver.BreakAddress >= 0 && Driver.BreakAddress == Cpu.PC; }

void StopForDebugger() {
  Driver.BreakFlag = true;
  Cycle.TickBudget = 0;
  if (showDebugger && !quietStops) showDebugger();
}

// The largest sum of step cycles after which no duty has done more than
// count down. The run limits and a requesting level input need every step.
int64_t QuietLimitNow() {
  if (Driver.StepCount > 0 || Driver.BreakAddress >= 0 || LevelInputRequests()) return -1;
  return std::min({LcdTimerQuietCycles(), ClockQuietCycles(), UartQuietCycles(), SendDelayQuietCycles()});
}

// Hands the cycles of the quiet steps to the timed sources, under the
// settings those steps ran with; none of them fires.
void CatchUpQuietSteps(int64_t cycles) {
  if (cycles == 0) return;
  const auto c = int32_t(cycles);  // at most a counter's value
  LcdTimerStep(c);
  ClockStep(c);
  UartTimerStep(c);
  SendDelayStep(c);
}

// The sum of QuietCycles above which a run of quiet instructions stops: the
// next duty's limit, or the end of the tick's budget.
int64_t quietRunLimit = -1;

// Before a setting changes: the steps so far ran under the old one, and the
// duties run in full after the current step.
void CatchUpBeforeTimingChange() {
  CatchUpQuietSteps(Driver.QuietCycles);
  Driver.QuietCycles = 0;
  Driver.QuietLimit = -1;
  quietRunLimit = -1;
}

// The duties of a step after quiet steps of the given cycles, as the quiet
// steps' catch-up followed by the step's own duties. The quiet steps fired
// nothing, so the timers that count down and fire take both counts at once
// (in the same order of duties); the send delay, which stops at 0, takes
// them in turn.
void RunDutiesAfterQuietSteps(int64_t quiet, int32_t c) {
  if (quiet + c > std::numeric_limits<int32_t>::max()) {
    CatchUpQuietSteps(quiet);
    RunStepDuties(c);
    return;
  }
  const auto all = int32_t(quiet + c);
  SendDelayStep(int32_t(quiet));
  EdgeInputStep();
  LevelInputStep();
  LcdTimerStep(all);
  ClockStep(all);
  UartTimerStep(all);
  SendDelayStep(c);
}

// A step after which a duty is due, KY changed or the observer stops the
// run: the earlier quiet steps are caught up, then this step's duties run
// as they are. True when the run stops for the debugger.
bool RunDueStep(int32_t c, bool observerStops) {
  RunDutiesAfterQuietSteps(Driver.QuietCycles - c, c);
  Driver.QuietCycles = 0;
  const bool limit = StepLimitReached();  // counts the step whatever else stops
  if (limit || BreakpointReached() || observerStops) {
    StopForDebugger();
    return true;
  }
  Driver.QuietLimit = QuietLimitNow();
  return false;
}

// Instructions back to back while they stay quiet: no duty falls due, KY
// holds still, the tick has budget left and no step is an interrupt entry
// or an idle period. Each step is the one the loop below would run; the
// tick's budget and the cycle and instruction totals, which nothing reads
// during an instruction, are brought up to date once at the end. Returns
// the last step's cycles.
int32_t RunQuietInstructions() {
  quietRunLimit = std::min(Driver.QuietLimit, Driver.QuietCycles + Cycle.TickBudget - 1);
  int64_t cycles = 0;
  uint64_t count = 0;
  int32_t c;
  do {
    c = InstructionStep();
    cycles += c;
    ++count;
    Driver.QuietCycles += c;
  } while (Driver.QuietCycles <= quietRunLimit && Cpu.KY == Cpu.KyPrevious && InstructionIsNext());
  Cycle.TickBudget = int32_t(Cycle.TickBudget - cycles);
  Cycle.CyclesRun += uint64_t(cycles);
  Cycle.InstructionsRun += count;
  return c;
}

// A machine held by the debugger runs nothing: the tick's budget is spent.
bool HeldByDebugger() {
  if (!Driver.BreakFlag) return false;
  Cycle.TickBudget = 0;
  return true;
}

// Observed: the loop with the debugger's check after every step; the plain
// loop runs quiet instructions in runs. Without an observer only a stop for
// the debugger sets BreakFlag during a tick, and that ends the loop: the
// flag is looked at once, before it.
template <bool Observed>
void RunTickSteps() {
  if (Cycle.TickBudget > 0 && HeldByDebugger()) return;
  while (Cycle.TickBudget > 0) {
    if (Observed && HeldByDebugger()) return;
    int32_t c;
    if (!Observed && InstructionIsNext()) {
      c = RunQuietInstructions();
    } else {
      c = CpuStep();
      Cycle.TickBudget -= c;
      Driver.QuietCycles += c;
    }
    const bool stop = Observed && stepObserver->AfterStep();
    // The edge input's duty only looks at KY when it differs from KyPrevious.
    if (stop || Driver.QuietCycles > Driver.QuietLimit || Cpu.KY != Cpu.KyPrevious) {
      if (RunDueStep(c, stop)) return;
    }
  }
}

void RunObservedTickSteps() {
  Bus.WatchArmed = true;
  stepObserver->BeforeSteps();
  RunTickSteps<true>();
  Bus.WatchArmed = false;
}

}  // namespace

void SetDebuggerShowHandler(DebuggerShowHandler handler) { showDebugger = std::move(handler); }

void SetStepObserver(const StepObserver* observer) { stepObserver = observer; }

const StepObserver* CurrentStepObserver() { return stepObserver; }

void SetQuietStops(bool quiet) { quietStops = quiet; }

void RunStepDuties(int32_t c) {
  EdgeInputStep();
  LevelInputStep();
  LcdTimerStep(c);
  ClockStep(c);
  UartTimerStep(c);
  SendDelayStep(c);
}

namespace {

void RunTimerTick() {
  ++Driver.TickCount;
  if (Driver.ResumeDelay > 0) {
    --Driver.ResumeDelay;
    Cycle.TickBudget = 0;
    return;
  }
  // A clock of 0 or less gives a budget that sinks for ever.
  Cycle.TickBudget = SinkingCounter(int64_t(Cycle.TickBudget) + Driver.CyclesPerTick);
  // Settings may have changed since the last tick.
  Driver.QuietCycles = 0;
  Driver.QuietLimit = QuietLimitNow();
  Cycle.BeforeTimingChange = CatchUpBeforeTimingChange;
  if (stepObserver) RunObservedTickSteps();
  else RunTickSteps<false>();
  Cycle.BeforeTimingChange = nullptr;
  CatchUpQuietSteps(Driver.QuietCycles);
  Driver.QuietCycles = 0;
  // A tick cut short by a stop for the debugger has not shown the keys.
  if (!Driver.BreakFlag) KeyTickDone();
}

}  // namespace

void OnRunTimer() {
  if (ActiveJournal) ActiveJournal->BeforeTick();
  RunTimerTick();
  if (ActiveJournal) ActiveJournal->AfterTick();
}

void OnSecTimer() {
  if (ActiveJournal) ActiveJournal->BeforeSecond();
  ++Cpu.TM;
  if ((Cpu.TM & SecondsMask) == SecondsPerMinute) {
    Cpu.TM += MinuteCarry;
    if (!Driver.BreakFlag) RaiseInterrupt(0x02);
  }
  if (ActiveJournal) ActiveJournal->AfterInput();
}
