#include "frontend/history.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "frontend/comm.h"
#include "frontend/delta_code.h"
#include "frontend/machine.h"
#include "frontend/stand_in_file.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/host_report.h"
#include "peripherals/input_journal.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace fs = std::filesystem;

namespace {

constexpr int DeltasPerBase = 15;  // snapshots coded against one full one

// ---- Snapshots in the ring ----------------------------------------------------

// A snapshot with its memory coded against the last full one before it.
struct StoredSnapshot {
  MachineSnapshot Rest;  // Memory rows empty: they are in MemoryCode
  std::array<size_t, RegionCount> MemorySizes{};
  std::array<std::vector<uint8_t>, RegionCount> MemoryCode;  // each row against the base's
  std::shared_ptr<const StoredSnapshot> Base;  // null: this one is full
  uint64_t Position = 0;
  int64_t Tick = 0;
  size_t Event = 0;  // journal entries (absolute indexes) that came before it
  size_t Disk = 0;
  size_t Serial = 0;
  size_t Bytes = 0;
};

using MemoryRows = std::array<std::vector<uint8_t>, RegionCount>;

MemoryRows FullMemory(const StoredSnapshot& s) {
  MemoryRows rows, base;
  if (s.Base) base = FullMemory(*s.Base);
  for (int r = 0; r < RegionCount; ++r) {
    rows[r].resize(s.MemorySizes[r]);
    DecodeDelta(s.MemoryCode[r], base[r], rows[r]);
  }
  return rows;
}

MachineSnapshot Unpack(const StoredSnapshot& s) {
  MachineSnapshot m = s.Rest;
  m.Memory = FullMemory(s);
  return m;
}

size_t SnapshotBytes(const MachineSnapshot& m) {
  size_t n = sizeof(MachineSnapshot) + m.Comm.StatusText.size() + m.Comm.TransferFile.Name.size();
  for (const auto& f : m.Dos.SlotFiles) n += f.Name.size();
  for (const auto& row : m.Memory) n += row.size();
  return n;
}

size_t EventBytes(const JournalEvent& e) {
  size_t n = sizeof(JournalEvent);
  if (e.Settings) n += sizeof(JournalSettings);
  if (e.Frame) n += SnapshotBytes(*e.Frame);
  return n;
}

size_t EffectBytes(const DiskEffect& d) {
  return sizeof(DiskEffect) + d.Bytes.size() + d.Message.size() + d.File.Name.size();
}

// ---- Host files while playing back ------------------------------------------

// Restores a snapshot with stand-ins for its host files at their positions:
// nothing on the host is opened.
RestoreResult RestoreWithStandIns(MachineSnapshot m) {
  auto slots = m.Dos.SlotFiles;
  HostFileSnapshot transfer = m.Comm.TransferFile;
  for (auto& f : m.Dos.SlotFiles) f.Open = false;
  m.Comm.TransferFile.Open = false;
  RestoreResult result = RestoreMachine(m);
  if (!result.Ok) return result;
  for (int i = 0; i < SlotFileCount; ++i) {
    if (!slots[i].Open) continue;
    SlotFile& slot = Dos.SlotFiles[i];
    slot.File.reset(OpenStandInFile(slots[i].Position));
    slot.Path = fs::path(Dos.DiskPath) / slots[i].Name;
    slot.Mode = slots[i].Mode;
  }
  if (transfer.Open) {
    Comm.TransferFile.reset(OpenStandInFile(transfer.Position));
    Comm.TransferPath = transfer.Name;
  }
  return result;
}

// Replaces stand-ins by the host files they stand for, at their positions.
void OpenHostFilesAgain() {
  MachineSnapshot now = CaptureMachine();
  for (auto& slot : Dos.SlotFiles) slot.File.reset();
  Comm.TransferFile.reset();
  RestoreResult result = RestoreMachine(now);
  if (!result.Ok) Report(ReportKind::Error, "The machine's files could not be opened again: " + result.Error);
}

HostFileSnapshot SlotRecord(int slot) {
  const SlotFile& s = Dos.SlotFiles[slot];
  if (!s.File) return {};
  return {true, s.Path.filename().string(), s.Mode, int64_t(std::ftell(s.File.get()))};
}

void PutSlotRecord(int slot, const HostFileSnapshot& f) {
  SlotFile& s = Dos.SlotFiles[slot];
  if (!f.Open) {
    s.File.reset();
    return;
  }
  if (!s.File) s.File.reset(OpenStandInFile(f.Position));
  else std::fseek(s.File.get(), long(f.Position), SEEK_SET);
  s.Path = fs::path(Dos.DiskPath) / f.Name;
  s.Mode = f.Mode;
}

bool IsSlot(int slot) { return slot >= 0 && slot < SlotFileCount; }

// ---- What the user may change from outside ------------------------------------

JournalSettings CurrentSettings() {
  return {Driver, Comm.XonXoff, Comm.AppendEof, Comm.StopUponEof, Comm.CharDelay};
}

void ApplySettings(const JournalSettings& s) {
  Driver = s.Driver;
  Comm.XonXoff = s.XonXoff;
  Comm.AppendEof = s.AppendEof;
  Comm.StopUponEof = s.StopUponEof;
  Comm.CharDelay = s.CharDelay;
}

// The transfer as the window starts and stops it.
struct TransferMarker {
  std::string StatusText;
  std::string Path;
  bool Open = false;
  bool operator==(const TransferMarker&) const = default;
};

TransferMarker CurrentTransfer() { return {Comm.StatusText, Comm.TransferPath, Comm.TransferFile != nullptr}; }

// The settings alone need no whole machine.
bool DiffersBeyondSettings(MachineSnapshot now, const MachineSnapshot& then) {
  now.Driver = then.Driver;
  now.Comm.XonXoff = then.Comm.XonXoff;
  now.Comm.AppendEof = then.Comm.AppendEof;
  now.Comm.StopUponEof = then.Comm.StopUponEof;
  now.Comm.CharDelay = then.Comm.CharDelay;
  return now != then;
}

// ---- Stops inside a tick ------------------------------------------------------

std::function<bool()> watchFunction;

void NothingBeforeSteps() {}
bool WatchStep() { return watchFunction(); }
const StepObserver Watcher{NothingBeforeSteps, WatchStep};

// One tick with a check after every step; the tick stops where it says so.
// Unless it stops, it runs as an unwatched one, its quiet steps included.
void WatchedTick(std::function<bool()> check) {
  watchFunction = std::move(check);
  SetStepObserver(&Watcher);
  OnRunTimer();
  SetStepObserver(nullptr);
  watchFunction = nullptr;
}

// The nth latest of the positions noted since the last restart, without
// keeping the older ones: a replay notes a position after every step.
class LatestPositions {
 public:
  void Restart(int nth) {
    ring_.clear();
    nth_ = size_t(nth);
    next_ = 0;
    count_ = 0;
  }
  void Note(uint64_t position) {
    if (ring_.size() < nth_) ring_.push_back(position);
    else ring_[next_] = position;
    if (++next_ == nth_) next_ = 0;
    ++count_;
  }
  size_t Count() const { return count_; }
  // Only with Count() at least nth: the ring is full, the oldest next in line.
  uint64_t NthLatest() const { return ring_[next_]; }

