/*
 * Exercises the disk functions directly, with the parameter bytes put into FddBuffer by hand
 * instead of sent through the drive's registers. Names and patterns go in at offset 1, and a
 * rename finds its second name right behind the first, at offset 12. Results come back through the
 * return value, Fdd.FddError, the listing area at ListingStart and the files on disk.
 * DiskListFiles has to run before DiskNextEntry or DiskPrevEntry, which reply the entry under
 * Dos.ListCursor through FddPos and FddCount. A pending FddError makes a later open return 0, so
 * the tests clear it between steps.
 */
#include "peripherals/dos.h"

#include <gtest/gtest.h>

#include "disk_fixture.h"

namespace disk_test {
namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The 11 bytes are cut into 8 for the name and 3 for the extension, each field loses its trailing
// spaces and control bytes, and a dot joins them only when the extension has something left. "A B
// C" has its C in the first extension byte, so it becomes A B.C with the inner space kept.
TEST(HostFileNameTest, TrimsAndJoinsTheTwoFields) {
  struct Case {
    Bytes name;
    std::string host;
  };
  const Case cases[] = {
      {Name("README  TXT"), "README.TXT"},
      {Name("DATA"), "DATA"},
      {Name("A B     C"), "A B.C"},
      {Name("readme  txt"), "readme.txt"},                          // case is kept
      {Name("X\x01\x02"), "X"},  // trailing control characters go
      {Bytes{'N', 0, 0, 0, 0, 0, 0, 0, 'E', 0, ' '}, "N.E"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostFileName(c.name.data()), c.host) << c.host;
}

// Reaches the buffer areas that the disk functions share: the pattern at offset 1 and the listing
// entries of 20 bytes each, made of 11 name bytes, 4 zero bytes, a 4-byte size and a type byte.
class DosTest : public DiskTest {
 protected:
  void SetPattern(const std::string& pattern) { Place(1, Name(pattern)); }
  static Bytes Entry(int index) { return BufferBytes(ListingStart + index * ListingEntrySize, ListingEntrySize); }
  static std::string EntryName(int index) { return Text(BufferBytes(ListingStart + index * ListingEntrySize, NameLength)); }
};

TEST_F(DosTest, ListingNamesOfHostNames) {
  SetPattern("???????????");
  struct Case {
    std::string host;
    std::string listed;
  };
  const Case cases[] = {
      {"notes.text", "NOTES   TEX"},
      {"archive.tar.gz", "ARCHIVE GZ "},
      {"longfilename.bas", "LONGFILEBAS"},
      {"README", "README     "},
      {"a.b", "A       B  "},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(MatchListingName(c.host, 100)) << c.host;
    EXPECT_EQ(Text(BufferBytes(100, NameLength)), c.listed) << c.host;
  }
}

// The converted name is written whether or not it fits the pattern, so the bytes at the given
// offset say nothing about a match; the return value does.
TEST_F(DosTest, MatchingWritesTheEntryEvenWithoutAMatch) {
  SetPattern("????????BAS");
  EXPECT_TRUE(MatchListingName("prog.bas", 100));
  EXPECT_FALSE(MatchListingName("notes.txt", 100));
  EXPECT_EQ(Text(BufferBytes(100, NameLength)), "NOTES   TXT");
}

// Of the names put on the disk two survive: c.txt fails the pattern, and the hidden file, the
// directory and both links are left out, even the link whose target is inside the disk.
TEST_F(DosTest, ListingHoldsMatchingRegularFilesInNameOrder) {
  WriteFile(Disk("b.bas"), Pattern(300));
  WriteFile(Disk("A.BAS"), Pattern(5));
  WriteFile(Disk("c.txt"), Pattern(1));
  WriteFile(Disk(".hidden.bas"), Pattern(1));
  fs::create_directory(Disk("dir.bas"));
  WriteFile(Outside("target.bas"), Pattern(1));
  fs::create_symlink(Outside("target.bas"), Disk("link.bas"));
  fs::create_symlink(Disk("A.BAS"), Disk("inner.bas"));
  SetPattern("????????bas");  // lower case matches as upper case

  EXPECT_EQ(DiskListFiles(), 2);
  EXPECT_EQ(BufferBytes(1, NameLength), Name("????????BAS"));
  // The type byte is compared with itself because the listing does not settle it; DiskNextEntry
  // does that when the entry is asked for.
  EXPECT_EQ(Entry(0), Concat({Name("A       BAS"), Le(0, 4), Le(5, 4), Bytes{Entry(0)[19]}}));
  EXPECT_EQ(EntryName(1), "B       BAS");
  EXPECT_EQ(LoadLE(Entry(1).data() + 15, 4), 300u);
  EXPECT_EQ(Dos.ListCursor, ListingStart);
  EXPECT_EQ(Dos.ListEnd, ListingStart + 2 * ListingEntrySize);
}

TEST_F(DosTest, MissingDiskDirectoryListsNothing) {
  Dos.DiskPath = Outside("nowhere").string();
  SetPattern("???????????");
  EXPECT_EQ(DiskListFiles(), 0);
  EXPECT_EQ(Dos.ListEnd, ListingStart);
}

// A file starting with FF FE has its type in the third byte, but it must be long enough: 20 bytes
// are, 15 are not, and then the type is 0 as for a plain file. The new directory for each case
// keeps the file under test at index 0.
TEST_F(DosTest, EntryReplyCarriesTheHeaderType) {
  Bytes header = {0xFF, 0xFE, 0x12};
  struct Case {
    std::string host;
    Bytes contents;
    uint8_t type;
  };
  const Case cases[] = {
      {"typed.bin", Concat({header, Bytes(17, 0)}), 0x12},  // 20 bytes
      {"short.bin", Concat({header, Bytes(12, 0)}), 0x00},  // 15 bytes
      {"plain.bin", Bytes(20, 0x41), 0x00},
      {"longfilename.bin", Concat({header, Bytes(17, 0)}), 0x12},  // found by its listed name LONGFILE.BIN
  };
  for (const Case& c : cases) {
    fs::remove_all(disk_);
    fs::create_directory(disk_);
    WriteFile(Disk(c.host), c.contents);
    SetPattern("???????????");
    ASSERT_EQ(DiskListFiles(), 1);
    DiskNextEntry();
    EXPECT_EQ(Entry(0)[19], c.type) << c.host;
    EXPECT_EQ(Fdd.FddPos, ListingStart);
    EXPECT_EQ(Fdd.FddCount, ListingEntrySize);
  }
}

// Both calls reply the entry under the cursor first and move afterwards. With one entry, next
// replies ListingStart and leaves the cursor at ListEnd; the previous call at the end therefore
// replies ListEnd and then steps back by 20 bytes.
TEST_F(DosTest, CursorMovesWithinTheListing) {
  WriteFile(Disk("one.txt"), Pattern(3));
  SetPattern("???????????");
  ASSERT_EQ(DiskListFiles(), 1);

  DiskPrevEntry();  // at the first entry the cursor stays
  EXPECT_EQ(Fdd.FddPos, ListingStart);
  EXPECT_EQ(Dos.ListCursor, ListingStart);

  DiskNextEntry();
  EXPECT_EQ(Fdd.FddPos, ListingStart);
  EXPECT_EQ(Dos.ListCursor, Dos.ListEnd);

  DiskNextEntry();  // the bytes at ListEnd, and the cursor stays
  EXPECT_EQ(Fdd.FddPos, Dos.ListEnd);
  EXPECT_EQ(Dos.ListCursor, Dos.ListEnd);

  DiskPrevEntry();
  EXPECT_EQ(Fdd.FddPos, Dos.ListEnd);
  EXPECT_EQ(Dos.ListCursor, ListingStart);
}

// 155 files, f1000 to f1154, are offered and 152 fit, so the last entry is f1151. The 157 requests
// afterwards run five past the end, and each reply must still lie within the buffer.
TEST_F(DosTest, FullListingStopsAt152AndStaysInsideTheBuffer) {
  for (int i = 0; i < ListingMaxEntries + 3; ++i) WriteFile(Disk(std::string("f").append(std::to_string(1000 + i))), Pattern(16));
  SetPattern("???????????");
  ASSERT_EQ(DiskListFiles(), ListingMaxEntries);
  EXPECT_EQ(Dos.ListEnd, ListingStart + ListingMaxEntries * ListingEntrySize);
  EXPECT_EQ(EntryName(ListingMaxEntries - 1), "F1151      ");

  for (int i = 0; i < ListingMaxEntries + 5; ++i) {
    DiskNextEntry();
    ASSERT_LE(Fdd.FddPos + Fdd.FddCount, FddBufferSize);
  }
  // Past the end the last entry is replied again.
  EXPECT_EQ(Fdd.FddPos, ListingStart + (ListingMaxEntries - 1) * ListingEntrySize);
  EXPECT_EQ(EntryName(ListingMaxEntries - 1), "F1151      ");
}

// The return value is the file's size for reading and appending and 0 for writing, but 0 also
// stands for a failure, so FddError has to be looked at as well.
TEST_F(DosTest, OpenByModeAndPendingErrors) {
  Place(1, Name("MISSING TXT"));
  EXPECT_EQ(DiskOpen(1, FddModeRead), 0);
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);

  Fdd.FddError = FddErrorNone;
  EXPECT_EQ(DiskOpen(1, FddModeAppend), 0);  // created, empty
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_TRUE(fs::exists(Disk("MISSING.TXT")));

  WriteFile(Disk("DATA"), Pattern(40));
  Place(1, Name("DATA"));
  EXPECT_EQ(DiskOpen(2, FddModeRead), 40);
  EXPECT_EQ(DiskOpen(3, 'X'), 0);
  EXPECT_EQ(Fdd.FddError, FddErrorInvalid);
  EXPECT_EQ(DiskOpen(2, FddModeRead), 0);  // opens, but the error is still pending
  EXPECT_NE(Dos.SlotFiles[2].File, nullptr);
  EXPECT_EQ(DiskOpen(3, FddModeWrite), 0);  // opens nothing: the file keeps its bytes
  EXPECT_EQ(Dos.SlotFiles[3].File, nullptr);
  EXPECT_EQ(ReadFile(Disk("DATA")), Pattern(40));

  Fdd.FddError = FddErrorNone;
  EXPECT_EQ(DiskOpen(16, FddModeRead), 0);
  EXPECT_EQ(Fdd.FddError, FddErrorSlotRange);
}

// The files Both.txt and BOTH.TXT have 2 and 3 bytes, so the returned size tells which one was
// opened. This needs a host file system that tells upper and lower case apart.
TEST_F(DosTest, ExistingFilesMatchWithoutRegardToCase) {
  WriteFile(Disk("notes.txt"), Pattern(7));
  Place(1, Name("NOTES   TXT"));
  EXPECT_EQ(DiskOpen(1, FddModeRead), 7);

  WriteFile(Disk("Both.txt"), Pattern(2));
  WriteFile(Disk("BOTH.TXT"), Pattern(3));
  Place(1, Name("BOTH    TXT"));
  EXPECT_EQ(DiskOpen(1, FddModeRead), 3);  // the exact name first

  Place(1, Name("notes   txt"));
  EXPECT_EQ(DiskOpen(2, FddModeAppend), 7);  // appends to the existing file

  Place(1, Name("New     Txt"));
  EXPECT_EQ(DiskOpen(3, FddModeWrite), 0);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  DiskClose(3);
  EXPECT_TRUE(fs::exists(Disk("New.Txt")));  // named as sent
}

// Every listed name opens a file, and the listing shows what it opens.
TEST_F(DosTest, ListedNamesOpenTheFilesTheListingShows) {
  WriteFile(Disk("notes.text"), Concat({Bytes{0xFF, 0xFE, 0x21}, Bytes(27, 0)}));
  WriteFile(Disk("notes.textile"), Concat({Bytes{0xFF, 0xFE, 0x22}, Bytes(37, 0)}));
  WriteFile(Disk("archive.tar.gz"), Pattern(5));
  WriteFile(Disk("Longfilename.bas"), Pattern(6));
  WriteFile(Disk(".hidden.text"), Pattern(7));
  struct Case {
    std::string listed;
    int64_t size;  // of the file it opens
  };
  const Case cases[] = {
      {"NOTES   TEX", 30},  // notes.text, the first in name order of the two
      {"notes   tex", 30},
      {"ARCHIVE GZ ", 5},
      {"LONGFILEBAS", 6},
      {"HIDDEN  TEX", 0},  // not listed, not found
  };
  for (const Case& c : cases) {
    Fdd.FddError = FddErrorNone;
    Place(1, Name(c.listed));
    EXPECT_EQ(DiskOpen(1, FddModeRead), c.size) << c.listed;
    EXPECT_EQ(Fdd.FddError, c.size ? FddErrorNone : FddErrorNotFound) << c.listed;
  }
  Fdd.FddError = FddErrorNone;
  Place(1, Name("NOTES   TEX"));
  EXPECT_EQ(DiskOpen(2, FddModeAppend), 30);  // written where it was read

  SetPattern("NOTES   TEX");
  ASSERT_EQ(DiskListFiles(), 2);
  // Both files stay in the listing under one name, and both entries show 30 bytes and type 0x21,
  // because the details are those of the file an open by that name reaches, notes.text.
  for (int i = 0; i < 2; ++i) {
    DiskNextEntry();
    EXPECT_EQ(Entry(i), Concat({Name("NOTES   TEX"), Le(0, 4), Le(30, 4), Bytes{0x21}})) << i;
  }
}

// A name that differs only in letter case comes before a listing name.
TEST_F(DosTest, ListingDetailsComeFromTheFileThatOpens) {
  // Both files list as NOTES TEX. Notes.tex differs from the requested name in case alone and wins
  // over notes.text, which fits only after its extension is cut, so both entries show 20 bytes and
  // type 0x31.
  WriteFile(Disk("Notes.tex"), Concat({Bytes{0xFF, 0xFE, 0x31}, Bytes(17, 0)}));
  WriteFile(Disk("notes.text"), Concat({Bytes{0xFF, 0xFE, 0x32}, Bytes(27, 0)}));
  SetPattern("???????????");
  ASSERT_EQ(DiskListFiles(), 2);
  for (int i = 0; i < 2; ++i) {
    DiskNextEntry();
    EXPECT_EQ(Entry(i), Concat({Name("NOTES   TEX"), Le(0, 4), Le(20, 4), Bytes{0x31}})) << i;
  }
  Place(1, Name("NOTES   TEX"));
  EXPECT_EQ(DiskOpen(1, FddModeRead), 20);
}

// A listed name counts as taken: a rename never makes two files of one listed name.
TEST_F(DosTest, RenameOntoAListedNameIsRefused) {
  WriteFile(Disk("notes.text"), Pattern(3));
  WriteFile(Disk("OTHER"), Pattern(4));
  Place(1, Concat({Name("OTHER"), Name("NOTES   TEX")}));
  DiskRename();
  EXPECT_EQ(Fdd.FddError, FddErrorRename);
  Fdd.FddError = FddErrorNone;
  Place(1, Concat({Name("NOTES   TEX"), Name("NOTES   TXT")}));  // and a listed name can be renamed
  DiskRename();
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(ReadFile(Disk("NOTES.TXT")), Pattern(3));
}

// Names that would reach outside the disk directory never reach the host.
class UnsafeNameTest : public DosTest, public ::testing::WithParamInterface<Bytes> {};

// The code depends on the operation and not on what is wrong with the name: reading and deleting
// report not found, writing and appending report a create error, and a rename reports its own code
// whichever side holds the bad name.
TEST_P(UnsafeNameTest, EveryOperationFailsWithItsCode) {
  const Bytes& bad = GetParam();
  WriteFile(Outside("victim"), Pattern(10));
  WriteFile(Disk("GOOD"), Pattern(10));

  Place(1, bad);
  EXPECT_EQ(DiskOpen(1, FddModeRead), 0);
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);
  for (uint8_t mode : {FddModeWrite, FddModeAppend}) {
    Fdd.FddError = FddErrorNone;
    EXPECT_EQ(DiskOpen(1, mode), 0);
    EXPECT_EQ(Fdd.FddError, FddErrorCreate);
  }
  Fdd.FddError = FddErrorNone;
  DiskDelete();
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);

  Fdd.FddError = FddErrorNone;
  Place(1, Concat({Name("GOOD"), bad}));  // good to bad
  DiskRename();
  EXPECT_EQ(Fdd.FddError, FddErrorRename);
  Fdd.FddError = FddErrorNone;
  Place(1, Concat({bad, Name("GOOD2")}));  // bad to good
  DiskRename();
  EXPECT_EQ(Fdd.FddError, FddErrorRename);

  EXPECT_EQ(ReadFile(Outside("victim")), Pattern(10));
  EXPECT_EQ(ReadFile(Disk("GOOD")), Pattern(10));
  EXPECT_FALSE(fs::exists(Disk("GOOD2")));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 2);  // disk0 and victim
  EXPECT_EQ(std::distance(fs::directory_iterator(disk_), {}), 1);
}

