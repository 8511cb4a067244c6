// The machine's history: snapshots at a regular emulated interval in a
// ring bounded in memory, and the journal of every input from outside in
// between. Any earlier moment it holds can be brought back exactly: the
// nearest snapshot before it is restored and the journal played forward.
//
// While it plays back, the machine's host inputs come from the journal
// (a disk file changed since gives what it gave the first time) and nothing
// is written to the host. A moment brought back stays until the machine is
// driven again (a tick, a step, a key, a reset) or moved again: then the
// history's future from there is dropped, the host files are opened again
// at their positions and the machine is live.
//
// Moments are named by the processor's cycle total (Cycle.CyclesRun), which
// grows with every step: the machine "at position p" is the machine just
// before the first step that follows the step that brought the total to p.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/journal.h"

struct HistoryOptions {
  int64_t SnapshotTicks = 50;           // a snapshot every 0.5 s of emulated time; 0: only the first
  size_t MemoryLimit = size_t(64) << 20;  // bytes for snapshots and journal; 0: no bound
};

// The bounds as users give them: memory in MiB and the interval in emulated
// seconds, each within its range; the interval is at least one tick.
inline constexpr double MinHistoryMiB = 1, MaxHistoryMiB = 65536;
inline constexpr double MinHistoryInterval = 0.01, MaxHistoryInterval = 3600;
HistoryOptions HistoryOptionsOf(double memoryMiB, double intervalSeconds);

struct HistoryInfo {
  uint64_t FirstPosition = 0;  // cycle totals of the oldest snapshot and of the present
  uint64_t LastPosition = 0;
  int64_t FirstTick = 0;  // the driver's tick counts then
  int64_t LastTick = 0;
  size_t Snapshots = 0;
  size_t Events = 0;
  size_t Bytes = 0;  // memory held
  size_t MemoryLimit = 0;
};

struct HistoryResult {
  bool Ok = true;
  std::string Error;
};

// Starts keeping history of the machine as it is now (its first snapshot);
// an earlier history is dropped. StopHistory makes the machine live first.
void StartHistory(const HistoryOptions& options = {});
void StopHistory();
bool HistoryActive();
HistoryInfo GetHistoryInfo();

// Notes whatever changed the machine from outside since the history last
// looked (the debugger's edits, say); the driving calls do this themselves.
void HistorySync();

// Brings back the machine at an earlier position (see above). The stop
// inside a tick is made as the debugger's stops are: BreakFlag set, the
// tick's budget dropped.
HistoryResult SeekHistory(uint64_t position);

// Brings back the latest snapshot at least ticks run-timer ticks before the
// present (the oldest when the history is shorter) and lets the machine run
// on from there: the front panel's rewind.
HistoryResult RewindHistory(int64_t ticks);

// The position of the nth latest step before position after which found()
// holds, looked for backwards through the history. found() is called right
// after each step, as the machine stood then; afterwards the machine is
// where it was. Empty when the history holds fewer such steps.
std::optional<uint64_t> FindStepBefore(uint64_t position, const std::function<bool()>& found, int nth = 1);

// ---- Replay files ---------------------------------------------------------

// Everything from the history's first snapshot on: what `run --record`
// writes and `replay` plays.
struct Recording {
  MachineSnapshot First;
  std::vector<JournalEvent> Events;
  std::vector<DiskEffect> Disk;
  std::vector<SerialRecord> Serial;
};
Recording TakeRecording();

// Puts the machine at the recording's start without touching the host; the
// events then play with PlayRecording. Fails, changing nothing, when the
// snapshot does not fit the machine.
HistoryResult StartPlayback(const Recording& recording);
// Plays the events up to the given number of ticks; returns the ticks played.
int64_t PlayRecording(int64_t ticks);
void EndPlayback();
