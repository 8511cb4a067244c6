/*
 * Exercises reading and saving of host files against a real temporary directory, where a fifo, a
 * directory and symbolic links stand beside a regular file. Reading goes through OpenForReading
 * and ReadWholeFile, which refuse a fifo or a directory instead of waiting on it. A save can be
 * staged under a temporary name with StageFile and put in place with CommitFiles, or done in one
 * call with ReplaceFile; ReplaceTarget tells which path a save would replace. Tests that count
 * entries build on the three that SetUp makes, so adding one there changes their totals.
 */
#include "peripherals/host_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "frontend/host_files.h"

namespace fs = std::filesystem;

namespace {

using namespace host_files;

// Counts the names directly in dir, hidden ones and links included, without descending into
// subdirectories. A leftover temporary file therefore shows up as one entry too many.
size_t EntryCount(const fs::path& dir) {
  return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir("dravik-host-file");
    // With an empty dir the paths below would be relative to the working directory, so setup stops
    // here.
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteFile(dir / "file.bin", {1, 2, 3});
    fs::create_directory(dir / "sub");
  }
  // remove_all deletes symbolic links themselves, not what they point to, so links to /dev/null do
  // no harm here.
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

struct OpenCase {
  const char* name;
  const char* linkTo;  // made a symbolic link to this first, when set
  HostOpen result;
};

TEST_F(HostFileTest, OnlyRegularFilesOpenForReadingAndNothingWaits) {
  const OpenCase cases[] = {
      {"file.bin", nullptr, HostOpen::Opened},
      {"missing.bin", nullptr, HostOpen::Missing},
      {"file.bin/below", nullptr, HostOpen::Missing},
      {"sub", nullptr, HostOpen::NotRegular},
      {"fifo", nullptr, HostOpen::NotRegular},
      {"to-file", "file.bin", HostOpen::Opened},
      {"to-fifo", "fifo", HostOpen::NotRegular},
      {"to-null", "/dev/null", HostOpen::NotRegular},
      {"to-nothing", "missing.bin", HostOpen::Missing},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A relative link text is resolved from the link's own directory, so "file.bin" means the one
    // in dir.
    if (c.linkTo) fs::create_symlink(c.linkTo, dir / c.name);
    // Opening a fifo for reading normally blocks until a writer appears, and none ever does here.
    // The guard makes such a wait show up as a failed check.
    TimeoutGuard guard;
    OpenedFile file = OpenForReading(dir / c.name);
    EXPECT_EQ(file.Result, c.result) << file.Error;
    // A descriptor comes back exactly when the result is Opened, and an error text exactly when it
    // is not.
    EXPECT_EQ(file.Fd >= 0, c.result == HostOpen::Opened);
    EXPECT_EQ(file.Error.empty(), c.result == HostOpen::Opened);
    // The descriptor belongs to the caller, who has to close it.
    if (file.Fd >= 0) close(file.Fd);
    EXPECT_FALSE(guard.Fired());
  }
  EXPECT_EQ(OpenForReading(dir / "sub").Error, "it is a directory");
  EXPECT_EQ(OpenForReading(dir / "fifo").Error, "it is not a regular file");
}

TEST_F(HostFileTest, WholeFileIsReadWithinItsLimit) {
  std::string error;
  // The limit is inclusive: three bytes pass with a limit of 3 and are refused with a limit of 2,
  // not cut short.
  EXPECT_EQ(ReadWholeFile(dir / "file.bin", 3, error), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadWholeFile(dir / "file.bin", 2, error), std::nullopt);
  EXPECT_EQ(error, "it is larger than 2 bytes");
  TimeoutGuard guard;
  EXPECT_EQ(ReadWholeFile(dir / "fifo", 100, error), std::nullopt);
  EXPECT_EQ(error, "it is not a regular file");
  EXPECT_FALSE(guard.Fired());
}

struct TargetCase {
  const char* name;
  const char* linkTo;   // made a symbolic link to this first, when set
  const char* target;   // what a save replaces, relative to dir; null: refused
  int error = 0;        // errno of a refusal
};

TEST_F(HostFileTest, SaveTargetIsTheFileItselfTheLinkedFileOrRefused) {
  fs::create_directories(dir / "build" / "data");
  fs::create_directories(dir / "build" / "firmware");
  WriteFile(dir / "build" / "data" / "charset.bin", {7});
  WriteFile(dir / "build" / "firmware" / "rom1.bin", {7});
  const std::string build = (dir / "build").string();
  // The cases keep only the c_str() pointers, so these strings must outlive the table.
  const std::string charsetLink = build + "/data/charset.bin", romLink = build + "/firmware/rom1.bin";
  // A link is replaced itself when it points into the build's data or firmware directory and has
  // the same name as its target. Thus rom1.bin linked to build/firmware/rom1.bin is replaced,
  // while rom0.bin linked to that same file is followed.
  const TargetCase cases[] = {
      {"new.bin", nullptr, "new.bin"},
      {"file.bin", nullptr, "file.bin"},
      {"mine.bin", "file.bin", "file.bin"},              // the user's link is followed
      {"dangling.bin", "sub/later.bin", "sub/later.bin"},
      {"charset.bin", charsetLink.c_str(), "charset.bin"},  // the build's links are replaced
      {"rom1.bin", romLink.c_str(), "rom1.bin"},
      {"rom0.bin", romLink.c_str(), "build/firmware/rom1.bin"},  // another name: the user's
      {"sub", nullptr, nullptr, EISDIR},
      {"fifo", nullptr, nullptr, EPERM},
      {"to-fifo", "fifo", nullptr, EPERM},
      {"to-null", "/dev/null", nullptr, EPERM},
      {"to-dir", "sub", nullptr, EISDIR},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linkTo) fs::create_symlink(c.linkTo, dir / c.name);
    // Cleared so that an errno left by an earlier case can't pass for this one's refusal.
    errno = 0;
    std::optional<fs::path> target = ReplaceTarget(dir / c.name);
    if (c.target) {
      ASSERT_TRUE(target.has_value());
      // The result is a resolved path, so dir is resolved too, in case the temporary directory is
      // itself reached through a link.
      EXPECT_EQ(*target, fs::weakly_canonical(dir) / c.target);
    } else {
      EXPECT_FALSE(target.has_value());
      EXPECT_EQ(errno, c.error);
    }
  }
}

