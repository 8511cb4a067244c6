/*
 * Copies small files from a "home" directory into a "disk0" directory and checks the result code,
 * the target path and the contents left on the disk. Both directories lie under a fresh temporary
 * root for each test. Refused copies are checked for their effect on the disk as well as for their
 * result.
 */
#include "frontend/disk_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class DiskCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("dravik_diskcopy_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, which would upset the entry
    // counts.
    fs::remove_all(root_);
    fs::create_directories(root_ / "disk0");
    fs::create_directories(root_ / "home");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Counts every entry whatever its name, so a leftover partial copy would show.
  int EntriesOfDisk() const { return int(std::distance(fs::directory_iterator(root_ / "disk0"), {})); }

  fs::path root_;
};

TEST_F(DiskCopyTest, CopiesUnderItsOwnNameAndAsksBeforeReplacing) {
  Write(root_ / "home" / "PROG.BAS", "10 PRINT 1\n");
  DiskCopy first = CopyIntoDisk(root_ / "home" / "PROG.BAS", root_ / "disk0", false);
  EXPECT_EQ(first.Result, DiskCopyResult::Copied);
  EXPECT_EQ(first.Target, root_ / "disk0" / "PROG.BAS");
  EXPECT_EQ(Read(first.Target), "10 PRINT 1\n");

  Write(root_ / "home" / "PROG.BAS", "20 END\n");
  EXPECT_EQ(CopyIntoDisk(root_ / "home" / "PROG.BAS", root_ / "disk0", false).Result, DiskCopyResult::Exists);
  EXPECT_EQ(Read(first.Target), "10 PRINT 1\n");
  EXPECT_EQ(CopyIntoDisk(root_ / "home" / "PROG.BAS", root_ / "disk0", true).Result, DiskCopyResult::Copied);
  EXPECT_EQ(Read(first.Target), "20 END\n");
  EXPECT_EQ(EntriesOfDisk(), 1);  // no copy in progress left behind
}

TEST_F(DiskCopyTest, NamesThatAreNoPlainEntryAndNonFilesAreRefused) {
  // Replacing is allowed here, so none of these can be refused merely because a target exists.
  for (fs::path bad : {root_ / "home" / "..", root_ / "home" / ".", root_ / "home", root_ / "home" / "missing"}) {
    DiskCopy copy = CopyIntoDisk(bad, root_ / "disk0", true);
    EXPECT_EQ(copy.Result, DiskCopyResult::BadName) << bad;
    EXPECT_FALSE(copy.Error.empty());
  }
  EXPECT_TRUE(DiskTargetOf(root_ / "home" / "..", root_ / "disk0").empty());
  // The target is worked out from the file name alone; neither path needs to exist.
  EXPECT_EQ(DiskTargetOf("/x/y/A.TXT", "/d"), fs::path("/d/A.TXT"));
  EXPECT_EQ(EntriesOfDisk(), 0);
}

TEST_F(DiskCopyTest, AFailedCopyLeavesTheOldFileAsItWas) {
  Write(root_ / "home" / "A.TXT", "new");
  Write(root_ / "disk0" / "A.TXT", "old");
  // A missing target directory makes the copy fail even though the source is good and replacing is
  // allowed.
  DiskCopy copy = CopyIntoDisk(root_ / "home" / "A.TXT", root_ / "missing_disk", true);
  EXPECT_EQ(copy.Result, DiskCopyResult::Failed);
  EXPECT_FALSE(copy.Error.empty());
  EXPECT_EQ(Read(root_ / "disk0" / "A.TXT"), "old");
}

}  // namespace