// The cases cover path separators of both kinds, dot names, an empty name, a dot in the extension
// field alone and a zero byte inside the name, where trimming the end does not remove it.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         ::testing::Values(Name("../VICTIM"), Name("..\\VICTIM"), Name("SUB/FILE"),
                                           Name(".."), Name("."), Name(""), Name("        ."),
                                           Concat({Bytes{'A', 0, 'B', ' ', ' ', ' ', ' ', ' '}, Bytes(3, ' ')}),
                                           Name("/ETC    X")));

// Reading and deleting a link report not found, while writing, appending and renaming fail with
// their own codes. The link itself stays and the file behind it keeps its bytes.
TEST_F(DosTest, SymbolicLinksAreNeverFollowed) {
  WriteFile(Outside("victim"), Pattern(10));
  fs::create_symlink(Outside("victim"), Disk("LINK"));
  fs::create_directory_symlink(root_, Disk("UP"));
  Place(1, Name("LINK"));

  EXPECT_EQ(DiskOpen(1, FddModeRead), 0);
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);
  for (uint8_t mode : {FddModeWrite, FddModeAppend}) {
    Fdd.FddError = FddErrorNone;
    DiskOpen(1, mode);
    EXPECT_EQ(Fdd.FddError, FddErrorCreate);
  }
  Fdd.FddError = FddErrorNone;
  Place(1, Name("link"));  // nor through a name that differs in case
  DiskOpen(1, FddModeWrite);
  DiskClose(1);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Disk("link"))));

  Fdd.FddError = FddErrorNone;
  // A regular file called link now exists too, but the exact name LINK is decided first, so the
  // delete does not fall through to it.
  Place(1, Name("LINK"));
  DiskDelete();
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);
  Fdd.FddError = FddErrorNone;
  Place(1, Concat({Name("LINK"), Name("MOVED")}));
  DiskRename();
  EXPECT_EQ(Fdd.FddError, FddErrorRename);

  EXPECT_EQ(ReadFile(Outside("victim")), Pattern(10));
  EXPECT_TRUE(fs::is_symlink(Disk("LINK")));
  EXPECT_FALSE(fs::exists(Disk("MOVED")));
}

