#include "frontend/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "debugger/asm_file.h"
#include "debugger/engine.h"
#include "debugger/reverse.h"
#include "frontend/comm.h"
#include "frontend/demo_machine_fixture.h"
#include "frontend/firmware_screen.h"
#include "frontend/host_files.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "processor/cycle.h"

namespace fs = std::filesystem;

namespace {

// ---- A test observer that stops the run after chosen steps, as breakpoints do.

std::set<uint64_t> stopSteps;
uint64_t stepsSeen = 0;
void CountBefore() {}
bool StopAtChosenStep() { return stopSteps.count(++stepsSeen) > 0; }
const StepObserver ChosenStops{CountBefore, StopAtChosenStep};

// Runs with stops after the chosen steps; after each stop the run goes on
// at once, as the debugger's Continue does. Returns the machine at each
// stop as it stood just before running on, as the debugger shows it.
std::vector<MachineSnapshot> RunWithStops(int64_t end, const TickInputs& inputs, std::set<uint64_t> steps) {
  stopSteps = std::move(steps);
  stepsSeen = 0;
  std::vector<MachineSnapshot> stops;
  SetStepObserver(&ChosenStops);
  while (Driver.TickCount < end) {
    if (auto input = inputs.find(Driver.TickCount); input != inputs.end()) input->second();
    if (Driver.BreakFlag) {
      Driver.BreakFlag = false;
      stops.push_back(CaptureMachine());
      stops.back().Driver.BreakFlag = true;
    }
    OnRunTimer();
    if (Driver.TickCount % 100 == 0) OnSecTimer();
  }
  SetStepObserver(nullptr);
  return stops;
}

// The step numbers of the first interrupt entries after a tick, found by
// an observer that stops nothing.
struct EntryFinder {
  int64_t FromTick = 0;
  size_t Wanted = 0;
  uint64_t Steps = 0;
  uint8_t InService = 0;
  std::vector<uint64_t> Entries;
} finder;

bool NoteEntry() {
  ++finder.Steps;
  const bool entered = Cpu.InService & ~finder.InService;
  finder.InService = Cpu.InService;
  if (entered && Driver.TickCount > finder.FromTick && finder.Entries.size() < finder.Wanted)
    finder.Entries.push_back(finder.Steps);
  return false;
}
const StepObserver EntryObserver{CountBefore, NoteEntry};

class HistoryDemoTest : public DemoMachineFixture {
 protected:
  void TearDown() override {
    StopHistory();
    SetStepObserver(nullptr);
    ResetEngine();
    DemoMachineFixture::TearDown();
  }
};

TickInputs DirAndTime() {
  TickInputs inputs;
  TypeLine(inputs, 100, "DIR");
  TypeLine(inputs, 200, "TIME");
  return inputs;
}

// Every moment between two ticks comes back as it was, in any order, also
// after the listed disk file has changed on the host.
TEST(HistoryOptionsTest, BoundsAsUsersGiveThemBecomeBytesAndTicks) {
  struct Case {
    double MiB, Seconds;
    size_t Bytes;
    int64_t Ticks;
  } const cases[] = {
      {64, 0.5, size_t(64) << 20, 50},
      {1, 0.01, size_t(1) << 20, 1},
      {2.5, 1.236, size_t(5) << 19, 124},  // to the nearest tick
      {1, 0.004, size_t(1) << 20, 1},      // never less than one tick
      {65536, 3600, size_t(65536) << 20, 360000},
  };
  for (const Case& c : cases) {
    HistoryOptions options = HistoryOptionsOf(c.MiB, c.Seconds);
    EXPECT_EQ(options.MemoryLimit, c.Bytes) << c.MiB;
    EXPECT_EQ(options.SnapshotTicks, c.Ticks) << c.Seconds;
  }
}

TEST_F(HistoryDemoTest, SeekBringsBackTheMachineOfEarlierTicks) {
  StartHistory();
  const std::set<int64_t> ticks = {1, 49, 50, 99, 100, 101, 137, 150, 199, 230, 299};
  TickStates states;
  RunUntil(320, DirAndTime(), ticks, &states);
  MachineSnapshot present = CaptureMachine();
  host_files::WriteText(dir / "disk0" / firmware_screen::SampleFile, "a longer text than the disk had before");
  for (int64_t t : {150, 99, 299, 1, 137, 230, 50, 100, 49, 199, 101}) {
    SCOPED_TRACE("tick " + std::to_string(t));
    ASSERT_TRUE(SeekHistory(states[t].Cycle.CyclesRun).Ok);
    EXPECT_EQ(CaptureMachine(), states[t]);
  }
  ASSERT_TRUE(SeekHistory(present.Cycle.CyclesRun).Ok);
  EXPECT_EQ(CaptureMachine(), present);
}

// Running on from a moment brought back drops the future: the machine is
// live again and the history goes on from there, consistent.
TEST_F(HistoryDemoTest, RunningOnFromThePastDropsTheFuture) {
  StartHistory();
  TickStates states;
  RunUntil(300, DirAndTime(), {120, 250}, &states);
  ASSERT_TRUE(SeekHistory(states[120].Cycle.CyclesRun).Ok);
  TickInputs other;
  TypeLine(other, 130, "TIME");
  TickStates later;
  RunUntil(260, other, {250}, &later);
  EXPECT_NE(later[250], states[250]);
  EXPECT_LE(GetHistoryInfo().LastPosition, later[250].Cycle.CyclesRun + 100000);
  ASSERT_TRUE(SeekHistory(later[250].Cycle.CyclesRun).Ok);
  EXPECT_EQ(CaptureMachine(), later[250]);
}

// Reverse steps retrace the run one step at a time across a key press and
// interrupt entries, landing on the machine the forward run stopped with.
TEST_F(HistoryDemoTest, ReverseStepsLandOnTheForwardRunsStops) {
  const TickInputs inputs = DirAndTime();
  // Where the steps of interest lie: a pass without history finds them.
  finder = {100, 3, 0, Cpu.InService, {}};
  SetStepObserver(&EntryObserver);
  RunUntil(115, inputs);
  SetStepObserver(nullptr);
  const std::vector<uint64_t> entries = finder.Entries;
  ASSERT_EQ(entries.size(), 3u);
  std::set<uint64_t> steps;
  for (uint64_t e : entries)
    for (uint64_t s = e - 2; s <= e + 2; ++s) steps.insert(s);

  TearDown();
  SetUp();
  StartHistory();
  std::vector<MachineSnapshot> stops = RunWithStops(140, inputs, steps);
  ASSERT_EQ(stops.size(), steps.size());
  // The last stop of each group of consecutive steps, then back through it.
  for (size_t last = stops.size(); last > 0; last -= 5) {
    ASSERT_TRUE(SeekHistory(stops[last - 1].Cycle.CyclesRun).Ok);
    Driver.BreakFlag = true;
    EXPECT_EQ(CaptureMachine(), stops[last - 1]);
    for (size_t i = last - 1; i > last - 5; --i) {
      SCOPED_TRACE("stop " + std::to_string(i - 1));
      ASSERT_TRUE(ReverseStep().Ok);
      EXPECT_EQ(CaptureMachine(), stops[i - 1]);
    }
  }
}

// Reverse steps of any count land where the forward run's steps ended, the
// history's start counting as one, across the stretches between its
// snapshots; a count beyond what it holds is refused and moves nothing.
std::vector<uint64_t> stepEnds;
bool NoteStepEnd() {
  stepEnds.push_back(Cycle.CyclesRun);
  return false;
}
const StepObserver StepEndObserver{CountBefore, NoteStepEnd};

TEST_F(HistoryDemoTest, ReverseStepsOfAnyCountLandOnTheForwardRunsStepEnds) {
  StartHistory({5, 0});
  stepEnds = {Cycle.CyclesRun};
  SetStepObserver(&StepEndObserver);
  RunUntil(40, DirAndTime());
  SetStepObserver(nullptr);
  const size_t held = stepEnds.size() - 1;
  ASSERT_GT(held, 3000u);
  ASSERT_GE(GetHistoryInfo().Snapshots, 5u);
  const MachineSnapshot present = CaptureMachine();
  for (size_t count : {size_t(1), size_t(2), size_t(777), held / 3, held - 1, held}) {
    SCOPED_TRACE("count " + std::to_string(count));
    ASSERT_TRUE(SeekHistory(present.Cycle.CyclesRun).Ok);
    ASSERT_TRUE(ReverseStep(int(count)).Ok);
    EXPECT_EQ(Cycle.CyclesRun, stepEnds[held - count]);
  }
  ASSERT_TRUE(SeekHistory(present.Cycle.CyclesRun).Ok);
  EXPECT_FALSE(ReverseStep(int(held + 1)).Ok);
  EXPECT_EQ(Cycle.CyclesRun, present.Cycle.CyclesRun);
  EXPECT_FALSE(ReverseStep(0).Ok);
}

// Reverse continue goes back to the latest earlier hit of a breakpoint,
// then to the one before.
TEST_F(HistoryDemoTest, ReverseContinueLandsOnEarlierBreakpointHits) {
  Breakpoint vector;
  vector.Pc = 0x32;  // the LCD timer's interrupt vector
  std::string error;
  const int id = AddBreakpoint(vector, "", error);
  ASSERT_NE(id, 0) << error;
  StartHistory();
  std::vector<MachineSnapshot> hits;
  for (int64_t tick = 0; tick < 150; ++tick) {
    if (Driver.BreakFlag) {
      Driver.BreakFlag = false;
      hits.push_back(CaptureMachine());
      hits.back().Driver.BreakFlag = true;
    }
    OnRunTimer();
  }
  ASSERT_GE(hits.size(), 3u);
  for (size_t i = hits.size(); i-- > hits.size() - 3;) {
    SCOPED_TRACE("hit " + std::to_string(i));
    ASSERT_TRUE(ReverseContinue().Ok);
    EXPECT_EQ(CaptureMachine(), hits[i]);
  }
  SetBreakpointEnabled(id, false);
  EXPECT_FALSE(ReverseContinue().Ok);
}

// A received file is written once: playing the run back writes nothing.
TEST_F(HistoryDemoTest, PlayingBackWritesNothingToTheHost) {
  ASSERT_TRUE(CommStartReceive("received.txt"));
  StartHistory();
  TickInputs inputs;
  TypeLine(inputs, 100, "SEND HELLO");
  TickStates states;
  RunUntil(320, inputs, {50}, &states);
  MachineSnapshot present = CaptureMachine();
  ASSERT_EQ(host_files::ReadText(dir / "received.txt"), "HELLO\r\n");
  host_files::WriteText(dir / "received.txt", "changed");
  ASSERT_TRUE(SeekHistory(states[50].Cycle.CyclesRun).Ok);
  ASSERT_TRUE(SeekHistory(present.Cycle.CyclesRun).Ok);
  EXPECT_EQ(CaptureMachine(), present);
  StopHistory();
  EXPECT_EQ(host_files::ReadText(dir / "received.txt"), "changed");
}

// Ticks while the machine stands still are counted in one entry and take
// no snapshots, so a long stop keeps the history's past; going back across
// the stop still gives each moment.
TEST_F(HistoryDemoTest, AStandingMachineCostsTheHistoryNothing) {
  StartHistory();
  TickStates states;
  RunUntil(150, DirAndTime(), {120}, &states);
  Driver.BreakFlag = true;  // as the debug window holds it
  HistoryInfo before = GetHistoryInfo();
  RunUntil(6150, {});
  HistoryInfo after = GetHistoryInfo();
  EXPECT_EQ(after.Snapshots, before.Snapshots);
  EXPECT_LE(after.Events, before.Events + 2 * 60 + 2);  // each second, and the ticks after it
  Driver.BreakFlag = false;
  RunUntil(6300, {}, {6200}, &states);
  for (int64_t t : {120, 6200}) {
    SCOPED_TRACE("tick " + std::to_string(t));
    ASSERT_TRUE(SeekHistory(states[t].Cycle.CyclesRun).Ok);
    EXPECT_EQ(CaptureMachine(), states[t]);
  }
}

// A transfer started in the middle of the history, and a register edited
// while the machine stood still, are whole-machine entries: moments before
// and after them come back as they were.
TEST_F(HistoryDemoTest, ChangesFromOutsideAreKeptAsWholeMachines) {
  StartHistory();
  TickInputs inputs;
  TypeLine(inputs, 150, "SEND HELLO");
  inputs[100] = [] { ASSERT_TRUE(CommStartReceive("received.txt")); };
  inputs[300] = [] {
    Driver.BreakFlag = true;  // the debugger holds the machine and edits a register
    OnRunTimer();
    Cpu.Reg[20] = 0x5A;
    OnRunTimer();
    Driver.BreakFlag = false;
  };
  TickStates states;
  RunUntil(420, inputs, {90, 120, 299, 302, 400}, &states);
  ASSERT_EQ(host_files::ReadText(dir / "received.txt"), "HELLO\r\n");
  EXPECT_EQ(states[400].Cpu.Reg[20], 0x5A);
  host_files::WriteText(dir / "received.txt", "changed");
  for (int64_t t : {120, 90, 400, 299, 302}) {
    SCOPED_TRACE("tick " + std::to_string(t));
    ASSERT_TRUE(SeekHistory(states[t].Cycle.CyclesRun).Ok);
    EXPECT_EQ(CaptureMachine(), states[t]);
  }
  StopHistory();
  EXPECT_EQ(host_files::ReadText(dir / "received.txt"), "changed");
}

TEST_F(HistoryDemoTest, RingKeepsItsMemoryBoundOnALongRun) {
  HistoryOptions options;
  options.SnapshotTicks = 5;
  options.MemoryLimit = 1 << 20;
  StartHistory(options);
  TickInputs inputs;
  for (int64_t t = 100; t < 3000; t += 400) TypeLine(inputs, t, "TIME");
  size_t most = 0;
  while (Driver.TickCount < 3000) {
    RunUntil(Driver.TickCount + 1, inputs);
    most = std::max(most, GetHistoryInfo().Bytes);
  }
  HistoryInfo info = GetHistoryInfo();
  EXPECT_LE(most, options.MemoryLimit);
  EXPECT_GT(info.FirstTick, 1000);
  EXPECT_GT(info.Snapshots, 10u);
  EXPECT_TRUE(SeekHistory(info.FirstPosition).Ok);
  EXPECT_FALSE(SeekHistory(info.FirstPosition - 1).Ok);
}

// ---- Serial bytes from a transfer --------------------------------------------------

// Receives bytes with the serial interface and sums them up in $4, counts
// them in $5.
constexpr const char* Receiver = R"(
        org &H17000
        ld $1,&H1C
        st $1,(ix+0)
        ld $1,2
        st $1,(ix+1)
wait:
        ld $2,(ix+0)
        an $2,2
        jr z,wait
        ld $3,(ix+2)
        ad $4,$3
        ad $5,1
counted:
        jr wait
)";

class HistorySerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = host_files::MakeTempDir("dravik-history-serial");
    sent = dir / "sent.bin";
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 60; ++i) bytes.push_back(uint8_t(i * 7 + 1));
    host_files::WriteFile(sent, bytes);
    EnterBaseState();
    program = AssembleProgram(Receiver);
    ASSERT_TRUE(program.Errors.empty()) << program.Errors[0].Text;
    std::vector<AsmMessage> errors;
    ASSERT_TRUE(StoreProgram(program, errors));
    Cpu.UA = Cpu.UaLatch = 0x31;
    Cpu.PC = 0x7000;
    Cpu.IX = 0;
    Comm.StopUponEof = false;
    ASSERT_TRUE(CommStartSend(sent.string()));
  }
  void TearDown() override {
    StopHistory();
    ResetEngine();
    CommStop();
    ResetProgramState();
    fs::remove_all(dir);
  }
  uint16_t Label(const char* name) const {
    for (const AsmLabel& l : program.Labels)
      if (l.Name == name) return uint16_t(l.Address);
    ADD_FAILURE() << name;
    return 0;
  }

  fs::path dir, sent;
  AsmProgram program;
};

TEST_F(HistorySerialTest, ReceivedBytesComeFromTheJournalWhenPlayedBack) {
  StartHistory();
  TickStates states;
  RunUntil(80, {}, {2, 10, 33, 79}, &states);
  ASSERT_GT(states[79].Cpu.Reg[5], 30);
  host_files::WriteFile(sent, std::vector<uint8_t>(60, 0));
  for (int64_t t : {33, 2, 79, 10}) {
    SCOPED_TRACE("tick " + std::to_string(t));
    ASSERT_TRUE(SeekHistory(states[t].Cycle.CyclesRun).Ok);
    EXPECT_EQ(CaptureMachine(), states[t]);
  }
}

// Reverse continue goes back to the step after each byte arrived, with the
// byte the file held then.
TEST_F(HistorySerialTest, ReverseContinueLandsAfterEachReceivedByte) {
  Breakpoint received;
  received.Pc = Label("counted");
  std::string error;
  ASSERT_NE(AddBreakpoint(received, "", error), 0) << error;
  StartHistory();
  std::vector<MachineSnapshot> hits;
  while (Driver.TickCount < 40) {
    if (Driver.BreakFlag) {
      Driver.BreakFlag = false;
      hits.push_back(CaptureMachine());
      hits.back().Driver.BreakFlag = true;
    }
    OnRunTimer();
  }
  ASSERT_GE(hits.size(), 4u);
  host_files::WriteFile(sent, std::vector<uint8_t>(60, 0));
  for (size_t i = hits.size(); i-- > hits.size() - 4;) {
    SCOPED_TRACE("byte " + std::to_string(i));
    ASSERT_TRUE(ReverseContinue().Ok);
    EXPECT_EQ(CaptureMachine(), hits[i]);
    EXPECT_EQ(Cpu.Reg[3], uint8_t(i * 7 + 1));
  }
}

}  // namespace
