/*
 * Drives the disk drive through its registers, as a program on the machine does. A command number
 * goes to the status address, parameter bytes go through the data register, the last of them
 * starts the work, and replies are read from the same register. The protocol state is in Fdd and
 * the host files are in Dos, and several tests check that the two agree or differ as intended. An
 * error stays pending until command 2 reads it or a reset or a close of all slots clears it.
 * Failures are forced by swapping a slot's stream, by file permissions or by a limit on open
 * files.
 */
#include "peripherals/fdd.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "debugger/asem.h"
#include "disk_fixture.h"
#include "processor/cpu_state.h"

namespace disk_test {
namespace {

// Bit 3 says that the command is over and bit 4 that it had no error. While a command still runs
// the status is 0x17, so a good end gives 0x1F and a bad one 0x0F.
constexpr uint8_t Finished = FddStatusAfterCommand | FddDone;                    // 0x1F
constexpr uint8_t Failed = (FddStatusAfterCommand | FddDone) & ~FddNoError;      // 0x0F
constexpr uint8_t ReplyWaiting = FddStatusAfterCommand & ~FddReplyTaken;         // 0x16

// Wraps the command sequences. The helpers send exactly the parameter bytes their command waits
// for, since the last one starts the work: a byte too few leaves the phase open and the command
// undone.
class FddTest : public DiskTest {
 protected:
  // Command 2: the pending error code (11 when none).
  static uint8_t ReadErrorCode() {
    // Reading the code also clears it. With nothing pending the reply equals FddErrorNotFound, so
    // for that value the status is what tells a failure from no error.
    Command(2);
    return Receive(1)[0];
  }

  // A load that reads nothing: size 0 in the first reply, and the first
  // data read after the continue byte ends it with the code.
  static void ExpectFailedLoad(const std::string& name, uint8_t code) {
    Command(19);
    Send(Name(name));
    EXPECT_EQ(LoadLE(Receive(20).data(), 4), 0u);
    // The failure shows late: the header of 20 bytes and the continue byte pass as in a good load,
    // and one data read is needed before the status turns to failed.
    Send({0});
    EXPECT_EQ(Status(), ReplyWaiting);
    Receive(1);
    EXPECT_EQ(Status(), Failed);
    EXPECT_EQ(ReadErrorCode(), code);
  }

  static void Save(const std::string& name, const Bytes& data) {
    Command(20);
    // The parameters are 19 bytes: 11 of name, 4 that do not matter here, and the size, low byte
    // first. The data follows straight on as the next phase.
    Send(Concat({Name(name), Bytes(4, 0), Le(uint32_t(data.size()), 4)}));
    Send(data);
  }

  static void OpenSlot(const std::string& name, uint8_t slot, uint8_t mode) {
    Command(25);
    Send(Concat({Name(name), Bytes{slot, mode}, Bytes(4, 0)}));
  }

  static void CloseSlot(uint8_t slot) {
    Command(26);
    Send({slot});
  }

  // Command 27 "R": the length and the block.
  static Bytes ReadBlock(uint8_t slot) {
    Command(27);
    Send({slot, FddModeRead});
    // The length is 2 bytes, low byte first, and 0 at the end of the file, in which case no block
    // is read.
    Bytes length = Receive(2);
    return Receive(int(LoadLE(length.data(), 2)));
  }

  // declared is the count the drive waits for, and data has to be as long to finish the block. A
  // count of 0 is the exception: its phase ends at the next access to the data register.
  static void WriteBlock(uint8_t slot, const Bytes& data, uint32_t declared) {
    Command(27);
    Send({slot, FddModeWrite});
    Send(Le(declared, 2));
    Send(data);
  }
};

TEST_F(FddTest, StatusThroughADriveCheck) {
  EXPECT_EQ(Status(), FddStatusAfterReset);
  Command(1);
  EXPECT_EQ(Status(), ReplyWaiting);
  EXPECT_EQ(Receive(1), Bytes{1});
  EXPECT_EQ(Status(), Finished);
}

TEST_F(FddTest, StatusReadsTakeAQueueEntryAndReadRegistersSeeOpenBus) {
  Cycle.Queue.Clear();
  ReadPointer(StatusRegister);
  EXPECT_EQ(Cycle.Queue.Count(), 1);
  Cycle.Queue.Clear();
  *WritePointer(DiscardRegister) = 5;
  EXPECT_EQ(Cycle.Queue.Count(), 0);
  EXPECT_EQ(BusRead(ControlRegister), 0xFF);
  EXPECT_EQ(BusRead(DiscardRegister), 0xFF);
}

TEST_F(FddTest, InvalidCommandsFailWithCode3) {
  for (int command : {0, 5, 6, 15, 17, 23, 24, 28, 29, 30, 31, 200, 255}) {
    Command(uint8_t(command));
    EXPECT_EQ(Status(), Failed) << command;
    EXPECT_EQ(Fdd.FddError, FddErrorInvalid) << command;
    EXPECT_EQ(Fdd.FddCommand, command < FddCommandCount ? command : 0) << command;
  }
}

TEST_F(FddTest, ReadErrorRepliesThePendingCodeOnce) {
  // 5 is no valid command; this and later tests issue it to leave FddErrorInvalid pending without
  // touching a file.
  Command(5);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadErrorCode(), FddErrorNotFound);  // nothing pending
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
}

TEST_F(FddTest, DriveInformation) {
  Command(16);
  EXPECT_EQ(Status(), ReplyWaiting);
  EXPECT_EQ(Receive(4), (Bytes{0xFF, 0x7F, 0x00, 0x01}));
  EXPECT_EQ(Status(), Finished);
}

// The reset acts on the change of bit 6 from 0 to 1, not on its level. 0xBF clears bit 6 and sets
// the other seven, so the 0xFF after it is a new edge, whereas a second 0x40 changes nothing.
TEST_F(FddTest, RisingControlBit6ResetsTheProtocol) {
  Command(5);
  ASSERT_EQ(Status(), Failed);
  BusWrite(ControlRegister, 0x00);
  EXPECT_EQ(Status(), Failed);
  BusWrite(ControlRegister, 0x40);
  EXPECT_EQ(Status(), FddStatusAfterReset);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);

