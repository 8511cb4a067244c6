/*
 * Runs the Comm. window against an emulated serial line, from a click on a button to the bytes
 * that reach the machine or the file. The fixture stands in for the machine's program: Tick
 * advances the emulation by one small step and collects received bytes, while MachineWrite and
 * Transmit work the registers from the machine's side. Time passes only through these calls, so
 * distances between bytes can be checked in cycles. ClickWithFile answers the modal file dialogs
 * from a timer, and the window's settings and progress are read from its controls and the shared
 * Comm state.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "frontend/comm.h"
#include "frontend/driver.h"
#include "frontend/qt/comm_form.h"
#include "frontend/qt/gui_fixture.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace gui_test {
namespace {

// The register numbers, such as UartMode, are added to this address.
constexpr int32_t SerialBase = 0x30000;
constexpr uint8_t Mode9600 = 0x1C;     // 94 cycles per bit, 9 bits per frame
constexpr uint8_t Mode600 = 0x9C;      // 1516 cycles per bit
// Both directions are enabled, since the tests send to the machine and also let it transmit.
constexpr uint8_t RxAndTx = ControlRxEnable | ControlTxEnable;
constexpr int32_t StepCycles = 6;      // a halted processor's step

// A byte that reached the machine's receiver and when.
struct Arrival {
  uint8_t Byte;
  int64_t Cycle;
};

class CommFormTest : public MachineDirTest {
 protected:
  void SetUp() override {
    MachineDirTest::SetUp();
    TMainForm& form = ShowForm();
    comm_ = std::make_unique<TCommForm>(&form);
    form.SetCompanionWindows(nullptr, comm_.get());
    // The processor idles, so each driver tick is exactly one step.
    Cpu.Halted = true;
    Driver.CyclesPerTick = StepCycles;
  }
  void TearDown() override {
    // The window was built on the main form, so it goes before the base class cleans up.
    comm_.reset();
    MachineDirTest::TearDown();
  }

  template <class T>
  T* Control(const char* name) {
    // Controls are found by object name, so renaming one in the window breaks these tests.
    T* control = comm_->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QString Status() { return Control<QLabel>("CommStatusText")->text(); }

  // The machine writes a register, then its deferred device work runs.
  void MachineWrite(int32_t address, uint8_t value) {
    // Work left from before is dropped, so that only what this write causes is run. The count is
    // read anew on each pass, which lets work queued by other work run too, and the last Clear
    // keeps it from running again.
    Cycle.Queue.Clear();
    *WritePointer(address) = value;
    for (int i = 0; i < Cycle.Queue.Count(); ++i) Cycle.Queue[i]();
    Cycle.Queue.Clear();
  }
  void UseSerial(uint8_t mode) {
    MachineWrite(SerialBase + UartMode, mode);
    MachineWrite(SerialBase + UartControl, RxAndTx);
  }

  // One run-timer tick; the machine's program picks up a received byte.
  void Tick() {
    OnRunTimer();
    cycle_ += StepCycles;
    // The status is only looked at, but the data register is read over the bus as a program would
    // read it. cycle_ has already moved on, so an arrival carries the cycle at the end of its tick
    // and is exact to StepCycles.
    if (Uart.ReadRegs[UartStatus] & StatusRxReady) arrivals_.push_back({*ReadPointer(SerialBase + UartRxData), cycle_});
  }
  void TickUntil(const std::function<bool()>& done, int limit = 200000) {
    // Reaching the limit is not reported, so callers check the outcome themselves. A condition
    // that is always false turns this into a plain run of limit ticks: 2000 of them are 12000
    // cycles, about 14 frames of 846 cycles at Mode9600.
    for (int i = 0; i < limit && !done(); ++i) Tick();
  }
  std::vector<uint8_t> Received() {
    std::vector<uint8_t> bytes;
    for (const Arrival& a : arrivals_) bytes.push_back(a.Byte);
    return bytes;
  }
  void Transmit(uint8_t byte) {
    MachineWrite(SerialBase + UartTxData, byte);
    // Waits for the transmitter to finish, so that the byte has left the machine before the caller
    // goes on.
    TickUntil([] { return !(Uart.ReadRegs[UartStatus] & StatusTxBusy); });
  }

  // What the file dialog showed when it opened.
  struct DialogStart {
    QString Dialog;  // its object name
    QString Name;
    QString Directory;
  };

  // Clicks the button and types name into its file dialog; an empty name
  // cancels. A dialog that will not take the answer is cancelled, and the
  // test fails instead of waiting for ever.
  void ClickWithFile(const char* button, const std::string& name, DialogStart* start = nullptr) {
    int attempts = 0;
    QTimer answer;
    // The click further down does not return while the modal dialog is open, so the answer has to
    // come from a timer served by the dialog's own event loop. The timer is local, and its
    // references to the locals here end with it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // As typed into its name field (selectFile leaves a focused field alone).
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!field) return;
      // Taken on the first pass only, before the name field is overwritten.
      if (start && attempts == 0) *start = {dialog->objectName(), field->text(), dialog->directory().absolutePath()};
      // Only a real name counts as an attempt. At 5 ms apart, 100 tries may fail; the next one
      // cancels the dialog and leaves attempts at 101, which the check at the end reports.
      if (name.empty() || ++attempts > 100) {
        dialog->reject();
        return;
      }
      field->setText(QString::fromStdString(name));
      // QFileDialog makes accept protected, while QDialog has it public; the call is virtual and
      // still reaches the file dialog's own. If the name is refused the dialog stays open and the
      // next timeout tries again.
      static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(5);
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
    EXPECT_LE(attempts, 100) << "the file dialog did not accept " << name;
  }
  void StartSend(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(name, bytes);
    ClickWithFile("SendButton", name);
  }
  void StartReceive(const std::string& name) { ClickWithFile("RecvButton", name); }
  bool Idle() { return CurrentCommMode() == CommMode::Idle; }
  // Sending turns idle while the last byte may still be on the line, hence the extra ticks. The
  // result holds all arrivals since arrivals_ was last cleared, so a test that sends twice clears
  // it in between.
  std::vector<uint8_t> SendAll(const std::string& name, const std::vector<uint8_t>& bytes) {
    StartSend(name, bytes);
    TickUntil([&] { return Idle(); });
    TickUntil([] { return false; }, 2000);  // the last byte's frame
    return Received();
  }

  std::unique_ptr<TCommForm> comm_;
  std::vector<Arrival> arrivals_;
  int64_t cycle_ = 0;
};

TEST_F(CommFormTest, WindowHasItsControlsWhereTheyBelong) {
  EXPECT_EQ(comm_->windowTitle(), "Comm. Window");
  EXPECT_EQ(comm_->font().pixelSize(), 13);
  struct Place {
    const char* Name;
    QRect Geometry;
    const char* Text;
  };
  for (Place p : {Place{"SendButton", {40, 56, 113, 25}, "Send"}, Place{"RecvButton", {40, 192, 113, 25}, "Receive"},
                  Place{"StopButton", {40, 256, 113, 25}, "Stop"}}) {
    auto* button = Control<QPushButton>(p.Name);
    EXPECT_EQ(button->geometry(), p.Geometry) << p.Name;
    EXPECT_EQ(button->text(), p.Text);
    EXPECT_EQ(button->focusPolicy(), Qt::ClickFocus);
  }
  for (Place p : {Place{"FlowCheckBox", {24, 128, 0, 0}, "Xon/Xoff"}, Place{"AppendEofCheckBox", {24, 152, 0, 0}, "Append EOF"},
                  Place{"StopEofCheckBox", {24, 296, 0, 0}, "Stop upon EOF"}}) {
    auto* box = Control<QCheckBox>(p.Name);
    // Only the position is compared, so the zero sizes in the table have no meaning.
    EXPECT_EQ(box->pos(), p.Geometry.topLeft()) << p.Name;
    EXPECT_EQ(box->text(), p.Text);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(box->focusPolicy(), Qt::ClickFocus);
  }
  EXPECT_EQ(Control<QLabel>("DelayLabel")->text(), "Char delay:");
  EXPECT_EQ(Control<QLabel>("DelayLabel")->pos(), QPoint(24, 100));
  auto* delay = Control<QSpinBox>("DelaySpinEdit");
  EXPECT_EQ(delay->geometry(), QRect(112, 96, 57, 26));
  EXPECT_EQ(delay->minimum(), 0);
  EXPECT_EQ(delay->maximum(), 250);
  EXPECT_EQ(delay->value(), 0);
  auto* bar = Control<QProgressBar>("SendProgressBar");
  EXPECT_EQ(bar->geometry(), QRect(24, 24, 145, 17));
  EXPECT_EQ(bar->maximum(), 100);
  // isHidden asks about the bar itself. isVisible would also be false just because the window has
  // not been shown.
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(Control<QPushButton>("StopButton")->isEnabled());
  EXPECT_EQ(Status(), "Idle");
  EXPECT_NE(Control<QStatusBar>("CommStatusBar"), nullptr);
}

TEST_F(CommFormTest, F4OpensTheWindowCentredOnTheMainWindow) {
  form_->move(120, 90);
  QTest::keyPress(form_.get(), Qt::Key_F4);
  ASSERT_TRUE(comm_->isVisible());
  QPoint offset = comm_->frameGeometry().center() - form_->frameGeometry().center();
  // Lets each axis be off by one, as happens when halves of odd sizes are rounded.
  EXPECT_LE(offset.manhattanLength(), 2);
}

struct PlaceCase {
  QRect MainFrame;
  QPoint Expected;
};

// A 203 x 378 frame beside a 709 x 280 face on a 1920 x 1080 screen.
TEST(CommWindowPlace, BesideTheMainWindowWhereThereIsRoomElseCentred) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize frame(203, 378);
  // The gap to the main window is 8 pixels: 100 + 709 + 8 = 817 on the right and 1200 - 8 - 203 =
  // 989 on the left. The lowest top edge is 1080 - 378 = 702. Centred, x is (1800 - 203) / 2,
  // rounded down to 798, and y is 100 + (280 - 378) / 2 = 51.
  const PlaceCase cases[] = {
      {{100, 100, 709, 280}, {817, 100}},     // right of it, top edges level
      {{1200, 100, 709, 280}, {989, 100}},    // no room on the right: left of it
      {{100, 900, 709, 280}, {817, 702}},     // kept on the screen at the bottom
      {{100, -50, 709, 280}, {817, 0}},       // and at the top
      {{0, 100, 1800, 280}, {798, 51}},       // no room on either side: centred
  };
  for (const PlaceCase& c : cases)
    EXPECT_EQ(CommWindowPlace(c.MainFrame, frame, screen), c.Expected) << c.MainFrame.x() << "," << c.MainFrame.y();
  // A screen that does not begin at 0 must not shift the result: 300 + 709 + 8 = 1017.
  EXPECT_EQ(CommWindowPlace({300, 100, 709, 280}, frame, QRect(200, 0, 1920, 1080)), QPoint(1017, 100));
}

TEST_F(CommFormTest, F4LeavesTheFocusOnTheFace) {
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyPress(form_.get(), Qt::Key_F4);
  ASSERT_TRUE(comm_->isVisible());
  // Gives a change of focus time to arrive, so that it would be seen by the next check.
  QTest::qWait(20);
  EXPECT_EQ(QApplication::activeWindow(), form_.get());
  EXPECT_TRUE(comm_->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(CommFormTest, SendReachesTheMachineThroughTheSerialLine) {
  UseSerial(Mode600);
  StartSend("send.txt", {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(Status(), "Sending: send.txt");
  EXPECT_FALSE(Control<QPushButton>("SendButton")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("RecvButton")->isEnabled());
  EXPECT_TRUE(Control<QPushButton>("StopButton")->isEnabled());
  auto* bar = Control<QProgressBar>("SendProgressBar");
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->maximum(), 100);
  TickUntil([&] { return arrivals_.size() == 2; });
  EXPECT_GE(bar->value(), 2);
  TickUntil([&] { return Idle(); });
  // A frame at Mode600 takes 9 * 1516 = 13644 cycles, more than the 12000 that SendAll waits; 4000
  // ticks give 24000.
  TickUntil([] { return false; }, 4000);
  EXPECT_EQ(Received(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0x1A}));
  EXPECT_EQ(Status(), "Idle");
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(Control<QPushButton>("SendButton")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("StopButton")->isEnabled());
}

TEST_F(CommFormTest, EmptyFileSendsOnlyTheEofByte) {
  UseSerial(Mode9600);
  EXPECT_EQ(SendAll("empty.bin", {}), std::vector<uint8_t>{0x1A});
  arrivals_.clear();
  QTest::mouseClick(Control<QCheckBox>("AppendEofCheckBox"), Qt::LeftButton);
  EXPECT_FALSE(Comm.AppendEof);
  EXPECT_TRUE(SendAll("empty.bin", {}).empty());
}

TEST_F(CommFormTest, StopUponEofEndsTheSendAtTheEofByte) {
  UseSerial(Mode9600);
  // The file's own EOF byte is sent and ends the send, so b stays behind and no second EOF is
  // appended.
  EXPECT_EQ(SendAll("eof.bin", {'a', 0x1A, 'b'}), (std::vector<uint8_t>{'a', 0x1A}));
  arrivals_.clear();
  QTest::mouseClick(Control<QCheckBox>("StopEofCheckBox"), Qt::LeftButton);
  QTest::mouseClick(Control<QCheckBox>("AppendEofCheckBox"), Qt::LeftButton);
  // With both boxes cleared, 0x1A is a byte like the others and nothing is added at the end.
  EXPECT_EQ(SendAll("eof.bin", {'a', 0x1A, 'b'}), (std::vector<uint8_t>{'a', 0x1A, 'b'}));
}

TEST_F(CommFormTest, CharDelaySpacesTheBytes) {
  UseSerial(Mode9600);
  QTest::mouseClick(Control<QCheckBox>("AppendEofCheckBox"), Qt::LeftButton);
  std::vector<uint8_t> file(6, 'd');
  SendAll("plain.bin", file);
  ASSERT_EQ(arrivals_.size(), 6u);
  int64_t frameGap = arrivals_[2].Cycle - arrivals_[1].Cycle;
  // The undelayed gap has to stay below 4550, or the delayed case further down would prove
  // nothing.
  EXPECT_LT(frameGap, 4550);
  EXPECT_GE(frameGap, 9 * 94);  // never closer than one frame

  arrivals_.clear();
  Control<QSpinBox>("DelaySpinEdit")->setValue(5);
  EXPECT_EQ(Comm.CharDelay, 5);
  SendAll("delayed.bin", file);
  ASSERT_EQ(arrivals_.size(), 6u);
  for (size_t i = 1; i < arrivals_.size(); ++i) {
    int64_t gap = arrivals_[i].Cycle - arrivals_[i - 1].Cycle;
    EXPECT_GE(gap, 4550) << i;
    // The delay may run over by two bit times and one step, 188 + 6 cycles, so each gap lies from
    // 4550 up to but not including 4744.
    EXPECT_LT(gap, 4550 + 2 * 94 + StepCycles) << i;
  }
}

TEST_F(CommFormTest, XoffFromTheMachinePausesTheSendUntilXon) {
  UseSerial(Mode9600);
  StartSend("flow.bin", std::vector<uint8_t>(40, 'f'));
  TickUntil([&] { return arrivals_.size() == 3; });
  Transmit(XoffByte);
  TickUntil([] { return false; }, 2000);  // a byte already on its way still arrives
  size_t paused = arrivals_.size();
  TickUntil([] { return false; }, 20000);
  // 20000 ticks are 120000 cycles, time for about 140 frames, so the remaining bytes would have
  // arrived if the send were not held. The mode stays Sending, as a pause does not end the send.
  EXPECT_EQ(arrivals_.size(), paused);
  EXPECT_EQ(CurrentCommMode(), CommMode::Sending);
  Transmit(XonByte);
  TickUntil([&] { return Idle(); });
  TickUntil([] { return false; }, 2000);
  // The 40 bytes of the file and the appended EOF, with none lost or repeated over the pause.
  EXPECT_EQ(arrivals_.size(), 41u);
}

TEST_F(CommFormTest, WithoutXonXoffTheSendIgnoresXoff) {
  UseSerial(Mode9600);
  QTest::mouseClick(Control<QCheckBox>("FlowCheckBox"), Qt::LeftButton);
  StartSend("flow.bin", std::vector<uint8_t>(10, 'f'));
  Transmit(XoffByte);
  // The Xoff is still noted with the box cleared; it just does not hold the send.
  EXPECT_TRUE(Comm.XoffReceived);
  TickUntil([&] { return Idle(); });
  TickUntil([] { return false; }, 2000);
  EXPECT_EQ(arrivals_.size(), 11u);
}

TEST_F(CommFormTest, ProgressBarFollowsTheSendAndIsRestored) {
  UseSerial(Mode9600);
  auto* bar = Control<QProgressBar>("SendProgressBar");
  int highest = 0;
  // The highest value is gathered from the signal as the send goes on, because the bar is put back
  // to its usual state at the end.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { highest = std::max(highest, v); });
  StartSend("big.bin", std::vector<uint8_t>(1000, 'b'));
  EXPECT_EQ(bar->maximum(), 1000);
  TickUntil([&] { return Idle(); });
  EXPECT_EQ(highest, 1000);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(CommFormTest, StopButtonEndsTheSend) {
  UseSerial(Mode9600);
  StartSend("big.bin", std::vector<uint8_t>(500, 'b'));
  TickUntil([&] { return arrivals_.size() == 3; });
  QTest::mouseClick(Control<QPushButton>("StopButton"), Qt::LeftButton);
  EXPECT_EQ(Status(), "Idle");
  EXPECT_EQ(Control<QProgressBar>("SendProgressBar")->maximum(), 100);
  TickUntil([] { return false; }, 5000);
  // Three bytes had arrived before the stop, so at most the one already on the line may follow.
  EXPECT_LE(arrivals_.size(), 4u);
}

TEST_F(CommFormTest, ReceiveRecordsSerialAndStrobedBytesUntilEof) {
  UseSerial(Mode9600);
  StartReceive("recv.bin");
  EXPECT_EQ(Status(), "Receiving: recv.bin");
  EXPECT_TRUE(Control<QPushButton>("StopButton")->isEnabled());
  EXPECT_TRUE(Control<QProgressBar>("SendProgressBar")->isHidden());
  Transmit('A');
  // A byte strobed out of the I/O port is recorded too.
  MachineWrite(0x38000, 'P');
  Port.PE = 0x08;
  Port.PD = 0x00;
  // PortUpdate is run with bit 0x08 of PD clear and again with it set. This single pulse puts one
  // P into the file.
  PortUpdate();
  Port.PD = 0x08;
  PortUpdate();
  Transmit(0x1A);
  // The EOF byte ends the recording because the stop box is checked, and it is itself the last
  // byte written.
  EXPECT_EQ(Status(), "Idle");
  Transmit('C');  // idle: lost
  EXPECT_EQ(ReadBytes(dir_ / "recv.bin"), (std::vector<uint8_t>{'A', 'P', 0x1A}));
}

// Holds the files this process writes to a size of one byte.
class OneByteFileLimit {
 public:
  OneByteFileLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
    // an error that the program can handle.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit one = saved_;
    // Only the soft limit is lowered, so the destructor can raise it again without special rights.
    one.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &one);
  }
  ~OneByteFileLimit() {
    // The limit is lifted before the old handler returns, so that no write can meet the limit with
    // the signal active again.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(CommFormTest, WriteFailureShowsFileAccessError) {
  UseSerial(Mode9600);
  StartReceive("small.bin");
  ASSERT_EQ(Status(), "Receiving: small.bin");
  {
    // The limit holds for the whole process, so it covers only the two transmitted bytes. A fills
    // the one allowed byte and B is the first that cannot be written.
    OneByteFileLimit limit;
    Transmit('A');
    EXPECT_EQ(Status(), "Receiving: small.bin");
    Transmit('B');
  }
  EXPECT_EQ(Status(), "File access error.");
  EXPECT_TRUE(Control<QPushButton>("SendButton")->isEnabled());
  EXPECT_TRUE(Control<QPushButton>("RecvButton")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("StopButton")->isEnabled());
  EXPECT_EQ(ReadBytes(dir_ / "small.bin"), std::vector<uint8_t>{'A'});
  // The failure is told in the status text alone, without an entry in Reports.
  EXPECT_TRUE(Reports.empty());
}

TEST_F(CommFormTest, ReceiveIntoAFileThatCannotBeCreatedShowsFileAccessError) {
  StartReceive("no/such/place.bin");
  EXPECT_EQ(Status(), "File access error.");
  EXPECT_TRUE(Control<QPushButton>("SendButton")->isEnabled());
  EXPECT_TRUE(Control<QPushButton>("RecvButton")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("StopButton")->isEnabled());
  EXPECT_TRUE(Reports.empty());
}

// Every dialog opens with an empty name field, so a typed name is the whole
// name, in the directory of the file last chosen in either dialog.
TEST_F(CommFormTest, EachDialogStartsEmptyInTheLastDirectoryUsed) {
  fs::create_directories(dir_ / "sub");
  WriteBytes("sub/send.txt", {'s'});
  struct Step {
    const char* Button;
    const char* Name;
    const char* Dialog;
    fs::path Directory;
    const char* Status;
  };
  // The steps build on one another: the first choice lies in sub, so the other dialog opens there
  // next, and the third step shows the same for the first dialog.
  const Step steps[] = {
      {"RecvButton", "sub/first.bin", "SaveDialog1", dir_, "Receiving: first.bin"},
      {"SendButton", "send.txt", "OpenDialog1", dir_ / "sub", "Sending: send.txt"},
      {"RecvButton", "second.bin", "SaveDialog1", dir_ / "sub", "Receiving: second.bin"},
  };
  for (const Step& step : steps) {
    DialogStart start;
    ClickWithFile(step.Button, step.Name, &start);
    EXPECT_EQ(start.Dialog, step.Dialog) << step.Name;
    EXPECT_EQ(start.Name, "") << step.Name;
    EXPECT_EQ(start.Directory, QString::fromStdString(step.Directory.string())) << step.Name;
    EXPECT_EQ(Status(), step.Status);
    // The running transfer is stopped because Send and Receive are disabled until the window is
    // idle.
    QTest::mouseClick(Control<QPushButton>("StopButton"), Qt::LeftButton);
  }
  // The name was typed without a directory, so the file must have landed in the one the dialog
  // showed.
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "second.bin"));
}

TEST_F(CommFormTest, CancelledDialogsStartNothing) {
  ClickWithFile("SendButton", "");
  ClickWithFile("RecvButton", "");
  EXPECT_EQ(Status(), "Idle");
  EXPECT_TRUE(Control<QPushButton>("SendButton")->isEnabled());
}

TEST_F(CommFormTest, DialogsStartInTheCurrentDirectory) {
  for (const char* button : {"SendButton", "RecvButton"}) {
    DialogStart start;
    // Cancelling chooses no file, so the second dialog still has no last directory to follow.
    ClickWithFile(button, "", &start);
    EXPECT_EQ(fs::path(start.Directory.toStdString()), fs::current_path()) << button;
  }
}

}  // namespace
}  // namespace gui_test