 private:
  std::vector<uint64_t> ring_;
  size_t nth_ = 1;
  size_t next_ = 0;  // where the next position goes
  size_t count_ = 0;
};

// ---- The history ----------------------------------------------------------------

class History : public InputJournal {
 public:
  explicit History(const HistoryOptions& options) : options_(options) {}

  void Begin() {
    UpdateMarkers();
    TakeSnapshot(true);
  }

  // InputJournal
  void BeforeTick() override;
  void AfterTick() override;
  void BeforeSecond() override { Record(EventKind::Second); }
  void BeforeBareStep() override { Record(EventKind::BareStep); }
  void BeforeReset() override { Record(EventKind::Reset); }
  void BeforeWake() override { Record(EventKind::Wake); }
  void BeforeKeyChange(KeySource source, int code, bool interruptCheck) override;
  void AfterInput() override {
    if (!replaying_) AfterEvent();
  }
  int64_t DiskWork(int slot, int64_t arg, DiskWorkFn work) override;
  int TransferRead(std::FILE* file, bool& failed) override;
  bool TransferWrite(std::FILE* file, uint8_t byte) override;

  void Live();
  void Sync();
  void PrepareMove();
  bool Unchanged() const;
  HistoryResult Seek(uint64_t position);
  HistoryResult Rewind(int64_t ticks);
  std::optional<uint64_t> FindBefore(uint64_t position, const std::function<bool()>& found, int nth);
  HistoryInfo Info() const;
  Recording Take() const;
  HistoryResult StartPlayback(const Recording& r);
  int64_t Play(int64_t ticks);
  void EndPlaying() { EndReplay(); }

