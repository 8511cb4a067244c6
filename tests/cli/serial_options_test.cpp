// dravik-cli run --serial-send / --serial-receive: the transfer window's
// buttons at tick 0, with the demo firmware in a fresh machine directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frontend/firmware_screen.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SerialOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/dravik-serial-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::create_symlink(DRAVIK_CLI, dir_ / "dravik-cli");
    firmware_screen::MakeMachine(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const std::string& arguments) {
    std::string command = "cd '" + dir_.string() + "' && ./dravik-cli run " + arguments + " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    err_ = ReadText(dir_ / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string err_;
};

TEST_F(SerialOptionsTest, ReceiveRecordsWhatTheMachineSends) {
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
  EXPECT_FALSE(fs::exists(dir_ / "recv.txt"));
}

}  // namespace