  Command(5);
  BusWrite(ControlRegister, 0x40);  // no edge
  EXPECT_EQ(Status(), Failed);
  BusWrite(ControlRegister, 0xBF);
  BusWrite(ControlRegister, 0xFF);
  EXPECT_EQ(Status(), FddStatusAfterReset);
}

// Outside a phase the data register still reaches the byte at FddPos, but the position stays, so
// both reads return the same 0x5A. A write there clears bit 1 of the status.
TEST_F(FddTest, DataOutsideAPhase) {
  Command(1);
  Receive(1);  // FddPos now 1, no phase
  BusWrite(DataRegister, 0x5A);
  EXPECT_EQ(Fdd.FddBuffer[1], 0x5A);
  EXPECT_EQ(Fdd.FddPos, 1);
  EXPECT_EQ(Status() & FddWriteTaken, 0);
  EXPECT_EQ(Receive(2), (Bytes{0x5A, 0x5A}));  // read again, no move
  EXPECT_EQ(Fdd.FddPos, 1);
}

TEST_F(FddTest, DataWritesInsideAPhaseSetStatusBit1) {
  Command(22);
  BusWrite(DataRegister, 'X');
  EXPECT_EQ(Status(), FddStatusAfterCommand);
  EXPECT_EQ(Fdd.FddPos, 2);
}

TEST_F(FddTest, ANewCommandAbandonsThePhase) {
  WriteFile(Disk("KEEP"), Pattern(3));
  Command(22);
  const Bytes name = Name("KEEP");
  Send(Bytes(name.begin(), name.begin() + 5));
  Command(1);
  EXPECT_EQ(Receive(1), Bytes{1});
  Send(Bytes(6, ' '));  // would have completed the delete
  EXPECT_TRUE(fs::exists(Disk("KEEP")));
  EXPECT_EQ(Status(), Finished & ~FddWriteTaken);  // the writes fell outside any phase
}

// The header holds the size, 300 as 2C 01 00 00, and a preview of the first 16 bytes. After the
// continue byte the file comes again from its start, in blocks of 16, 256 and 28, which add up to
// 300.
TEST_F(FddTest, LoadOf300Bytes) {
  const Bytes data = Pattern(300);
  WriteFile(Disk("PROG.BAS"), data);
  Command(19);
  Send(Name("PROG    BAS"));
  EXPECT_EQ(Status(), ReplyWaiting);
  EXPECT_EQ(Receive(20), Concat({Bytes{0x2C, 0x01, 0, 0}, Bytes(data.begin(), data.begin() + 16)}));
  EXPECT_EQ(Status(), FddStatusAfterCommand);
  Send({0});  // continue

  Bytes loaded;
  for (int block : {16, 256, 28}) {
    EXPECT_EQ(Status(), ReplyWaiting) << block;
    EXPECT_EQ(Fdd.FddCount, block);
    Bytes part = Receive(block);
    loaded.insert(loaded.end(), part.begin(), part.end());
  }
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(loaded, data);
  EXPECT_EQ(Dos.SlotFiles[0].File, nullptr);  // closed by the last read
}

TEST_F(FddTest, LoadOfAMissingFile) { ExpectFailedLoad("NONE", FddErrorNotFound); }

TEST_F(FddTest, LoadAbandonedByTheContinueByte) {
  WriteFile(Disk("PROG"), Pattern(40));
  Command(19);
  Send(Name("PROG"));
  Receive(20);
  Send({1});
  EXPECT_EQ(Status(), Finished);
  EXPECT_NE(Dos.SlotFiles[0].File, nullptr);  // slot 0 stays open
}

// The size is capped at 65535 and the load ends there without an error. Cut like the 300-byte
// load, that is one block of 16, 255 of 256 and a last one of 239.
TEST_F(FddTest, LoadStopsAt65535Bytes) {
  WriteFile(Disk("BIG"), Pattern(70000));
  Command(19);
  Send(Name("BIG"));
  EXPECT_EQ(LoadLE(Receive(20).data(), 4), 65535u);
  Send({0});
  int total = 0;
  while (Status() == ReplyWaiting) total += int(Receive(Fdd.FddCount).size());
  EXPECT_EQ(total, 65535);
  EXPECT_EQ(Status(), Finished);
}

TEST_F(FddTest, SaveWritesTheFileInBlocks) {
  const Bytes data = Pattern(600);
  Save("OUT     DAT", data);
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadFile(Disk("OUT.DAT")), data);
  EXPECT_EQ(Dos.SlotFiles[0].File, nullptr);
}

// With size 0 there is no data phase: the last parameter byte ends the command and no file is
// made. The 0xEE bytes show that the 4 bytes between name and size are ignored.
TEST_F(FddTest, SaveOfNothingCreatesNoFile) {
  Command(20);
  Send(Concat({Name("EMPTY"), Bytes(4, 0xEE), Le(0, 4)}));
  EXPECT_EQ(Status(), Finished);
  EXPECT_FALSE(fs::exists(Disk("EMPTY")));
}

TEST_F(FddTest, SaveThatCannotCreateFailsWith7) {
  Save("../ESCAPE", Pattern(10));
  // The drive takes all ten data bytes before it ends the command. Had it ended with the
  // parameters, the writes would have fallen outside a phase and cleared bit 1, giving 0x0D
  // instead of 0x0F.
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  EXPECT_FALSE(fs::exists(Outside("ESCAPE")));
}