// A target that exists is refused unless it is the source itself, which makes a change of case
// possible. A missing source gives the rename code as well, not the one for a file not found.
TEST_F(DosTest, RenameKeepsOtherFiles) {
  WriteFile(Disk("old.txt"), Pattern(4));
  WriteFile(Disk("OTHER.TXT"), Pattern(5));

  Place(1, Concat({Name("OLD     TXT"), Name("OTHER   TXT")}));
  DiskRename();  // never over another file
  EXPECT_EQ(Fdd.FddError, FddErrorRename);
  EXPECT_EQ(ReadFile(Disk("OTHER.TXT")), Pattern(5));

  Fdd.FddError = FddErrorNone;
  Place(1, Concat({Name("OLD     TXT"), Name("OLD     TXT")}));
  DiskRename();  // a change of letter case only
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(ReadFile(Disk("OLD.TXT")), Pattern(4));

  Place(1, Concat({Name("NONE"), Name("SOME")}));
  DiskRename();
  EXPECT_EQ(Fdd.FddError, FddErrorRename);
}

TEST_F(DosTest, DeleteRemovesRegularFilesOnly) {
  WriteFile(Disk("gone.txt"), Pattern(4));
  fs::create_directory(Disk("SUB"));
  Place(1, Name("GONE    TXT"));
  DiskDelete();
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_FALSE(fs::exists(Disk("gone.txt")));
  DiskDelete();
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);
  Fdd.FddError = FddErrorNone;
  Place(1, Name("SUB"));
  DiskDelete();
  EXPECT_EQ(Fdd.FddError, FddErrorNotFound);
  EXPECT_TRUE(fs::is_directory(Disk("SUB")));
}

