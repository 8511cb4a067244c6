// dravik-cli run --load-state/--save-state and dravik-cli state: a run split
// by a snapshot into two processes ends with the machine of the unbroken run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/machine_directory.h"

namespace fs = std::filesystem;

namespace {

using Outcome = CliOutcome;

class StateCliTest : public ::testing::Test {
 protected:
  // dravik-cli with any sub-command in the machine's directory.
  Outcome Cli(const std::string& arguments) const { return machine.Cli(arguments); }

  Outcome Run(const std::string& arguments) { return Cli("run " + arguments); }

  // The machine after the first run's arguments, then after a second run
  // from its snapshot, compared with state diff against the unbroken run's.
  void ExpectSplitRunMatches(const std::string& unbroken, const std::string& first, const std::string& second) {
    SCOPED_TRACE(first + " / " + second);
    Outcome whole = Run(unbroken + " --save-state whole.dstate");
    ASSERT_EQ(whole.Code, 0) << whole.Err;
    files = Outputs();
    RemoveOutputs();
    Outcome a = Run(first + " --save-state part.dstate");
    ASSERT_EQ(a.Code, 0) << a.Err;
    Outcome b = Run("--load-state part.dstate --save-state split.dstate " + second);
    ASSERT_EQ(b.Code, 0) << b.Err;
    Outcome diff = Cli("state diff whole.dstate split.dstate");
    EXPECT_EQ(diff.Code, 0) << diff.Out << diff.Err;
    EXPECT_EQ(diff.Out, "");
    EXPECT_EQ(Outputs(), files);
    RemoveOutputs();
  }

  // What the runs write besides snapshots: the disk copy and the serial line.
  std::vector<std::string> Outputs() const {
    return {ReadText(dir / "disk0" / "OUT.BIN"), ReadText(dir / "line.txt")};
  }
  void RemoveOutputs() const {
    fs::remove(dir / "disk0" / "OUT.BIN");
    fs::remove(dir / "line.txt");
  }

