/*
 * Captures the emulated machine, changes it, restores it and checks that it then behaves as if
 * nothing had come between. One group of tests runs a demo machine by ticks and compares whole
 * snapshots. Another sends commands to the disk drive with real host files behind its slots,
 * because a restore must also reopen, rewind or close those files. Helpers and tests share one
 * global machine, so the order of capture, change and restore matters. Refused restores are
 * compared with a snapshot taken just before them.
 */
#include "frontend/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "frontend/demo_machine_fixture.h"
#include "frontend/firmware_screen.h"
#include "frontend/host_files.h"
#include "frontend/machine.h"
#include "frontend/snapshot_file.h"
#include "frontend/startup.h"
#include "peripherals/disk_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace disk_test;

// --- The demo machine, run in this process -----------------------------------

using DemoMachineTest = DemoMachineFixture;

TickInputs TypedLine() {
  TickInputs inputs;
  TypeLine(inputs, 100, "TIME");
  return inputs;
}

// Running on from a restored snapshot gives the machine of the unbroken
// run, whatever tick the snapshot was taken at.
TEST_F(DemoMachineTest, RestoredMachineRunsOnAsTheUnbrokenOne) {
  const TickInputs inputs = TypedLine();
  // Two splits lie before tick 100, the tick given to TypeLine, and three after it. Both runs end
  // at tick 230, so their snapshots can be compared directly.
  for (int64_t split : {1, 37, 103, 138, 199}) {
    SCOPED_TRACE("split at tick " + std::to_string(split));
    MachineSnapshot start = CaptureMachine();
    RunUntil(split, inputs);
    MachineSnapshot middle = CaptureMachine();
    RunUntil(230, inputs);
    MachineSnapshot unbroken = CaptureMachine();
    ASSERT_TRUE(RestoreMachine(middle).Ok);
    // Compared before running on, so that a loss in the restore itself is told apart from a later
    // divergence.
    EXPECT_EQ(CaptureMachine(), middle);
    RunUntil(230, inputs);
    EXPECT_EQ(CaptureMachine(), unbroken);
    // Each round must begin from the same machine, or the next split would start at tick 230.
    ASSERT_TRUE(RestoreMachine(start).Ok);
  }
}

// The LCD's frame is what the face last drew: whether the host drew the
// moment or not, its snapshots are the same to the byte, and a restore
// draws the frame of the restored moment.
TEST_F(DemoMachineTest, SnapshotsOfOneMomentDoNotDependOnWhatTheFaceDrew) {
  RunUntil(120, TypedLine());
  // A stale frame would make the two snapshots differ if a capture took in LcdFrame.
  Lcd.LcdFrame.fill(0x5);  // a frame of some earlier moment
  SnapshotFile undrawn, drawn;
  undrawn.Machine = CaptureMachine();
  LcdRender();
  const std::array<uint8_t, LcdCells> frame = Lcd.LcdFrame;
  drawn.Machine = CaptureMachine();
  EXPECT_EQ(undrawn.Machine, drawn.Machine);
  EXPECT_EQ(EncodeSnapshot(undrawn), EncodeSnapshot(drawn));
  EXPECT_EQ(DiffSnapshots(undrawn.Machine, drawn.Machine), std::vector<std::string>{});
  // Guards the last check: an all-zero frame would match too easily.
  ASSERT_NE(std::count(frame.begin(), frame.end(), 0), LcdCells) << "the banner is on the LCD";
  // Spoils the frame again, so that the match below can only come from the restore and not from
  // the earlier LcdRender.
  Lcd.LcdFrame.fill(0x5);
  ASSERT_TRUE(RestoreMachine(undrawn.Machine).Ok);
  EXPECT_EQ(Lcd.LcdFrame, frame);
}

TEST_F(DemoMachineTest, CaptureHoldsTheWritableRegionsOnly) {
  MachineSnapshot s = CaptureMachine();
  for (int r = 0; r < RegionCount; ++r)
    EXPECT_EQ(s.Memory[r].size(), Bus.MemoryMap[r].Writable ? size_t(RegionHostSize(r)) : 0u) << r;
}

TEST_F(DemoMachineTest, MemoryOfAnotherLayoutIsRefused) {
  MachineSnapshot s = CaptureMachine();
  s.Memory[2].pop_back();
  // The changed PC makes a half-applied restore visible: if registers were copied before the
  // memory size is checked, the last comparison would fail.
  s.Cpu.PC ^= 1;
  MachineSnapshot before = CaptureMachine();
  RestoreResult r = RestoreMachine(s);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "the memory of ram0.bin does not fit the machine's region");
  EXPECT_EQ(CaptureMachine(), before);
}