TEST_F(HostFileTest, SaveNeverReplacesWhatIsNotARegularFile) {
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_symlink("/dev/null", dir / "to-null");
  const uint8_t bytes[2] = {4, 5};
  for (const char* name : {"fifo", "to-fifo", "to-null", "sub"}) {
    SCOPED_TRACE(name);
    TimeoutGuard guard;
    EXPECT_FALSE(ReplaceFile(dir / name, bytes, 2, 0));
    EXPECT_FALSE(guard.Fired());
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_symlink(dir / "to-fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  // Three entries from SetUp plus the two links made above.
  EXPECT_EQ(EntryCount(dir), 5u) << "a temporary file was left";
}

TEST_F(HostFileTest, SaveOverLinksFollowsTheUsersAndReplacesTheBuilds) {
  fs::create_directories(dir / "build" / "firmware");
  WriteFile(dir / "build" / "firmware" / "rom0.bin", {7, 7});
  fs::create_symlink(dir / "build" / "firmware" / "rom0.bin", dir / "sub" / "rom0.bin");
  fs::create_symlink(dir / "file.bin", dir / "sub" / "mine.bin");
  ASSERT_TRUE(ReplaceFile(dir / "sub" / "rom0.bin", std::string("\x01\x02", 2)));
  EXPECT_FALSE(fs::is_symlink(dir / "sub" / "rom0.bin"));
  EXPECT_EQ(ReadFile(dir / "sub" / "rom0.bin"), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(ReadFile(dir / "build" / "firmware" / "rom0.bin"), (std::vector<uint8_t>{7, 7}));

  ASSERT_TRUE(ReplaceFile(dir / "sub" / "mine.bin", std::string("\x09", 1)));
  EXPECT_TRUE(fs::is_symlink(dir / "sub" / "mine.bin"));
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{9}));
}

TEST_F(HostFileTest, SaveSplitsAHardLink) {
  // Both names share one file at first. Writing in place would change both; putting a new file
  // under file.bin leaves other.bin with the old bytes.
  fs::create_hard_link(dir / "file.bin", dir / "other.bin");
  ASSERT_TRUE(ReplaceFile(dir / "file.bin", std::string("\x08", 1)));
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{8}));
  EXPECT_EQ(ReadFile(dir / "other.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(HostFileTest, SaveKeepsTheModeAndWritesTheOffsetAsZeros) {
  fs::permissions(dir / "file.bin", fs::perms(0640));
  const uint8_t bytes[2] = {4, 5};
  // Two bytes at offset 3 give a five-byte file. The old 1, 2, 3 are not carried over: the gap
  // reads as zeros.
  ASSERT_TRUE(ReplaceFile(dir / "file.bin", bytes, 2, 3));
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{0, 0, 0, 4, 5}));
  EXPECT_EQ(fs::status(dir / "file.bin").permissions(), fs::perms(0640));
}