TEST_F(FddTest, RenameAndDelete) {
  WriteFile(Disk("OLD"), Pattern(5));
  Command(21);
  Send(Concat({Name("OLD"), Name("NEW")}));
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadFile(Disk("NEW")), Pattern(5));

  Command(21);
  Send(Concat({Name("OLD"), Name("NEWER")}));
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorRename);

  Command(22);
  Send(Name("NEW"));
  EXPECT_EQ(Status(), Finished);
  EXPECT_FALSE(fs::exists(Disk("NEW")));
  Command(22);
  Send(Name("NEW"));
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorNotFound);
}

TEST_F(FddTest, SlotOpenErrors) {
  struct Case {
    std::string name;
    uint8_t slot, mode, error;
  };
  const Case cases[] = {
      {"NONE", 1, FddModeRead, FddErrorNotFound}, {"A/B", 1, FddModeRead, FddErrorNotFound},
      {"..", 2, FddModeWrite, FddErrorCreate},    {"A\\B", 3, FddModeAppend, FddErrorCreate},
      {"X", 4, 'Q', FddErrorInvalid},            {"X", 0, FddModeWrite, FddErrorSlotRange},
      {"X", 16, FddModeWrite, FddErrorSlotRange},
  };
  for (const Case& c : cases) {
    OpenSlot(c.name, c.slot, c.mode);
    EXPECT_EQ(Status(), Failed) << c.name;
    EXPECT_EQ(ReadErrorCode(), c.error) << c.name;
    if (c.slot <= FileSlotCount) {
      EXPECT_FALSE(Fdd.FileSlot[c.slot].Open) << c.name;
    }
  }
}

// 300 bytes come as 256, then 44, then a block of length 0. Reaching the end of the file is no
// error, and Position stays at 300.
TEST_F(FddTest, SlotReadsInBlocks) {
  const Bytes data = Pattern(300);
  WriteFile(Disk("DATA"), data);
  OpenSlot("DATA", 3, FddModeRead);
  ASSERT_EQ(Status(), Finished);
  EXPECT_TRUE(Fdd.FileSlot[3].Open);
  EXPECT_EQ(Fdd.FileSlot[3].Size, 300u);

  EXPECT_EQ(ReadBlock(3), Bytes(data.begin(), data.begin() + 256));
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadBlock(3), Bytes(data.begin() + 256, data.end()));
  EXPECT_EQ(ReadBlock(3), Bytes{});
  EXPECT_EQ(Fdd.FileSlot[3].Position, 300u);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
}

// The final 0x1A is held back and Position stays before it, at 2 of 3 bytes, so each further read
// finds that one byte again and replies an empty block.
TEST_F(FddTest, BlockReadsWithholdAFinalEndOfFileByte) {
  WriteFile(Disk("TEXT"), {'A', 'B', 0x1A});
  OpenSlot("TEXT", 1, FddModeRead);
  EXPECT_EQ(ReadBlock(1), (Bytes{'A', 'B'}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBlock(1), Bytes{});
  EXPECT_EQ(Fdd.FileSlot[1].Position, 2u);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(Status(), Finished);
}

// The rule looks at the last byte of the block, not of the file. The first 256 bytes end in 0x1A,
// so 255 are sent, and the next block starts with the withheld byte and brings the remaining 3.
TEST_F(FddTest, AnEndOfFileByteAtABlockEndComesWithTheNextBlock) {
  Bytes data = Pattern(258);
  data[255] = 0x1A;
  WriteFile(Disk("TEXT"), data);
  OpenSlot("TEXT", 1, FddModeRead);
  EXPECT_EQ(ReadBlock(1), Bytes(data.begin(), data.begin() + 255));
  EXPECT_EQ(ReadBlock(1), Bytes(data.begin() + 255, data.end()));
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
}

// A 0x1A is taken off at the end of a block and kept elsewhere: the writes store 2, 2, 0 and 0
// bytes, which makes Position and Size 4 and leaves the 0x1A in front of c in the file.
TEST_F(FddTest, SlotWritesDropAFinalEndOfFileByte) {
  OpenSlot("LOG", 2, FddModeWrite);
  WriteBlock(2, {'a', 'b', 0x1A}, 3);
  EXPECT_EQ(Status(), Finished);
  WriteBlock(2, {0x1A, 'c'}, 2);
  WriteBlock(2, {0x1A}, 1);
  WriteBlock(2, {}, 0);  // a phase of no bytes ends at the next data access
  EXPECT_EQ(Status(), FddStatusAfterCommand);
  BusWrite(DataRegister, 0);
  EXPECT_EQ(Status(), Finished & ~FddWriteTaken);
  EXPECT_EQ(Fdd.FileSlot[2].Position, 4u);
  EXPECT_EQ(Fdd.FileSlot[2].Size, 4u);
  CloseSlot(2);
  EXPECT_EQ(ReadFile(Disk("LOG")), (Bytes{'a', 'b', 0x1A, 'c'}));
}

TEST_F(FddTest, AppendStartsAtTheEnd) {
  WriteFile(Disk("LOG"), {'x', 'y'});
  OpenSlot("LOG", 15, FddModeAppend);
  EXPECT_EQ(Fdd.FileSlot[15].Mode, FddModeWrite);
  EXPECT_EQ(Fdd.FileSlot[15].Position, 2u);
  WriteBlock(15, {'z'}, 1);
  CloseSlot(15);
  EXPECT_EQ(ReadFile(Disk("LOG")), (Bytes{'x', 'y', 'z'}));
}

// A block may hold 256 bytes after a final 0x1A is taken off, and a longer one fails once all
// declared bytes have arrived. FddPos goes on counting past the buffer's end, which keeps the
// phase going to its 5000th byte while the excess is dropped.
TEST_F(FddTest, OversizedBlockWritesStoreNothing) {
  OpenSlot("LOG", 2, FddModeWrite);
  WriteBlock(2, Pattern(257), 257);
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);

  Bytes withEnd = Pattern(257);  // 256 bytes once the final 0x1A is dropped
  withEnd[256] = 0x1A;
  WriteBlock(2, withEnd, 257);
  EXPECT_EQ(Status(), Finished);

  // Beyond the buffer's room: the excess goes nowhere.
  WriteBlock(2, Bytes(5000, 0xAB), 5000);
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(BufferBytes(BlockOffset, FddBufferSize - BlockOffset), Bytes(FddBufferSize - BlockOffset, 0xAB));
  EXPECT_EQ(Fdd.FddPos, BlockOffset + 5000);
  EXPECT_EQ(BusRead(DataRegister), 0xFF);  // past the buffer: open bus and the write sink
  BusWrite(DataRegister, 0x11);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  CloseSlot(2);
  EXPECT_EQ(ReadFile(Disk("LOG")), Bytes(withEnd.begin(), withEnd.begin() + 256));
}

