/*
 * Turns the LCD frame into pictures: one lookup finds the cell and bit behind a pixel, and both
 * the text lines and the shade picture are built from it. Scaling works on a finished shade
 * picture, so it needs no LCD state.
 */
#include "peripherals/lcd_picture.h"

#include <algorithm>

bool LcdPixelLit(int x, int y, const LcdState& lcd) {
  // Pixel (100, 13) gives chip 1, column 4, row 1, half 1, hence cell 768 + 192 + 8 + 1 = 969 and
  // its pixel 1, bit 2.
  int chip = x / LcdHalfRowCells, column = x % LcdHalfRowCells, row = y / 8, half = (y % 8) / 4;
  uint8_t cell = lcd.LcdFrame[chip * LcdChipCells + row * LcdRowCells + column * 2 + half];
  return LcdCellPixelLit(cell, y % 4);
}

std::vector<std::string> LcdPixelLines(const LcdState& lcd) {
  std::vector<std::string> lines(LcdPixelHeight, std::string(LcdPixelWidth, '.'));
  for (int y = 0; y < LcdPixelHeight; ++y)
    for (int x = 0; x < LcdPixelWidth; ++x)
      if (LcdPixelLit(x, y, lcd)) lines[y][x] = '#';
  return lines;
}

LcdPicture CurrentLcdPicture(const LcdState& lcd) {
  LcdPicture picture;
  if (!(lcd.LcdControl & LcdRun)) {
    picture.fill(LcdShadeInReset);
    return picture;
  }
  for (int y = 0; y < LcdPixelHeight; ++y)
    for (int x = 0; x < LcdPixelWidth; ++x)
      picture[y * LcdPixelWidth + x] = LcdPixelLit(x, y, lcd) ? LcdShadeLit : LcdShadeUnlit;
  return picture;
}

std::vector<uint8_t> ScaledLcdPicture(const LcdPicture& picture, int scale, bool rgb) {
  const size_t channels = rgb ? 3 : 1, width = size_t(LcdPixelWidth) * scale;
  std::vector<uint8_t> bytes(width * LcdPixelHeight * scale * channels);
  // Integer division repeats source pixels: at scale 3, output columns 0 to 2 all read picture
  // column 0.
  for (size_t y = 0; y < size_t(LcdPixelHeight) * scale; ++y)
    for (size_t x = 0; x < width; ++x)
      std::fill_n(&bytes[(y * width + x) * channels], channels,
                  LcdShadeGrey[picture[(y / scale) * LcdPixelWidth + x / scale]]);
  return bytes;
}
