/*
 * Decides after each observed processor step whether the run must stop, and keeps the call stack,
 * the trace and the stop reason that go with it. Nearly everything works on the one State object:
 * callers change the breakpoint list, a goal, tracing or tracking, and Rearm turns that into bus
 * flags, a map of PCs and the step observer. During a run BeforeSteps notes the machine,
 * OnBusWatch collects accesses, and AfterStepCheck follows calls, records the trace, tests for
 * stops and notes the machine again for the next step. Anything newly armed takes effect only
 * through Rearm.
 */
#include "debugger/engine.h"

#include <ini.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "debugger/dis.h"
#include "debugger/register_names.h"
#include "debugger/symbols.h"
#include "frontend/driver.h"
#include "peripherals/host_file.h"
#include "peripherals/input_journal.h"
#include "processor/cycle.h"

namespace {

constexpr int SegmentCount = 4;
constexpr int TicksPerSecTimer = SecTimerInterval / RunTimerInterval;
constexpr size_t MaxCallDepth = 1024;  // deeper frames push the oldest out
constexpr uint8_t StackSegmentShift = 2;

enum class OpKind : uint8_t { Other, Call, Trap, Return, ReturnInterrupt };

// What each first byte does to the call stack, from the mnemonics.
std::array<OpKind, 256> OpKinds() {
  std::array<OpKind, 256> kinds{};
  for (int op = 0; op < 256; ++op) {
    std::string_view m = MnemonicTable[op].Text();
    kinds[op] = m == "cal" ? OpKind::Call : m == "trp" ? OpKind::Trap : m == "rtn" ? OpKind::Return
              : m == "rtni"  ? OpKind::ReturnInterrupt
                             : OpKind::Other;
  }
  return kinds;
}
const std::array<OpKind, 256> Kinds = OpKinds();

enum class Goal : uint8_t { None, Over, Out, Until };

// What the bookkeeping after a step reads of the machine before it; the
// trace, which compares every register, keeps those as well.
struct StepStart {
  // These values must be copied before the step, because by the time the bookkeeping runs Cpu
  // already holds the machine after it.
  uint16_t PC = 0;
  uint16_t SS = 0;
  uint8_t InService = 0;
  uint8_t UaLatch = 0;
  bool Halted = false;
  // Comparing this count with Cycle.InstructionsRun tells a step that executed an instruction from
  // one that did not.
  uint64_t Instructions = 0;
};

// An enabled watchpoint as the bus's reports are matched against it.
struct Watch {
  int Id;
  uint8_t Access;
  int Window;  // a Device as an integer, or -1 for memory
  int32_t First, Last;
};

// Everything the engine remembers between calls. ResetEngine replaces the whole object, so a new
// field needs a default that means nothing is armed.
struct EngineState {
  std::vector<Breakpoint> Points;
  // Ids are not handed out again after a deletion or ClearBreakpoints, so an old id cannot come to
  // mean a newer breakpoint; only ResetEngine starts again at 1.
  int NextId = 1;
  // A quick filter only: it ignores the segment and the condition, which ExecutionStops checks for
  // each breakpoint.
  std::bitset<0x10000> ExecPcs;  // a PC some enabled execution breakpoint names
  std::vector<Watch> Watches;    // the enabled watchpoints, in the list's order
  // Runs in parallel with PendingAccess: entry i of one belongs to entry i of the other, so both
  // are filled and cleared together.
  std::vector<int> PendingHits;  // watchpoints the current step touched
  std::vector<BusAccess> PendingAccess;
  StopInfo Stop;
  StopInfo StepStop;  // the first reason the current step gives to stop
  // Goal of the run.
  Goal Aim = Goal::None;
  // Number of frames when Over or Out was armed. For Out, 0 means that no frame was known, and
  // AimSs is used instead.
  size_t AimDepth = 0;
  uint16_t AimSs = 0;
  uint16_t AimPc = 0;
  int AimSegment = -1;
  bool AimStepped = false;  // Over: an instruction ran at the starting depth
  // The machine before the step the observer is asked about.
  StepStart Before;
  uint16_t TraceBefore[TracedRegisterCount] = {};  // kept only while tracing
  std::vector<CallFrame> Frames;
  bool Tracking = false;
  // Trace ring.
  bool Tracing = false;
  std::vector<TraceEntry> Ring;
  size_t RingNext = 0;
  bool RingFull = false;
  // Stopwatch marks.
  uint64_t CyclesMark = 0;
  uint64_t InstructionsMark = 0;
};

EngineState State;

// While an interrupt is in service code is fetched from segment 0, whatever UaLatch holds;
// otherwise the low two bits of UaLatch choose the segment.
uint8_t NextFetchSegment() { return Cpu.InService ? 0 : Cpu.UaLatch & 3; }
// A template so that the same rule serves the live Cpu and the StepStart saved before a step. With
// nothing in service, UaLatch 1 and PC 0C12 give 10C12; with an interrupt in service the same PC
// gives 00C12.
template <typename Machine>
int32_t CodeAddress(const Machine& s) {
  return ((s.InService ? 0 : s.UaLatch & 3) << 16) | s.PC;
}

// ---- Traced registers ----

// The named registers, each resolved when compiled.
template <size_t... N>
void ReadNamedRegisters(const CpuState& s, uint16_t* out, std::index_sequence<N...>) {
  ((out[N] = RegisterValue(s, RegisterNames[N])), ...);
}

// Every traced register, in the order of TracedRegisterName.
void ReadTracedRegisters(const CpuState& s, uint16_t* out) {
  ReadNamedRegisters(s, out, std::make_index_sequence<RegisterNames.size()>{});
  // The main registers follow the named ones, so $5 has index RegisterNames.size() + 5.
  // TracedRegisterName and FormatTraceEntry rely on this same order.
  for (int i = 0; i < MainRegisterCount; ++i) out[RegisterNames.size() + i] = s.Reg[i];
}

// Bit n set where traced register n differs. A step changes few registers:
// four are compared at once, and one by one only where those differ.
uint64_t ChangedRegisters(const uint16_t* before, const uint16_t* after) {
  constexpr int Group = 4;
  // Without this the last group would compare, and perhaps mark, values past the end of both
  // arrays.
  static_assert(TracedRegisterCount % Group == 0);
  uint64_t changed = 0;
  for (int n = 0; n < TracedRegisterCount; n += Group) {
    if (std::memcmp(before + n, after + n, Group * sizeof *before) == 0) continue;
    for (int k = n; k < n + Group; ++k)
      if (before[k] != after[k]) changed |= uint64_t(1) << k;
  }
  return changed;
}

// Called after the step, so the address comes from Before while the bytes come from the prefetch,
// which still holds the instruction just run. The ring must not be empty; SetTracing gives it at
// least one entry.
void RecordTrace(bool interrupt) {
  TraceEntry& e = State.Ring[State.RingNext];
  e.Pc = State.Before.PC;
  e.Segment = uint8_t(CodeAddress(State.Before) >> 16);
  e.Interrupt = interrupt;
  e.Wide = Cpu.PrefetchWide != 0;
  std::memcpy(e.Bytes, Cpu.Prefetch, sizeof e.Bytes);
  ReadTracedRegisters(Cpu, e.After);
  e.Written = ChangedRegisters(State.TraceBefore, e.After);
  // RingNext is both the slot to fill next and, once RingFull is set, the oldest entry. With three
  // slots, the third record brings it back to 0 and the fourth overwrites the first.
  if (++State.RingNext == State.Ring.size()) {
    State.RingNext = 0;
    State.RingFull = true;
  }
}

// ---- Call stack ----

void PushFrame(FrameKind kind) {
  if (State.Frames.size() == MaxCallDepth) State.Frames.erase(State.Frames.begin());
  State.Frames.push_back({kind, CodeAddress(State.Before), CodeAddress(Cpu), Cpu.SS});
}

// Frames end when SS rises above the return address they pushed: by a
// return, or by a program that took the address off the stack itself.
[[gnu::always_inline]] inline void FollowCallStack(bool interrupt, bool instruction) {
  while (!State.Frames.empty() && State.Frames.back().StackAt < Cpu.SS) State.Frames.pop_back();
  // A call that is not taken pushes nothing, so the opcode alone does not prove that a routine was
  // entered. The cast keeps the comparison right when SS wraps, as from 0001 to FFFF.
  const bool pushed = Cpu.SS == uint16_t(State.Before.SS - 2);
  if (interrupt) PushFrame(FrameKind::Interrupt);
  else if (instruction && pushed && Kinds[Cpu.Prefetch[0]] == OpKind::Call) PushFrame(FrameKind::Call);
  else if (instruction && pushed && Kinds[Cpu.Prefetch[0]] == OpKind::Trap) PushFrame(FrameKind::Trap);
}

// ---- Stops ----

bool ConditionHolds(const Breakpoint& p) { return !p.Condition || p.Condition->Evaluate() != 0; }

// Counts a hit whenever the condition holds, but records only the first reason of the step. Two
// breakpoints met by one step both gain a hit, while LastStop names the one tested first.
bool Hit(Breakpoint& p, StopCause cause, const BusAccess& access) {
  if (!ConditionHolds(p)) return false;
  ++p.Hits;
  if (State.StepStop.Cause == StopCause::None) State.StepStop = {cause, p.Id, access};
  return true;
}

bool ExecutionStops() {
  if (!State.ExecPcs[Cpu.PC]) return false;
  bool stop = false;
  for (Breakpoint& p : State.Points) {
    if (!p.Enabled || p.Kind != BreakKind::Execute || p.Pc != Cpu.PC) continue;
    if (p.Segment >= 0 && p.Segment != NextFetchSegment()) continue;
    // Hit stands on the left of the || so that it runs for each matching breakpoint; the other way
    // round, the first stop would keep later ones from being counted.
    stop = Hit(p, StopCause::Breakpoint, {}) || stop;
  }
  return stop;
}

// Conditions are evaluated here, after the step, and not when the bus reports the access, so they
// see the registers and memory the finished instruction left. Both pending lists are emptied even
// when no condition holds, which keeps an access from being charged to a later step.
bool WatchStops() {
  bool stop = false;
  for (size_t i = 0; i < State.PendingHits.size(); ++i) {
    auto it = std::find_if(State.Points.begin(), State.Points.end(),
                           [&](const Breakpoint& p) { return p.Id == State.PendingHits[i]; });
    // The lists hold ids and not pointers, so a watchpoint no longer in Points is simply passed
    // over.
    if (it != State.Points.end()) stop = Hit(*it, StopCause::Watchpoint, State.PendingAccess[i]) || stop;
  }
  State.PendingHits.clear();
  State.PendingAccess.clear();
  return stop;
}

// Over counts a step only once an instruction ran at the starting depth, so
// an interrupt entered first is run through with its handler; a call made
// there ends when its routine has returned to that depth.
bool GoalReached(bool instruction, size_t depthBefore) {
  switch (State.Aim) {
    case Goal::None: return false;
    case Goal::Until:
      return Cpu.PC == State.AimPc && (State.AimSegment < 0 || State.AimSegment == NextFetchSegment());
    case Goal::Over:
      // Say the goal was armed at depth 2 and an interrupt comes first. Its handler runs at depth
      // 3 and its return brings back 2, but AimStepped is still false. A cal then starts at depth
      // 2, sets AimStepped and makes the depth 3; the run stops when its return makes it 2 again.
      if (instruction && depthBefore <= State.AimDepth) State.AimStepped = true;
      return State.AimStepped && instruction && State.Frames.size() <= State.AimDepth;
    case Goal::Out:
      // Calls and interrupts entered meanwhile only add frames, so their own returns do not
      // satisfy this. Armed at depth 3, the goal is reached once 2 or fewer frames are left.
      if (State.AimDepth > 0) return State.Frames.size() < State.AimDepth;
      // No frame known: the first return that takes an address from above
      // where SS stood.
      return instruction && Cpu.SS > State.AimSs &&
             (Kinds[Cpu.Prefetch[0]] == OpKind::Return || Kinds[Cpu.Prefetch[0]] == OpKind::ReturnInterrupt);
  }
  return false;
}

void NoteStepStart() {
  State.Before = {Cpu.PC, Cpu.SS, Cpu.InService, Cpu.UaLatch, Cpu.Halted, Cycle.InstructionsRun};
  if (State.Tracing) ReadTracedRegisters(Cpu, State.TraceBefore);
}

// The breakpoints, watchpoints and goal of a step that may stop the run, out
// of line: most steps have none of them.
[[gnu::noinline]] bool StepStops(bool instruction, size_t depthBefore) {
  State.StepStop = {};
  // Execution breakpoints are tested before watchpoints, and the goal last, so a breakpoint at the
  // address of a run-until is reported as the breakpoint and not as the goal.
  bool stop = ExecutionStops();
  if (!State.PendingHits.empty()) stop = WatchStops() || stop;
  if (GoalReached(instruction, depthBefore)) {
    if (State.StepStop.Cause == StopCause::None) State.StepStop = {StopCause::Goal, 0, {}};
    stop = true;
  }
  if (stop) {
    State.Stop = State.StepStop;
    // Any stop drops the goal, even one that came before the goal was reached, so that it cannot
    // end a later run unexpectedly.
    State.Aim = Goal::None;
  }
  return stop;
}

// Bookkeeping of one step just made; true when the run stops after it.
bool AfterStepCheck() {
  const bool instruction = Cycle.InstructionsRun != State.Before.Instructions;
  // An interrupt entry is a step that ran no instruction, did not begin halted, and set an
  // InService bit that was clear before. With InService going from 01 to 03 the new bit is 02;
  // bits that were only cleared do not count.
  const bool interrupt = !instruction && !State.Before.Halted && (Cpu.InService & ~State.Before.InService);
  // Must be read before FollowCallStack: a cal made at the starting depth has already added its
  // frame afterwards, and GoalReached would not recognise it as the step to run over.
  const size_t depthBefore = State.Frames.size();
  FollowCallStack(interrupt, instruction);
  if (State.Tracing && (instruction || interrupt)) RecordTrace(interrupt);
  // Pending hits have to be part of this test, since StepStops is what leads to their being
  // matched and cleared.
  const bool mayStop = State.ExecPcs[Cpu.PC] || !State.PendingHits.empty() || State.Aim != Goal::None;
  const bool stop = mayStop && StepStops(instruction, depthBefore);
  // The end of this step is the start of the next. Before may be refreshed only here, after the
  // call stack, the trace and the stop tests have used the old values.
  NoteStepStart();
  return stop;
}

// A tick of a running machine: the last stop is history. While the machine
// stands (BreakFlag) the stop that made it stand stays what LastStop says.
void BeforeSteps() {
  if (!Driver.BreakFlag) State.Stop = {};
  NoteStepStart();
  // Accesses reported since the last check, for instance during StepInto, do not belong to the
  // steps about to run.
  State.PendingHits.clear();
  State.PendingAccess.clear();
}

// Device and memory accesses are kept apart by Window: a device watch compares only the device,
// and a memory watch takes only accesses without one, with both ends of its range included.
bool Matches(const Watch& w, const BusAccess& access) {
  if (!(w.Access & (access.Write ? WatchWrite : WatchRead))) return false;
  if (w.Window >= 0) return access.Window == w.Window;
  return access.Window < 0 && w.First <= access.Address && access.Address <= w.Last;
}

void OnBusWatch(const BusAccess& access) {
  for (const Watch& w : State.Watches) {
    // Each watchpoint is noted once per step with the first access that matched, so an instruction
    // that writes two watched bytes makes one hit.
    if (!Matches(w, access) || std::find(State.PendingHits.begin(), State.PendingHits.end(), w.Id) != State.PendingHits.end())
      continue;
    State.PendingHits.push_back(w.Id);
    State.PendingAccess.push_back(access);
  }
}

const StepObserver Observer{BeforeSteps, AfterStepCheck};

// Decides whether the driver needs an observer at all. Disabled breakpoints do not count, but
// tracing or call tracking alone is enough.
bool AnythingArmed() {
  if (State.Aim != Goal::None || State.Tracing || State.Tracking) return true;
  return std::any_of(State.Points.begin(), State.Points.end(), [](const Breakpoint& p) { return p.Enabled; });
}

// The bus's watch flags, the execution map, the watchpoints matched and the
// observer, from the list.
void Rearm() {
  // The derived tables are rebuilt from nothing, since several breakpoints may share a PC, a page
  // or a device and removing one must not clear what another still needs.
  State.ExecPcs.reset();
  State.Watches.clear();
  Bus.WatchPages.fill(0);
  Bus.WatchDevices.fill(0);
  for (const Breakpoint& p : State.Points) {
    if (!p.Enabled) continue;
    if (p.Kind == BreakKind::Execute) State.ExecPcs[p.Pc] = true;
    else State.Watches.push_back({p.Id, p.Access, p.Kind == BreakKind::Device ? int(p.Dev) : -1, p.First, p.Last});
    // Access bits are combined, so a read watch and a write watch on one device both remain in
    // force. The flags only make the bus report; Matches then decides which watch is meant.
    if (p.Kind == BreakKind::Device) Bus.WatchDevices[int(p.Dev)] |= p.Access;
    if (p.Kind == BreakKind::Memory)
      for (int32_t page = p.First >> PageBits; page <= (p.Last >> PageBits) && page < PageCount; ++page)
        Bus.WatchPages[page] |= p.Access;
  }
  Bus.OnWatch = OnBusWatch;
  // Must follow the changes to WatchPages, because the fast page tables leave out the pages
  // flagged there.
  MapPages();
  SetStepObserver(AnythingArmed() ? &Observer : nullptr);
}

// The pointer leads into the vector and is good only until a breakpoint is added or deleted.
Breakpoint* Find(int id) {
  auto it = std::find_if(State.Points.begin(), State.Points.end(), [id](const Breakpoint& p) { return p.Id == id; });
  return it == State.Points.end() ? nullptr : &*it;
}

// The condition's text is kept without the blanks around it.
bool ParseCondition(std::string_view text, std::optional<Expression>& out, std::string& error) {
  out.reset();
  const size_t first = text.find_first_not_of(" \t");
  // Blank text is a valid condition and means none: the result stays empty and ConditionHolds then
  // accepts every arrival.
  if (first == std::string_view::npos) return true;
  // Error columns therefore count from the first character that is not a blank, not from the start
  // of the text as passed in.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  ExprError e;
  out = Expression::Parse(text, e);
  if (!out) error = "condition, column " + std::to_string(e.Column) + ": " + e.Message;
  return out.has_value();
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string AccessText(uint8_t access) {
  return access == (WatchRead | WatchWrite) ? "access" : access == WatchRead ? "read" : "write";
}

}  // namespace

// ---- Breakpoints ----

int AddBreakpoint(Breakpoint point, std::string_view condition, std::string& error) {
  // All checks come before an id is taken or the list is changed, so a refused breakpoint leaves
  // the engine as it was.
  if (point.Kind == BreakKind::Memory &&
      (point.First < 0 || point.Last < point.First || point.Last >= AddressSpaceEnd)) {
    error = "the range must lie within 00000-3FFFF, first address first";
    return 0;
  }
  if (point.Kind != BreakKind::Execute && !(point.Access & (WatchRead | WatchWrite))) {
    error = "a watchpoint needs read, write or both";
    return 0;
  }
  // Only the upper bound is tested, because a negative segment means any segment.
  if (point.Kind == BreakKind::Execute && point.Segment >= SegmentCount) {
    error = "a code segment is 0 to 3";
    return 0;
  }
  if (!ParseCondition(condition, point.Condition, error)) return 0;
  point.Id = State.NextId++;
  point.Hits = 0;
  State.Points.push_back(std::move(point));
  Rearm();
  return State.Points.back().Id;
}

bool SetBreakpointEnabled(int id, bool enabled) {
  Breakpoint* p = Find(id);
  if (!p) return false;
  p->Enabled = enabled;
  Rearm();
  return true;
}

bool SetBreakpointCondition(int id, std::string_view condition, std::string& error) {
  Breakpoint* p = Find(id);
  if (!p) {
    error = "no breakpoint " + std::to_string(id);
    return false;
  }
  // Parsed into a separate variable first, so a bad text leaves the old condition working. No
  // Rearm is needed, as none of the derived tables depends on conditions.
  std::optional<Expression> parsed;
  if (!ParseCondition(condition, parsed, error)) return false;
  p->Condition = std::move(parsed);
  return true;
}

bool DeleteBreakpoint(int id) {
  auto it = std::find_if(State.Points.begin(), State.Points.end(), [id](const Breakpoint& p) { return p.Id == id; });
  if (it == State.Points.end()) return false;
  State.Points.erase(it);
  Rearm();
  return true;
}

void ClearBreakpoints() {
  State.Points.clear();
  Rearm();
}

const std::vector<Breakpoint>& BreakpointList() { return State.Points; }
const Breakpoint* FindBreakpoint(int id) { return Find(id); }

std::string DescribeBreakpoint(const Breakpoint& p) {
  std::string text = std::to_string(p.Id) + (p.Enabled ? " on " : " off ");
  switch (p.Kind) {
    case BreakKind::Execute:
      text += "exec " + (p.Segment >= 0 ? std::to_string(p.Segment) : std::string("*")) + ":" + Hex(p.Pc, 4);
      break;
    case BreakKind::Memory:
      text += AccessText(p.Access) + " " + Hex(p.First, 5) + (p.Last != p.First ? "-" + Hex(p.Last, 5) : "");
      break;
    case BreakKind::Device: text += AccessText(p.Access) + " device " + DeviceNames[int(p.Dev)]; break;
  }
  text += " hits " + std::to_string(p.Hits);
  if (p.Condition) text += " if " + p.Condition->Text();
  return text;
}

// ---- Stops ----

const StopInfo& LastStop() { return State.Stop; }

void ClearLastStop() { State.Stop = {}; }

std::string DescribeStop() {
  const StopInfo& s = State.Stop;
  switch (s.Cause) {
    case StopCause::None: return "stopped";
    case StopCause::Step: return "step";
    case StopCause::Breakpoint: return "breakpoint " + std::to_string(s.Id);
    case StopCause::Watchpoint:
      return "watchpoint " + std::to_string(s.Id) + ": " + (s.Access.Write ? "write " : "read ") +
             (s.Access.Window < 0 ? Hex(s.Access.Address, 5) : std::string("device ") + DeviceNames[s.Access.Window]);
    case StopCause::Goal: return "done";
    case StopCause::StepLimit: return "step limit";
    case StopCause::BreakAddress: return "break address";
  }
  return "stopped";
}

// ---- Run control ----

void StepInto() {
  // Also notes the machine, which the comparisons after CpuStep need.
  BeforeSteps();  // clears the last stop of a machine that has not stood yet
  State.Stop = {StopCause::Step, 0, {}};
  if (ActiveJournal) ActiveJournal->BeforeBareStep();
  CpuStep();
  if (ActiveJournal) ActiveJournal->AfterInput();
  const bool instruction = Cycle.InstructionsRun != State.Before.Instructions;
  const bool interrupt = !instruction && !State.Before.Halted && (Cpu.InService & ~State.Before.InService);
  // The same bookkeeping as AfterStepCheck, but without the stop tests: a single step always ends
  // here, so breakpoints met by it gain no hits and the cause stays Step.
  FollowCallStack(interrupt, instruction);
  if (State.Tracing && (instruction || interrupt)) RecordTrace(interrupt);
}

void ArmStepOver() {
  State.Aim = Goal::Over;
  // With frames for two calls on the stack the depth is 2, and the step is over when an
  // instruction ends with at most two frames again.
  State.AimDepth = State.Frames.size();
  State.AimStepped = false;
  Rearm();
}

bool ArmStepOut() {
  if (State.Tracking && State.Frames.empty()) return false;
  State.Aim = Goal::Out;
  State.AimDepth = State.Frames.size();
  State.AimSs = Cpu.SS;
  Rearm();
  return true;
}

void ArmRunUntil(uint16_t pc, int segment) {
  State.Aim = Goal::Until;
  State.AimPc = pc;
  State.AimSegment = segment;
  Rearm();
}

void ArmSteps(int32_t count) {
  Driver.StepCount = count;
  // A break address left from before could otherwise end the counted run early. The driver counts
  // the steps itself, so nothing is rearmed.
  Driver.BreakAddress = -1;
}

void CancelRunGoal() {
  State.Aim = Goal::None;
  Rearm();
}

bool RunGoalArmed() { return State.Aim != Goal::None; }

bool RunTicksUntilStop(int64_t ticks, const volatile std::sig_atomic_t* cancel) {
  State.Stop = {};
  Driver.BreakFlag = false;
  Driver.ResumeDelay = 0;
  for (int64_t n = 0; n < ticks; ++n) {
    OnRunTimer();
    if (Driver.TickCount % TicksPerSecTimer == 0) OnSecTimer();
    // Cancelling is looked at only between ticks, so the tick in progress is completed first.
    if (Driver.BreakFlag || (cancel && *cancel)) break;
  }
  const bool stopped = Driver.BreakFlag;
  // A cause already set by StepStops is kept. Otherwise the driver's own limits are examined,
  // which must happen before they are reset to -1 below; if both apply, the step limit is
  // reported.
  if (stopped && State.Stop.Cause == StopCause::None) {
    if (Driver.StepCount == 0) State.Stop.Cause = StopCause::StepLimit;
    else if (Driver.BreakAddress >= 0 && Driver.BreakAddress == Cpu.PC) State.Stop.Cause = StopCause::BreakAddress;
  }
  Driver.BreakFlag = true;  // the machine stands still between commands
  Driver.StepCount = -1;
  Driver.BreakAddress = -1;
  // A goal that was not reached ends with this run, and rearming removes the observer if nothing
  // else needs it.
  CancelRunGoal();
  return stopped;
}

// ---- Call stack ----

const std::vector<CallFrame>& CallStack() { return State.Frames; }

void ClearCallStack() { State.Frames.clear(); }

void SetCallTracking(bool on) {
  State.Tracking = on;
  // Once tracking is off calls may go unobserved, so frames kept from now would no longer be
  // reliable.
  if (!on) State.Frames.clear();
  Rearm();
}

bool CallTracking() { return State.Tracking; }

uint16_t FrameReturnAddress(const CallFrame& frame) {
  // The stack segment is taken from UA as it is now, since a frame records only the 16-bit SS.
  const uint8_t segment = Cpu.UA >> StackSegmentShift;
  // The low byte lies at StackAt and the high byte one above. The cast on the second address makes
  // FFFF continue at 0000 within the same segment.
  uint16_t value = uint16_t(PeekMemory(PhysicalAddress(segment, frame.StackAt)) |
                            (PeekMemory(PhysicalAddress(segment, uint16_t(frame.StackAt + 1))) << 8));
  // Calls and traps push the address of their last byte.
  return frame.Kind == FrameKind::Interrupt ? value : uint16_t(value + 1);
}

// ---- Trace ----

void SetTracing(bool on, size_t capacity) {
  State.Tracing = on;
  // A capacity of 0 becomes 1, because RecordTrace writes a slot before it looks at the size.
  // Turning tracing off drops the entries, so they must be read or saved first.
  State.Ring.assign(on ? std::max<size_t>(capacity, 1) : 0, TraceEntry{});
  State.RingNext = 0;
  State.RingFull = false;
  Rearm();
}

bool Tracing() { return State.Tracing; }

std::vector<TraceEntry> TraceEntries() {
  std::vector<TraceEntry> out;
  // In a full ring the oldest entries run from RingNext to the end, and the newer ones lie before
  // it. With four slots and RingNext 1, the order is 1, 2, 3, 0.
  if (State.RingFull) out.insert(out.end(), State.Ring.begin() + long(State.RingNext), State.Ring.end());
  out.insert(out.end(), State.Ring.begin(), State.Ring.begin() + long(State.RingNext));
  return out;
}

void ClearTrace() {
  State.RingNext = 0;
  State.RingFull = false;
}

std::string TracedRegisterName(int n) {
  if (n < int(RegisterNames.size())) return RegisterNames[n].Name;
  return "$" + std::to_string(n - int(RegisterNames.size()));
}

std::string FormatTraceEntry(const TraceEntry& e) {
  std::string text = std::to_string(e.Segment) + ":" + Hex(e.Pc, 4) + "  ";
  if (e.Interrupt) {
    text += "interrupt";
  } else {
    PrefetchedInstruction d = DisassemblePrefetch(e.Bytes, e.Wide, e.Pc);
    std::string bytes;
    for (int i = 0; i < d.Length; ++i) bytes += Hex(e.Bytes[i], 2) + " ";
    // Four bytes take three characters each, so padding to 12 lines up the mnemonics whatever the
    // instruction's length.
    bytes.resize(12, ' ');
    text += bytes + d.Mnemonic + (d.Operands.empty() ? "" : " " + d.Operands);
  }
  std::string written;
  for (int n = 0; n < TracedRegisterCount; ++n)
    if (e.Written & (uint64_t(1) << n))
      written += " " + TracedRegisterName(n) + "=" +
                 Hex(e.After[n], n < int(RegisterNames.size()) ? RegisterDigits(RegisterNames[n]) : 2);
  return text + (written.empty() ? "" : " " + written);
}

bool SaveTrace(const std::string& path) {
  std::string text;
  for (const TraceEntry& e : TraceEntries()) text += FormatTraceEntry(e) + '\n';
  return ReplaceFile(path, text);
}

// ---- Stopwatch ----

namespace {
// A machine taken back through its history may stand before the zero mark:
// the stopwatch then reads 0 until it passes the mark again.
uint64_t SinceMark(uint64_t now, uint64_t mark) { return now > mark ? now - mark : 0; }
}  // namespace

uint64_t StopwatchCycles() { return SinceMark(Cycle.CyclesRun, State.CyclesMark); }
uint64_t StopwatchInstructions() { return SinceMark(Cycle.InstructionsRun, State.InstructionsMark); }
void ZeroStopwatch() {
  State.CyclesMark = Cycle.CyclesRun;
  State.InstructionsMark = Cycle.InstructionsRun;
}

// ---- Memory search ----

std::optional<int32_t> SearchMemory(const std::vector<uint8_t>& bytes, int32_t from, int region) {
  // An empty pattern would match at the first address tried, so it is reported as not found.
  if (bytes.empty()) return std::nullopt;
  const int32_t length = int32_t(bytes.size());
  for (int r = 0; r < RegionCount; ++r) {
    if (region >= 0 && r != region) continue;
    const int32_t start = std::max(from, RegionStart(r));
    // The whole pattern must fit before the region's end: three bytes are last tried at RegionEnd
    // - 3. If from lies beyond the region, the loop does not run at all.
    for (int32_t a = start; a + length <= RegionEnd(r); ++a) {
      int32_t i = 0;
      while (i < length && PeekMemory(a + i) == bytes[i]) ++i;
      if (i == length) return a;
    }
  }
  return std::nullopt;
}

// ---- Symbols ----

namespace {

constexpr uint64_t MaxConfigSize = 1 << 20;  // far above any dravik.ini

struct IniNames {
  std::vector<std::string> Names;
};

int CollectSymbolNames(void* user, const char* section, const char* name, const char* value) {
  // The INI parser takes a nonzero result as success, so other sections and names are passed over
  // without an error.
  if (strcasecmp(section, "Debug") != 0 || strcasecmp(name, "Symbols") != 0) return 1;
  std::string list = value;
  std::replace(list.begin(), list.end(), ',', ' ');
  std::istringstream words(list);
  // Names are appended, so several Symbols lines add up instead of the last one winning.
  for (std::string word; words >> word;) static_cast<IniNames*>(user)->Names.push_back(word);
  return 1;
}

// A plain file name: nothing that leads out of the directory.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != "..";
}

}  // namespace

