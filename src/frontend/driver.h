// The emulation driver: paces the processor against the host clock in
// 10 ms ticks, runs the per-step duties of the timed sources after every
// step, advances TM once a second and stops the run for the debugger.
#pragma once
#include <cstdint>
#include <functional>

// Timer intervals of the main window, in milliseconds.
inline constexpr int RunTimerInterval = 10;
inline constexpr int SecTimerInterval = 1000;
inline constexpr int RefreshTimerInterval = 50;

inline constexpr int32_t DefaultOscFreq = 910;  // cycles per millisecond
// The largest frequency either way: CyclesPerTick x TicksPerSecond, the
// cycles of one emulated second, stays within the driver's 32-bit counters.
inline constexpr int32_t OscFreqLimit = INT32_MAX / SecTimerInterval;

struct DriverState {
  int32_t OscFreq = DefaultOscFreq;
  int32_t CyclesPerTick = 0;   // set when the main window is shown
  int32_t TicksPerSecond = 0;  // set when the main window is created
  bool BreakFlag = false;      // while set the run timer runs nothing
  int32_t ResumeDelay = 0;     // run-timer ticks still to skip
  int32_t StepCount = -1;      // steps left before the run stops; -1 no limit
  int32_t BreakAddress = -1;   // PC at which the run stops; -1 none
  int32_t ClockCounter = 0;    // weighted cycles left until the next clock request
  // Steps after which no duty would do more than count down are only summed:
  // the duties get the sum in one go when one of them is due.
  int64_t QuietCycles = 0;  // cycles run since the duties last ran
  int64_t QuietLimit = -1;  // a larger sum makes a duty due; negative: every step
  int64_t TickCount = 0;    // run-timer ticks since the machine started, skipped ones included
  bool operator==(const DriverState&) const = default;
};

extern DriverState Driver;

// Ticks the run timer skips after the debugger window is hidden.
inline constexpr int32_t DebuggerResumeDelay = 30;

// What the front end does when the run stops for the debugger: show the
// debugger window. Without a handler the stop only sets BreakFlag.
using DebuggerShowHandler = std::function<void()>;
void SetDebuggerShowHandler(DebuggerShowHandler handler);

// Watches the run for the debugger while it has something armed: told when
// a tick's run of steps begins (the machine may have changed since the last
// one) and asked after every step, before that step's duties, whether the
// run stops there. The bus reports watched accesses only during such runs.
struct StepObserver {
  void (*BeforeSteps)();
  bool (*AfterStep)();
};
// Null: no observer; the run loop then has no extra work at all.
void SetStepObserver(const StepObserver* observer);
const StepObserver* CurrentStepObserver();
// While set, a stop for the debugger does not call the show handler: the
// machine is being played back, not run by the user.
void SetQuietStops(bool quiet);

// The duties after one processor step of c cycles, in their order: the
// input lines, the LCD timer, the clock, the serial bit timer, the send delay.
void RunStepDuties(int32_t c);

// Whether the next tick of RunTimer runs the processor: neither held by the
// debugger nor waiting to resume.
inline bool MachineRunsNextTick() { return !Driver.BreakFlag && Driver.ResumeDelay == 0; }

// One tick of RunTimer: a budget of CyclesPerTick cycles of steps. The
// duties fire on the same steps as if RunStepDuties ran after every one.
// A tick that runs to its end makes the keys' waiting changes (KeyTickDone).
void OnRunTimer();
// One second of SecTimer: advances TM and raises the minute interrupt.
void OnSecTimer();