 private:
  struct Parked {
    size_t Event = 0;     // the journal's entries [0, Event) are behind the machine
    bool MidTick = false;  // and tick Event stopped part-way
    JournalEvent Cut;      // that tick as far as it ran
  };

  size_t EventEnd() const { return eventBase_ + events_.size(); }
  const JournalEvent& EventAt(size_t i) const { return events_[i - eventBase_]; }
  size_t Bytes() const { return snapshotBytes_ + journalBytes_; }

  void Record(EventKind kind);
  bool MergeIdleTick();
  void Push(JournalEvent e);
  void AfterEvent();
  void UpdateMarkers();
  void TakeSnapshot(bool full);
  void PushSnapshot(std::shared_ptr<const StoredSnapshot> s);
  void Trim();
  void Restart();
  void GoLive();
  void DropFuture(size_t event);
  const StoredSnapshot* LatestSnapshotAt(uint64_t position) const;
  void BeginReplaying();
  void StartReplay(const StoredSnapshot& s);
  void EndReplay();
  void ReplayEvent(const JournalEvent& e);
  int64_t ServeDisk(int slot);
  void RecordDisk(int slot, int64_t result, const std::string* failure);

  HistoryOptions options_;
  std::deque<std::shared_ptr<const StoredSnapshot>> snapshots_;
  std::deque<JournalEvent> events_;
  size_t eventBase_ = 0;
  std::deque<DiskEffect> disk_;
  size_t diskBase_ = 0;
  size_t diskCursor_ = 0;  // next entry to serve while replaying
  std::deque<SerialRecord> serial_;
  size_t serialBase_ = 0;
  size_t playCursor_ = 0;  // next event of a recording played back
  uint32_t playRepeat_ = 0;  // ticks of its run already played
  size_t serialCursor_ = 0;
  size_t snapshotBytes_ = 0;
  size_t journalBytes_ = 0;

  bool replaying_ = false;
  uint64_t futureEnd_ = 0;  // the position the history reaches, while a moment is brought back
  const StepObserver* debuggerObserver_ = nullptr;
  std::optional<Parked> parked_;

  // The machine as the history last saw it, to tell outside changes.
  uint64_t lastPosition_ = 0;
  JournalSettings lastSettings_;
  TransferMarker lastTransfer_;
  bool breakBeforeTick_ = false;
  std::optional<MachineSnapshot> stopped_;  // the whole machine, while stopped

  // Coding of the snapshots' memory.
  MachineSnapshot scratch_;
  MemoryRows baseMemory_;  // the memory of the full snapshot the others are coded against
  std::shared_ptr<const StoredSnapshot> base_;
  int deltasSinceBase_ = 0;

