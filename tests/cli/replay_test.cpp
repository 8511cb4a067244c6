// dravik-cli run --record and dravik-cli replay: a recorded run plays back
// to the same final LCD and snapshot, without touching the host's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/machine_directory.h"

namespace fs = std::filesystem;

namespace {

using Outcome = CliOutcome;

class ReplayCliTest : public ::testing::Test {
 protected:
  Outcome Cli(const std::string& arguments) const { return machine.Cli(arguments); }

  // Records a run, then changes what it read and wrote on the host and
  // plays it back: same LCD, same machine, host files as they were left.
  void ExpectReplayMatches(const std::string& arguments, const fs::path& read, const fs::path& written) {
    Outcome run = Cli("run " + arguments + " --record run.drr --lcd-text --lcd-chars --save-state run.dstate");
    ASSERT_EQ(run.Code, 0) << run.Err;
    std::ofstream(dir / read, std::ios::binary) << "what the disk holds now";
    std::ofstream(dir / written, std::ios::binary) << "left alone";
    Outcome replay = Cli("replay run.drr --lcd-text --lcd-chars --save-state replay.dstate");
    ASSERT_EQ(replay.Code, 0) << replay.Err;
    EXPECT_EQ(replay.Out, run.Out);
    Outcome diff = Cli("state diff run.dstate replay.dstate");
    EXPECT_EQ(diff.Code, 0) << diff.Out << diff.Err;
    EXPECT_EQ(ReadText(dir / written), "left alone");
  }

  MachineDirectory machine;
  const fs::path& dir = machine.Path;
};

TEST_F(ReplayCliTest, DemoRunPlaysBackToTheSameMachine) {
  ExpectReplayMatches(
      "--seconds 4 --type \"DIR\\n@0.3\" --type \"SEND HI\\n@1.5\" --key 30@3.1+0.2 --serial-receive line.txt",
      fs::path("disk0") / firmware_screen::SampleFile, "line.txt");
}

// A program copying a disk file through two slots, a byte at a time.
TEST_F(ReplayCliTest, DiskCopyPlaysBackWithoutReadingOrWritingTheDisk) {
  Outcome a = Cli("asm " + (fs::path(DRAVIK_TEST_DATA) / "cli" / "data" / "disk_copy.asm").string() + " --images .");
  ASSERT_EQ(a.Code, 0) << a.Err;
  std::string data;
  for (int i = 0; i < 1500; ++i) data += char(i * 7 % 251 == 0x1A ? 0 : i * 7 % 251);
  std::ofstream(dir / "disk0" / "IN.BIN", std::ios::binary) << data;
  ExpectReplayMatches("--seconds 2.5", fs::path("disk0") / "IN.BIN", fs::path("disk0") / "OUT.BIN");
}

// Part of a recording plays to the moment asked for.
TEST_F(ReplayCliTest, ReplayStopsAtTheTimeGiven) {
  ASSERT_EQ(Cli("run --seconds 3 --type \"TIME\\n@0.3\" --record run.drr").Code, 0);
  Outcome part = Cli("run --seconds 1.5 --type \"TIME\\n@0.3\" --lcd-chars --save-state part.dstate");
  Outcome replay = Cli("replay run.drr --seconds 1.5 --lcd-chars --save-state replay.dstate");
  ASSERT_EQ(replay.Code, 0) << replay.Err;
  EXPECT_EQ(replay.Out, part.Out);
  EXPECT_EQ(Cli("state diff part.dstate replay.dstate").Code, 0);
}

// A span longer than the recording plays it to its end, and no further.
TEST_F(ReplayCliTest, ASpanPastTheEndStopsAtTheRecordingsEnd) {
  ASSERT_EQ(Cli("run --seconds 1 --type \"TIME\\n@0.3\" --record run.drr --save-state end.dstate").Code, 0);
  Outcome replay = Cli("replay run.drr --seconds 5 --save-state replay.dstate");
  ASSERT_EQ(replay.Code, 0) << replay.Err;
  Outcome diff = Cli("state diff end.dstate replay.dstate");
  EXPECT_EQ(diff.Code, 0) << diff.Out << diff.Err;
}

// With a clock of 0 no tick runs a step: the recording counts them in runs,
// and playing part of one stops at the tick asked for.
TEST_F(ReplayCliTest, RunsOfIdleTicksPlayToTheTickAskedFor) {
  std::ofstream(dir / "dravik.ini") << "[Settings]\nOscFreq=0\n";
  ASSERT_EQ(Cli("run --seconds 3 --record run.drr").Code, 0);
  ASSERT_EQ(Cli("run --seconds 1.37 --save-state part.dstate").Code, 0);
  Outcome replay = Cli("replay run.drr --seconds 1.37 --save-state replay.dstate");
  ASSERT_EQ(replay.Code, 0) << replay.Err;
  Outcome diff = Cli("state diff part.dstate replay.dstate");
  EXPECT_EQ(diff.Code, 0) << diff.Out << diff.Err;
}

struct BadReplay {
  const char* Name;
  std::string Bytes;  // empty: the recording cut short
  const char* Message;
};

TEST_F(ReplayCliTest, BadFilesAreRefusedWithAMessageAndChangeNothing) {
  ASSERT_EQ(Cli("run --seconds 1 --type \"TIME\\n@0.3\" --record run.drr").Code, 0);
  const std::string whole = ReadText(dir / "run.drr");
  const BadReplay cases[] = {
      {"cut short", whole.substr(0, whole.size() / 2), "it is damaged or cut short"},
      {"empty", "", "it is not a replay file"},
      {"foreign", "not a replay at all", "it is not a replay file"},
      {"flipped bytes", whole.substr(0, 8) + std::string(whole.size() - 8, '\x7F'), "damaged"},
  };
  for (const BadReplay& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(dir / "bad.drr", std::ios::binary) << c.Bytes;
    Outcome r = Cli("replay bad.drr --save-state out.dstate --lcd-png out.png");
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dir / "out.dstate"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
  // Other ROM images: a byte of code changed.
  std::fstream rom(dir / "rom1.bin", std::ios::in | std::ios::out | std::ios::binary);
  rom.seekp(0x2000);
  rom.put('\x55');
  rom.close();
  Outcome r = Cli("replay run.drr --save-state out.dstate");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("recorded with other ROM images (rom1.bin)"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir / "out.dstate"));
}

}  // namespace
