// dravik-cli run --machine DIR: the machine's files come from DIR and its
// images go back there, whatever the current directory and the tool's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/host_files.h"

namespace fs = std::filesystem;
using namespace host_files;

namespace {

struct Shell {
  int ExitCode;
  std::string Err;
};

// Runs "dravik-cli run ARGUMENTS" in the directory start.
Shell RunIn(const fs::path& start, const std::string& arguments) {
  std::string command = "cd '" + start.string() + "' && " DRAVIK_CLI " run " + arguments + " 2>err.txt >/dev/null";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(start / "err.txt")};
}

class MachineOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("dravik-machine-option");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "start");
    fs::create_directories(root / "machine");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

std::vector<uint8_t> Pattern(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + seed);
  return bytes;
}

TEST_F(MachineOptionTest, ReadsAndSavesTheImagesInTheDirectory) {
  const std::vector<uint8_t> ram = Pattern(40960, 3), registers = Pattern(36, 5);
  WriteFile(root / "machine" / "ram0.bin", ram);
  WriteFile(root / "machine" / "register.bin", registers);
  Shell run = RunIn(root / "start", "--machine ../machine --seconds 0 --save --lcd-png lcd.png");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(ReadFile(root / "machine" / "ram0.bin"), ram);
  EXPECT_EQ(ReadFile(root / "machine" / "register.bin"), registers);
  EXPECT_FALSE(fs::exists(root / "start" / "ram0.bin"));
  // A file named on the command line is where the user meant it.
  EXPECT_TRUE(fs::exists(root / "start" / "lcd.png"));
  EXPECT_FALSE(fs::exists(root / "machine" / "lcd.png"));
}

TEST_F(MachineOptionTest, RelativeSerialFileIsTheCallersFile) {
  WriteText(root / "start" / "data.txt", "HELLO");
  Shell run = RunIn(root / "start", "--machine ../machine --seconds 0.05 --serial-send data.txt");
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
}

TEST_F(MachineOptionTest, DirectoryThatIsNoneIsRefusedBeforeAnythingRuns) {
  WriteText(root / "start" / "plain.txt", "not a directory");
  for (const char* dir : {"missing", "plain.txt", "''"}) {
    Shell run = RunIn(root / "start", std::string("--machine ") + dir + " --seconds 0 --save");
    EXPECT_NE(run.ExitCode, 0) << dir;
    EXPECT_NE(run.Err.find("--machine"), std::string::npos) << dir << ": " << run.Err;
    EXPECT_FALSE(fs::exists(root / "start" / "ram0.bin")) << dir;
  }
}

// The face's pictures are checked as the window reads them: a pipe or a
// directory in place of one is reported as a missing picture is.
TEST_F(MachineOptionTest, PictureThatIsNoRegularFileIsReported) {
  const fs::path machine = root / "machine";
  for (const char* name : {"face.bmp", "keys.bmp"}) WriteText(machine / name, "picture");
  Shell run = RunIn(root / "start", "--machine ../machine --seconds 0");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err.find(".bmp"), std::string::npos) << run.Err;
  fs::remove(machine / "face.bmp");
  fs::remove(machine / "keys.bmp");
  ASSERT_EQ(mkfifo((machine / "face.bmp").c_str(), 0600), 0);
  fs::create_directory(machine / "keys.bmp");
  run = RunIn(root / "start", "--machine ../machine --seconds 0");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find("Failed to load the file face.bmp"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Failed to load the file keys.bmp"), std::string::npos) << run.Err;
}

}  // namespace