  // The disk work in progress: the buffer before it.
  std::array<uint8_t, FddBufferSize> bufferBefore_{};
};

History* history = nullptr;

// ---- Recording ---------------------------------------------------------------

void History::Push(JournalEvent e) {
  journalBytes_ += EventBytes(e);
  events_.push_back(std::move(e));
}

void History::Record(EventKind kind) {
  if (replaying_) return;
  Live();
  Sync();
  JournalEvent e;
  e.Kind = kind;
  e.Start = Cycle.CyclesRun;
  Push(std::move(e));
}

void History::BeforeKeyChange(KeySource source, int code, bool interruptCheck) {
  if (replaying_) return;
  Record(EventKind::Key);
  JournalEvent& e = events_.back();
  e.Source = source;
  e.Code = code;
  e.InterruptCheck = interruptCheck;
}

void History::BeforeTick() {
  if (replaying_) return;
  Record(EventKind::Tick);
  breakBeforeTick_ = Driver.BreakFlag;
}

void History::AfterTick() {
  if (replaying_) return;
  events_.back().End = Cycle.CyclesRun;
  // A stop of the debugger's (a breakpoint, say) is played back as a stop
  // at the same step. Stopping shows the debugger, which sets the driver's
  // limits: played back without the window, the tick needs them after it.
  if (Driver.BreakFlag && !breakBeforeTick_) {
    events_.back().StopsAtEnd = true;
    JournalEvent e;
    e.Kind = EventKind::Settings;
    e.Start = Cycle.CyclesRun;
    e.Settings = std::make_shared<JournalSettings>(CurrentSettings());
    Push(std::move(e));
  }
  // While the machine stands still (the debugger holds it) its ticks run
  // no step: they are counted in one entry, and no snapshot repeats the last.
  const bool ran = Cycle.CyclesRun != snapshots_.back()->Position;
  if (!MergeIdleTick() && ran && options_.SnapshotTicks > 0 && Driver.TickCount % options_.SnapshotTicks == 0)
    TakeSnapshot(false);
  AfterEvent();
  Trim();
}

bool History::MergeIdleTick() {
  const size_t n = events_.size();
  const JournalEvent& tick = events_.back();
  if (n < 2 || tick.Kind != EventKind::Tick || tick.End != tick.Start || tick.StopsAtEnd) return false;
  JournalEvent& before = events_[n - 2];
  const bool idleBefore = before.Kind == EventKind::Tick && !before.StopsAtEnd && before.Start == before.End &&
                          before.End == tick.Start;
  // A snapshot right after the entry before ends it.
  if (!idleBefore || snapshots_.back()->Event == EventEnd() - 1 || before.Repeat == UINT32_MAX) return false;
  ++before.Repeat;
  journalBytes_ -= EventBytes(tick);
  events_.pop_back();
  return true;
}

void History::AfterEvent() {
  if (!Unchanged()) UpdateMarkers();
  if (Driver.BreakFlag) stopped_ = CaptureMachine();
  else stopped_.reset();
}

void History::UpdateMarkers() {
  lastPosition_ = Cycle.CyclesRun;
  lastSettings_ = CurrentSettings();
  lastTransfer_ = CurrentTransfer();
}

// Nothing changed from outside, found without copying anything.
bool History::Unchanged() const {
  const JournalSettings& s = lastSettings_;
  return Cycle.CyclesRun == lastPosition_ && !stopped_ && Driver == s.Driver && Comm.XonXoff == s.XonXoff &&
         Comm.AppendEof == s.AppendEof && Comm.StopUponEof == s.StopUponEof && Comm.CharDelay == s.CharDelay &&
         Comm.StatusText == lastTransfer_.StatusText && Comm.TransferPath == lastTransfer_.Path &&
         (Comm.TransferFile != nullptr) == lastTransfer_.Open;
}

// The machine changed from outside when it is not as the last event left it.
void History::Sync() {
  if (replaying_ || parked_ || Unchanged()) return;
  if (Cycle.CyclesRun != lastPosition_) {
    Restart();  // another machine altogether: a loaded state
    return;
  }
  bool keyframe = CurrentTransfer() != lastTransfer_;
  // While stopped the debugger may have changed anything.
  if (!keyframe && stopped_) keyframe = DiffersBeyondSettings(CaptureMachine(), *stopped_);
  JournalEvent e;
  e.Start = Cycle.CyclesRun;
  if (keyframe) {
    e.Kind = EventKind::Keyframe;
    e.Frame = std::make_shared<MachineSnapshot>(CaptureMachine());
  } else if (CurrentSettings() != lastSettings_) {
    e.Kind = EventKind::Settings;
    e.Settings = std::make_shared<JournalSettings>(CurrentSettings());
  } else {
    return;
  }
  Push(std::move(e));
  AfterEvent();
}

void History::TakeSnapshot(bool full) {
  CaptureMachine(scratch_);
  auto s = std::make_shared<StoredSnapshot>();
  full = full || !base_ || deltasSinceBase_ >= DeltasPerBase;
  for (int r = 0; r < RegionCount; ++r) {
    const std::vector<uint8_t>& row = scratch_.Memory[r];
    full = full || row.size() != baseMemory_[r].size();
    s->MemorySizes[r] = row.size();
  }
  size_t codeBytes = 0;
  for (int r = 0; r < RegionCount; ++r) {
    s->MemoryCode[r] = EncodeDelta(scratch_.Memory[r], full ? std::span<const uint8_t>() : baseMemory_[r]);
    codeBytes += s->MemoryCode[r].size();
  }
  if (full) {
    baseMemory_ = scratch_.Memory;
    deltasSinceBase_ = 0;
  } else {
    s->Base = base_;
    ++deltasSinceBase_;
  }
  std::array<std::vector<uint8_t>, RegionCount> memory;
  std::swap(memory, scratch_.Memory);
  s->Rest = scratch_;
  std::swap(memory, scratch_.Memory);
  s->Position = Cycle.CyclesRun;
  s->Tick = Driver.TickCount;
  s->Event = EventEnd();
  s->Disk = diskBase_ + disk_.size();
  s->Serial = serialBase_ + serial_.size();
  s->Bytes = SnapshotBytes(s->Rest) + codeBytes + sizeof(StoredSnapshot) - sizeof(MachineSnapshot);
  if (full) base_ = s;
  PushSnapshot(std::move(s));
}

void History::PushSnapshot(std::shared_ptr<const StoredSnapshot> s) {
  snapshotBytes_ += s->Bytes;
  snapshots_.push_back(std::move(s));
}

// Drops the oldest snapshots, a full one with those coded against it at a
// time, and the journal before the oldest left, until the bound holds.
void History::Trim() {
  if (options_.MemoryLimit == 0) return;
  while (Bytes() > options_.MemoryLimit && snapshots_.size() > 1) {
    do {
      snapshotBytes_ -= snapshots_.front()->Bytes;
      snapshots_.pop_front();
    } while (snapshots_.size() > 1 && snapshots_.front()->Base);
    if (snapshots_.front()->Base) break;  // the newest alone, and it leans on a dropped one
    const StoredSnapshot& oldest = *snapshots_.front();
    for (; eventBase_ < oldest.Event; ++eventBase_) {
      journalBytes_ -= EventBytes(events_.front());
      events_.pop_front();
    }
    for (; diskBase_ < oldest.Disk; ++diskBase_) {
      journalBytes_ -= EffectBytes(disk_.front());
      disk_.pop_front();
    }
    for (; serialBase_ < oldest.Serial; ++serialBase_) {
      journalBytes_ -= sizeof(SerialRecord);
      serial_.pop_front();
    }
  }
}

void History::Restart() {
  snapshots_.clear();
  events_.clear();
  disk_.clear();
  serial_.clear();
  eventBase_ = diskBase_ = serialBase_ = 0;
  snapshotBytes_ = journalBytes_ = 0;
  base_.reset();
  stopped_.reset();
  UpdateMarkers();
  TakeSnapshot(true);
}

// ---- Host work -------------------------------------------------------------------

int64_t History::DiskWork(int slot, int64_t arg, DiskWorkFn work) {
  if (replaying_) return ServeDisk(slot);
  Live();
  bufferBefore_ = Fdd.FddBuffer;
  int64_t result = 0;
  try {
    result = work(slot, arg);
  } catch (const HostIoError& e) {
    RecordDisk(slot, 0, &e.Message);
    throw;
  }
  RecordDisk(slot, result, nullptr);
  return result;
}

void History::RecordDisk(int slot, int64_t result, const std::string* failure) {
  DiskEffect d;
  d.Slot = IsSlot(slot) ? slot : -1;
  d.Result = result;
  d.Failed = failure != nullptr;
  if (failure) d.Message = *failure;
  const auto& now = Fdd.FddBuffer;
  auto first = std::mismatch(now.begin(), now.end(), bufferBefore_.begin()).first;
  if (first != now.end()) {
    auto last = std::mismatch(now.rbegin(), now.rend(), bufferBefore_.rbegin()).first.base();
    d.BufferFrom = int(first - now.begin());
    d.Bytes.assign(first, last);
  }
  d.FddError = Fdd.FddError;
  d.FddPos = Fdd.FddPos;
  d.FddCount = Fdd.FddCount;
  d.ListCursor = Dos.ListCursor;
  d.ListEnd = Dos.ListEnd;
  if (d.Slot >= 0) d.File = SlotRecord(d.Slot);
  journalBytes_ += EffectBytes(d);
  disk_.push_back(std::move(d));
}

int64_t History::ServeDisk(int slot) {
  if (diskCursor_ >= diskBase_ + disk_.size() || disk_[diskCursor_ - diskBase_].Slot != (IsSlot(slot) ? slot : -1))
    throw HostIoError{"The history holds no record of this disk access: the replay went astray."};
  const DiskEffect& d = disk_[diskCursor_++ - diskBase_];
  std::copy(d.Bytes.begin(), d.Bytes.end(), Fdd.FddBuffer.begin() + d.BufferFrom);
  Fdd.FddError = d.FddError;
  Fdd.FddPos = d.FddPos;
  Fdd.FddCount = d.FddCount;
  Dos.ListCursor = d.ListCursor;
  Dos.ListEnd = d.ListEnd;
  if (d.Slot >= 0) PutSlotRecord(d.Slot, d.File);
  if (d.Failed) throw HostIoError{d.Message};
  return d.Result;
}

int History::TransferRead(std::FILE* file, bool& failed) {
  if (replaying_) {
    SerialRecord r = serialCursor_ < serialBase_ + serial_.size() ? serial_[serialCursor_++ - serialBase_]
                                                                  : SerialRecord{EOF, true, EIO};
    failed = r.Failed;
    errno = r.Error;
    if (r.Value != EOF) std::fseek(file, 1, SEEK_CUR);
    return r.Value;
  }
  Live();
  int c = std::fgetc(file);
  failed = c == EOF && std::ferror(file);
  SerialRecord r{int16_t(c), failed, failed ? errno : 0};
  journalBytes_ += sizeof(SerialRecord);
  serial_.push_back(r);
  errno = r.Error;
  return c;
}

bool History::TransferWrite(std::FILE* file, uint8_t byte) {
  if (replaying_) {
    bool ok = serialCursor_ < serialBase_ + serial_.size() && serial_[serialCursor_++ - serialBase_].Value != EOF;
    if (ok) std::fseek(file, 1, SEEK_CUR);
    return ok;
  }
  Live();
  bool ok = std::fputc(byte, file) != EOF;
  journalBytes_ += sizeof(SerialRecord);
  serial_.push_back({int16_t(ok ? byte : EOF), !ok, 0});
  return ok;
}

// ---- Playing back ------------------------------------------------------------------

const StoredSnapshot* History::LatestSnapshotAt(uint64_t position) const {
  for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it)
    if ((*it)->Position <= position) return it->get();
  return nullptr;
}

