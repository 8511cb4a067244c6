// dravik-cli run --serial-send / --serial-receive: the transfer window's
// buttons at tick 0, with the demo firmware in a fresh machine directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/machine_directory.h"

namespace fs = std::filesystem;

namespace {

// Runs the machine with a serial transfer given on the command line and checks the exit code, the
// error text and the files left in the machine directory. A test first writes its input files
// there, then calls Run, which refills err_ from err.txt so that a failed check can print the
// reason.
class SerialOptionsTest : public ::testing::Test {
 protected:
  int Run(const std::string& arguments) {
    int code = machine_.Run(arguments);
    err_ = ReadText(dir_ / "err.txt");
    return code;
  }

  MachineDirectory machine_;
  // Refers into machine_, which must stay declared above it because members are initialised in
  // declaration order.
  const fs::path& dir_ = machine_.Path;
  std::string err_;
};

TEST_F(SerialOptionsTest, ReceiveRecordsWhatTheMachineSends) {
  // The exact comparison below fails if the receiver appends to this text instead of replacing it.
  std::ofstream(dir_ / "line.txt") << "old contents";
  ASSERT_EQ(Run("--seconds 3 --type \"SEND HI\\n@0.5\" --serial-receive line.txt"), 0) << err_;
  EXPECT_EQ(ReadText(dir_ / "line.txt"), "HI\r\n");
}

TEST_F(SerialOptionsTest, ReceiveStartsEvenWithNothingSent) {
  ASSERT_EQ(Run("--seconds 0.1 --serial-receive quiet.txt"), 0) << err_;
  EXPECT_TRUE(fs::exists(dir_ / "quiet.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "quiet.txt"), 0u);
}

TEST_F(SerialOptionsTest, SendOfAFileTheMachineDoesNotReadEndsCleanly) {
  std::ofstream(dir_ / "data.txt") << "abc";
  EXPECT_EQ(Run("--seconds 0.5 --serial-send data.txt"), 0) << err_;
  EXPECT_EQ(ReadText(dir_ / "data.txt"), "abc");
}

TEST_F(SerialOptionsTest, BadTransfersAreRefusedWithAReason) {
  struct Case {
    const char* Arguments;
    const char* Says;
  };
  std::ofstream(dir_ / "data.txt") << "abc";
  const Case cases[] = {
      {"--seconds 0.1 --serial-send missing.txt", "missing.txt"},
      {"--seconds 0.1 --serial-receive no/such/dir/recv.txt", "no/such/dir/recv.txt"},
      {"--seconds 0.1 --serial-send data.txt --serial-receive recv.txt", "excludes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Arguments);
    EXPECT_NE(Run(c.Arguments), 0);
    EXPECT_NE(err_.find(c.Says), std::string::npos) << err_;
  }
  // The third case names a receiving file that could be created, so the refusal has to come before
  // it is opened.
  EXPECT_FALSE(fs::exists(dir_ / "recv.txt"));
}

}  // namespace