TEST_F(FddTest, BlockTransferErrors) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 1, FddModeRead);
  struct Case {
    uint8_t slot, operation, error;
  };
  const Case cases[] = {
      {0, FddModeRead, FddErrorSlotRange}, {16, FddModeRead, FddErrorSlotRange},
      {2, FddModeRead, FddErrorInvalid},   {1, FddModeWrite, FddErrorInvalid},
      {1, 'X', FddErrorInvalid},
  };
  for (const Case& c : cases) {
    Command(27);
    Send({c.slot, c.operation});
    EXPECT_EQ(Status(), Failed) << int(c.slot) << c.operation;
    EXPECT_EQ(ReadErrorCode(), c.error) << int(c.slot) << c.operation;
  }
}

// A slot lives in two places: FileSlot is the drive's view and SlotFiles holds the host file. The
// reset clears the first and not the second, so block requests are refused although the host file
// is still there.
TEST_F(FddTest, ProtocolResetMarksSlotsClosed) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 1, FddModeRead);
  BusWrite(ControlRegister, 0x40);
  EXPECT_FALSE(Fdd.FileSlot[1].Open);
  EXPECT_NE(Dos.SlotFiles[1].File, nullptr);  // host file left open
  Command(27);
  Send({1, FddModeRead});
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  OpenSlot("DATA", 1, FddModeRead);  // opening again lets the old file go
  EXPECT_EQ(ReadBlock(1), Pattern(10));
}

// Closing a closed slot is no error at this level, though DiskClose reports one. Slot 0 stands for
// all slots, and that close also clears an error left from before.
TEST_F(FddTest, CloseSlots) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 4, FddModeRead);
  OpenSlot("DATA", 5, FddModeRead);
  CloseSlot(4);
  EXPECT_EQ(Status(), Finished);
  EXPECT_FALSE(Fdd.FileSlot[4].Open);
  CloseSlot(4);  // already closed: nothing to do
  EXPECT_EQ(Status(), Finished);
  CloseSlot(16);
  EXPECT_EQ(ReadErrorCode(), FddErrorSlotRange);

  Command(5);  // an unread error
  CloseSlot(0);
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_FALSE(Fdd.FileSlot[5].Open);
  EXPECT_EQ(Dos.SlotFiles[5].File, nullptr);
}

// The failure of slot 7 neither stops the close of slot 8 nor is lost by its success, and slot 7
// counts as closed all the same.
TEST_F(FddTest, CloseAllKeepsAFailedClose) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 7, FddModeRead);
  OpenSlot("DATA", 8, FddModeRead);
  Dos.SlotFiles[7].File.reset();  // its host file is gone: the close fails
  CloseSlot(0);
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  EXPECT_FALSE(Fdd.FileSlot[7].Open);
  EXPECT_EQ(Dos.SlotFiles[8].File, nullptr);
}

TEST_F(FddTest, PendingErrorsKeepSlotsClosed) {
  WriteFile(Disk("DATA"), Pattern(10));
  for (uint8_t mode : {FddModeRead, FddModeWrite, FddModeAppend}) {
    Command(5);
    OpenSlot("DATA", 1, mode);
    EXPECT_FALSE(Fdd.FileSlot[1].Open) << mode;
    EXPECT_EQ(ReadErrorCode(), FddErrorInvalid) << mode;
    EXPECT_EQ(ReadFile(Disk("DATA")), Pattern(10)) << mode;  // a slot it cannot write to empties nothing
  }
}

TEST_F(FddTest, ListingAndEntries) {
  WriteFile(Disk("prog.bas"), Concat({Bytes{0xFF, 0xFE, 0x42}, Bytes(20, 0)}));
  WriteFile(Disk("data.txt"), Pattern(7));
  Command(18);
  Send(Name("????????BAS"));
  EXPECT_EQ(Status(), ReplyWaiting);
  EXPECT_EQ(Receive(1), Bytes{1});
  EXPECT_EQ(Status(), Finished);

  Command(3);
  EXPECT_EQ(Status(), ReplyWaiting);
  EXPECT_EQ(Receive(20), Concat({Name("PROG    BAS"), Le(0, 4), Le(23, 4), Bytes{0x42}}));
  EXPECT_EQ(Status(), Finished);
  Command(4);
  // Command 3 has moved the cursor to the end of the one-entry listing, so the first command 4
  // replies what lies there and steps back; the second one gets the entry.
  EXPECT_EQ(Receive(20)[0], Fdd.FddBuffer[ListingStart + ListingEntrySize]);  // the bytes at ListEnd
  Command(4);
  EXPECT_EQ(Receive(11), Name("PROG    BAS"));
}

TEST_F(FddTest, SymbolicLinkOutOfTheDiskIsNeverFollowed) {
  WriteFile(Outside("secret"), Pattern(9));
  fs::create_symlink(Outside("secret"), Disk("SECRET"));
  ExpectFailedLoad("SECRET", FddErrorNotFound);

  Save("SECRET", Pattern(3));
  EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  Command(22);
  Send(Name("SECRET"));
  EXPECT_EQ(ReadErrorCode(), FddErrorNotFound);
  EXPECT_EQ(ReadFile(Outside("secret")), Pattern(9));
  EXPECT_TRUE(fs::is_symlink(Disk("SECRET")));
}