// The debugger's watch on the run rests while the history plays: its
// breakpoints neither stop the playback nor count its hits.
void History::StartReplay(const StoredSnapshot& s) {
  BeginReplaying();
  RestoreWithStandIns(Unpack(s));
  diskCursor_ = s.Disk;
  serialCursor_ = s.Serial;
}

// What the machine is now is what outside changes are told from.
void History::BeginReplaying() {
  if (replaying_) return;
  replaying_ = true;
  SetQuietStops(true);
  debuggerObserver_ = CurrentStepObserver();
  SetStepObserver(nullptr);
}

// What the machine is now is what outside changes are told from.
void History::EndReplay() {
  replaying_ = false;
  SetQuietStops(false);
  SetStepObserver(debuggerObserver_);
  UpdateMarkers();
  stopped_ = CaptureMachine();
}

// Before a move: a machine changed while it stood at a moment brought back
// runs on from there, the future dropped; otherwise the future stays for
// further moves, forwards too.
void History::PrepareMove() {
  if (parked_ && DiffersBeyondSettings(CaptureMachine(), *stopped_)) Live();
  if (parked_) return;
  Sync();
  futureEnd_ = Cycle.CyclesRun;
}

void History::ReplayEvent(const JournalEvent& e) {
  switch (e.Kind) {
    case EventKind::Tick:
      if (e.StopsAtEnd) {
        const uint64_t end = e.End;
        WatchedTick([end] { return Cycle.CyclesRun >= end; });
      } else {
        for (uint32_t i = 0; i < e.Repeat; ++i) OnRunTimer();
      }
      break;
    case EventKind::Second: OnSecTimer(); break;
    case EventKind::BareStep: CpuStep(); break;
    case EventKind::Key: SetSourceKey(e.Source, e.Code, e.InterruptCheck); break;
    case EventKind::Reset: MachineReset(); break;
    case EventKind::Wake: WakeCpu(false); break;
    case EventKind::Settings: ApplySettings(*e.Settings); break;
    case EventKind::Keyframe: RestoreWithStandIns(*e.Frame); break;
  }
}

