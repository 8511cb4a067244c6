// dravik-cli bench's workloads: the demo workload is the demo firmware as
// the build makes its images, its user's keys reach the firmware, and the
// default runs both workloads; stepping back over the history is timed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "frontend/host_files.h"

namespace fs = std::filesystem;

namespace {

// The "workload:" and "emulated:" lines of each workload's report, in order.
std::vector<std::string> ReportLines(const std::string& output) {
  std::vector<std::string> lines;
  std::regex line("(workload|emulated): [^\n]*");
  for (auto i = std::sregex_iterator(output.begin(), output.end(), line); i != std::sregex_iterator(); ++i)
    lines.push_back(i->str());
  return lines;
}

// The emulated figures of a bench run in dir of a single workload.
std::string Emulated(const fs::path& dir, const std::string& arguments) {
  CliResult r = RunCli("bench " + arguments, dir);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::string> lines = ReportLines(r.Output);
  EXPECT_EQ(lines.size(), 2u) << r.Output;
  return lines.size() == 2 ? lines[1] : "";
}

class BenchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    images = host_files::MakeTempDir("dravik-bench");
    for (const char* image : {"rom0.bin", "rom1.bin"})
      fs::copy_file(fs::path(DRAVIK_FIRMWARE_DIR) / image, images / image);
  }
  void TearDown() override { fs::remove_all(images); }
  fs::path images;
};

// The first key goes down 2 s into the run: up to then the demo workload
// does exactly what the built images do untouched, and afterwards more.
TEST_F(BenchCommand, DemoWorkloadIsTheBuiltFirmwareUntilItsUserTypes) {
  EXPECT_EQ(Emulated(images, "--workload demo --seconds 1.99"), Emulated(images, "--rom --seconds 1.99"));
  std::string typed = Emulated(images, "--workload demo --seconds 10");
  std::string idle = Emulated(images, "--rom --seconds 10");
  EXPECT_NE(typed, idle);
  EXPECT_EQ(typed.substr(0, typed.find(',')), idle.substr(0, idle.find(',')));  // over the same time
}

TEST_F(BenchCommand, DefaultRunsTheComputationAndThenTheDemo) {
  CliResult r = RunCli("bench --seconds 1", images);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::string> lines = ReportLines(r.Output);
  ASSERT_EQ(lines.size(), 4u) << r.Output;
  EXPECT_EQ(lines[0], "workload: built-in (bench/workload.asm)");
  EXPECT_EQ(lines[1], Emulated(images, "--workload bench --seconds 1"));
  EXPECT_EQ(lines[2].rfind("workload: the demo firmware", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], Emulated(images, "--workload demo --seconds 1"));
}

// Stepping back over the history leaves the run's figures as they were.
TEST_F(BenchCommand, StepBackReportsItsStepsAfterTheRun) {
  CliResult r = RunCli("bench --workload demo --seconds 3 --step-back 5", images);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("\nstep back: 5 single steps back from the end, "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("\nhistory: 7 snapshots"), std::string::npos) << r.Output;
  EXPECT_EQ(ReportLines(r.Output).at(1), Emulated(images, "--workload demo --seconds 3"));
}

TEST(BenchOptions, BadWorkloadsAndStepBacksAreRefused) {
  for (const char* arguments : {"--workload demos", "--workload", "--rom --workload demo", "--step-back 0",
                                "--step-back 2 --history", "--step-back 0x10"}) {
    SCOPED_TRACE(arguments);
    CliResult r = RunCli(std::string("bench --seconds 0.1 ") + arguments);
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_EQ(r.Output.find("emulated:"), std::string::npos) << r.Output;
  }
}

}  // namespace

// A processor that never runs reports no cycles per instruction, not a
// division by zero.
TEST_F(BenchCommand, MachineThatNeverRunsReportsNoCyclesPerInstruction) {
  host_files::WriteText(images / "dravik.ini", "[Settings]\nOscFreq=0\n");
  EXPECT_EQ(Emulated(images, "--rom --seconds 0.1"), "emulated: 0.10 s, 0 cycles, 0 instructions");
}