// An append stream cannot be read, so the block request fails in the host library. Such a failure
// goes to the report handler and sets no error code, and the status shows neither an end nor an
// error.
TEST_F(FddTest, HostFailureIsReportedAndLeavesTheDriveAsItWas) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 1, FddModeRead);
  Dos.SlotFiles[1].File.reset(std::fopen(Disk("DATA").c_str(), "ab"));  // cannot be read
  Command(27);
  Send({1, FddModeRead});
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "Failed to read the file " + Disk("DATA").string() + ": Bad file descriptor");
  EXPECT_EQ(Status(), FddStatusAfterCommand);  // the command never ended
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(Fdd.FileSlot[1].Position, 0u);

  Command(1);  // the drive goes on
  EXPECT_EQ(Receive(1), Bytes{1});
}

// While it lives, no further file can be opened.
class NoFreeFileHandles {
 public:
  // dup gives the lowest free number, and the limit is one above the highest number allowed. If 0
  // to 4 are in use, dup gives 5, and a limit of 5 leaves no number for a further file. Just the
  // soft limit is lowered, so it can be raised again.
  NoFreeFileHandles() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = dup(0);
    close(lowestFree);
    rlimit tight = saved_;
    tight.rlim_cur = rlim_t(lowestFree);
    setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~NoFreeFileHandles() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Asking for an entry has to open the file to read its type, which fails while no handle is free.
// The cursor has not moved then, so the repeated request gets the same entry.
TEST_F(FddTest, HeaderFailureIsReportedAndTheEntryIsNotReplied) {
  WriteFile(Disk("TYPED.BIN"), Concat({Bytes{0xFF, 0xFE, 0x12}, Bytes(20, 0)}));
  Command(18);
  Send(Name("????????BIN"));
  Receive(1);
  {
    NoFreeFileHandles limit;
    Command(3);
  }
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "Failed to open the file " + Disk("TYPED.BIN").string() + ": Too many open files");
  EXPECT_EQ(Status(), FddStatusAfterCommand);
  EXPECT_EQ(Dos.ListCursor, ListingStart);

  Command(3);  // with handles to spare the same request works
  EXPECT_EQ(Receive(20)[19], 0x12);
  EXPECT_EQ(Status(), Finished);
}

TEST_F(FddTest, CloseOfTheDriveClosesEveryHostFile) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 1, FddModeRead);
  OpenSlot("DATA", 15, FddModeRead);
  FddClose();
  for (const SlotFile& s : Dos.SlotFiles) EXPECT_EQ(s.File, nullptr);
}

// An access to the data register moves an open phase on, whatever its direction. For the delete
// the name is put into the buffer beforehand, and eleven reads count as eleven parameter bytes,
// after which the file is removed.
TEST_F(FddTest, TheDataRegisterIgnoresThePhaseDirection) {
  Command(1);  // a write takes the reply byte's place and ends the phase
  BusWrite(DataRegister, 0x77);
  EXPECT_EQ(Fdd.FddBuffer[0], 0x77);
  EXPECT_EQ(Fdd.FddPos, 1);
  EXPECT_EQ(Status(), 0x1E);  // bit 0 is set by reads only

  WriteFile(Disk("GONE"), Pattern(3));
  Place(1, Name("GONE"));
  Command(22);  // reads take the place of the name bytes
  EXPECT_EQ(Receive(NameLength), Name("GONE"));
  EXPECT_EQ(Status(), Finished);
  EXPECT_FALSE(fs::exists(Disk("GONE")));
}

// At the reset the first block of 16 is in the buffer and 284 bytes remain. Position, count and
// the waiting step in FddPending are cleared, and without that step later reads do not fetch the
// next block.
TEST_F(FddTest, ProtocolResetInTheMiddleOfALoad) {
  const Bytes data = Pattern(300);
  WriteFile(Disk("PROG"), data);
  Command(19);
  Send(Name("PROG"));
  Receive(20);
  Send({0});
  Receive(3);
  BusWrite(ControlRegister, FddControlReset);
  EXPECT_EQ(Status(), FddStatusAfterReset);
  EXPECT_EQ(Fdd.FddPos, 0);
  EXPECT_EQ(Fdd.FddCount, 0);
  EXPECT_EQ(Fdd.FddPending, nullptr);
  // Left as they were.
  EXPECT_EQ(Fdd.FddCommand, 19);
  EXPECT_EQ(Fdd.FddControl, FddControlReset);
  EXPECT_EQ(Fdd.FddRemaining, 300 - 16);
  EXPECT_EQ(Fdd.FddChunk, 16);
  EXPECT_EQ(BufferBytes(BlockOffset, 16), Bytes(data.begin(), data.begin() + 16));

  EXPECT_EQ(Receive(1), Bytes{0});  // the continue byte; no step follows
  EXPECT_EQ(Status(), FddStatusAfterReset);
  EXPECT_EQ(Fdd.FddRemaining, 300 - 16);
}

TEST_F(FddTest, PendingErrorsSkipTheBlocksOfLoadsAndSaves) {
  WriteFile(Disk("PROG"), Pattern(40));
  Command(5);
  ExpectFailedLoad("PROG", FddErrorInvalid);  // the earlier code

  Command(5);
  // A save that is bound to fail still goes through its blocks, 256 and 44 bytes, and ends at the
  // last one, so a program that sends all its data stays in step.
  Command(20);
  Send(Concat({Name("PROG"), Bytes(4, 0), Le(300, 4)}));
  Send(Pattern(256));
  EXPECT_EQ(Status(), FddStatusAfterCommand);  // the second block is still expected
  Send(Pattern(44));
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  EXPECT_EQ(ReadFile(Disk("PROG")), Pattern(40));  // a save that cannot write empties nothing
}

TEST_F(FddTest, SaveReplacesAnExistingFile) {
  WriteFile(Disk("OUT.DAT"), Pattern(600));
  Save("OUT     DAT", {1, 2, 3});
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadFile(Disk("OUT.DAT")), (Bytes{1, 2, 3}));
}

