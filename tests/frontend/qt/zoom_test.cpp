/*
 * Checks that the face, its keys and the LCD stay aligned when the window is enlarged by a whole
 * factor. Positions are given in face pixels of the 709 x 280 face, multiplied by the zoom for
 * mouse events and by zoom times device pixel ratio for rendered pictures. Rendered draws the
 * window into an image as a screen of that ratio would get it, and FacePixelIs then checks the
 * whole block that one face pixel has become. The remaining tests cover dragging, the kept zoom
 * and the choice of the factor that fits a screen.
 */
#include <QTest>

#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/panel_settings.h"
#include "peripherals/keyboard.h"

namespace gui_test {
namespace {

using ZoomTest = MachineDirTest;

// The window as it reaches a screen with the given device pixel ratio.
QImage Rendered(TMainForm& form, qreal ratio) {
  QImage image(form.size() * ratio, QImage::Format_RGB32);
  // Set before rendering, so that the window is painted in its own coordinates and fills the
  // image. Without it a ratio of 2 would leave all but the top left quarter unpainted.
  image.setDevicePixelRatio(ratio);
  form.render(&image);
  return image;
}

// Whether every device pixel of face pixel (x, y) has the colour.
bool FacePixelIs(const QImage& shown, int scale, int x, int y, QRgb colour) {
  // Checking the whole block also catches smoothed or shifted scaling. At zoom 3 and ratio 2, face
  // pixel 5 covers device pixels 30 to 35.
  for (int dy = 0; dy < scale; ++dy)
    for (int dx = 0; dx < scale; ++dx)
      if (shown.pixel(x * scale + dx, y * scale + dy) != colour) return false;
  return true;
}

TEST_F(ZoomTest, HitTestAndPressPicturesFollowTheZoomAtEveryPixelRatio) {
  TMainForm& form = ShowForm();
  KeyPlace key = FaceKeyPlace(4);  // 33 x 21 at (60, 145), a 7-pixel gap after it
  for (int zoom = 1; zoom <= MaxZoom; ++zoom) {
    form.SetZoom(zoom);
    ASSERT_EQ(form.size(), QSize(709 * zoom, 280 * zoom));
    // The last window pixel of a face pixel still belongs to it.
    QPoint onKey((key.X + 1) * zoom + zoom - 1, (key.Y + 1) * zoom + zoom - 1);
    // At zoom 3 the point is (61 * 3 + 2, 146 * 3 + 2) = (185, 440), which has to be divided back,
    // rounding down, to face pixel (61, 146).
    QTest::mousePress(&form, Qt::LeftButton, {}, onKey);
    ASSERT_EQ(PendingSourceKey(KeySource::Mouse), 4) << zoom;
    for (qreal ratio : {1.0, 2.0}) {
      QImage shown = Rendered(form, ratio);
      int scale = zoom * int(ratio);
      EXPECT_TRUE(FacePixelIs(shown, scale, key.X + 1, key.Y + 1, PressedMark)) << zoom << " " << ratio;
      // A pressed key's picture sits one face pixel further right and down, so (5, 5) within the
      // key shows what the face has at (4, 4).
      EXPECT_TRUE(FacePixelIs(shown, scale, key.X + 5, key.Y + 5, FaceColour(key.X + 4, key.Y + 4)));
      EXPECT_TRUE(FacePixelIs(shown, scale, 300, 10, FaceColour(300, 10)));
    }
    // Sliding one face pixel off the key's right edge releases it.
    QTest::mouseMove(&form, QPoint((key.X + 33 - 1) * zoom, onKey.y()));
    // The key covers face columns 60 to 92, so 92 * zoom still holds it and 93 * zoom is the first
    // point off it.
    EXPECT_EQ(PendingSourceKey(KeySource::Mouse), 4);
    QTest::mouseMove(&form, QPoint((key.X + 33) * zoom, onKey.y()));
    EXPECT_EQ(PendingSourceKey(KeySource::Mouse), 0);
    QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint((key.X + 33) * zoom, onKey.y()));
    EXPECT_TRUE(FacePixelIs(Rendered(form, 2), zoom * 2, key.X + 2, key.Y + 2, ReleasedMark));
    // In the gap after the key nothing is pressed.
    QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(95 * zoom, 146 * zoom));
    // Column 95 lies in the gap, which runs from 93 to 99, and row 146 is level with the key, so
    // only the column keeps it from being hit.
    EXPECT_EQ(PendingSourceKey(KeySource::Mouse), 0);
    QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint(95 * zoom, 146 * zoom));
  }
}

