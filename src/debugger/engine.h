// The debugger engine: breakpoints and watchpoints, stepping over and out,
// the call stack, the trace of the last instructions, the stopwatch and the
// memory search, shared by the debug window and dravik-cli debug.
//
// Nothing here costs the machine anything while unused: the engine hooks
// into the driver's run only while a breakpoint, watchpoint, trace, call
// tracking or a run goal is armed, and memory watchpoints work through the
// bus's per-page watch flags, which take only the watched pages out of the
// fast page tables. The driver's own BreakAddress and StepCount work as
// before, beside all of this.
//
// Stops happen after a step, with that step's timing accounted, as the
// driver's own stops: an execution breakpoint at an address stops the run
// when a step leaves PC there (so the instruction at which a run resumes
// executes first); a watchpoint stops it after the instruction that made
// the access.
#pragma once
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/expr.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

// ---- Breakpoints and watchpoints -------------------------------------------

enum class BreakKind : uint8_t { Execute, Memory, Device };

struct Breakpoint {
  int Id = 0;
  BreakKind Kind = BreakKind::Execute;
  bool Enabled = true;
  uint16_t Pc = 0;              // Execute: the 16-bit PC
  int Segment = -1;             // Execute: code segment 0..3 of the next fetch, or -1 for any
  int32_t First = 0, Last = 0;  // Memory: physical addresses, both included
  Device Dev = Device::Serial;  // Device
  uint8_t Access = WatchWrite;  // Memory, Device: WatchRead and/or WatchWrite
  std::optional<Expression> Condition;  // empty: always
  uint64_t Hits = 0;            // stops made: accesses or arrivals whose condition held
};

// Adds a breakpoint built from the fields above (Id and Hits are set here)
// with a condition text (empty: none). Its id, or 0 with error set.
int AddBreakpoint(Breakpoint point, std::string_view condition, std::string& error);
bool SetBreakpointEnabled(int id, bool enabled);
// An empty text removes the condition. False with error set on a bad text
// or an unknown id; the old condition then stays.
bool SetBreakpointCondition(int id, std::string_view condition, std::string& error);
bool DeleteBreakpoint(int id);
void ClearBreakpoints();
// In the order they were added.
const std::vector<Breakpoint>& BreakpointList();
const Breakpoint* FindBreakpoint(int id);
// One line: "ID on|off exec 1:0C12 hits 3 if $5 == 0x20", "ID on write 16000-1600F hits 0",
// "ID on read device lcd hits 1".
std::string DescribeBreakpoint(const Breakpoint& point);

// ---- Why the machine stopped -------------------------------------------------

enum class StopCause : uint8_t {
  None,          // no stop yet, or the front end stopped the machine itself
  Step,          // a single step into
  Breakpoint,    // an execution breakpoint
  Watchpoint,    // a memory or device watchpoint
  Goal,          // step over, step out or run to an address finished
  StepLimit,     // the driver's StepCount ran out
  BreakAddress,  // the driver's BreakAddress
};

struct StopInfo {
  StopCause Cause = StopCause::None;
  int Id = 0;          // the breakpoint
  BusAccess Access{};  // a watchpoint's access
};

const StopInfo& LastStop();
// Forgets the last stop, as a run on the front end's own timers begins.
void ClearLastStop();
// "breakpoint 2 at 0:0C12", "watchpoint 3: write 16004", "step", ...
std::string DescribeStop();

// ---- Run control --------------------------------------------------------------

// One step as the debug window's Step button: CpuStep without the timed
// sources. Call stack and trace follow it.
void StepInto();
// Arms a goal for the next run of the driver, which stops when it is
// reached or earlier at a breakpoint. Over: the next instruction, a call
// or trp with its whole routine, and any interrupt entered meanwhile with
// its handler. Out: until the current routine returns. Until: until PC
// reaches the address (in the given code segment, or any with -1).
// ArmStepOut arms nothing and returns false while calls are followed and
// none is recorded: at the outermost level no return would ever come.
void ArmStepOver();
bool ArmStepOut();
void ArmRunUntil(uint16_t pc, int segment = -1);
// Counted steps, as the debug window's Number of steps.
void ArmSteps(int32_t count);
// Drops an armed goal; front ends call it when they stop the machine.
void CancelRunGoal();
bool RunGoalArmed();