// Ticks that run no step (the debugger holding the machine) belong to the
// moment they come at, as keys and edits do.
bool CarriesSteps(const JournalEvent& e) {
  return e.Kind == EventKind::BareStep || (e.Kind == EventKind::Tick && e.End > e.Start);
}

HistoryResult History::Seek(uint64_t position) {
  PrepareMove();
  if (position > futureEnd_) return {false, "that moment is later than the present"};
  const StoredSnapshot* s = LatestSnapshotAt(position);
  if (!s) return {false, "the history does not reach back that far"};
  StartReplay(*s);
  Parked park{s->Event, false, {}};
  for (; park.Event < EventEnd(); ++park.Event) {
    const JournalEvent& e = EventAt(park.Event);
    if (CarriesSteps(e) && Cycle.CyclesRun >= position) break;
    if (e.Kind == EventKind::Tick && e.Start < position && position < e.End) {
      WatchedTick([position] { return Cycle.CyclesRun >= position; });
      park.MidTick = true;
      park.Cut = e;
      park.Cut.StopsAtEnd = true;
      park.Cut.End = Cycle.CyclesRun;
      break;
    }
    ReplayEvent(e);
  }
  EndReplay();
  parked_ = park;
  return {};
}

// The machine runs on from a moment brought back: the future goes.
void History::Live() {
  if (parked_) GoLive();
}