  MachineDirectory machine;
  const fs::path& dir = machine.Path;
  std::vector<std::string> files;
};

struct SplitCase {
  const char* Name;
  const char* Unbroken;
  const char* First;
  const char* Second;
};

// A line for the serial interface, ended by a click on Enter that is
// released at the next tick: the firmware sends the line at 1.72 s.
#define SendLine "--type \"SEND HELLO, 42@0.3\" --key 81@1.7+0.01"

// The demo firmware: LCD timer and cursor, typed keys, a clicked key, the
// one-second timer and TM, the serial line with a transfer running.
const SplitCase DemoSplits[] = {
    {"before typing", "--seconds 3 --type \"TIME\\n@0.5\" --key 30@2.2+0.2", "--seconds 0.37",
     "--seconds 2.63 --type \"TIME\\n@0.13\" --key 30@1.83+0.2"},
    {"between typed keys", "--seconds 3 --type \"TIME\\n@0.5\" --key 30@2.2+0.2",
     "--seconds 0.7 --type \"TIME\\n@0.5\"", "--seconds 2.3 --type \"ME\\n@0.0\" --key 30@1.5+0.2"},
    {"across the second", "--seconds 3 --type \"TIME\\n@0.5\" --key 30@2.2+0.2",
     "--seconds 1.25 --type \"TIME\\n@0.5\"", "--seconds 1.75 --key 30@0.95+0.2"},
    {"between tick 299 and 300", "--seconds 3.5 --type \"TIME\\n@0.5\"", "--seconds 2.99 --type \"TIME\\n@0.5\"",
     "--seconds 0.51"},
    {"while the line is sent", "--seconds 2.5 " SendLine " --serial-receive line.txt",
     "--seconds 1.72 " SendLine " --serial-receive line.txt", "--seconds 0.78"},
    {"with a file being sent", "--seconds 2 --type \"DIR\\n@0.2\" --serial-send disk0/NOTES.TXT",
     "--seconds 0.6 --type \"DIR\\n@0.2\" --serial-send disk0/NOTES.TXT", "--seconds 1.4"},
};

TEST_F(StateCliTest, DemoRunSplitBySnapshotsMatchesTheUnbrokenRun) {
  for (const SplitCase& c : DemoSplits) {
    SCOPED_TRACE(c.Name);
    ExpectSplitRunMatches(c.Unbroken, c.First, c.Second);
  }
}

// The console debugger paces the one-second timer by the machine's own
// tick count too: a run saved at 1.25 s and continued there keeps its phase.
TEST_F(StateCliTest, RunContinuedInTheDebuggerMatchesTheUnbrokenRun) {
  ASSERT_EQ(Run("--seconds 3 --type \"TIME\\n@0.5\" --save-state whole.dstate").Code, 0);
  ASSERT_EQ(Run("--seconds 1.25 --type \"TIME\\n@0.5\" --save-state part.dstate").Code, 0);
  std::ofstream(dir / "script.txt") << "state load part.dstate\ncontinue 1.75\nstate save split.dstate\n";
  Outcome debug = Cli("debug --script script.txt");
  ASSERT_EQ(debug.Code, 0) << debug.Out << debug.Err;
  EXPECT_NE(debug.Out.find("running at "), std::string::npos) << debug.Out;
  // The same machine, save that the debugger holds it still between commands.
  Outcome diff = Cli("state diff whole.dstate split.dstate");
  EXPECT_EQ(diff.Code, 1) << diff.Err;
  EXPECT_EQ(diff.Out, "driver.BreakFlag: false | true\n");
}

// A state the console debugger saved holds the machine still (BreakFlag);
// run has no debugger to release it, so the machine runs on from it.
TEST_F(StateCliTest, AStateSavedInTheDebuggerRunsOnInRun) {
  ASSERT_EQ(Run("--seconds 3 --type \"TIME\\n@0.5\" --save-state whole.dstate").Code, 0);
  ASSERT_EQ(Run("--seconds 1.25 --type \"TIME\\n@0.5\" --save-state part.dstate").Code, 0);
  std::ofstream(dir / "hold.txt") << "state load part.dstate\ncontinue 0.5\nstate save held.dstate\n";
  Outcome debug = Cli("debug --script hold.txt");
  ASSERT_EQ(debug.Code, 0) << debug.Out << debug.Err;
  ASSERT_EQ(Run("--load-state held.dstate --seconds 1.25 --save-state split.dstate").Code, 0);
  Outcome diff = Cli("state diff whole.dstate split.dstate");
  EXPECT_EQ(diff.Code, 0) << diff.Out << diff.Err;
}

TEST_F(StateCliTest, SplitInTheMiddleOfSendingTheLine) {
  Run("--seconds 1.72 " SendLine " --serial-receive line.txt --save-state part.dstate");
  EXPECT_EQ(ReadText(dir / "line.txt"), "HELL");  // the rest follows after the restore
  Run("--load-state part.dstate --seconds 1");
  EXPECT_EQ(ReadText(dir / "line.txt"), "HELLO, 42\r\n");
}

TEST_F(StateCliTest, NoSecondTransferBesideTheSnapshotsOwn) {
  Run("--seconds 1.72 " SendLine " --serial-receive line.txt --save-state part.dstate");
  std::ofstream(dir / "send.txt") << "X";
  for (const char* option : {"--serial-send send.txt", "--serial-receive other.txt"}) {
    SCOPED_TRACE(option);
    Outcome r = Run(std::string("--load-state part.dstate --seconds 1 ") + option);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("error: " + std::string(option).substr(0, std::string(option).find(' ')) +
                         ": the snapshot's own serial transfer still runs (Receiving: line.txt)"),
              std::string::npos)
        << r.Err;
  }
  EXPECT_FALSE(fs::exists(dir / "other.txt"));
  EXPECT_EQ(ReadText(dir / "line.txt"), "HELL");
}