// Runs the driver's ticks with their second timer after every hundredth
// (by the driver's TickCount), as the main window's timers would, until the machine stops or the ticks run out. True when it
// stopped. The driver's BreakFlag and ResumeDelay are cleared first; a run
// also ends, without a stop, after a tick at which *cancel is set. The goal
// and the run limits hold for this one run; afterwards BreakFlag is set.
bool RunTicksUntilStop(int64_t ticks, const volatile std::sig_atomic_t* cancel = nullptr);

// ---- Call stack -------------------------------------------------------------

enum class FrameKind : uint8_t { Call, Trap, Interrupt };

struct CallFrame {
  FrameKind Kind;
  int32_t Caller;    // physical address of the call, trp or interrupted instruction
  int32_t Target;    // physical address of the routine or handler entered
  uint16_t StackAt;  // SS after the return address was pushed
};

// Innermost last. Frames are followed while the engine watches the run (any
// breakpoint, trace or call tracking armed, or a step of the engine) and end
// when SS rises above them, however the return address left the stack.
const std::vector<CallFrame>& CallStack();
// Forgets the frames: the stack they stood on is no longer the machine's
// (a snapshot was loaded, say).
void ClearCallStack();
// Keeps the engine following every step even with nothing else armed.
void SetCallTracking(bool on);
bool CallTracking();
// The return address still on the stack of a frame, as rtn or rtni would
// take it.
uint16_t FrameReturnAddress(const CallFrame& frame);

// ---- Trace ----------------------------------------------------------------------

inline constexpr size_t DefaultTraceCapacity = 100000;
inline constexpr int TracedRegisterCount = 16 + MainRegisterCount;

struct TraceEntry {
  uint16_t Pc;
  uint8_t Segment;
  bool Interrupt;       // the step entered an interrupt; Bytes unused
  bool Wide;            // fetched from the 16-bit-wide region
  uint8_t Bytes[4];     // as prefetched
  uint64_t Written;     // bit n: traced register n changed (see TracedRegisterName)
  uint16_t After[TracedRegisterCount];  // every traced register after the step
};

// Starts or stops recording; starting empties the ring.
void SetTracing(bool on, size_t capacity = DefaultTraceCapacity);
bool Tracing();
// Oldest first.
std::vector<TraceEntry> TraceEntries();
void ClearTrace();
// "PC", "SS", ... "F", then "$0".."$31".
std::string TracedRegisterName(int n);
// One line: "0:0C12  70 12 34  cal &H1234  SS=1FFE PC=1234".
std::string FormatTraceEntry(const TraceEntry& entry);
// Writes every entry, oldest first; false when the file cannot be written.
bool SaveTrace(const std::string& path);

// ---- Stopwatch ----------------------------------------------------------------

uint64_t StopwatchCycles();
uint64_t StopwatchInstructions();
void ZeroStopwatch();

// ---- Memory search --------------------------------------------------------------

// The first address at or after from where the bytes lie, as reads see them,
// within one region (0..3) or, with -1, in every region from there on in
// map order. Matches never span two regions.
std::optional<int32_t> SearchMemory(const std::vector<uint8_t>& bytes, int32_t from, int region = -1);

// ---- Symbols -------------------------------------------------------------------

// The symbol files of a machine directory: those named in dravik.ini
// ([Debug] Symbols=, names separated by blanks or commas, inside the
// directory only), then every *.sym beside the images in name order. The
// messages of files that could not be read.
std::vector<std::string> LoadMachineSymbols(const std::string& directory);

// The operands of a disassembled instruction at a physical address, with
// the target of a jp, jr or cal named by its label where one is known (in
// the instruction's own segment, or segment 0 in the common area).
struct Disassembly;
std::string LabelledOperands(const Disassembly& d, int32_t address);

// ---- Whole engine ------------------------------------------------------------------

// Back to nothing armed: breakpoints, goal, trace, call tracking, stop.
void ResetEngine();
