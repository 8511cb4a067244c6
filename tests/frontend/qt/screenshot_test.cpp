/*
 * Checks the front panel's still pictures and its LCD recording against a display whose memory the
 * tests write themselves. Display memory reaches the window through OnRefreshTimer, so a test that
 * changes the LCD calls it before looking at a picture or a recorded frame. Pictures are read back
 * from the clipboard or from files in the test's machine directory, and a recording is read frame
 * by frame once it has ended. Frame times come from Driver.TickCount, which the tests set by hand,
 * so no test waits for real time to pass.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>

#include "frontend/driver.h"
#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/qt/screenshots.h"
#include "frontend/startup.h"
#include "peripherals/lcd.h"

namespace gui_test {
namespace {

class ScreenshotTest : public MachineDirTest {
 protected:
  // A running LCD with its top left pixel lit.
  TMainForm& ShowWithLcd() {
    TMainForm& form = ShowForm();
    Lcd.LcdControl = LcdRun;
    Lcd.DisplayOn = true;
    Lcd.DisplayRam.fill(0);
    Lcd.DisplayRam[0] = 0x8;
    // The window was shown before the display memory was filled, so one refresh by hand draws the
    // lit pixel without waiting for the timer.
    form.OnRefreshTimer();
    return form;
  }
};

struct ShotCase {
  TMainForm::Shot Shot;
  int Zoom;
  QSize Size;
  QPoint LitPixel;  // the LCD's top left pixel in the picture
};

// One LCD pixel is 2 x 2 face pixels, hence 2 * Zoom picture pixels a side, except in the native
// picture, where it is a single one. LitPixel lies inside the first such block: at zoom 3 the
// block covers 0 to 5 and (5, 5) is its last pixel. On the face the LCD starts at (54, 36), so at
// zoom 2 the block starts at (108, 72) and (109, 73) is within it.
TEST_F(ScreenshotTest, CopiesTheLcdAtTheZoomOrItsOwnPixelsOrTheFace) {
  TMainForm& form = ShowWithLcd();
  using Shot = TMainForm::Shot;
  for (ShotCase c : {ShotCase{Shot::Lcd, 1, {384, 64}, {1, 1}}, ShotCase{Shot::Lcd, 3, {1152, 192}, {5, 5}},
                     ShotCase{Shot::NativeLcd, 3, {192, 32}, {0, 0}}, ShotCase{Shot::Face, 1, {709, 280}, {55, 37}},
                     ShotCase{Shot::Face, 2, {1418, 560}, {109, 73}}}) {
    form.SetZoom(c.Zoom);
    form.CopyScreenshot(c.Shot);
    QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), c.Size) << int(c.Shot) << " " << c.Zoom;
    // The mask drops the alpha byte, so only the colour counts, whatever format the clipboard
    // hands back.
    EXPECT_EQ(copied.pixel(c.LitPixel) & RGB_MASK, 0u) << int(c.Shot) << " " << c.Zoom;
    // One LCD pixel to the right, at the same spot within its block: at zoom 3 that is x = 5 + 6 =
    // 11, the last column of the unlit neighbour.
    QPoint unlit = c.LitPixel + QPoint(c.Shot == Shot::NativeLcd ? 1 : 2 * c.Zoom, 0);
    EXPECT_EQ(copied.pixel(unlit) & RGB_MASK, 0xFFFFFFu) << int(c.Shot) << " " << c.Zoom;
  }
}

TEST_F(ScreenshotTest, SavedPngsGoIntoTheMachineDirectoryUnderNewNames) {
  TMainForm& form = ShowWithLcd();
  form.SetZoom(2);
  fs::path first = form.SaveScreenshot(TMainForm::Shot::Face);
  // Both saves can fall within the same second, so the time alone does not keep the two names
  // apart.
  fs::path second = form.SaveScreenshot(TMainForm::Shot::Lcd);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), dir_);
  EXPECT_TRUE(first.filename().string().starts_with("dravik-"));
  EXPECT_EQ(first.extension(), ".png");
  EXPECT_EQ(QImage(QString::fromStdString(first.string())).size(), QSize(1418, 560));
  EXPECT_EQ(QImage(QString::fromStdString(second.string())).size(), QSize(768, 128));
}

TEST_F(ScreenshotTest, AScreenshotThatCannotBeSavedIsReported) {
  TMainForm& form = ShowForm();
  // A directory that was never made, so writing there fails. The caller gets an empty path and the
  // user a single report.
  Startup.ProgramDir = dir_ / "gone";
  EXPECT_TRUE(form.SaveScreenshot(TMainForm::Shot::Lcd).empty());
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_TRUE(Reports[0].starts_with("Failed to save the file ")) << Reports[0];
}

TEST(TimestampedFile, NamesAfterTheDateAndTimeAndNeverAnExistingFile) {
  // The process number keeps test processes that run at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("dravik_stamp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  QDateTime when(QDate(2026, 12, 25), QTime(8, 5, 9));
  fs::path first = TimestampedFile(dir, when, "png");
  EXPECT_EQ(first, dir / "dravik-20261225-080509.png");
  // The file is written here so that the next call, given the same time, finds the name taken and
  // has to go on to -2, and after that to -3.
  std::ofstream(first).put('x');
  fs::path second = TimestampedFile(dir, when, "png");
  EXPECT_EQ(second, dir / "dravik-20261225-080509-2.png");
  std::ofstream(second).put('x');
  EXPECT_EQ(TimestampedFile(dir, when, "png"), dir / "dravik-20261225-080509-3.png");
  fs::remove_all(dir);
}

// The recording holds two frames: the one from its start at tick 1000 and the changed one drawn at
// 1040. A frame's delay is the time to the next frame or to the end, so they last 40 and 60 ticks,
// 400 and 600 ms. The refreshes at 1005 and 1010 only lengthen the first.
TEST_F(ScreenshotTest, RecordingTakesAFrameEachTimeTheLcdChangesWithItsMachineTime) {
  TMainForm& form = ShowWithLcd();
  Driver.TickCount = 1000;
  form.Menu().Action("recordLcd")->trigger();
  ASSERT_TRUE(form.IsRecording());
  fs::path file = form.RecordingFile();
  EXPECT_EQ(file.parent_path(), dir_);
  EXPECT_EQ(file.extension(), ".gif");
  for (int tick : {1005, 1010}) {  // unchanged: no frame
    Driver.TickCount = tick;
    form.OnRefreshTimer();
  }
  Lcd.DisplayRam[1] = 0xF;
  Driver.TickCount = 1040;
  form.OnRefreshTimer();
  Driver.TickCount = 1100;
  form.Menu().Action("recordLcd")->trigger();
  EXPECT_FALSE(form.IsRecording());

  QImageReader reader(QString::fromStdString(file.string()));
  ASSERT_TRUE(reader.canRead());
  EXPECT_EQ(reader.imageCount(), 2);
  EXPECT_EQ(reader.size(), QSize(384, 64));
  QImage frame = reader.read();
  EXPECT_EQ(reader.nextImageDelay(), 400);  // 40 ticks of 10 ms
  EXPECT_EQ(frame.pixel(0, 0) & RGB_MASK, 0u);
  // Row 8 of the double-size picture is LCD row 4, which DisplayRam[1] lights in the second frame
  // only.
  EXPECT_EQ(frame.pixel(0, 8) & RGB_MASK, 0xFFFFFFu);
  frame = reader.read();
  EXPECT_EQ(reader.nextImageDelay(), 600);
  EXPECT_EQ(frame.pixel(0, 8) & RGB_MASK, 0u);
}

TEST_F(ScreenshotTest, ClosingTheWindowEndsTheRecording) {
  TMainForm& form = ShowWithLcd();
  form.SetRecording(true);
  // The path is fetched while the recording still runs. Nothing changes on the LCD before the
  // close, so the finished file holds a single frame.
  fs::path file = form.RecordingFile();
  form.close();
  EXPECT_FALSE(form.IsRecording());
  EXPECT_EQ(QImageReader(QString::fromStdString(file.string())).imageCount(), 1);
}

TEST_F(ScreenshotTest, MenuEntriesAndTheirShortcuts) {
  TMainForm& form = ShowForm();
  struct Entry {
    const char* Name;
    const char* Keys;
  };
  for (Entry e : {Entry{"copyLcd", "Ctrl+C"}, Entry{"copyNativeLcd", ""}, Entry{"copyFace", "Ctrl+Alt+C"},
                  Entry{"saveLcd", "Ctrl+P"}, Entry{"saveFace", "Ctrl+Shift+P"}, Entry{"recordLcd", "Ctrl+R"}}) {
    QAction* a = form.Menu().Action(e.Name);
    ASSERT_NE(a, nullptr) << e.Name;
    EXPECT_EQ(a->shortcut(), QKeySequence(e.Keys)) << e.Name;
  }
  form.Menu().Action("saveLcd")->trigger();
  int pngs = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) pngs += entry.path().extension() == ".png";
  EXPECT_EQ(pngs, 1);
}

}  // namespace
}  // namespace gui_test