TEST_F(ZoomTest, TheLcdIsScaledWithTheFace) {
  TMainForm& form = ShowForm();
  form.SetZoom(3);
  form.LcdBitmap.fill(Qt::white);
  form.LcdBitmap.setPixel(5, 7, qRgb(0, 0, 0));
  QImage shown = Rendered(form, 2);
  EXPECT_TRUE(FacePixelIs(shown, 6, TMainForm::LcdOrigin.x() + 5, TMainForm::LcdOrigin.y() + 7, qRgb(0, 0, 0)));
  // The neighbour has to be pure white: a scaling that blends pixels would fail here.
  EXPECT_TRUE(FacePixelIs(shown, 6, TMainForm::LcdOrigin.x() + 6, TMainForm::LcdOrigin.y() + 7, qRgb(255, 255, 255)));
}

TEST_F(ZoomTest, DraggingMovesTheWindowByThePointersWayAtAnyZoom) {
  TMainForm& form = ShowForm();
  form.SetZoom(2);
  form.move(100, 100);
  // Read back instead of taking (100, 100) for granted, as the platform may place the window
  // elsewhere.
  QPoint start = form.pos();
  QTest::mousePress(&form, Qt::LeftButton, {}, {40, 400});
  EXPECT_EQ(PendingSourceKey(KeySource::Mouse), 0);
  QTest::mouseMove(&form, {70, 412});
  QTest::mouseRelease(&form, Qt::LeftButton, {}, {70, 412});
  // The way is counted in window pixels and not divided by the zoom: 70 - 40 = 30 and 412 - 400 =
  // 12.
  EXPECT_EQ(form.pos(), start + QPoint(30, 12));
}

TEST_F(ZoomTest, TheZoomIsKeptBetweenRuns) {
  {
    TMainForm& form = ShowForm();
    EXPECT_EQ(form.ZoomFactor(), 1);
    form.SetZoom(3);
    DestroyForm();
  }
  TMainForm& form = ShowForm();
  EXPECT_EQ(form.ZoomChoice(), 3);
  EXPECT_EQ(form.size(), QSize(709 * 3, 280 * 3));
  form.SetZoom(FitZoom);
  // The choice itself is kept, not the factor it came to, so the next run can fit its own screen.
  EXPECT_EQ(PanelSettings::Zoom(), FitZoom);
}

TEST_F(ZoomTest, AStoredZoomOutOfRangeIsOne) {
  for (QVariant stored : {QVariant(9), QVariant(-1), QVariant("big")}) {
    PanelSettings::Store().setValue("window/zoom", stored);
    // A number out of range gives 1 as well, not the nearest bound: 9 does not become MaxZoom.
    EXPECT_EQ(PanelSettings::Zoom(), 1) << stored.toString().toStdString();
  }
}

TEST(FitFactor, IsTheLargestWholeFactorThatFits) {
  struct Case {
    QSize Available;
    int Factor;
  };
  // The tighter direction decides: 1920 / 709 allows 2 and 1040 / 280 allows 3, so 2. In 2200 x
  // 570 the height is the limit, with 3 across but only 2 down. A screen smaller than the face
  // still gives 1, never 0.
  for (Case c : {Case{{1920, 1040}, 2}, Case{{3840, 2100}, 5}, Case{{700, 270}, 1}, Case{{2200, 570}, 2}})
    EXPECT_EQ(TMainForm::FitFactor(c.Available), c.Factor) << c.Available.width() << "x" << c.Available.height();
}

}  // namespace
}  // namespace gui_test