void History::GoLive() {
  Parked park = *parked_;
  parked_.reset();
  DropFuture(park.Event);
  if (park.MidTick) Push(park.Cut);
  OpenHostFilesAgain();
  base_.reset();  // the next snapshot starts a new run of codes
}

void History::DropFuture(size_t event) {
  while (EventEnd() > event) {
    journalBytes_ -= EventBytes(events_.back());
    events_.pop_back();
  }
  while (diskBase_ + disk_.size() > diskCursor_) {
    journalBytes_ -= EffectBytes(disk_.back());
    disk_.pop_back();
  }
  while (serialBase_ + serial_.size() > serialCursor_) {
    journalBytes_ -= sizeof(SerialRecord);
    serial_.pop_back();
  }
  while (snapshots_.size() > 1 && snapshots_.back()->Event > event) {
    snapshotBytes_ -= snapshots_.back()->Bytes;
    snapshots_.pop_back();
  }
}

HistoryResult History::Rewind(int64_t ticks) {
  Live();
  Sync();
  const int64_t target = Driver.TickCount - ticks;
  auto it = std::find_if(snapshots_.rbegin(), snapshots_.rend(), [&](const auto& s) { return s->Tick <= target; });
  const StoredSnapshot& s = it == snapshots_.rend() ? *snapshots_.front() : **it;
  StartReplay(s);
  EndReplay();
  parked_ = Parked{s.Event, false, {}};
  GoLive();
  return {};
}

// Plays each stretch between two snapshots with a check after every step,
// newest stretch first, until one holds a step that qualifies.
std::optional<uint64_t> History::FindBefore(uint64_t position, const std::function<bool()>& found, int nth) {
  if (nth < 1) return std::nullopt;
  PrepareMove();
  MachineSnapshot present = CaptureMachine();
  const Parked presentPark = parked_.value_or(Parked{EventEnd(), false, {}});
  const size_t presentDisk = parked_ ? diskCursor_ : diskBase_ + disk_.size();
  const size_t presentSerial = parked_ ? serialCursor_ : serialBase_ + serial_.size();
  std::optional<uint64_t> hit;
  LatestPositions hits;
  uint64_t limit = std::min(position, Cycle.CyclesRun);
  for (size_t k = snapshots_.size(); k-- > 0 && !hit;) {
    const StoredSnapshot& s = *snapshots_[k];
    if (s.Position >= limit) continue;
    hits.Restart(nth);
    auto check = [&] {
      if (Cycle.CyclesRun >= limit) return true;
      if (found()) hits.Note(Cycle.CyclesRun);
      return false;
    };
    StartReplay(s);
    // The oldest moment held counts as a step's end too: the history's start.
    if (k == 0 && found()) hits.Note(Cycle.CyclesRun);
    for (size_t i = s.Event; i < EventEnd() && Cycle.CyclesRun < limit; ++i) {
      const JournalEvent& e = EventAt(i);
      if (e.Kind == EventKind::Tick) {
        for (uint32_t r = 0; r < e.Repeat; ++r)
          WatchedTick([&, stopsAtEnd = e.StopsAtEnd, end = e.End] { return check() || (stopsAtEnd && Cycle.CyclesRun >= end); });
      } else {
        // The debugger's own steps report watched accesses too.
        Bus.WatchArmed = e.Kind == EventKind::BareStep;
        ReplayEvent(e);
        Bus.WatchArmed = false;
        if (e.Kind == EventKind::BareStep) check();
      }
    }
    if (hits.Count() >= size_t(nth)) hit = hits.NthLatest();
    nth -= int(hits.Count());
    limit = s.Position + 1;
  }
  RestoreWithStandIns(present);
  diskCursor_ = presentDisk;
  serialCursor_ = presentSerial;
  EndReplay();
  parked_ = presentPark;
  return hit;
}

