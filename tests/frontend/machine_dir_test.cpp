/*
 * Checks how the emulator finds, creates and enters its machine directory. EnterMachineDir changes
 * the working directory of the process and rewrites the program path to match, UserMachineDir
 * derives the default place from two environment values, and MakeMissingMachineDir builds a new
 * directory out of shared files. The fixtures work below a fresh temporary root and return to the
 * earlier working directory, and NewMachineDirTest adds the shared files, spread over two source
 * directories. Failures are checked for what they leave untouched as well as for their message.
 */
#include "frontend/machine_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/host_files.h"

namespace fs = std::filesystem;
using namespace host_files;

namespace {

class MachineDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = fs::current_path();
    root = MakeTempDir("dravik-machine-dir");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "machine");
  }
  void TearDown() override {
    // The process may still be inside root, so it goes back before the tree is removed.
    fs::current_path(before);
    fs::remove_all(root);
  }
  fs::path before, root;
};

TEST_F(MachineDirTest, EntersTheDirectoryWithTheProgramInIt) {
  fs::current_path(root);
  MachineDirEntry entry = EnterMachineDir("machine/", "/usr/bin/dravik");
  ASSERT_TRUE(entry.Entered) << entry.Error;
  // equivalent compares the directories themselves and not their spelling, so a trailing slash or
  // a symbolic link in the temporary path makes no difference.
  EXPECT_TRUE(fs::equivalent(fs::current_path(), root / "machine"));
  EXPECT_EQ(fs::path(entry.ProgramPath).filename(), "dravik");
  EXPECT_TRUE(fs::equivalent(fs::path(entry.ProgramPath).parent_path(), root / "machine"));
}

TEST_F(MachineDirTest, ProgramWithoutANameGetsTheEmulatorsName) {
  MachineDirEntry entry = EnterMachineDir(root / "machine", "");
  ASSERT_TRUE(entry.Entered) << entry.Error;
  EXPECT_EQ(fs::path(entry.ProgramPath).filename(), "dravik");
}

TEST_F(MachineDirTest, WhatIsNoDirectoryIsRefusedAndNothingChanges) {
  WriteText(root / "file", "x");
  fs::current_path(root);
  // A path with no text, a missing one, a regular file and a path that leads through a regular
  // file must all be refused, with the working directory still at root.
  for (const fs::path& dir : {fs::path(), fs::path("missing"), fs::path("file"), fs::path("file/sub")}) {
    MachineDirEntry entry = EnterMachineDir(dir, "dravik");
    EXPECT_FALSE(entry.Entered) << dir;
    EXPECT_FALSE(entry.Error.empty()) << dir;
    EXPECT_TRUE(entry.ProgramPath.empty()) << dir;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), root)) << dir;
  }
}

TEST(UserMachineDirTest, FollowsTheDataDirectoryOfTheDesktop) {
  struct Case {
    const char* DataHome;
    const char* Home;
    const char* Dir;
  };
  // An absolute DataHome wins. A null or relative one is passed over for .local/share below Home,
  // and when Home is null or relative too, the result is an empty path and not one that depends on
  // the working directory.
  const Case cases[] = {
      {"/data", "/home/u", "/data/dravik/machine"},
      {nullptr, "/home/u", "/home/u/.local/share/dravik/machine"},
      {"", "/home/u", "/home/u/.local/share/dravik/machine"},
      {"relative", "/home/u", "/home/u/.local/share/dravik/machine"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserMachineDir(c.DataHome, c.Home), fs::path(c.Dir)) << (c.DataHome ? c.DataHome : "-");
  }
}

// A new machine directory made from shared files kept, as in a build
// directory, in two places.
class NewMachineDirTest : public MachineDirTest {
 protected:
  void SetUp() override {
    // The base class makes root, which the paths below need, so its SetUp runs first.
    MachineDirTest::SetUp();
    shared = {root / "data", root / "firmware"};
    for (const char* name : DemoMachineFiles) {
      // Names that begin with rom go to the firmware directory and the others to data, so making a
      // machine has to search both. Each file holds its own name, which would show a copy put
      // under the wrong one.
      fs::path dir = std::string_view(name).starts_with("rom") ? shared[1] : shared[0];
      fs::create_directories((dir / name).parent_path());
      WriteText(dir / name, std::string("shared ") + name);
    }
  }
  // The names in dir, its subdirectories' files included.
  std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      names.push_back(entry.path().lexically_relative(dir).string());
    // The iterator gives entries in no fixed order, so they are sorted to compare with a written
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<fs::path> shared;
};