// A program that copies a disk file through two of the drive's slots, a
// byte at a time, so that the copy runs for seconds with both files open.
class SlotCopyStateTest : public StateCliTest {
 protected:
  void SetUp() override {
    Outcome a = Cli("asm " + (fs::path(DRAVIK_TEST_DATA) / "cli" / "data" / "disk_copy.asm").string() + " --images .");
    ASSERT_EQ(a.Code, 0) << a.Err;
    std::string data;
    for (int i = 0; i < 2000; ++i) data += char(i * 7 % 251 == 0x1A ? 0 : i * 7 % 251);
    std::ofstream(dir / "disk0" / "IN.BIN", std::ios::binary) << data;
    in = data;
  }
  std::string in;
};

TEST_F(SlotCopyStateTest, CopySplitBySnapshotsMatchesTheUnbrokenCopy) {
  for (const char* split : {"0.05", "0.5", "1.23", "2.01", "3.2"}) {
    double first = std::stod(split);
    ExpectSplitRunMatches("--seconds 3.5", std::string("--seconds ") + split,
                          "--seconds " + std::to_string(3.5 - first));
    EXPECT_EQ(files[0], in);
  }
}

TEST_F(SlotCopyStateTest, SnapshotHoldsTheOpenSlotsAtTheirPositions) {
  ASSERT_EQ(Run("--seconds 1.23 --save-state part.dstate").Code, 0);
  size_t written = fs::file_size(dir / "disk0" / "OUT.BIN");
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, in.size());
  Outcome info = Cli("state info part.dstate");
  EXPECT_EQ(info.Code, 0) << info.Err;
  EXPECT_NE(info.Out.find("format version: 3\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("emulated time: 1.23 s (123 ticks)\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("rom rom1.bin: sha256 "), std::string::npos) << info.Out;
  // Differences are listed field by field.
  ASSERT_EQ(Run("--seconds 2 --save-state later.dstate").Code, 0);
  Outcome diff = Cli("state diff part.dstate later.dstate");
  EXPECT_EQ(diff.Code, 1);
  EXPECT_NE(diff.Out.find("disk.SlotFiles[1].Position: "), std::string::npos) << diff.Out;
  EXPECT_NE(diff.Out.find("driver.TickCount: 123 (0x7B) | 200 (0xC8)\n"), std::string::npos) << diff.Out;
}

TEST_F(StateCliTest, BadSnapshotStopsTheRunWithAMessage) {
  std::ofstream(dir / "bad.dstate") << "not a snapshot";
  Outcome r = Run("--seconds 1 --load-state bad.dstate --save-state out.dstate");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("error: Cannot load the snapshot " + (dir / "bad.dstate").string() + ": it is not a Dravik snapshot"),
            std::string::npos)
      << r.Err;
  EXPECT_FALSE(fs::exists(dir / "out.dstate"));
  Outcome diff = Cli("state diff bad.dstate bad.dstate");
  EXPECT_EQ(diff.Code, 2);
  EXPECT_NE(diff.Err.find("it is not a Dravik snapshot"), std::string::npos) << diff.Err;
}

TEST_F(StateCliTest, OtherRomsNeedForce) {
  ASSERT_EQ(Run("--seconds 0.5 --save-state s.dstate").Code, 0);
  {
    std::fstream rom(dir / "rom1.bin", std::ios::in | std::ios::out | std::ios::binary);
    rom.seekp(0x20000 - 1);
    rom.put('\x42');
  }
  Outcome refused = Run("--seconds 0.1 --load-state s.dstate");
  EXPECT_EQ(refused.Code, 1);
  EXPECT_NE(refused.Err.find("it was taken with other ROM images: rom1.bin (--force loads it all the same)"),
            std::string::npos)
      << refused.Err;
  EXPECT_EQ(Run("--seconds 0.1 --load-state s.dstate --force").Code, 0);
  Outcome alone = Run("--seconds 0.1 --force --save-state t.dstate");
  EXPECT_NE(alone.Code, 0);
  EXPECT_NE(alone.Code, 1);
  EXPECT_NE(alone.Err.find("--force requires --load-state"), std::string::npos) << alone.Err;
  EXPECT_FALSE(fs::exists(dir / "t.dstate"));
}

}  // namespace