// Every later write of the slot's file fails: no space left.
void FillDisk(int slot) {
  // The slot must be open already, because its stream is swapped for /dev/full. Without a buffer a
  // write reaches the device at once and fails there, not at a later flush.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  Dos.SlotFiles[slot].File.reset(full);
}

TEST_F(FddTest, SaveReplacesTheOldFileOnlyWhenComplete) {
  WriteFile(Disk("KEEP.TXT"), Pattern(2000));
  fs::permissions(Disk("KEEP.TXT"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Bytes data(600, 'n');
  Command(20);
  Send(Concat({Name("KEEP    TXT"), Bytes(4, 0), Le(600, 4)}));
  // Two full blocks of 256 leave no half-filled one, so the listing below can use the buffer
  // without harming data still to be written. The new bytes are in a work file by now.
  Send(Bytes(data.begin(), data.begin() + 512));
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Pattern(2000));
  Place(1, Name("???????????"));  // the save's own file is not on the disk
  EXPECT_EQ(DiskListFiles(), 1);
  EXPECT_EQ(LoadLE(Fdd.FddBuffer.data() + ListingStart + 15, 4), 2000u);
  Send(Bytes(data.begin() + 512, data.end()));
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), data);
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(fs::status(Disk("KEEP.TXT")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FddTest, FailedSaveKeepsTheOldFile) {
  WriteFile(Disk("KEEP.TXT"), Pattern(2000));
  Command(20);
  Send(Concat({Name("KEEP    TXT"), Bytes(4, 0), Le(12000, 4)}));
  // The slot's file is opened when the last parameter byte arrives, so the swap has to come after
  // the parameters and before the data.
  FillDisk(0);
  Send(Bytes(12000, 'n'));
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Pattern(2000));
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(Dos.SlotFiles[0].File, nullptr);
}

// A new command abandons the save; closing the drive drops it.
TEST_F(FddTest, AbandonedSaveKeepsTheOldFile) {
  WriteFile(Disk("KEEP.TXT"), Pattern(2000));
  Command(20);
  Send(Concat({Name("KEEP    TXT"), Bytes(4, 0), Le(600, 4)}));
  Send(Bytes(256, 'n'));
  Command(1);
  Receive(1);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Pattern(2000));
  FddClose();
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"});
}

TEST_F(FddTest, SlotWritesReplaceTheOldFileWhenTheSlotIsClosed) {
  WriteFile(Disk("KEEP.TXT"), Pattern(2000));
  OpenSlot("KEEP    TXT", 3, FddModeWrite);
  WriteBlock(3, {'n', 'e', 'w'}, 3);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Pattern(2000));
  CloseSlot(3);
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), (Bytes{'n', 'e', 'w'}));

  // In this second round the failed write is reported by its own block. Reading the code clears
  // it, so the close ends well, but the incomplete file is dropped and the contents of the first
  // round stay.
  OpenSlot("KEEP    TXT", 3, FddModeWrite);
  WriteBlock(3, {'a'}, 1);
  FillDisk(3);
  WriteBlock(3, {'b'}, 1);
  EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  CloseSlot(3);
  EXPECT_EQ(Status(), Finished);  // the close itself does not fail
  EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"});
}

// The save never replaces what is no regular file by then: the close fails.
TEST_F(FddTest, SaveOverWhatBecameADirectoryFailsItsClose) {
  OpenSlot("LATER", 3, FddModeWrite);
  WriteBlock(3, {'x'}, 1);
  // This works while the slot is open because the new file is not yet under its own name.
  fs::create_directory(Disk("LATER"));
  CloseSlot(3);
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  EXPECT_TRUE(fs::is_directory(Disk("LATER")));
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"LATER"});
}

// What lies under a work file's name, left by a run that was killed or
// put there, is replaced and never written through.
TEST_F(FddTest, SaveReplacesWhatLiesUnderItsWorkFileName) {
  WriteFile(Outside("victim"), Pattern(10));
  fs::create_symlink(Outside("victim"), Disk(".dravik-save-0-LINKED"));
  WriteFile(Disk(".dravik-save-0-STALE"), Pattern(50));
  Save("LINKED", {1, 2});
  EXPECT_EQ(Status(), Finished);
  Save("STALE", {3});
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadFile(Outside("victim")), Pattern(10));
  EXPECT_EQ(ReadFile(Disk("LINKED")), (Bytes{1, 2}));
  EXPECT_EQ(ReadFile(Disk("STALE")), Bytes{3});
  EXPECT_EQ(DiskNames(), (std::vector<std::string>{"LINKED", "STALE"}));
}

// A slot the machine holds open is completed when the drive closes; one
// that a protocol reset left behind is dropped.
TEST_F(FddTest, CloseOfTheDriveCompletesOnlyTheSlotsStillOpen) {
  OpenSlot("HELD", 1, FddModeWrite);
  WriteBlock(1, {'h'}, 1);
  OpenSlot("LOST", 2, FddModeWrite);
  WriteBlock(2, {'l'}, 1);
  BusWrite(ControlRegister, FddControlReset);
  OpenSlot("HELD", 1, FddModeAppend);  // the reset's leftover of slot 1 goes
  WriteBlock(1, {'h'}, 1);
  FddClose();
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"HELD"});
  // One h and not two: the byte written to slot 1 before the reset was dropped when the slot was
  // opened again.
  EXPECT_EQ(ReadFile(Disk("HELD")), Bytes{'h'});
}

// Sizes from 0x80000000 up are more than the drive holds: code 7 at once.
TEST_F(FddTest, SaveOfASizeTheDriveCannotHoldFailsAtOnce) {
  WriteFile(Disk("KEEP.TXT"), Pattern(20));
  for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
    Command(20);
    Send(Concat({Name("KEEP    TXT"), Bytes(4, 0), Le(size, 4)}));
    // The failure shows right after the parameters, with no data phase. 0x80000000 is the first
    // size that a signed 32-bit number cannot hold.
    EXPECT_EQ(Status(), Failed) << size;
    EXPECT_EQ(ReadErrorCode(), FddErrorCreate) << size;
    EXPECT_EQ(ReadFile(Disk("KEEP.TXT")), Pattern(20)) << size;
    EXPECT_EQ(DiskNames(), std::vector<std::string>{"KEEP.TXT"}) << size;
  }
}

