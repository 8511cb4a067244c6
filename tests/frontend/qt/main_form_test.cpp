/*
 * Tests the main window through its widget events and handlers: mouse presses on the face and the
 * sprites drawn for them, the window buttons, the LCD picture, host typing, loss of focus, closing
 * with its saved files, and pictures that are missing or unusable. Windows made by ShowForm have
 * their timers stopped, so a test sends input, ends a run tick with KeyTickDone where needed, and
 * then compares key state and pixels. Cpu, Lcd and Keyboard are globals shared with the window,
 * which lets tests set up a machine state directly. The test face colours its pixels by position
 * and each sprite carries one mark, so a shift of a single pixel shows.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "frontend/driver.h"
#include "frontend/qt/close_signals.h"
#include "frontend/qt/plain_face.h"
#include "frontend/qt/report_boxes.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"
#include "frontend/qt/gui_fixture.h"
#include "frontend/host_files.h"

namespace gui_test {
namespace {

using MainFormTest = MachineDirTest;

void Press(QWidget& w, QPoint p) { QTest::mousePress(&w, Qt::LeftButton, {}, p); }
void Release(QWidget& w, QPoint p) { QTest::mouseRelease(&w, Qt::LeftButton, {}, p); }
void Drag(QWidget& w, QPoint p) { QTest::mouseMove(&w, p); }  // with the button held
// The keys as the processor sees them once a whole run tick has run.
int MatrixMouseKey() {
  // Not a mere read: each call moves the key state on by one tick, so call it once for each step
  // that is to be seen.
  KeyTickDone();
  return Keyboard.MouseKey;
}
int MatrixHostKey() {
  KeyTickDone();
  return Keyboard.HostKey;
}
// Returns false when the window system does not make the window active in time. The focus tests
// assert on it, since a window that was never active cannot lose the focus.
bool MakeActive(QWidget& w) {
  w.show();
  w.activateWindow();
  return QTest::qWaitForWindowActive(&w);
}

TEST_F(MainFormTest, ShownWindowIsTheBorderlessFaceWithItsTimersRunning) {
  // Built here and not by ShowForm, which would stop the timers this test looks at.
  TMainForm form((dir_ / "dravik").string());
  form.show();
  EXPECT_EQ(form.windowTitle(), "Plenix");
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.size(), QSize(709, 280));
  EXPECT_TRUE(form.RunTimer.isActive());
  EXPECT_EQ(form.RunTimer.interval(), 10);
  EXPECT_EQ(form.RunTimer.timerType(), Qt::PreciseTimer);
  EXPECT_TRUE(form.SecTimer.isActive());
  EXPECT_EQ(form.SecTimer.interval(), 1000);
  EXPECT_FALSE(form.RefreshTimer.isActive());  // the run timer's events refresh the LCD
  EXPECT_EQ(form.RefreshTimer.interval(), 50);
  // With a tick every 10 ms, this makes 910,000 cycles a second.
  EXPECT_EQ(Driver.CyclesPerTick, 9100);
  EXPECT_EQ(Cpu.F, 0x08);
  EXPECT_TRUE(form.LcdDirty);
  // The remembered control value starts as the complement of the real one, so the two cannot be
  // equal and the first draw counts as a control change. The cast is needed because ~ works on an
  // int: for 0x00 it leaves 0xFF.
  EXPECT_EQ(form.LastLcdControl, uint8_t(~Lcd.LcdControl));
  EXPECT_EQ(form.FaceBitmap.pixel(300, 200), FaceColour(300, 200));
  EXPECT_EQ(form.LcdBitmap.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0));
  EXPECT_TRUE(Reports.empty());
  form.close();
  EXPECT_FALSE(form.RunTimer.isActive());
  EXPECT_FALSE(form.SecTimer.isActive());
  EXPECT_FALSE(form.RefreshTimer.isActive());
  EXPECT_TRUE(Driver.BreakFlag);
}

// A point on the face and the key code expected there, 0 where no key lies.
struct ClickCase {
  QPoint At;
  int Key;
};

TEST_F(MainFormTest, ClickPressesTheKeyUnderThePointer) {
  TMainForm& form = ShowForm();
  // The points giving 0 lie beside the keys. Key 4, for example, starts at x = 60 and is 33 wide,
  // so it ends at 92 and x = 95 misses it.
  for (ClickCase c : {ClickCase{{20, 145}, 2}, ClickCase{{20, 244}, 3}, ClickCase{{61, 146}, 4},
                      ClickCase{{20, 200}, 0}, ClickCase{{95, 146}, 0}, ClickCase{{35, 219}, 1}}) {
    Press(form, c.At);
    EXPECT_EQ(MatrixMouseKey(), c.Key) << c.At.x() << "," << c.At.y();
    Release(form, c.At);
  }
}

TEST_F(MainFormTest, PressShiftsTheKeyAndLaysTheSpritesOver) {
  TMainForm& form = ShowForm();
  KeyPlace key = FaceKeyPlace(4);  // 33 x 21 at (60, 145)
  Press(form, {key.X + 1, key.Y + 1});
  ASSERT_EQ(MatrixMouseKey(), 4);
  EXPECT_EQ(form.FaceBitmap.pixel(key.X + 1, key.Y + 1), PressedMark);
  EXPECT_EQ(form.FaceBitmap.pixel(key.X, key.Y), FaceColour(key.X, key.Y));  // white: transparent
  // A pressed key's inner area moves one pixel right and down: the pixel at (10, 7) within the key
  // now has the colour from (9, 6). Of the two pixels checked next, (5, 5) has moved, while (4, 4)
  // lies outside the moved area and keeps its own colour.
  EXPECT_EQ(form.FaceBitmap.pixel(key.X + 10, key.Y + 7), FaceColour(key.X + 9, key.Y + 6));
  EXPECT_EQ(form.FaceBitmap.pixel(key.X + 5, key.Y + 5), FaceColour(key.X + 4, key.Y + 4));
  EXPECT_EQ(form.FaceBitmap.pixel(key.X + 4, key.Y + 4), FaceColour(key.X + 4, key.Y + 4));
  // The window shows the pressed picture.
  QImage shown = form.grab().toImage();
  EXPECT_EQ(shown.pixel(key.X + 1, key.Y + 1), PressedMark);

  Release(form, {key.X + 1, key.Y + 1});
  EXPECT_EQ(MatrixMouseKey(), 0);
  EXPECT_EQ(form.FaceBitmap.pixel(key.X + 2, key.Y + 2), ReleasedMark);
  // After the release the inner area is back in place. The last point lies 5 short of the key's
  // size, 33 - 5 = 28 and 21 - 5 = 16, so the far end is covered too.
  for (QPoint p : {QPoint(key.X + 4, key.Y + 4), QPoint(key.X + 10, key.Y + 7), QPoint(key.X + 28, key.Y + 16)})
    EXPECT_EQ(form.FaceBitmap.pixel(p), FaceColour(p.x(), p.y()));
}

TEST_F(MainFormTest, EachGroupShowsItsOwnSprites) {
  TMainForm& form = ShowForm();
  // One key of every group that has sprites, the window buttons included.
  for (int code : {3, 23, 34, 44, 62, 80, 81, 82, 83}) {
    KeyPlace key = FaceKeyPlace(code);
    Press(form, {key.X + 1, key.Y + 1});
    ASSERT_EQ(MatrixMouseKey(), code);
    EXPECT_EQ(form.FaceBitmap.pixel(key.X + 1, key.Y + 1), PressedMark) << code;
    Drag(form, {300, 10});  // off every key: released without acting
    EXPECT_EQ(MatrixMouseKey(), 0) << code;
    EXPECT_EQ(form.FaceBitmap.pixel(key.X + 2, key.Y + 2), ReleasedMark) << code;
    Release(form, {300, 10});
  }
  // The loop also pressed the minimise and close buttons. Sliding off them must not have set them
  // off.
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.IsClosed());
}

TEST_F(MainFormTest, OtherButtonsPressAndReleaseNothing) {
  TMainForm& form = ShowForm();
  QTest::mousePress(&form, Qt::RightButton, {}, {61, 146});
  EXPECT_EQ(MatrixMouseKey(), 0);
  EXPECT_EQ(form.FaceBitmap.pixel(61, 146), FaceColour(61, 146));
  QTest::mouseRelease(&form, Qt::RightButton, {}, {61, 146});

  // The close button is held with the left button. A release of the right one must neither let it
  // go nor close the window.
  Press(form, {28, 10});
  QTest::mouseRelease(&form, Qt::RightButton, {}, {28, 10});
  EXPECT_EQ(MatrixMouseKey(), CloseKey);
  EXPECT_FALSE(form.IsClosed());
  Release(form, {28, 10});
  EXPECT_TRUE(form.IsClosed());
}

TEST_F(MainFormTest, SlidingOffAKeyReleasesIt) {
  TMainForm& form = ShowForm();
  Press(form, {61, 146});
  // Key 4 covers x from 60 to 60 + 33 - 1 = 92 and y from 145 to 145 + 21 - 1 = 165. This point is
  // therefore its last pixel, and the next drag, to x = 93, is the first step outside.
  Drag(form, {92, 165});  // still on the key
  EXPECT_EQ(MatrixMouseKey(), 4);
  Drag(form, {93, 165});
  EXPECT_EQ(MatrixMouseKey(), 0);
  EXPECT_EQ(form.FaceBitmap.pixel(60 + 2, 145 + 2), ReleasedMark);
  Release(form, {93, 165});
  EXPECT_EQ(MatrixMouseKey(), 0);
}

// Key 1 differs from the others: neither sliding off nor releasing the button lets it go. It is
// still the mouse key after the release, until the press on key 4 takes its place.
TEST_F(MainFormTest, KeyOneStaysDownUntilTheNextPress) {
  TMainForm& form = ShowForm();
  Press(form, {35, 219});
  Drag(form, {100, 100});
  Release(form, {100, 100});
  EXPECT_EQ(MatrixMouseKey(), 1);
  Press(form, {61, 146});
  EXPECT_EQ(MatrixMouseKey(), 4);
}

TEST_F(MainFormTest, PressOutsideTheKeysMovesTheWindow) {
  TMainForm& form = ShowForm();
  form.move(100, 100);
  QPoint start = form.pos();
  // Both points lie off the keys. Each round drags by (30, 12), so the two add up to the (60, 24)
  // expected at the end.
  for (QPoint at : {QPoint(20, 200), QPoint(95, 146)}) {
    Press(form, at);
    EXPECT_EQ(MatrixMouseKey(), 0);
    Drag(form, at + QPoint(30, 12));
    Release(form, at + QPoint(30, 12));
  }
  EXPECT_EQ(form.pos(), start + QPoint(60, 24));
}

TEST_F(MainFormTest, KeyInterruptCheckFollowsAPress) {
  TMainForm& form = ShowForm();
  Cpu.IA = 0x91;  // key interrupt on, line 1, mask 0x0080: key 67 only
  Cpu.IE = 0x08 << 3;
  KeyPlace other = FaceKeyPlace(66);
  // Key 66 is not in the mask, so pressing it leaves the interrupt bit clear.
  Press(form, {other.X + 2, other.Y + 2});
  Release(form, {other.X + 2, other.Y + 2});
  EXPECT_EQ(Cpu.IB & 0x08, 0);
  KeyTickDone();
  KeyTickDone();  // pressed, released and seen so
  KeyPlace wake = FaceKeyPlace(67);
  Press(form, {wake.X + 2, wake.Y + 2});
  // No KeyTickDone comes between the press and this check: the press itself raises the interrupt.
  EXPECT_EQ(Cpu.IB & 0x08, 0x08);
  Release(form, {wake.X + 2, wake.Y + 2});
}

TEST_F(MainFormTest, ReleasingKey67WakesAHaltedProcessor) {
  TMainForm& form = ShowForm();
  KeyPlace wake = FaceKeyPlace(67);
  QPoint on(wake.X + 3, wake.Y + 3);
  Cpu.Halted = true;
  Cpu.F = 0x0C;
  Press(form, on);
  // The press alone does not wake the processor; the release on the key does. Waking also clears
  // bit 0x04 of F, so 0x0C becomes 0x08.
  EXPECT_TRUE(Cpu.Halted);
  Release(form, on);
  EXPECT_FALSE(Cpu.Halted);
  EXPECT_EQ(Cpu.F, 0x08);

  Cpu.F = 0x0C;  // running: only the key state changes
  Press(form, on);
  Release(form, on);
  EXPECT_EQ(Cpu.F, 0x0C);
  EXPECT_EQ(MatrixMouseKey(), 0);

  Cpu.Halted = true;  // slid off: no wake
  Press(form, on);
  Drag(form, {300, 10});
  Release(form, {300, 10});
  EXPECT_TRUE(Cpu.Halted);
}

TEST_F(MainFormTest, MinimiseKeyMinimisesTheWindow) {
  TMainForm& form = ShowForm();
  Press(form, {10, 10});
  EXPECT_EQ(MatrixMouseKey(), MinimiseKey);
  // The button acts on its release, so the window is still up while it is held.
  EXPECT_FALSE(form.isMinimized());
  Release(form, {10, 10});
  EXPECT_TRUE(form.isMinimized());
  EXPECT_FALSE(form.IsClosed());
}

TEST_F(MainFormTest, CloseKeyClosesOnlyWhenReleasedOnIt) {
  TMainForm& form = ShowForm();
  QSignalSpy closed(&form, &TMainForm::Closed);
  Press(form, {28, 10});
  EXPECT_EQ(MatrixMouseKey(), CloseKey);
  Drag(form, {28, 30});
  Release(form, {28, 30});
  EXPECT_FALSE(form.IsClosed());
  EXPECT_TRUE(form.isVisible());

  Press(form, {28, 10});
  Release(form, {28, 10});
  EXPECT_TRUE(form.IsClosed());
  EXPECT_FALSE(form.isVisible());
  // One signal for two presses: the first, which slid off to (28, 30), sent none.
  EXPECT_EQ(closed.count(), 1);
}

// Global because Qt's message handler is a plain function pointer, which cannot carry a place to
// store the texts.
std::vector<QString> QtWarnings;

void CollectQtWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Keeps warnings and anything graver. Debug and info messages say nothing about drawing errors
  // and would fail the test for no reason.
  if (type != QtDebugMsg && type != QtInfoMsg) QtWarnings.push_back(text);
}

TEST_F(MainFormTest, ClosingWithAKeyHeldDrawsNoMore) {
  TMainForm& form = ShowForm();
  ASSERT_TRUE(MakeActive(form));
  Press(form, {61, 146});
  ASSERT_EQ(MatrixMouseKey(), 4);
  QtWarnings.clear();
  QtMessageHandler previous = qInstallMessageHandler(CollectQtWarning);
  form.close();  // the window goes inactive after its pictures are freed
  // Lets events that the close has queued arrive while the collector is still installed. The
  // former handler goes back right after, so later tests print their messages as usual.
  QTest::qWait(20);
  qInstallMessageHandler(previous);
  // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(QtWarnings.empty()) << QtWarnings.front().toStdString();
  EXPECT_EQ(MatrixMouseKey(), 0);
}

TEST_F(MainFormTest, ClosingSavesRamAndRegistersOnce) {
  // The file has 36 bytes: 32 registers, then SS and US, each with its low byte first. The last
  // four give SS = 0x2000 and US = 0xFFF0.
  WriteBytes("register.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                              24, 25, 26, 27, 28, 29, 30, 31, 0x00, 0x20, 0xF0, 0xFF});
  TMainForm& form = ShowForm();
  QSignalSpy closed(&form, &TMainForm::Closed);
  Cpu.Reg[5] = 0x55;
  Cpu.SS = 0x1234;
  *WritePointer(0x16000) = 0xAB;
  form.close();
  // The second close and the destruction of the window after it must not save or signal again: the
  // count below stays at 1.
  form.close();
  DestroyForm();
  EXPECT_EQ(closed.count(), 1);
  std::vector<uint8_t> regs = ReadBytes(dir_ / "register.bin");
  ASSERT_EQ(regs.size(), 36u);
  EXPECT_EQ(regs[5], 0x55);
  // SS = 0x1234 is written low byte first, 0x34 and then 0x12.
  EXPECT_EQ(regs[32], 0x34);
  EXPECT_EQ(regs[33], 0x12);
  EXPECT_EQ(regs[34], 0xF0);  // US as loaded
  std::vector<uint8_t> ram = ReadBytes(dir_ / "ram0.bin");
  ASSERT_EQ(ram.size(), 40960u);
  // The byte written at 0x16000 is the first one of ram0.bin.
  EXPECT_EQ(ram[0], 0xAB);
  EXPECT_TRUE(Reports.empty());
}

TEST_F(MainFormTest, TerminationSignalClosesTheWindowAndSaves) {
  TMainForm& form = ShowForm();
  {
    // Must exist before the signal is raised: the default action of SIGTERM would end the test
    // program.
    CloseOnSignals closer(&form);
    std::raise(SIGTERM);
    // The wait runs the event loop, so a close that the signal has merely queued is carried out
    // here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.IsClosed(); }));
  }
  EXPECT_EQ(fs::file_size(dir_ / "ram0.bin"), 40960u);
  EXPECT_EQ(fs::file_size(dir_ / "register.bin"), 36u);
}

TEST_F(MainFormTest, QuitWithoutCloseStillSaves) {
  TMainForm& form = ShowForm();
  // Called directly, without a close event, so the saving must not depend on one.
  form.FormClose();
  EXPECT_TRUE(form.IsClosed());
  EXPECT_EQ(fs::file_size(dir_ / "ram0.bin"), 40960u);
}

// ---- LCD --------------------------------------------------------------------

QRgb LcdPixel(const TMainForm& form, int x, int y) { return form.LcdBitmap.pixel(x, y); }

constexpr QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
constexpr QRgb White = qRgb(0xFF, 0xFF, 0xFF);
constexpr QRgb Black = qRgb(0, 0, 0);

TEST_F(MainFormTest, LcdInResetIsSilverWhateverTheFrameHolds) {
  TMainForm& form = ShowForm();
  Lcd.LcdControl = 0x00;
  // Every cell has its dots set, so a frame drawn in spite of the reset would show as black. The
  // points include the first and last pixels of the 384 x 64 picture.
  Lcd.LcdFrame.fill(0x0F);
  form.DrawLcd();
  for (QPoint p : {QPoint(0, 0), QPoint(383, 63), QPoint(200, 30)}) EXPECT_EQ(LcdPixel(form, p.x(), p.y()), Silver);
}

TEST_F(MainFormTest, RunningLcdIsWhiteWithLitPixelsBlack) {
  TMainForm& form = ShowForm();
  Lcd.LcdControl = LcdRun;
  Lcd.LcdFrame.fill(0);
  // Chip 1, text row 2, column 5, lower half: the square column at x = 202.
  int cell = 768 + 2 * 192 + 5 * 2 + 1;
  // The cell is 768 + 384 + 10 + 1 = 1163. On the picture, chip 1 starts at x = 192 and column 5
  // adds 5 * 2, which gives 202. Text row 2 starts at y = 32 and its lower half 8 further down, at
  // 40. The value 0x9 is 1001 in binary, so the top and bottom dots of the four are lit.
  Lcd.LcdFrame[cell] = 0x9;
  form.DrawLcd();
  EXPECT_TRUE(form.LcdDirty);
  EXPECT_EQ(LcdPixel(form, 0, 0), White);
  const QRgb expected[4] = {Black, White, White, Black};  // bits 3..0, top pixel first
  for (int n = 0; n < 4; ++n)
    for (QPoint d : {QPoint(0, 0), QPoint(1, 1)})
      EXPECT_EQ(LcdPixel(form, 202 + d.x(), 32 + 8 + n * 2 + d.y()), expected[n]) << n;
  // A dot is 2 pixels wide and so ends at x = 203. The next column must stay white.
  EXPECT_EQ(LcdPixel(form, 204, 40), White);
}

TEST_F(MainFormTest, LcdRedrawsOnlyWhatChanged) {
  TMainForm& form = ShowForm();
  Lcd.LcdControl = LcdRun;
  Lcd.LcdFrame.fill(0);
  form.DrawLcd();
  // Cleared by hand, so that the flag tells whether the next DrawLcd found anything to draw.
  form.LcdDirty = false;
  form.DrawLcd();
  EXPECT_FALSE(form.LcdDirty);  // nothing changed

  Lcd.LcdFrame[0] = 0x8;
  form.DrawLcd();
  EXPECT_TRUE(form.LcdDirty);
  // The shadow holds what was last drawn for each cell. It must follow the frame, or the same cell
  // would count as changed on every draw.
  EXPECT_EQ(form.LcdShadow[0], 0x8);
  EXPECT_EQ(LcdPixel(form, 0, 0), Black);

  // Any control change repaints everything from a cleared shadow.
  form.LcdDirty = false;
  // The frame cell at this place does not change, so the odd colour can vanish only if the whole
  // picture is painted again.
  form.LcdBitmap.setPixel(300, 60, qRgb(1, 2, 3));
  Lcd.LcdControl = LcdRun | LcdCommandMode;
  form.DrawLcd();
  EXPECT_TRUE(form.LcdDirty);
  EXPECT_EQ(LcdPixel(form, 300, 60), White);
  EXPECT_EQ(LcdPixel(form, 0, 0), Black);

  // Back to reset: silver, and no cell drawing.
  Lcd.LcdControl = 0;
  Lcd.LcdFrame[1] = 0xF;
  form.DrawLcd();
  EXPECT_EQ(LcdPixel(form, 0, 0), Silver);
  // The shadow stays cleared although the frame holds 0xF here: nothing was drawn for this cell
  // while in reset.
  EXPECT_EQ(form.LcdShadow[1], 0);
}

TEST_F(MainFormTest, RefreshPutsTheLcdOnTheFace) {
  TMainForm& form = ShowForm();
  Lcd.LcdControl = LcdRun;
  form.OnRefreshTimer();  // the display is off: a blank frame
  EXPECT_FALSE(form.LcdDirty);
  QImage shown = form.grab().toImage();
  // The LCD picture lies on the face from (54, 36) to (54 + 383, 36 + 63) = (437, 99). At x = 53
  // the face itself must still show.
  EXPECT_EQ(shown.pixel(54, 36), White);
  EXPECT_EQ(shown.pixel(54 + 383, 36 + 63), White);
  EXPECT_EQ(shown.pixel(53, 36), FaceColour(53, 36));
  EXPECT_EQ(form.FaceBitmap.pixel(54, 36), White);
}

// ---- Host keyboard ----------------------------------------------------------

void SendKey(QWidget& w, QEvent::Type type, Qt::Key key, const QString& text, bool autoRepeat) {
  // The event is built by hand because the auto-repeat flag has to be set. sendEvent delivers it
  // before returning and does not take ownership, so it can live on the stack.
  QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
  QApplication::sendEvent(&w, &event);
}

TEST_F(MainFormTest, TypedCharactersPressMachineKeys) {
  TMainForm& form = ShowForm();
  QTest::keyPress(&form, Qt::Key_Q, Qt::NoModifier);
  EXPECT_EQ(MatrixHostKey(), 24);
  QTest::keyRelease(&form, Qt::Key_Q, Qt::NoModifier);
  EXPECT_EQ(MatrixHostKey(), 0);
  // With Shift the letter still presses key 14, the one that plain A is bound to.
  QTest::keyPress(&form, Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(MatrixHostKey(), 14);
  QTest::keyRelease(&form, Qt::Key_A, Qt::ShiftModifier);
  QTest::keyPress(&form, Qt::Key_Return);
  EXPECT_EQ(MatrixHostKey(), 81);
  QTest::keyRelease(&form, Qt::Key_Return);
  QTest::keyPress(&form, Qt::Key_Left);
  EXPECT_EQ(MatrixHostKey(), 10);
  QTest::keyRelease(&form, Qt::Key_Left);
  EXPECT_EQ(MatrixHostKey(), 0);
}

TEST_F(MainFormTest, HeldKeySurvivesAutoRepeat) {
  TMainForm& form = ShowForm();
  Cpu.IA = 0xB6;  // key interrupt on, line 6, mask 0x00C0: key 15 (S) is bit 0x0040
  Cpu.IE = 0x08 << 3;
  SendKey(form, QEvent::KeyPress, Qt::Key_S, "s", false);
  EXPECT_EQ(MatrixHostKey(), 15);
  EXPECT_EQ(Cpu.IB & 0x08, 0x08);
  Cpu.IB = 0;
  for (int i = 0; i < 3; ++i) {
    // A held key can arrive as pairs of release and press, both marked as repeats. Taking such a
    // release at its word would let the machine's key go in the middle of the hold.
    SendKey(form, QEvent::KeyRelease, Qt::Key_S, "s", true);
    EXPECT_EQ(MatrixHostKey(), 15);
    SendKey(form, QEvent::KeyPress, Qt::Key_S, "s", true);
    EXPECT_EQ(MatrixHostKey(), 15);
    EXPECT_EQ(Cpu.IB & 0x08, 0x08) << "each repeat checks the key interrupt again";
    // Cleared so that the next round sees a newly raised bit and not the one left from this round.
    Cpu.IB = 0;
  }
  SendKey(form, QEvent::KeyRelease, Qt::Key_S, "s", false);
  EXPECT_EQ(MatrixHostKey(), 0);
}

TEST_F(MainFormTest, FunctionKeysOpenWindowsAndResetTheMachine) {
  TMainForm& form = ShowForm();
  int debuggerShown = 0;
  QWidget commWindow;
  form.SetCompanionWindows([&] { ++debuggerShown; }, &commWindow);
  // Set directly, as if a key were being held. Neither opening the debugger nor the reset by F9
  // may let it go.
  Keyboard.HostKey = 24;
  QTest::keyPress(&form, Qt::Key_F3);
  EXPECT_EQ(debuggerShown, 1);
  Cpu.PC = 0x1234;
  QTest::keyPress(&form, Qt::Key_F9);
  EXPECT_EQ(Cpu.PC, 0);
  EXPECT_EQ(MatrixHostKey(), 24);  // function keys leave the host key alone
  QTest::keyPress(&form, Qt::Key_F4);
  EXPECT_TRUE(commWindow.isVisible());
}

TEST_F(MainFormTest, LosingTheFocusReleasesBothKeys) {
  TMainForm& form = ShowForm();
  ASSERT_TRUE(MakeActive(form));
  Press(form, {61, 146});
  QTest::keyPress(&form, Qt::Key_W);
  ASSERT_EQ(MatrixMouseKey(), 4);
  ASSERT_EQ(MatrixHostKey(), 25);
  // Activating a second window takes the focus from the form. Without the release, both keys would
  // stay down, since the events that let them go may now reach another window.
  QWidget other;
  ASSERT_TRUE(MakeActive(other));
  EXPECT_EQ(MatrixMouseKey(), 0);
  EXPECT_EQ(MatrixHostKey(), 0);
  // The face follows as well: key 4 starts at (60, 145), so its released mark is at (62, 147).
  EXPECT_EQ(form.FaceBitmap.pixel(62, 147), ReleasedMark);
}

TEST_F(MainFormTest, KeyOneStaysDownWhenTheFocusGoes) {
  TMainForm& form = ShowForm();
  ASSERT_TRUE(MakeActive(form));
  Press(form, {35, 219});
  ASSERT_EQ(MatrixMouseKey(), 1);
  // Key 1 ignores the loss of focus just as it ignores the release of the mouse button.
  QWidget other;
  ASSERT_TRUE(MakeActive(other));
  EXPECT_EQ(MatrixMouseKey(), 1);
}

// ---- Messages -----------------------------------------------------------------

TEST_F(MainFormTest, MissingPictureIsAWarningWithOneOkButton) {
  fs::remove(dir_ / "face.bmp");
  ShowReportsAsMessageBoxes();
  QString text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // ShowForm does not return while the message box is open, so the check is queued beforehand and
  // runs inside the box's own event loop. It must also accept the box, or the test would wait
  // there.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    buttons = box->standardButtons();
    icon = box->icon();
    box->accept();
  });
  TMainForm& form = ShowForm();
  EXPECT_EQ(text, "Failed to load the file face.bmp");
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(form.FaceBitmap.pixel(300, 200), PlainCase);  // the plain face
}

// Sprites cut from a picture of another size would leave garbage on the
// face: the picture is reported as a missing one would be, and pressing a
// key only moves its inner area.
TEST_F(MainFormTest, KeysPictureOfTheWrongSizeIsRefused) {
  // One picture is far too small, one a single pixel too wide and one a single pixel too high. The
  // size must be exactly 202 x 54.
  for (QSize size : {QSize(100, 30), QSize(203, 54), QSize(202, 55)}) {
    QImage keys(size, QImage::Format_RGB32);
    keys.fill(Qt::black);
    keys.save(QString::fromStdString((dir_ / "keys.bmp").string()), "BMP");
    Reports.clear();
    TMainForm& form = ShowForm();
    EXPECT_EQ(Reports, std::vector<std::string>{"Failed to load the file keys.bmp"}) << size.width();
    KeyPlace key = FaceKeyPlace(4);
    Press(form, {key.X + 1, key.Y + 1});
    // The refused picture is black all over, so a sprite taken from it would show here. The pixel
    // at (5, 5) within the key still has the colour from (4, 4): the shift needs no sprites.
    EXPECT_EQ(form.FaceBitmap.pixel(key.X + 1, key.Y + 1), FaceColour(key.X + 1, key.Y + 1));
    EXPECT_EQ(form.FaceBitmap.pixel(key.X + 5, key.Y + 5), FaceColour(key.X + 4, key.Y + 4));
    Release(form, {key.X + 1, key.Y + 1});
    EXPECT_EQ(form.FaceBitmap.pixel(key.X + 2, key.Y + 2), FaceColour(key.X + 2, key.Y + 2));
    DestroyForm();
  }
}

// A pipe in place of a picture has no writer: opening it would wait for
// ever. It is reported as a missing picture would be.
TEST_F(MainFormTest, PipeInPlaceOfAPictureIsReportedWithoutWaiting) {
  for (const char* name : {KeysPicture, FacePicture}) {
    fs::rename(dir_ / name, dir_ / "picture.saved");
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0);
    Reports.clear();
    {
      // The partner is set up before the window is built. If it has not fired by the time the
      // window is there, the window did not wait for a writer.
      host_files::PipePartnerAfterAWhile writer(dir_ / name, host_files::PipeEnd::Writer);
      ShowForm();
      EXPECT_FALSE(writer.Fired()) << "the window waited on " << name;
    }
    EXPECT_EQ(Reports, std::vector<std::string>{std::string("Failed to load the file ") + name});
    DestroyForm();
    // The rename puts the picture back in place of the pipe, so that the second round reports the
    // face picture alone.
    fs::rename(dir_ / "picture.saved", dir_ / name);
  }
}

// A dropped pipe is neither looked into nor typed from: it is reported as
// a file that cannot be read, without waiting for a writer.
TEST_F(MainFormTest, DroppedPipeIsReportedWithoutWaiting) {
  TMainForm& form = ShowForm();
  std::vector<QString> asked;
  // Answers the question about a dropped file without opening a dialog, and notes the name it was
  // asked about, which comes without its directory.
  form.AskDropChoice = [&asked](const QString& name) {
    asked.push_back(name);
    return TMainForm::DropChoice::Type;
  };
  const fs::path pipe = dir_ / "text.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Reports.clear();
  {
    host_files::PipePartnerAfterAWhile writer(pipe, host_files::PipeEnd::Writer);
    form.DropFile(QString::fromStdString(pipe.string()));
    EXPECT_FALSE(writer.Fired()) << "the window waited on the pipe";
  }
  // The question is still asked for a pipe. The choice to type it then ends in a report, and no
  // typing starts.
  EXPECT_EQ(asked, std::vector<QString>{"text.pipe"});
  EXPECT_EQ(Reports, std::vector<std::string>{"Failed to read the file " + pipe.string() + ": it is not a regular file"});
  EXPECT_FALSE(form.IsTyping());
}

// Without face.bmp every key is outlined where the layout puts it, and the
// close button still closes the program.
TEST_F(MainFormTest, MissingFacePictureDrawsAPlainFaceThatStillWorks) {
  fs::remove(dir_ / "face.bmp");
  TMainForm& form = ShowForm();
  EXPECT_EQ(Reports, std::vector<std::string>{"Failed to load the file face.bmp"});
  const QImage& face = form.FaceBitmap;
  for (int code = 1; code <= FaceKeyCount; ++code) {
    KeyPlace key = FaceKeyPlace(code);
    const KeyGroup& g = FaceLayout[key.Group];
    EXPECT_EQ(face.pixel(key.X, key.Y), PlainOutline) << code;
    EXPECT_EQ(face.pixel(key.X + g.Width - 1, key.Y + g.Height - 1), PlainOutline) << code;
    // The outline lies within the key's rectangle, so the pixel diagonally past its last corner
    // already belongs to the case.
    EXPECT_EQ(face.pixel(key.X + g.Width, key.Y + g.Height), PlainCase) << code;
    // The minimise and close buttons have a sign drawn in them, so their middle is not plain and
    // is checked on its own below.
    if (code < MinimiseKey) {
      EXPECT_EQ(face.pixel(key.X + g.Width / 2, key.Y + g.Height / 2), PlainKey) << code;
    }
  }
  KeyPlace minimise = FaceKeyPlace(MinimiseKey), close = FaceKeyPlace(CloseKey);
  EXPECT_EQ(face.pixel(minimise.X + 8, minimise.Y + 8), PlainOutline);  // the dash
  EXPECT_EQ(face.pixel(close.X + 8, close.Y + 8), PlainOutline);        // the cross
  // Three pixels above the middle of the cross, between its arms, the button is still plain.
  EXPECT_EQ(face.pixel(close.X + 8, close.Y + 5), PlainKey);
  EXPECT_EQ(form.grab().toImage().pixel(close.X, close.Y), PlainOutline);
  Press(form, {close.X + 8, close.Y + 8});
  Release(form, {close.X + 8, close.Y + 8});
  EXPECT_TRUE(form.IsClosed());
}

}  // namespace
}  // namespace gui_test
