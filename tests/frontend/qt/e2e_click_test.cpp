// The demo firmware in the main window: keys clicked on the face reach the
// firmware, and what it echoes appears in the window's LCD picture.
#include <QTest>

#include "frontend/driver.h"
#include "frontend/firmware_screen.h"
#include "frontend/qt/gui_fixture.h"
#include "peripherals/lcd_text.h"
#include "processor/cpu_state.h"

namespace gui_test {
namespace {

using namespace firmware_screen;

class FirmwareClickTest : public MachineDirTest {
 protected:
  void SetUp() override {
    MachineDirTest::SetUp();
    MakeMachine(dir_);
  }

  // The driver's ticks, as the run timer would give them.
  static void RunTicks(int ticks) {
    for (int i = 0; i < ticks; ++i) OnRunTimer();
  }

  // Presses the key in the middle of its place on the face, holds it for
  // 5 ticks and lets the machine run 5 more.
  static void Click(TMainForm& form, int code) {
    KeyPlace p = FaceKeyPlace(code);
    const KeyGroup& g = FaceLayout[p.Group];
    QPoint at(p.X + g.Width / 2, p.Y + g.Height / 2);
    QTest::mousePress(&form, Qt::LeftButton, {}, at);
    RunTicks(5);
    QTest::mouseRelease(&form, Qt::LeftButton, {}, at);
    RunTicks(5);
  }

  // Presses and releases the key between two ticks, as a tap or a typing
  // tool does, then lets the machine run.
  static void Tap(TMainForm& form, int code) {
    KeyPlace p = FaceKeyPlace(code);
    QPoint at(p.X + 1, p.Y + 1);
    QTest::mouseClick(&form, Qt::LeftButton, {}, at);
    RunTicks(5);
  }

  // The screen text, with the cursor where the window's LCD picture shows
  // it after a refresh (each pixel a 2 x 2 square, black when lit).
  static Screen Shown(TMainForm& form) {
    form.OnRefreshTimer();
    std::array<std::string, LcdTextRows> text = ReadLcdText();
    return ReadScreen({text.begin(), text.end()},
                      [&form](int x, int y) { return form.LcdBitmap.pixel(2 * x, 2 * y) == qRgb(0, 0, 0); });
  }
};

// Key codes of the face: D, I and R in the letter rows, Enter the big key.
constexpr int KeyD = 16, KeyI = 31, KeyR = 27, KeyEnter = 81;
// The firmware's power key, and the key whose release wakes the processor.
constexpr int KeyOff = 2, KeyOn = 67;

TEST_F(FirmwareClickTest, ClickedKeysAppearOnTheLcd) {
  TMainForm& form = ShowForm();
  RunTicks(10);
  Screen start = Shown(form);
  EXPECT_EQ(TrimmedRows(start), (std::vector<std::string>{"Dravik demo 1.0", "Type DIR, TIME or SEND text", ">", ""}));

  for (int code : {KeyD, KeyI, KeyR}) Click(form, code);
  Screen typed = Shown(form);
  EXPECT_EQ(TrimmedRows(typed)[2], "> DIR");
  EXPECT_EQ(typed.CursorRow, 2);
  EXPECT_EQ(typed.CursorColumn, 5);

  Click(form, KeyEnter);
  EXPECT_EQ(TrimmedRows(Shown(form)),
            (std::vector<std::string>{"Type DIR, TIME or SEND text", "> DIR", "NOTES.TXT     21", ">"}));
  EXPECT_TRUE(Reports.empty());
}

// Clicks and key strokes that end before the next tick still reach the
// firmware, also several within one tick.
TEST_F(FirmwareClickTest, PressesShorterThanATickAreTyped) {
  TMainForm& form = ShowForm();
  RunTicks(10);
  Tap(form, KeyD);
  for (Qt::Key key : {Qt::Key_I, Qt::Key_R}) QTest::keyClick(&form, key);
  RunTicks(10);
  EXPECT_EQ(TrimmedRows(Shown(form))[2], "> DIR");
}

TEST_F(FirmwareClickTest, OffKeyHoldsTheLcdInResetAndOnBringsTheScreenBack) {
  TMainForm& form = ShowForm();
  RunTicks(10);
  Click(form, KeyR);
  Click(form, KeyOff);
  form.OnRefreshTimer();
  EXPECT_EQ(form.LcdBitmap.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0));  // silver: in reset
  RunTicks(50);
  EXPECT_TRUE(Cpu.Halted);  // and stays so: nothing else wakes it
  Click(form, KeyOn);
  Screen woken = Shown(form);
  EXPECT_EQ(TrimmedRows(woken), (std::vector<std::string>{"Dravik demo 1.0", "Type DIR, TIME or SEND text", "> R", ""}));
  EXPECT_EQ(woken.CursorColumn, 3);
}

}  // namespace
}  // namespace gui_test