// Saving keeps today's answers where permissions decide.
TEST_F(FddTest, SavesWherePermissionsDecide) {
  WriteFile(Disk("LOCKED"), Pattern(20));
  fs::permissions(Disk("LOCKED"), ReadOnly);
  WriteFile(Disk("OPEN"), Pattern(20));
  fs::permissions(Disk("OPEN"), fs::perms::all);
  OpenToEveryone(fs::perms::all);
  {
    WithoutRootRights user;
    if (!user.dropped()) GTEST_SKIP() << "cannot act as an ordinary user";
    Save("LOCKED", {1, 2});  // a file that may not be written
    EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  }
  // The rights are changed between the two blocks, while the process has its own user back. The
  // first block shows that a file's write protection counts even where the directory would allow a
  // replacement; the second, that a writable file can still be saved when no work file can be made
  // beside it.
  OpenToEveryone(ReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  {
    WithoutRootRights user;
    Save("OPEN", {1, 2});  // a directory that takes no new file: written in place
    EXPECT_EQ(Status(), Finished);
    Save("NEW", {1, 2});
    EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  }
  EXPECT_EQ(ReadFile(Disk("LOCKED")), Pattern(20));
  EXPECT_EQ(ReadFile(Disk("OPEN")), (Bytes{1, 2}));
  EXPECT_EQ(DiskNames(), (std::vector<std::string>{"LOCKED", "OPEN"}));
}

// A file or disk that may not be written is still read.
TEST_F(FddTest, ReadOnlyFilesOnAReadOnlyDiskAreLoadedAndRead) {
  const Bytes data = Concat({Bytes{0xFF, 0xFE, 0x12}, Pattern(297)});
  WriteFile(Disk("DATA.BIN"), data);
  fs::permissions(Disk("DATA.BIN"), ReadOnly);
  OpenToEveryone(ReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  WithoutRootRights user;
  if (!user.dropped()) GTEST_SKIP() << "cannot act as an ordinary user";
  Command(19);
  Send(Name("DATA    BIN"));
  EXPECT_EQ(LoadLE(Receive(20).data(), 4), 300u);
  Send({0});
  Bytes loaded;
  while (Status() == ReplyWaiting) {
    Bytes block = Receive(std::max(Fdd.FddCount, 1));  // a failed load ends at its next data read
    loaded.insert(loaded.end(), block.begin(), block.end());
  }
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(loaded, data);

  OpenSlot("DATA    BIN", 4, FddModeRead);
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(ReadBlock(4), Bytes(data.begin(), data.begin() + 256));
  OpenSlot("DATA    BIN", 5, FddModeAppend);  // writing stays refused
  EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
}

TEST_F(FddTest, OpeningAnOpenSlotStartsOnTheNewFile) {
  WriteFile(Disk("FIRST"), Pattern(10));
  WriteFile(Disk("SECOND"), {'s', 'e', 'c'});
  OpenSlot("FIRST", 6, FddModeRead);
  ReadBlock(6);
  OpenSlot("SECOND", 6, FddModeRead);
  EXPECT_EQ(Status(), Finished);
  EXPECT_EQ(Fdd.FileSlot[6].Position, 0u);
  EXPECT_EQ(Fdd.FileSlot[6].Size, 3u);
  EXPECT_EQ(ReadBlock(6), (Bytes{'s', 'e', 'c'}));

  OpenSlot("NEW", 6, FddModeAppend);  // a missing file is created
  EXPECT_EQ(Status(), Finished);
  EXPECT_TRUE(Fdd.FileSlot[6].Open);
  EXPECT_EQ(Fdd.FileSlot[6].Mode, FddModeWrite);
  EXPECT_EQ(Fdd.FileSlot[6].Position, 0u);
  EXPECT_EQ(Fdd.FileSlot[6].Size, 0u);
  EXPECT_TRUE(fs::exists(Disk("NEW")));
}

TEST_F(FddTest, ShortBlockReadFailsWith3) {
  WriteFile(Disk("DATA"), Pattern(10));
  OpenSlot("DATA", 1, FddModeRead);
  // The length comes from the size noted when the slot was opened, so the drive still announces 10
  // bytes. The short read shows as an error after the block, and Position has moved by the full
  // 10.
  fs::resize_file(Disk("DATA"), 4);  // shrunk behind the slot's back
  Command(27);
  Send({1, FddModeRead});
  EXPECT_EQ(Receive(2), Le(10, 2));  // the length asked for
  Bytes block = Receive(10);  // the 4 bytes that came, then whatever the buffer held
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), Pattern(4));
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  EXPECT_EQ(Fdd.FileSlot[1].Position, 10u);
}

// A full disk is an error the program can read, not a reported host failure. Position and Size
// stay at 0, as the failed block does not count.
TEST_F(FddTest, BlockWritesOnAFullDiskFailWith7) {
  OpenSlot("LOG", 2, FddModeWrite);
  std::FILE* full = std::fopen("/dev/full", "wb");  // every write fails: no space left
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  Dos.SlotFiles[2].File.reset(full);
  WriteBlock(2, {'a', 'b', 'c'}, 3);
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(ReadErrorCode(), FddErrorCreate);
  EXPECT_EQ(Fdd.FileSlot[2].Position, 0u);
  EXPECT_EQ(Fdd.FileSlot[2].Size, 0u);
  EXPECT_TRUE(Reports.empty());
}