// --- The drive's host files ---------------------------------------------------

class SnapshotDiskTest : public DiskTest {
 protected:
  // Command 25 takes the name, the slot, the mode and four more bytes. A failed assertion here
  // leaves only this helper; the calling test goes on.
  void OpenSlot(int slot, const std::string& name, uint8_t mode) {
    Command(25);
    Send(Concat({Name(name), {uint8_t(slot), mode}, Bytes(4)}));
    ASSERT_EQ(Fdd.FddError, FddErrorNone);
  }
  // A block read through the drive: the bytes it replied.
  Bytes ReadBlock(int slot) {
    // The reply starts with a two-byte length, low byte first, which must be taken before the
    // data. Repeated calls read on through the file: the first block of a 700-byte file leaves the
    // position at 256.
    Command(27);
    Send({uint8_t(slot), FddModeRead});
    Bytes length = Receive(2);
    return Receive(int(LoadLE(length.data(), 2)));
  }
  void WriteBlock(int slot, const Bytes& data) {
    // The length goes ahead of the data in two bytes, so a block must stay below 65536 bytes.
    Command(27);
    Send({uint8_t(slot), FddModeWrite});
    Send(Concat({Le(uint32_t(data.size()), 2), data}));
  }
  void CloseSlot(int slot) {
    Command(26);
    Send({uint8_t(slot)});
  }
};

TEST_F(SnapshotDiskTest, ReadSlotReopensAtItsPosition) {
  WriteFile(Disk("DATA.BIN"), Pattern(700));
  OpenSlot(3, "DATA.BIN", FddModeRead);
  ReadBlock(3);
  MachineSnapshot s = CaptureMachine();
  EXPECT_EQ(s.Dos.SlotFiles[3], (HostFileSnapshot{true, "DATA.BIN", FddModeRead, 256}));
  // This read moves the file past the captured position, so the restore has to seek back to 256 to
  // give the same block again.
  Bytes next = ReadBlock(3);
  // Closed in between, as in a fresh process.
  Dos.SlotFiles[3].File.reset();
  ASSERT_TRUE(RestoreMachine(s).Ok);
  EXPECT_EQ(CaptureMachine(), s);
  EXPECT_EQ(ReadBlock(3), next);
}

TEST_F(SnapshotDiskTest, WriteSlotIsNotEmptiedAndWritesOnFromItsPosition) {
  OpenSlot(4, "OUT.BIN", FddModeWrite);
  WriteBlock(4, Bytes(10, 'a'));
  MachineSnapshot s = CaptureMachine();
  WriteBlock(4, Bytes(10, 'b'));
  Dos.SlotFiles[4].File.reset();
  ASSERT_TRUE(RestoreMachine(s).Ok);
  WriteBlock(4, Bytes(5, 'c'));
  CloseSlot(4);
  // The snapshot was taken at position 10. The five 'c' bytes cover bytes 10 to 14 and the 'b'
  // bytes at 15 to 19 survive, which shows that reopening did not truncate the file.
  EXPECT_EQ(ReadFile(Disk("OUT.BIN")), Concat({Bytes(10, 'a'), Bytes(5, 'c'), Bytes(5, 'b')}));
}

// A save runs in a work file beside the old one. A snapshot of a running
// save takes it up again after the drive has closed, as in a new process.
TEST_F(SnapshotDiskTest, RunningSaveIsTakenUpAfterTheDriveClosed) {
  WriteFile(Disk("KEEP.TXT"), Pattern(700));
  Command(20);
  // Announces 600 bytes, of which 256 are sent before the snapshot. The padded name stands for the
  // host file KEEP.TXT.
  Send(Concat({Name("KEEP    TXT"), Bytes(4), Le(600, 4)}));
  Send(Bytes(256, 'n'));
  MachineSnapshot s = CaptureMachine();
  FddClose();
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Pattern(700));
  ASSERT_TRUE(RestoreMachine(s).Ok);
  // 256 + 344 = 600, so the last of these bytes completes the save and the new contents replace
  // the old 700 bytes.
  Send(Bytes(344, 'm'));
  EXPECT_EQ(Status() & FddDone, FddDone);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Concat({Bytes(256, 'n'), Bytes(344, 'm')}));
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"});
}

