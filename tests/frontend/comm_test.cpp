/*
 * Runs real file transfers over the serial link through the shared Comm state and checks what a
 * user or the machine would see of them. A test writes or names a file, starts a send or receive,
 * then plays the machine by asking for bytes with CommNextSendByte or handing them over with
 * CommReceiveByte. The settings, status text, progress bar and flow control flags are fields of
 * Comm, so the fixture replaces it whole around each test. Errors sent to the report handler are
 * gathered apart, since some failures appear only in the status text.
 */
#include "frontend/comm.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peripherals/comm_link.h"
#include "peripherals/host_report.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> reports;

// Other kinds of report are dropped, so an empty list shows only that no error was reported.
void CollectReport(ReportKind kind, const std::string& text) {
  if (kind == ReportKind::Error) reports.push_back(text);
}

class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("comm_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Comm = CommState{};
    reports.clear();
    SetReportHandler(CollectReport);
  }
  void TearDown() override {
    // Some tests end in the middle of a transfer or leave a Changed callback set; replacing the
    // state keeps both from reaching the next test.
    Comm = CommState{};
    SetReportHandler(nullptr);
    fs::remove_all(dir_);
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir_ / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a send opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Asks for bytes as the serial receiver does until the send ends.
  std::vector<uint8_t> DrainSend() {
    std::vector<uint8_t> out;
    // Calls that return -1 add no byte but use up the guard, so a send that never ends gives a
    // failed comparison instead of a hang.
    for (int guard = 0; CurrentCommMode() == CommMode::Sending && guard < 100000; ++guard) {
      int b = CommNextSendByte();
      if (b >= 0) out.push_back(uint8_t(b));
    }
    return out;
  }

  fs::path dir_;
};

// With AppendEof a 0x1A follows the file unless the last byte sent was one already; with
// StopUponEof the send ends right after the first 0x1A. For A, 0x1A, B, stopping delivers two
// bytes, while appending without stopping delivers four.
struct EofCase {
  std::vector<uint8_t> File;
  bool AppendEof, StopUponEof;
  std::vector<uint8_t> Delivered;
};

TEST_F(CommTest, EndOfFileRules) {
  const EofCase cases[] = {
      {{}, true, true, {0x1A}},
      {{}, false, true, {}},
      {{'A', 'B'}, true, false, {'A', 'B', 0x1A}},
      {{'A', 'B'}, false, false, {'A', 'B'}},
      {{'A', 0x1A, 'B'}, false, true, {'A', 0x1A}},
      {{'A', 0x1A}, true, true, {'A', 0x1A}},
      {{'A', 0x1A}, false, false, {'A', 0x1A}},
      {{'A', 0x1A}, true, false, {'A', 0x1A}},  // already ends in EOF: nothing added
      {{'A', 0x1A, 'B'}, true, false, {'A', 0x1A, 'B', 0x1A}},
  };
  for (const EofCase& c : cases) {
    Comm.AppendEof = c.AppendEof;
    Comm.StopUponEof = c.StopUponEof;
    ASSERT_TRUE(CommStartSend(WriteFile("send.bin", c.File)));
    EXPECT_EQ(Comm.StatusText, "Sending: send.bin");
    EXPECT_EQ(DrainSend(), c.Delivered);
    EXPECT_EQ(Comm.StatusText, "Idle");
    EXPECT_EQ(Comm.TransferFile, nullptr);
  }
}

TEST_F(CommTest, CharDelayHoldsTheNextByte) {
  Comm.CharDelay = 5;
  ASSERT_TRUE(CommStartSend(WriteFile("send.bin", {'x', 'y'})));
  EXPECT_EQ(CommNextSendByte(), 'x');
  // The delay is 5 times 910 = 4550 and is set as soon as a byte goes out.
  EXPECT_EQ(Comm.SendDelay, 4550);
  int32_t waited = 0;
  // Each refused call is followed by 10 cycles, so 455 refusals bring the delay to exactly 0, and
  // the next call takes 'y' in the loop condition itself.
  while (CommNextSendByte() < 0) {
    SendDelayStep(10);
    waited += 10;
    ASSERT_LT(waited, 10000);
  }
  EXPECT_EQ(waited, 4550);
}

