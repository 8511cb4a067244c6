/*
 * Checks how the LCD frame, four pixels to a cell, becomes a picture of shades, lines of text and
 * a scaled image. The first two tests convert the cells that the fixture places in the global Lcd,
 * with the control byte running and in reset; the scaling test passes in a picture of its own.
 */
#include "peripherals/lcd_picture.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "frontend/machine.h"

namespace {

class LcdPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Lcd.LcdControl = LcdRun;
    Lcd.LcdFrame.fill(0);
    // 0x9 is binary 1001 and lights the first and fourth pixel from the top; 0x4 is 0100 and
    // lights the second, which makes three lit pixels in all.
    Lcd.LcdFrame[0] = 0x9;                               // chip 0, row 0, column 0, upper half
    Lcd.LcdFrame[LcdChipCells + LcdRowCells + 3] = 0x4;  // chip 1, row 1, column 1, lower half
  }
};

TEST_F(LcdPictureTest, PictureFollowsTheFrameCellsTopPixelFirst) {
  LcdPicture p = CurrentLcdPicture();
  auto at = [&](int x, int y) { return p[y * LcdPixelWidth + x]; };
  EXPECT_EQ(at(0, 0), LcdShadeLit);
  EXPECT_EQ(at(0, 1), LcdShadeUnlit);
  EXPECT_EQ(at(0, 3), LcdShadeLit);
  // Chip 1 covers the right half, from x = 96. Text row 1 starts at y = 8 and its lower half at
  // 12, so the cell's second pixel is at y = 13.
  EXPECT_EQ(at(96 + 1, 8 + 4 + 1), LcdShadeLit);
  EXPECT_EQ(std::count(p.begin(), p.end(), LcdShadeLit), 3);
  Lcd.LcdControl = 0;
  p = CurrentLcdPicture();
  EXPECT_EQ(std::count(p.begin(), p.end(), LcdShadeInReset), LcdPixelWidth * LcdPixelHeight);
}

// The lines show the frame even in reset, when the picture is plain silver.
TEST_F(LcdPictureTest, LinesShowTheFrameWhateverTheControlByte) {
  for (uint8_t control : {LcdRun, uint8_t(0)}) {
    Lcd.LcdControl = control;
    std::vector<std::string> lines = LcdPixelLines();
    ASSERT_EQ(lines.size(), size_t(LcdPixelHeight));
    EXPECT_EQ(lines[0].substr(0, 2), "#.");
    EXPECT_EQ(lines[3].substr(0, 2), "#.");
    EXPECT_EQ(lines[13].substr(96, 3), ".#.");
    size_t lit = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.size(), size_t(LcdPixelWidth));
      lit += std::count(line.begin(), line.end(), '#');
    }
    EXPECT_EQ(lit, 3u);
  }
}

struct ScaleCase {
  int Scale;
  bool Rgb;
};

TEST_F(LcdPictureTest, ScaledPictureDrawsEachPixelAsASquareOfItsGrey) {
  LcdPicture picture{};
  picture[1] = LcdShadeLit;                                     // (1, 0)
  picture[LcdPixelWidth * LcdPixelHeight - 1] = LcdShadeInReset;  // the last pixel
  for (ScaleCase c : {ScaleCase{1, false}, ScaleCase{2, true}, ScaleCase{3, false}}) {
    SCOPED_TRACE(c.Scale);
    const int channels = c.Rgb ? 3 : 1, width = LcdPixelWidth * c.Scale, height = LcdPixelHeight * c.Scale;
    std::vector<uint8_t> bytes = ScaledLcdPicture(picture, c.Scale, c.Rgb);
    ASSERT_EQ(bytes.size(), size_t(width) * height * channels);
    auto shade = [&](int x, int y) {
      const uint8_t* p = &bytes[(size_t(y) * width + x) * channels];
      for (int k = 1; k < channels; ++k) EXPECT_EQ(p[k], p[0]);
      return p[0];
    };
    for (int y = 0; y < c.Scale; ++y)
      for (int x = 0; x < c.Scale; ++x) {
        EXPECT_EQ(shade(x, y), 0xFF);
        EXPECT_EQ(shade(c.Scale + x, y), 0x00);
        EXPECT_EQ(shade(width - 1 - x, height - 1 - y), 0xC0);
      }
    EXPECT_EQ(shade(2 * c.Scale, 0), 0xFF);
    // One lit pixel fills a square in every channel: at scale 2 with three channels that is 2 * 2
    // * 3 = 12 zero bytes.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x00), c.Scale * c.Scale * channels);
  }
}

}  // namespace
