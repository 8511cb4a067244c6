#include "frontend/machine_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    fs::current_path(before);
    fs::remove_all(root);
  }
  fs::path before, root;
};

TEST_F(MachineDirTest, EntersTheDirectoryWithTheProgramInIt) {
  fs::current_path(root);
  MachineDirEntry entry = EnterMachineDir("machine/", "/usr/bin/dravik");
  ASSERT_TRUE(entry.Entered) << entry.Error;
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
  for (const fs::path& dir : {fs::path(), fs::path("missing"), fs::path("file"), fs::path("file/sub")}) {
    MachineDirEntry entry = EnterMachineDir(dir, "dravik");
    EXPECT_FALSE(entry.Entered) << dir;
    EXPECT_FALSE(entry.Error.empty()) << dir;
    EXPECT_TRUE(entry.ProgramPath.empty()) << dir;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), root)) << dir;
  }
}

}  // namespace