TEST_F(CommTest, CharDelayHoldsTheAppendedEofToo) {
  Comm.CharDelay = 1;
  ASSERT_TRUE(CommStartSend(WriteFile("send.bin", {'x'})));
  EXPECT_EQ(CommNextSendByte(), 'x');
  // A result of -1 means only that no byte is available now; the mode tells whether the send has
  // ended.
  EXPECT_EQ(CommNextSendByte(), -1);
  EXPECT_EQ(CurrentCommMode(), CommMode::Sending);  // the end of the file waits for the delay
  SendDelayStep(CharDelayUnit);
  EXPECT_EQ(CommNextSendByte(), EofByte);
  EXPECT_EQ(Comm.StatusText, "Idle");
}

// The count is not clamped at zero: 5 - 8 leaves -3, and a further step leaves that alone because
// it is no longer positive.
TEST_F(CommTest, SendDelayCountsDownOnlyWhilePositive) {
  Comm.SendDelay = 5;
  SendDelayStep(8);
  EXPECT_EQ(Comm.SendDelay, -3);
  SendDelayStep(8);
  EXPECT_EQ(Comm.SendDelay, -3);
}

TEST_F(CommTest, XoffPausesTheSendUntilXon) {
  ASSERT_TRUE(CommStartSend(WriteFile("send.bin", {'1', '2'})));
  EXPECT_EQ(CommNextSendByte(), '1');
  CommReceiveByte(XoffByte);
  EXPECT_TRUE(Comm.XoffReceived);
  EXPECT_EQ(CommNextSendByte(), -1);
  // Asking twice shows that a held call does not use up the waiting '2'.
  EXPECT_EQ(CommNextSendByte(), -1);
  CommReceiveByte('Q');  // other bytes change nothing while sending
  EXPECT_TRUE(Comm.XoffReceived);
  CommReceiveByte(XonByte);
  EXPECT_FALSE(Comm.XoffReceived);
  EXPECT_EQ(CommNextSendByte(), '2');
}

TEST_F(CommTest, XoffHoldsTheEndOfTheFileToo) {
  ASSERT_TRUE(CommStartSend(WriteFile("send.bin", {'1'})));
  EXPECT_EQ(CommNextSendByte(), '1');
  CommReceiveByte(XoffByte);
  EXPECT_EQ(CommNextSendByte(), -1);
  EXPECT_EQ(CurrentCommMode(), CommMode::Sending);
  CommReceiveByte(XonByte);
  // Appending is on by default, and the call that delivers the added byte also ends the send.
  EXPECT_EQ(CommNextSendByte(), EofByte);
  EXPECT_EQ(CurrentCommMode(), CommMode::Idle);
}

TEST_F(CommTest, XoffWhileReceivingIsRecordedOnly) {
  std::string path = (dir_ / "recv.bin").string();
  ASSERT_TRUE(CommStartReceive(path));
  CommReceiveByte(XoffByte);
  EXPECT_FALSE(Comm.XoffReceived);
  CommStop();
  EXPECT_EQ(ReadFile(path), std::vector<uint8_t>{XoffByte});
}

// The flag follows XOFF and XON even with flow control off; the send just does not wait for it.
TEST_F(CommTest, WithoutFlowControlXoffIsTrackedButIgnored) {
  Comm.XonXoff = false;
  ASSERT_TRUE(CommStartSend(WriteFile("send.bin", {'1', '2'})));
  CommReceiveByte(XoffByte);
  EXPECT_TRUE(Comm.XoffReceived);
  EXPECT_EQ(CommNextSendByte(), '1');
  CommReceiveByte(XonByte);
  EXPECT_FALSE(Comm.XoffReceived);
}