HistoryInfo History::Info() const {
  HistoryInfo info;
  if (!snapshots_.empty()) {
    info.FirstPosition = snapshots_.front()->Position;
    info.FirstTick = snapshots_.front()->Tick;
  }
  info.LastPosition = Cycle.CyclesRun;
  info.LastTick = Driver.TickCount;
  info.Snapshots = snapshots_.size();
  info.Events = events_.size();
  info.Bytes = Bytes();
  info.MemoryLimit = options_.MemoryLimit;
  return info;
}

Recording History::Take() const {
  Recording r;
  const StoredSnapshot& first = *snapshots_.front();
  r.First = Unpack(first);
  for (size_t i = first.Event; i < EventEnd(); ++i) r.Events.push_back(EventAt(i));
  r.Disk.assign(disk_.begin() + (first.Disk - diskBase_), disk_.end());
  r.Serial.assign(serial_.begin() + (first.Serial - serialBase_), serial_.end());
  return r;
}

HistoryResult History::StartPlayback(const Recording& r) {
  events_.assign(r.Events.begin(), r.Events.end());
  disk_.assign(r.Disk.begin(), r.Disk.end());
  serial_.assign(r.Serial.begin(), r.Serial.end());
  BeginReplaying();
  RestoreResult restored = RestoreWithStandIns(r.First);
  if (!restored.Ok) {
    EndReplay();
    return {false, restored.Error};
  }
  diskCursor_ = serialCursor_ = 0;
  return {};
}

// A run of idle ticks may end part-way: the rest waits for the next call.
int64_t History::Play(int64_t ticks) {
  int64_t played = 0;
  while (playCursor_ < events_.size() && played < ticks) {
    const JournalEvent& e = events_[playCursor_];
    if (e.Kind == EventKind::Tick && !e.StopsAtEnd) {
      for (; playRepeat_ < e.Repeat && played < ticks; ++playRepeat_, ++played) OnRunTimer();
      if (playRepeat_ < e.Repeat) break;
      playRepeat_ = 0;
    } else {
      ReplayEvent(e);
      if (e.Kind == EventKind::Tick) ++played;
    }
    ++playCursor_;
  }
  return played;
}

}  // namespace

HistoryOptions HistoryOptionsOf(double memoryMiB, double intervalSeconds) {
  return {std::max<int64_t>(1, std::llround(intervalSeconds * 1000 / RunTimerInterval)),
          size_t(memoryMiB * (1 << 20))};
}

void StartHistory(const HistoryOptions& options) {
  StopHistory();
  history = new History(options);
  history->Begin();
  ActiveJournal = history;
}

void StopHistory() {
  if (!history) return;
  history->Live();
  ActiveJournal = nullptr;
  delete history;
  history = nullptr;
}

bool HistoryActive() { return history != nullptr; }

HistoryInfo GetHistoryInfo() { return history ? history->Info() : HistoryInfo{}; }

void HistorySync() {
  if (history) history->Sync();
}

HistoryResult SeekHistory(uint64_t position) {
  if (!history) return {false, "no history is kept"};
  return history->Seek(position);
}

HistoryResult RewindHistory(int64_t ticks) {
  if (!history) return {false, "no history is kept"};
  return history->Rewind(ticks);
}

std::optional<uint64_t> FindStepBefore(uint64_t position, const std::function<bool()>& found, int nth) {
  if (!history || nth < 1) return std::nullopt;
  return history->FindBefore(position, found, nth);
}

Recording TakeRecording() { return history ? history->Take() : Recording{}; }

HistoryResult StartPlayback(const Recording& recording) {
  StopHistory();
  auto* player = new History({0, 0});
  HistoryResult result = player->StartPlayback(recording);
  if (!result.Ok) {
    delete player;
    return result;
  }
  history = player;
  ActiveJournal = player;
  return result;
}

int64_t PlayRecording(int64_t ticks) { return history ? history->Play(ticks) : 0; }

void EndPlayback() {
  if (!history) return;
  history->EndPlaying();
  ActiveJournal = nullptr;
  delete history;
  history = nullptr;
}