// The block reaches the host file even though the command ends with the older code, so the file
// has two bytes while the slot's position is still 0.
TEST_F(FddTest, BlockWritesWhileAnErrorIsPendingKeepThePosition) {
  OpenSlot("LOG", 2, FddModeWrite);
  Command(5);
  WriteBlock(2, {'x', 'y'}, 2);
  EXPECT_EQ(Status(), Failed);
  EXPECT_EQ(Fdd.FileSlot[2].Position, 0u);
  EXPECT_EQ(Fdd.FileSlot[2].Size, 0u);
  EXPECT_EQ(ReadErrorCode(), FddErrorInvalid);
  CloseSlot(2);
  EXPECT_EQ(ReadFile(Disk("LOG")), (Bytes{'x', 'y'}));
}

// Assembles lines one after another from origin into RAM (segment 1).
// "name:" defines a label that later lines name as "@name".
void AssembleIntoRam(uint16_t origin, const std::vector<std::string>& lines) {
  // Lines are assembled in one pass, so a label has to come before the lines that use it.
  // Replacement is by plain text search, so no label may begin with the name of another.
  std::map<std::string, uint16_t> labels;
  uint16_t at = origin;
  for (std::string line : lines) {
    if (line.ends_with(':')) {
      labels[line.substr(0, line.size() - 1)] = at;
      continue;
    }
    for (const auto& [name, address] : labels) {
      size_t p = line.find("@" + name);
      if (p == std::string::npos) continue;
      char hex[8];
      std::snprintf(hex, sizeof hex, "&H%04X", address);
      line.replace(p, name.size() + 1, hex);
    }
    Asm.AsmSource = line;
    Asm.AsmAddress = at;
    Asm.AsmWide = 0;
    Assemble();
    ASSERT_EQ(Asm.AsmPos, 0) << line;
    for (int i = 0; i < Asm.AsmLength; ++i) *WritePointer(PhysicalAddress(1, uint16_t(at + i))) = Asm.AsmCode[i];
    at = uint16_t(at + Asm.AsmLength);
  }
}

// Moves $2 bytes between the data register and the table at IZ.
std::vector<std::string> SendFromTable(const std::string& label, int count) {
  // The loop tests after the first round, so count must be at least 1. ldi steps IZ on by itself,
  // and sb has to stand right before jr, which branches on its result.
  return {"ld $2," + std::to_string(count), label + ":", "ldi $1,(iz+0)", "st $1,(ix+2)", "sb $2,1",
          "jr nz,@" + label};
}

std::vector<std::string> ReceiveIntoTable(const std::string& label, int count) {
  return {"ld $2," + std::to_string(count), label + ":", "ld $1,(ix+2)", "sti $1,(iz+0)", "sb $2,1",
          "jr nz,@" + label};
}

// The program sets IX so that it points to 0x3FFFC, which makes ix+3 the command register and ix+2
// the data register.
std::vector<std::string> IssueCommand(int command) { return {"ld $1," + std::to_string(command), "st $1,(ix+3)"}; }

TEST_F(FddTest, MachineProgramSavesListsAndLoadsAFile) {
  constexpr uint16_t Code = 0x6000, Table = 0x7000;
  const Bytes text = {'H', 'e', 'l', 'l', 'o'};
  // IZ walks through the table in the order the program uses it.
  const Bytes table = Concat({Name("HELLO   TXT"), Bytes(4, 0), Le(5, 4), text, Name("?????   TXT"),
                              Bytes(20, 0xEE) /* entry */, Name("hello   txt") /* header and data follow */});
  // 19 parameter bytes, 5 of text and 11 of pattern put the entry at 35; its 20 bytes and the
  // second name of 11 put the header at 66.
  const int entryAt = 35, headerAt = int(table.size());
  for (size_t i = 0; i < table.size(); ++i) *WritePointer(PhysicalAddress(1, uint16_t(Table + i))) = table[i];

  std::vector<std::string> program;
  auto add = [&program](const std::vector<std::string>& part) { program.insert(program.end(), part.begin(), part.end()); };
  add(IssueCommand(20));  // save: parameters, then the data
  add(SendFromTable("save", 19 + 5));
  add(IssueCommand(18));  // list
  add(SendFromTable("pattern", 11));
  add({"ld $3,(ix+2)"});
  add(IssueCommand(3));  // first entry
  add(ReceiveIntoTable("entry", 20));
  add(IssueCommand(19));  // load
  add(SendFromTable("name", 11));
  add(ReceiveIntoTable("header", 20));
  add({"ld $1,0", "st $1,(ix+2)"});  // continue
  add(ReceiveIntoTable("data", 5));
  add({"ld $4,(ix+3)", "off"});
  AssembleIntoRam(Code, program);

  Cpu.UA = Cpu.UaLatch = 0x71;  // code and IZ in segment 1, IX in segment 3
  Cpu.PC = Code;
  Cpu.IX = 0xFFFC;
  Cpu.IZ = Table;
  // About 380 instructions are enough; the bound ends the test if the program hangs in a loop.
  for (int steps = 0; !Cpu.Halted && steps < 5000; ++steps) CpuStep();
  ASSERT_TRUE(Cpu.Halted);

  auto ram = [](int offset, int count) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(*ReadPointer(PhysicalAddress(1, uint16_t(Table + offset + i))));
    return bytes;
  };
  EXPECT_EQ(ReadFile(Disk("HELLO.TXT")), text);
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(ram(entryAt, 20), Concat({Name("HELLO   TXT"), Le(0, 4), Le(5, 4), Bytes{0}}));
  // The header has room for 16 preview bytes but the file fills 5, so the comparison stops after 4
  // bytes of size and 5 of text.
  EXPECT_EQ(ram(headerAt, 9), Concat({Le(5, 4), text}));
  EXPECT_EQ(ram(headerAt + 20, 5), text);
  EXPECT_EQ(Reg(4), Finished);
  EXPECT_EQ(Fdd.FddError, FddErrorNone);
  EXPECT_EQ(Dos.SlotFiles[0].File, nullptr);
}

}  // namespace
}  // namespace disk_test