// Once the save is done its work file is gone: going back to the middle
// of it writes on over the file as it now is, as a save in place would.
TEST_F(SnapshotDiskTest, SaveGoneOnSinceTheSnapshotWritesOnOverTheFileAsItIs) {
  WriteFile(Disk("KEEP.TXT"), Pattern(700));
  OpenSlot(2, "KEEP    TXT", FddModeWrite);
  WriteBlock(2, Bytes(10, 'a'));
  MachineSnapshot s = CaptureMachine();
  WriteBlock(2, Bytes(10, 'b'));
  CloseSlot(2);
  ASSERT_TRUE(RestoreMachine(s).Ok);
  WriteBlock(2, Bytes(5, 'c'));
  // The 'c' bytes reach the host file only when the slot is closed; until then it holds the 20
  // bytes of the finished save.
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Concat({Bytes(10, 'a'), Bytes(10, 'b')}));
  CloseSlot(2);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Concat({Bytes(10, 'a'), Bytes(5, 'c'), Bytes(5, 'b')}));
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"});
}

TEST_F(SnapshotDiskTest, ReadSlotOfAReadOnlyFileReopens) {
  WriteFile(Disk("DATA.BIN"), Pattern(700));
  fs::permissions(Disk("DATA.BIN"), ReadOnly);
  OpenToEveryone(fs::perms::all);
  // Root may open a file whatever its permissions are, so the test means something only as an
  // ordinary user. Permissions are set first, while the rights to do so are still there.
  WithoutRootRights user;
  if (!user.dropped()) GTEST_SKIP() << "cannot act as an ordinary user";
  OpenSlot(3, "DATA.BIN", FddModeRead);
  ReadBlock(3);
  MachineSnapshot s = CaptureMachine();
  Bytes next = ReadBlock(3);
  Dos.SlotFiles[3].File.reset();
  ASSERT_TRUE(RestoreMachine(s).Ok);
  EXPECT_EQ(ReadBlock(3), next);
}

TEST_F(SnapshotDiskTest, RunningHandleOfTheSameFileIsKept) {
  WriteFile(Disk("DATA.BIN"), Pattern(700));
  OpenSlot(1, "DATA.BIN", FddModeRead);
  MachineSnapshot s = CaptureMachine();
  std::FILE* handle = Dos.SlotFiles[1].File.get();
  ReadBlock(1);
  ASSERT_TRUE(RestoreMachine(s).Ok);
  EXPECT_EQ(Dos.SlotFiles[1].File.get(), handle);
  // ReadBlock had moved the handle on, so a kept handle must also be rewound to the snapshot's
  // position.
  EXPECT_EQ(std::ftell(handle), 0);
}

TEST_F(SnapshotDiskTest, SlotClosedInTheSnapshotIsClosed) {
  MachineSnapshot s = CaptureMachine();
  WriteFile(Disk("DATA.BIN"), Pattern(10));
  OpenSlot(2, "DATA.BIN", FddModeRead);
  ASSERT_TRUE(RestoreMachine(s).Ok);
  // The host file and the drive's own slot record are separate state, and both must go back to
  // closed.
  EXPECT_EQ(Dos.SlotFiles[2].File, nullptr);
  EXPECT_FALSE(Fdd.FileSlot[2].Open);
}

// Every action the drive leaves queued or pending between two
// instructions has a name to be saved under, through every command.
TEST_F(SnapshotDiskTest, EveryStepOfEveryCommandCanBeSaved) {
  WriteFile(Disk("A"), Pattern(300));
  int checked = 0;
  auto check = [&checked] {
    SnapshotFile file;
    CaptureMachine(file.Machine);
    // An action without a name makes the encoder throw. The assertion returns from the lambda
    // only, so a failure does not stop the walk through the commands.
    ASSERT_NO_THROW(EncodeSnapshot(file));
    ++checked;
  };
  // Writes to the register directly instead of using Send, so that the state after every single
  // byte is checked.
  auto put = [&](const Bytes& bytes) {
    for (uint8_t b : bytes) {
      BusWrite(DataRegister, b);
      check();
    }
  };
  // Reads the reply bytes while the drive offers them.
  auto drain = [&] {
    while (!(Status() & FddReplyTaken)) {
      BusRead(DataRegister);
      check();
    }
  };
  auto command = [&](uint8_t number, const Bytes& parameters) {
    Command(number);
    check();
    put(parameters);
    drain();
  };
  command(1, {});
  command(2, {});
  command(16, {});
  command(18, Bytes(NameLength, '?'));
  command(3, {});
  command(4, {});
  command(19, Name("A"));
  put({0});
  drain();
  // A taken reply does not mean that the command is finished, so this drains again until the drive
  // reports FddDone.
  while (!(Status() & FddDone)) {
    drain();
  }
  command(20, Concat({Name("B"), Bytes(4), Le(300, 4)}));
  put(Pattern(256));
  put(Pattern(44));
  command(21, Concat({Name("B"), Name("C")}));
  command(22, Name("C"));
  command(25, Concat({Name("A"), {1, FddModeRead}, Bytes(4)}));
  command(27, {1, FddModeRead});
  command(25, Concat({Name("D"), {2, FddModeWrite}, Bytes(4)}));
  command(27, {2, FddModeWrite});
  put(Concat({Le(3, 2), {1, 2, 3}}));
  command(26, {0});
  command(29, {});
  // Shows that the loops really ran: the 300 bytes sent for B give 300 checks, and the rest must
  // come from parameters, replies and other data.
  EXPECT_GT(checked, 700);
  EXPECT_EQ(ReadFile(Disk("D")), (Bytes{1, 2, 3}));
}

