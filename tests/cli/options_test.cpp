// dravik-cli's command line as a whole: sub-command names, the numbers
// every sub-command takes, and the status of a usage error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandLine, AnUnknownSubCommandIsNamedWithTheList) {
  CliResult r = RunCli("bogus");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Output.find("unknown sub-command: bogus"), std::string::npos) << r.Output;
  // Pins this stretch of the list, so a new name that falls between these has to be added here.
  EXPECT_NE(r.Output.find("asm, asm-vectors, bench, cpu-vectors, debug"), std::string::npos) << r.Output;

  CliResult none = RunCli("");
  EXPECT_EQ(none.ExitCode, 2);
  EXPECT_NE(none.Output.find("a sub-command is required"), std::string::npos) << none.Output;

  // A nested command names its parent in the message and lists the parent's own sub-commands
  // instead of the top-level ones.
  CliResult nested = RunCli("state bogus");
  EXPECT_EQ(nested.ExitCode, 2);
  EXPECT_NE(nested.Output.find("unknown sub-command of state: bogus\nsub-commands of state: diff, info\n"),
            std::string::npos)
      << nested.Output;
  CliResult bare = RunCli("state");
  EXPECT_EQ(bare.ExitCode, 2);
  EXPECT_NE(bare.Output.find("a sub-command of state is required"), std::string::npos) << bare.Output;
}

struct Refused {
  const char* Args;
  const char* Message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refused. Without it a failing case would be printed as the raw bytes of two pointers.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.Args; }

class UsageErrors : public ::testing::TestWithParam<Refused> {};

// Each is refused before the machine starts or a file is read, with status 2.
TEST_P(UsageErrors, AreRefusedWithStatus2) {
  // The empty file serves only to obtain a fresh directory without ROM images. The child inherits
  // it as its current directory, so an attempt to load the images would mention rom0.bin.
  TempFile dir("", "empty");
  const fs::path previous = fs::current_path();
  fs::current_path(fs::path(dir.Path()).parent_path());
  CliResult r = RunCli(GetParam().Args);
  // Put back before the checks, and before dir's destructor deletes the directory the process
  // would otherwise still be in.
  fs::current_path(previous);
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("rom0.bin"), std::string::npos) << "read the images first: " << r.Output;
}

// 0x40000 is 262144, one past the last address allowed. x.drr, x.s and the like do not exist in
// the empty directory, so the expected message also shows that the arguments are checked before a
// file is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(
        // Times, sizes and job counts are decimal only.
        Refused{"run --seconds 0x10", "\"0x10\" is not a time in seconds"},
        Refused{"run --seconds 1 --key 14@0x1", "\"0x1\" is not a time in seconds"},
        Refused{"run --seconds inf", "\"inf\" is not a time in seconds"},
        Refused{"bench --seconds 0x10", "\"0x10\" is not a decimal number"},
        Refused{"bench --seconds nan", "\"nan\" is not a decimal number"},
        Refused{"replay x.drr --seconds 0x10", "\"0x10\" is not a decimal number"},
        Refused{"debug --history-memory 0x40", "\"0x40\" is not a decimal number"},
        Refused{"debug --history-interval 1e", "\"1e\" is not a decimal number"},
        Refused{"test -j 0x2 .", "\"0x2\" is not a whole decimal number"},
        Refused{"bench --step-back 0x10", "\"0x10\" is not a whole decimal number"},
        // Addresses and counts take hexadecimal too, but must be numbers.
        Refused{"disasm --count abc", "\"abc\" is not a number"},
        Refused{"disasm --from 0x40000", "\"0x40000\" is not a number in 0..262143"},
        // Options of a raw file need one.
        Refused{"disasm --base 0x1000", "--base requires --raw"},
        Refused{"disasm --wide", "--wide requires --raw"},
        Refused{"asm x.s --size 0x10000000000000", "is not a number"},
        Refused{"state info", "FILE is required"}));

TEST(CommandLine, DecimalTimesStillTakeFractionsAndExponents) {
  // 1e-1 is 0.1 s, printed with two decimals as 0.10; .5 has no digit before the point.
  CliResult r = RunCli("bench --seconds 1e-1");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("emulated: 0.10 s"), std::string::npos) << r.Output;
  EXPECT_EQ(RunCli("bench --seconds .5").ExitCode, 0);
}

}  // namespace