TEST_F(CommTest, NewSendClearsXoffAndLastByte) {
  ASSERT_TRUE(CommStartSend(WriteFile("a.bin", {0x1A})));
  // Without this the 0x1A would end the send by itself, and CommStop would have no running
  // transfer to break off.
  Comm.StopUponEof = false;
  EXPECT_EQ(CommNextSendByte(), 0x1A);
  CommReceiveByte(XoffByte);
  CommStop();
  ASSERT_TRUE(CommStartSend(WriteFile("b.bin", {})));
  EXPECT_FALSE(Comm.XoffReceived);
  EXPECT_EQ(Comm.LastSentByte, 0);
  // An old LastSentByte of 0x1A would make the empty file look as if it already ended in EOF, and
  // nothing would be added.
  EXPECT_EQ(DrainSend(), std::vector<uint8_t>{0x1A});
}

struct ProgressCase {
  size_t Size;
  int Maximum;
};

// The maximum is the file size but at least 100, so 50 bytes fill only half the bar. The send
// still counts as running after the last byte, because the end is found by the following call.
TEST_F(CommTest, ProgressBarCoversTheFile) {
  for (ProgressCase c : {ProgressCase{50, 100}, ProgressCase{1000, 1000}, ProgressCase{100, 100}}) {
    // An appended byte would make the call after the last file byte return 0x1A instead of -1.
    Comm.AppendEof = false;
    ASSERT_TRUE(CommStartSend(WriteFile("send.bin", std::vector<uint8_t>(c.Size, 'z'))));
    EXPECT_TRUE(Comm.Progress.Visible);
    EXPECT_EQ(Comm.Progress.Maximum, c.Maximum);
    EXPECT_EQ(Comm.Progress.Position, 0);
    for (size_t i = 0; i < c.Size; ++i) CommNextSendByte();
    EXPECT_EQ(Comm.Progress.Position, int(c.Size));
    EXPECT_EQ(CurrentCommMode(), CommMode::Sending);
    EXPECT_EQ(CommNextSendByte(), -1);  // end of the file
    EXPECT_FALSE(Comm.Progress.Visible);
    EXPECT_EQ(Comm.Progress.Maximum, 100);
  }
}

TEST_F(CommTest, ReceiveRecordsBytesAndStopsAfterEof) {
  std::string path = (dir_ / "recv.bin").string();
  WriteFile("recv.bin", {'o', 'l', 'd', '!'});
  ASSERT_TRUE(CommStartReceive(path));
  EXPECT_EQ(Comm.StatusText, "Receiving: recv.bin");
  EXPECT_TRUE(ReadFile(path).empty());  // emptied at once
  // XOFF is plain data here, the EOF byte is recorded before the transfer ends, and the '!' after
  // it arrives when idle and is dropped.
  for (uint8_t b : {uint8_t('h'), uint8_t('i'), XoffByte, EofByte, uint8_t('!')}) CommReceiveByte(b);
  EXPECT_EQ(Comm.StatusText, "Idle");
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'h', 'i', 0x13, 0x1A}));
}

TEST_F(CommTest, ReceiveGoesOnPastEofWhenNotAskedToStop) {
  Comm.StopUponEof = false;
  std::string path = (dir_ / "recv.bin").string();
  ASSERT_TRUE(CommStartReceive(path));
  for (uint8_t b : {EofByte, uint8_t('a')}) CommReceiveByte(b);
  EXPECT_EQ(CurrentCommMode(), CommMode::Receiving);
  CommStop();
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{0x1A, 'a'}));
}

TEST_F(CommTest, WriteFailureEndsTheReceive) {
  // This device opens normally but refuses written data with a "no space" error. The failure must
  // show on the first byte, so that byte cannot be left waiting in a buffer.
  ASSERT_TRUE(CommStartReceive("/dev/full"));
  CommReceiveByte('a');
  EXPECT_EQ(Comm.StatusText, "File access error.");
  EXPECT_EQ(CurrentCommMode(), CommMode::Idle);
  EXPECT_EQ(Comm.TransferFile, nullptr);
  EXPECT_TRUE(reports.empty());
}

TEST_F(CommTest, IdleTransferDiscardsAndSendsNothing) {
  ASSERT_TRUE(CommStartReceive((dir_ / "r.bin").string()));
  CommStop();
  CommReceiveByte('a');
  EXPECT_EQ(CommNextSendByte(), -1);
  EXPECT_EQ(fs::file_size(dir_ / "r.bin"), 0u);
}

