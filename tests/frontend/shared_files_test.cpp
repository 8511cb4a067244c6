/*
 * Checks which directories are searched for shared files, judged from the path of the program, and
 * which copy of a file wins. The fixture gives each lookup test an empty temporary directory and
 * removes it afterwards.
 */
#include "frontend/shared_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/host_files.h"

namespace fs = std::filesystem;
using namespace host_files;

namespace {

class SharedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("dravik-shared");
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(SharedFilesTest, AnInstalledProgramReadsTheShareDirectoryOfItsPrefix) {
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share" / "dravik");
  // A data directory beside the program must not be added once share/dravik of the prefix applies.
  fs::create_directories(root / "bin" / "data");
  EXPECT_EQ(SharedFileDirs(root / "bin" / "dravik"), std::vector<fs::path>{root / "share" / "dravik"});
}

TEST_F(SharedFilesTest, AProgramInItsBuildDirectoryReadsWhatTheBuildMade) {
  // Neither directory has been created here, so both are listed without having to exist.
  EXPECT_EQ(SharedFileDirs(root / "dravik-cli"), (std::vector<fs::path>{root / "data", root / "firmware"}));
}

TEST_F(SharedFilesTest, AFileIsTakenFromTheFirstDirectoryThatHoldsIt) {
  const std::vector<fs::path> dirs = {root / "a", root / "b"};
  for (const fs::path& dir : dirs) fs::create_directories(dir / "sub");
  // Only "two" lies in both directories, so it alone shows that the order of dirs decides.
  WriteText(root / "b" / "one", "b");
  WriteText(root / "a" / "two", "a");
  WriteText(root / "b" / "two", "b");
  WriteText(root / "b" / "sub" / "three", "b");
  EXPECT_EQ(FindSharedFile(dirs, "one"), root / "b" / "one");
  EXPECT_EQ(FindSharedFile(dirs, "two"), root / "a" / "two");
  EXPECT_EQ(FindSharedFile(dirs, "sub/three"), root / "b" / "sub" / "three");
  EXPECT_EQ(FindSharedFile(dirs, "sub"), fs::path()) << "a directory is no file";
  EXPECT_EQ(FindSharedFile(dirs, "four"), fs::path());
}

TEST(RunningExecutableTest, IsThisTestProgram) {
  EXPECT_EQ(RunningExecutable().filename(), "core_tests");
}

}  // namespace