std::vector<std::string> LoadMachineSymbols(const std::string& directory) {
  namespace fs = std::filesystem;
  std::vector<std::string> messages;
  const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
  IniNames named;
  const fs::path ini = dir / "dravik.ini";
  std::string error;
  if (std::optional<std::vector<uint8_t>> text = ReadWholeFile(ini, MaxConfigSize, error))
    ini_parse_string(std::string(text->begin(), text->end()).c_str(), CollectSymbolNames, &named);
  std::vector<std::string> files;
  for (const std::string& name : named.Names) {
    if (PlainName(name)) files.push_back(name);
    else messages.push_back(name + ": a symbol file must lie in the machine's directory");
  }
  std::vector<std::string> beside;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".sym" && entry.is_regular_file(ec)) beside.push_back(entry.path().filename());
  // Directory order is unspecified, so sorting makes the load order the same on each start.
  std::sort(beside.begin(), beside.end());
  for (const std::string& name : beside)
    if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
  for (const std::string& name : files)
    if (std::optional<std::string> error = LoadSymbolFile((dir / name).string())) messages.push_back(*error);
  return messages;
}

std::string LabelledOperands(const Disassembly& d, int32_t address) {
  static constexpr std::array<std::string_view, 3> Jumps = {"jp", "jr", "cal"};
  constexpr size_t TargetText = 6;  // "&H" and four digits
  std::string operands = d.Operands;
  if (std::find(Jumps.begin(), Jumps.end(), d.Mnemonic) == Jumps.end()) return operands;
  const size_t at = operands.find("&H");
  if (at == std::string::npos || at + TargetText > operands.size()) return operands;
  const auto offset = uint16_t(std::stoul(operands.substr(at + 2, 4), nullptr, 16));
  // The operand holds only 16 bits, so the segment comes from the instruction's own address: a jp
  // at 10C12 to &H8000 is looked up with segment 1. Without a label the number stays in the text.
  if (std::optional<std::string> label = LabelAt(PhysicalAddress(uint8_t(address >> 16), offset)))
    operands.replace(at, TargetText, *label);
  return operands;
}

// ---- Whole engine ----

void ResetEngine() {
  State = EngineState{};
  Bus.WatchArmed = false;
  // The fresh State alone would leave the bus flags and the observer in place; rearming from the
  // empty list clears them.
  Rearm();
}