TEST_F(HostFileTest, StagedFilesAreOursUntilCommittedTogether) {
  const uint8_t bytes[1] = {6};
  std::vector<StagedFile> staged;
  for (const char* name : {"file.bin", "new.bin"}) {
    std::optional<StagedFile> file = StageFile(dir / name, bytes, 1, 0);
    ASSERT_TRUE(file.has_value());
    // Moving hands over the temporary file, so the emptied optional must not delete it when it
    // goes out of scope. The count of two below depends on that.
    staged.push_back(std::move(*file));
  }
  // Both new versions are complete on disk, under names of ours, before
  // either takes its place.
  std::vector<std::string> temporaries;
  for (const auto& entry : fs::directory_iterator(dir))
    if (IsSaveTemporaryName(entry.path().filename().string())) temporaries.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting puts the file.bin temporary before that of
  // new.bin.
  std::sort(temporaries.begin(), temporaries.end());
  ASSERT_EQ(temporaries.size(), 2u);
  EXPECT_TRUE(temporaries[0].starts_with(".file.bin.dravik-save-"));
  EXPECT_TRUE(temporaries[1].starts_with(".new.bin.dravik-save-"));
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
  EXPECT_EQ(RemoveStaleSaves(dir), 0) << "a save in progress is not stale";

  ASSERT_TRUE(CommitFiles(staged));
  EXPECT_TRUE(staged[0].Placed() && staged[1].Placed());
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{6}));
  EXPECT_EQ(ReadFile(dir / "new.bin"), (std::vector<uint8_t>{6}));
  // The temporaries have become the final names: the three from SetUp plus new.bin.
  EXPECT_EQ(EntryCount(dir), 4u);
}

TEST_F(HostFileTest, StagedFileDroppedLeavesNothingBehind) {
  // The inner scope ends the staged file's life without a commit, which must delete its temporary
  // and leave file.bin untouched.
  const uint8_t bytes[1] = {6};
  {
    std::optional<StagedFile> file = StageFile(dir / "file.bin", bytes, 1, 0);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(EntryCount(dir), 4u);
  }
  EXPECT_EQ(EntryCount(dir), 3u);
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(HostFileTest, TemporaryNamesAreRecognisedExactly) {
  // A match needs a leading dot, a non-empty name, the marker and then exactly six letters or
  // digits.
  const std::pair<const char*, bool> cases[] = {
      {".ram0.bin.dravik-save-Ab12Cd", true},
      {".x.dravik-save-000000", true},
      {"..dravik-save-Ab12Cd", false},          // no name
      {"ram0.bin.dravik-save-Ab12Cd", false},   // not hidden
      {".ram0.bin.dravik-save-Ab12C", false},   // five characters
      {".ram0.bin.dravik-save-Ab12Cde", false},
      {".ram0.bin.dravik-save-Ab_2Cd", false},
      {".ram0.bin.Ab12Cd", false},
      {"ram0.bin", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(IsSaveTemporaryName(name), ours) << name;
}

TEST_F(HostFileTest, StaleTemporariesOfOursAloneAreRemoved) {
  WriteFile(dir / ".ram0.bin.dravik-save-Ab12Cd", {1});
  WriteFile(dir / ".register.bin.dravik-save-xY9z00", {1});
  WriteFile(dir / "ram0.bin.Ab12Cd", {1});                 // not a name of ours
  WriteFile(dir / ".ram0.bin.dravik-save-Ab12C", {1});
  fs::create_directory(dir / ".sub.dravik-save-Ab12Cd");   // not a file
  // The name matches, but a link is not a regular file, so it stays.
  fs::create_symlink("file.bin", dir / ".link.dravik-save-Ab12Cd");
  EXPECT_EQ(RemoveStaleSaves(dir), 2);
  EXPECT_FALSE(fs::exists(dir / ".ram0.bin.dravik-save-Ab12Cd"));
  EXPECT_FALSE(fs::exists(dir / ".register.bin.dravik-save-xY9z00"));
  // Three entries from SetUp and six made here are nine, less the two removed.
  EXPECT_EQ(EntryCount(dir), 7u);
  EXPECT_EQ(ReadFile(dir / "file.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