TEST_F(CommTest, OneTransferAtATime) {
  ASSERT_TRUE(CommStartReceive((dir_ / "r.bin").string()));
  // The file exists, so only the running receive can be the reason for the refusal.
  EXPECT_FALSE(CommStartSend(WriteFile("s.bin", {'a'})));
  EXPECT_FALSE(CommStartReceive((dir_ / "q.bin").string()));
  EXPECT_EQ(Comm.StatusText, "Receiving: r.bin");
}

TEST_F(CommTest, MissingFilesStayIdleSilently) {
  EXPECT_FALSE(CommStartSend((dir_ / "none.bin").string()));
  EXPECT_FALSE(CommStartSend(dir_.string()));  // a directory is not a file to send
  EXPECT_EQ(Comm.StatusText, "Idle");
  EXPECT_TRUE(reports.empty());
}

// A record that cannot begin says so as a failed write does, and a later
// start that works clears it.
TEST_F(CommTest, FailedCreateShowsFileAccessError) {
  int changes = 0;
  static int* counter = &changes;
  Comm.Changed = [] { ++*counter; };
  for (const fs::path& path : {dir_ / "no" / "such" / "dir.bin", dir_}) {
    // Counting afresh makes each failed start announce its own change.
    changes = 0;
    EXPECT_FALSE(CommStartReceive(path.string()));
    EXPECT_EQ(Comm.StatusText, "File access error.") << path;
    EXPECT_EQ(CurrentCommMode(), CommMode::Idle);
    EXPECT_GT(changes, 0);
  }
  EXPECT_TRUE(CommStartReceive((dir_ / "ok.bin").string()));
  EXPECT_EQ(Comm.StatusText, "Receiving: ok.bin");
  CommStop();
  // The callback counts into a local variable through the pointer, so it is removed before that
  // variable goes away.
  Comm.Changed = nullptr;
  EXPECT_TRUE(reports.empty());
}

TEST_F(CommTest, ReadOnlyFileCanBeSent) {
  std::string path = WriteFile("ro.bin", {'r'});
  // For an ordinary user the start would fail if the send asked for write access as well.
  fs::permissions(path, fs::perms::owner_read);
  ASSERT_TRUE(CommStartSend(path));
  EXPECT_EQ(CommNextSendByte(), 'r');
}

TEST_F(CommTest, OpenFailureIsReported) {
  std::string path = WriteFile("busy.bin", {'s'});
  // With no file descriptor left, the open fails whatever the rights.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none = saved;
  // Only the soft limit is lowered, so the process may raise it again; the file had to be written
  // before this, while descriptors could still be opened.
  none.rlim_cur = 0;
  setrlimit(RLIMIT_NOFILE, &none);
  bool started = CommStartSend(path);
  // The limit is restored before any check, so that a failing check or the cleanup can open files
  // again.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(started);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("busy.bin"), std::string::npos);
  EXPECT_EQ(Comm.StatusText, "Idle");
}

TEST_F(CommTest, ReadFailureIsReportedOnceAndEndsTheSend) {
  // Reading the start of the process's own memory image fails with EIO.
  ASSERT_TRUE(CommStartSend("/proc/self/mem"));
  EXPECT_EQ(CommNextSendByte(), -1);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(CurrentCommMode(), CommMode::Idle);
  // The send has already ended, so this call does not read again and adds no second report.
  EXPECT_EQ(CommNextSendByte(), -1);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(CommTest, ChangesAreAnnounced) {
  static int changes;
  // A static keeps its value when the test is repeated in one process, so it is set back by hand.
  changes = 0;
  Comm.Changed = [] { ++changes; };
  ASSERT_TRUE(CommStartSend(WriteFile("s.bin", {'a'})));
  int afterStart = changes;
  EXPECT_GT(afterStart, 0);
  CommNextSendByte();
  EXPECT_GT(changes, afterStart);
}

}  // namespace