TEST(SnapshotNamesTest, ActionNamesAndActionsAreUnique) {
  std::set<std::string> names;
  std::set<IoCallback> actions;
  // A name must lead back to one action and an action to one name; insert reports a duplicate of
  // either through its second value.
  for (const NamedIoCallback& c : FddIoCallbacks()) {
    EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
    EXPECT_TRUE(actions.insert(c.Callback).second) << c.Name;
  }
}

// One way to damage a valid slot entry. Spoil changes a single field, so Error can be matched as
// exact text.
struct BadSlotCase {
  const char* Name;
  std::function<void(HostFileSnapshot&)> Spoil;
  const char* Error;
};

// Nothing changes when a file cannot be put back: not the machine, not the
// slots that could be.
TEST_F(SnapshotDiskTest, UnopenableSlotFileLeavesTheMachineAsItWas) {
  WriteFile(Disk("DATA.BIN"), Pattern(700));
  // The file outside really exists, so the refusals of "../SECRET" and of the link are not just
  // reports of a missing file.
  WriteFile(Outside("SECRET"), Pattern(5));
  fs::create_symlink(Outside("SECRET"), Disk("LINK"));
  const BadSlotCase cases[] = {
      {"parent", [](HostFileSnapshot& f) { f.Name = "../SECRET"; },
       "the file name \"../SECRET\" of slot 5 leaves the disk directory"},
      {"dot-dot", [](HostFileSnapshot& f) { f.Name = ".."; }, "the file name \"..\" of slot 5 leaves the disk directory"},
      {"empty", [](HostFileSnapshot& f) { f.Name = ""; }, "the file name \"\" of slot 5 leaves the disk directory"},
      {"link", [](HostFileSnapshot& f) { f.Name = "LINK"; },
       "cannot open the disk file \"LINK\" of slot 5 again: Too many levels of symbolic links"},
      {"missing", [](HostFileSnapshot& f) { f.Name = "GONE"; },
       "cannot open the disk file \"GONE\" of slot 5 again: No such file or directory"},
      {"position", [](HostFileSnapshot& f) { f.Position = -1; },
       "cannot open the disk file \"DATA.BIN\" of slot 5 again: its position -1 is not valid"},
      {"mode", [](HostFileSnapshot& f) { f.Mode = 'X'; },
       "cannot open the disk file \"DATA.BIN\" of slot 5 again: Invalid argument"},
  };
  OpenSlot(1, "DATA.BIN", FddModeRead);
  MachineSnapshot good = CaptureMachine();
  good.Dos.SlotFiles[5] = {true, "DATA.BIN", FddModeRead, 3};
  // Differs from the running machine, so that a restore which fails after setting registers is
  // noticed.
  good.Cpu.PC = 0x1234;
  for (const BadSlotCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MachineSnapshot bad = good;
    c.Spoil(bad.Dos.SlotFiles[5]);
    // Moves slot 1 away from the position in the snapshot. Rewinding it before slot 5 is found to
    // be bad would show up in the comparison below.
    ReadBlock(1);
    MachineSnapshot before = CaptureMachine();
    std::FILE* handle = Dos.SlotFiles[1].File.get();
    RestoreResult r = RestoreMachine(bad);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(CaptureMachine(), before);
    EXPECT_EQ(Dos.SlotFiles[1].File.get(), handle);
  }
}

}  // namespace
