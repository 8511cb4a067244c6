#include "debugger/reverse.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "debugger/engine.h"
#include "frontend/driver.h"
#include "frontend/history.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace {

// The machine stands still where it was brought back, as the debugger's
// stops leave it; the call stack the engine followed no longer applies.
void StandStill() {
  Driver.BreakFlag = true;
  Driver.StepCount = -1;
  Driver.BreakAddress = -1;
  const bool tracking = CallTracking();
  SetCallTracking(false);
  SetCallTracking(tracking);
}

ReverseResult BackTo(const std::function<bool()>& found, int nth, const char* none) {
  if (!HistoryActive()) return {false, "no history is kept"};
  std::optional<uint64_t> position = FindStepBefore(Cycle.CyclesRun, found, nth);
  if (!position) return {false, none};
  HistoryResult result = SeekHistory(*position);
  if (!result.Ok) return {false, result.Error};
  StandStill();
  return {};
}

// ---- Which breakpoints a step would have hit --------------------------------

std::vector<BusAccess> stepAccesses;
std::map<uint64_t, int> hitIds;  // position of a step that would have stopped: the first breakpoint

void NoteAccess(const BusAccess& access) { stepAccesses.push_back(access); }

bool Touches(const Breakpoint& p, const BusAccess& a) {
  if (!(p.Access & (a.Write ? WatchWrite : WatchRead))) return false;
  if (p.Kind == BreakKind::Memory) return a.Window < 0 && p.First <= a.Address && a.Address <= p.Last;
  return a.Window == int(p.Dev);
}

bool WouldStop(const Breakpoint& p) {
  if (!p.Enabled) return false;
  if (p.Kind == BreakKind::Execute) {
    const int segment = Cpu.InService ? 0 : Cpu.UaLatch & 3;
    if (p.Pc != Cpu.PC || (p.Segment >= 0 && p.Segment != segment)) return false;
  } else {
    bool touched = false;
    for (const BusAccess& a : stepAccesses) touched = touched || Touches(p, a);
    if (!touched) return false;
  }
  return !p.Condition || p.Condition->Evaluate() != 0;
}

bool AnyBreakpointWouldStop() {
  int id = 0;
  for (const Breakpoint& p : BreakpointList())
    if (!id && WouldStop(p)) id = p.Id;
  stepAccesses.clear();
  if (id) hitIds.emplace(Cycle.CyclesRun, id);
  return id != 0;
}

}  // namespace

ReverseResult ReverseStep(int count) {
  if (count < 1) return {false, "the count of steps must be 1 or more"};
  return BackTo([] { return true; }, count, "the history does not reach back that far");
}

ReverseResult ReverseNext() {
  const uint16_t depth = Cpu.SS;
  return BackTo([depth] { return Cpu.SS >= depth; }, 1, "the history does not reach back that far");
}

// The bus reports the accesses to watched pages and device windows while
// the history plays the machine back; the engine's own handler rests.
ReverseResult ReverseContinue() {
  BusWatchHandler engineHandler = Bus.OnWatch;
  Bus.OnWatch = NoteAccess;
  stepAccesses.clear();
  hitIds.clear();
  const uint64_t from = Cycle.CyclesRun;
  ReverseResult result = BackTo(AnyBreakpointWouldStop, 1, "no earlier breakpoint or watchpoint hit in the history");
  Bus.OnWatch = engineHandler;
  if (result.Ok && Cycle.CyclesRun < from) result.BreakpointId = hitIds[Cycle.CyclesRun];
  hitIds.clear();
  return result;
}