// A block lands at BlockOffset. Asking for more than the file still holds is an error at this
// level: after 6 of 10 bytes, another 6 fail with 4 left.
TEST_F(DosTest, BlockRequestsAndTheirErrors) {
  const Bytes data = Pattern(10);
  WriteFile(Disk("DATA"), data);
  Place(1, Name("DATA"));
  ASSERT_EQ(DiskOpen(4, FddModeRead), 10);

  DiskReadBlock(4, 6);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(BufferBytes(BlockOffset, 6), Bytes(data.begin(), data.begin() + 6));
  DiskReadBlock(4, 6);  // only 4 bytes left
  EXPECT_EQ(Fdd.FddError, FddErrorInvalid);

  struct Case {
    void (*block)(int, int);
    int slot, n;
    uint8_t error;
  };
  // Length and slot are checked before the host file is used: a 257-byte write to slot 4, open for
  // reading, gives an error code and not the exception a real write would raise.
  const Case cases[] = {
      {DiskReadBlock, 4, 257, FddErrorInvalid},  {DiskWriteBlock, 4, 257, FddErrorInvalid},
      {DiskReadBlock, 16, 1, FddErrorSlotRange}, {DiskWriteBlock, -1, 1, FddErrorSlotRange},
  };
  for (const Case& c : cases) {
    Fdd.FddError = FddErrorNone;
    c.block(c.slot, c.n);
    EXPECT_EQ(Fdd.FddError, c.error) << c.slot << " " << c.n;
  }

  Fdd.FddError = FddErrorNone;
  DiskClose(4);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  DiskClose(4);  // no longer open
  EXPECT_EQ(Fdd.FddError, FddErrorInvalid);
}