TEST_F(NewMachineDirTest, AMissingDirectoryIsMadeWithItsParentsAsTheDemoMachine) {
  const fs::path dir = root / "home" / "data" / "machine";
  MachineDirMaking making = MakeMissingMachineDir(dir, shared);
  ASSERT_TRUE(making.Ready) << making.Error;
  EXPECT_TRUE(making.Made);
  for (const char* name : DemoMachineFiles) EXPECT_EQ(ReadText(dir / name), std::string("shared ") + name);
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"charset.bin", "disk0", "disk0/HELLO.TXT", "dravik.ini",
                                                    "face.bmp", "keys.bmp", "rom0.bin", "rom1.bin"}));
  // The list is sorted, so a leftover whose name begins with a dot would come before "machine" and
  // be the front entry.
  EXPECT_EQ(fs::path(Listing(root / "home" / "data").front()), "machine") << "nothing left beside it";
  EXPECT_NE(MadeMachineDirMessage(dir).find(dir.string()), std::string::npos);
}

TEST_F(NewMachineDirTest, ANewDirectoryHasThePermissionsTheUmaskGives) {
  const mode_t masks[] = {022, 027, 077, 002};
  for (mode_t mask : masks) {
    const fs::path dir = root / ("machine-" + std::to_string(mask));
    // The umask belongs to the whole process, so it is put back right after the call, before an
    // assertion can end the test.
    const mode_t saved = umask(mask);
    MachineDirMaking making = MakeMissingMachineDir(dir, shared);
    umask(saved);
    ASSERT_TRUE(making.Ready) << making.Error;
    // Mask 027, for example, leaves 0750. The subdirectory has to follow the same rule as the
    // directory itself.
    const int expected = 0777 & ~mask;
    for (const fs::path& made : {dir, dir / "disk0"})
      EXPECT_EQ(static_cast<int>(fs::status(made).permissions()), expected) << made << ", umask " << std::oct << mask;
  }
}

TEST_F(NewMachineDirTest, AnExistingDirectoryIsNeverWrittenInto) {
  const fs::path dir = root / "machine";
  WriteText(dir / "rom0.bin", "mine");
  // The second run would also meet anything the first had left behind.
  for (int run = 0; run < 2; ++run) {
    MachineDirMaking making = MakeMissingMachineDir(dir, shared);
    ASSERT_TRUE(making.Ready) << making.Error;
    EXPECT_FALSE(making.Made);
  }
  EXPECT_EQ(ReadText(dir / "rom0.bin"), "mine");
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"rom0.bin"});
  for (const std::string& name : Listing(root)) EXPECT_FALSE(name.starts_with(".")) << "made beside it: " << name;
}

TEST_F(NewMachineDirTest, AMachineThatCannotBeMadeWholeIsNotMadeAtAll) {
  WriteText(root / "file", "x");
  // With one shared file gone, the first case can only fail after a source has been found lacking,
  // and even then no part of "new" may remain.
  fs::remove(shared[0] / "face.bmp");
  struct Case {
    fs::path Dir;
    const char* Reason;
  };
  const Case cases[] = {
      {root / "new", "face.bmp"},
      {root / "file", "not a directory"},
      {root / "file" / "sub", ""},
      {fs::path(), "no directory"},
  };
  for (const Case& c : cases) {
    MachineDirMaking making = MakeMissingMachineDir(c.Dir, shared);
    EXPECT_FALSE(making.Ready) << c.Dir;
    EXPECT_FALSE(making.Made) << c.Dir;
    EXPECT_NE(making.Error.find(c.Reason), std::string::npos) << making.Error;
  }
  // The full listing shows that no case left a partial directory or a temporary one beside it.
  // "machine" is there because the base fixture made it.
  EXPECT_EQ(Listing(root), (std::vector<std::string>{"data", "data/charset.bin", "data/disk0", "data/disk0/HELLO.TXT",
                                                     "data/dravik.ini", "data/keys.bmp", "file", "firmware",
                                                     "firmware/rom0.bin", "firmware/rom1.bin", "machine"}));
}

}  // namespace
