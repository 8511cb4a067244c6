/*
 * Runs the cpu-vectors sub-command on small JSON arrays of cases and judges it by exit status and
 * printed text. The cases go into a TempFile, which has to outlive the RunCli call because the
 * child opens it by path. Without --check the tool prints the cases with final state and cycles
 * filled in; with --check it compares them with the values given and reports the differences.
 * Malformed input goes through one parameterised test fed from a table of inputs and messages.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/cli_runner.h"

namespace {

// 0x19 has no operation: 3 fetch cycles and 3 of its own in byte-wide memory.
const char* NoOpCase = R"([{"name": "no-op", "initial": {"pc": 4096, "mem": [[4096, 25], [4097, 25]]},
                            "steps": 2}])";

TEST(CpuVectors, FillsInFinalStateAndCycles) {
  TempFile file(NoOpCase);
  CliResult r = RunCli("cpu-vectors " + file.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  auto out = nlohmann::json::parse(r.Output);
  ASSERT_EQ(out.size(), 1u);
  // One entry per step, not a running total: two steps of 6 cycles give 6, 6 rather than 6, 12.
  EXPECT_EQ(out[0]["cycles"], nlohmann::json::array({6, 6}));
  EXPECT_EQ(out[0]["final"]["regs"].size(), 32u);
  EXPECT_EQ(out[0]["final"]["f"], 8);
  EXPECT_EQ(out[0]["final"]["mem"][0], nlohmann::json::array({4096, 25}));
}

TEST(CpuVectors, CheckReportsFieldDiffsAndFails) {
  // One step from 4096 ends at 4097 after 6 cycles. The first case is wrong in both values, so one
  // case yields two differences; the second writes 4097 as 0x1001 and passes, which shows that a
  // failing case does not end the run.
  TempFile file(R"([{"name": "wrong pc", "initial": {"pc": 4096, "mem": [[4096, 25]]},
                     "final": {"pc": 4098}, "cycles": [7]},
                    {"name": "right", "initial": {"pc": 4096, "mem": [[4096, 25]]},
                     "final": {"pc": "0x1001"}, "cycles": [6]}])");
  CliResult r = RunCli("cpu-vectors --check " + file.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("wrong pc"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("final.pc: expected 4098, got 4097"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("cycles[0]: expected 7, got 6"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("1 passed, 1 failed"), std::string::npos) << r.Output;
}

struct BadInput {
  const char* Json;
  const char* Message;
};

class CpuVectorsBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(CpuVectorsBadInput, NamesTheCaseAndField) {
  TempFile file(GetParam().Json);
  CliResult r = RunCli("cpu-vectors " + file.Path());
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
}

// A value's range depends on where its address lies: 256 is refused at 90112, while address 0
// takes up to 65535. Case numbers count from 0, so the second element is case 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuVectorsBadInput,
    ::testing::Values(
        BadInput{"[{", "not valid JSON"},
        BadInput{R"({"a": 1})", "expected a JSON array"},
        BadInput{R"([{"name": "x", "initial": {"pc": 70000}}])", "case 0 (\"x\"), field \"initial.pc\": 70000 is outside"},
        BadInput{R"([{"name": "x", "initial": {"sx": "abc"}}])", "field \"initial.sx\": \"abc\" is not a number"},
        BadInput{R"([{"initial": {"halted": 1}}])", "field \"initial.halted\": expected true or false"},
        BadInput{R"([{"initial": {"regs": [1, 2]}}])", "field \"initial.regs\": expected an array of 32"},
        BadInput{R"([{"initial": {"mem": [[65536, 1]]}}])", "address 65536 lies in no memory region"},
        BadInput{R"([{"initial": {"mem": [[90112, 256]]}}])", "initial.mem[0][1]\": 256 is outside 0..255"},
        BadInput{R"([{"initial": {"mem": [[0, 65536]]}}])", "initial.mem[0][1]\": 65536 is outside 0..65535"},
        BadInput{R"([{"initial": {"mem": [[0]]}}])", "expected [address, value]"},
        BadInput{R"([{"initial": {"cycle_shift": 3}}])", "must be 0 or 4"},
        BadInput{R"([{"initial": {"bogus": 3}}])", "field \"initial.bogus\": unknown key"},
        BadInput{R"([{"steps": -1}])", "field \"steps\""},
        BadInput{R"([{}, {"name": "second", "initial": []}])", "case 1 (\"second\"), field \"initial\""}));

// Strings hold numbers as the command line does: decimal even with a
// leading 0, or hexadecimal after 0x or &H.
TEST(CpuVectors, NumbersInStringsAreDecimalOrHexadecimal) {
  // With 0 steps nothing runs, so the final values are the parsed initial ones: "010" must equal
  // the number 10, not octal 8, and "0x20" must equal "32".
  TempFile file(R"([{"initial": {"pc": "010", "ix": "&H1F", "iy": "0x20"},
                     "steps": 0, "final": {"pc": 10, "ix": "&H1F", "iy": "32"}, "cycles": []}])");
  CliResult r = RunCli("cpu-vectors --check " + file.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("1 passed, 0 failed"), std::string::npos) << r.Output;
}

TEST(CpuVectors, MissingFileIsAnError) {
  CliResult r = RunCli("cpu-vectors /nonexistent/file.json");
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("cannot open"), std::string::npos) << r.Output;
}

}  // namespace