// These host failures are not drive errors: they are thrown as HostIoError, with the path and the
// system's reason, and FddError stays clear.
TEST_F(DosTest, HostFailuresCarryTheFileAndTheReason) {
  WriteFile(Disk("DATA"), Pattern(10));
  Place(1, Name("DATA"));
  ASSERT_EQ(DiskOpen(5, FddModeWrite), 0);
  try {
    DiskReadBlock(5, 4);  // the file is open for writing only
    FAIL() << "no failure";
  } catch (const HostIoError& e) {
    EXPECT_EQ(e.Message, "Failed to read the file " + Disk("DATA").string() + ": Bad file descriptor");
  }
  EXPECT_EQ(Fdd.FddError, FddErrorNone);

  Dos.SlotFiles[6].File.reset(std::fopen(Disk("DATA").c_str(), "rb"));
  Dos.SlotFiles[6].Path = Disk("DATA");
  EXPECT_THROW(DiskWriteBlock(6, 4), HostIoError);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
}

// The slots own their host files, so putting a fresh DosState in place is enough; no DiskClose is
// needed.
TEST_F(DosTest, ResetClosesTheHostFiles) {
  WriteFile(Disk("DATA"), Pattern(10));
  Place(1, Name("DATA"));
  DiskOpen(0, FddModeRead);
  ASSERT_NE(Dos.SlotFiles[0].File, nullptr);
  Dos = DosState{};
  EXPECT_EQ(Dos.SlotFiles[0].File, nullptr);
}

}  // namespace
}  // namespace disk_test
