/*
 * Renders the LCD's frame memory as an RGB picture and encodes it as PNG through libpng's
 * simplified API. LcdPictureRgb builds the pixels from LcdPixelLit; LcdPicturePng and
 * WriteLcdPicture both start from it and differ only in where the PNG goes.
 */
#include "frontend/lcd_picture.h"

#include <png.h>

#include <algorithm>

#include "peripherals/lcd.h"

namespace {

constexpr uint8_t Black = 0x00, White = 0xFF, Silver = 0xC0;

// The zeroed struct with its version set is what libpng requires before a write.
png_image PictureImage() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(LcdPictureWidth);
  image.height = png_uint_32(LcdPictureHeight);
  image.format = PNG_FORMAT_RGB;
  return image;
}

constexpr int RowBytes = LcdPictureWidth * 3;

}  // namespace

bool LcdPixelLit(int x, int y) {
  // A cell holds four pixels of a column, the topmost in bit 3. For (100, 13): second chip, second
  // row, offset 4 * 2 + 1 = 9, then bit 2.
  int cell = (x / 96) * LcdChipCells + (y / 8) * LcdRowCells + (x % 96) * 2 + (y % 8) / 4;
  return (Lcd.LcdFrame[cell] >> (3 - y % 4)) & 1;
}

std::vector<uint8_t> LcdPictureRgb() {
  bool running = Lcd.LcdControl & LcdRun;
  std::vector<uint8_t> rgb(size_t(LcdPictureWidth) * LcdPictureHeight * 3, running ? White : Silver);
  if (!running) return rgb;
  for (int y = 0; y < LcdPictureHeight; ++y)
    for (int x = 0; x < LcdPictureWidth; ++x)
      if (LcdPixelLit(x / LcdPictureScale, y / LcdPictureScale))
        std::fill_n(&rgb[(size_t(y) * LcdPictureWidth + x) * 3], 3, Black);
  return rgb;
}

std::vector<uint8_t> LcdPicturePng() {
  std::vector<uint8_t> rgb = LcdPictureRgb();
  png_image image = PictureImage();
  png_alloc_size_t size = 0;
  std::vector<uint8_t> png;
  // The first call only measures; the second encodes and sets size to the bytes written.
  if (png_image_write_get_memory_size(image, size, 0, rgb.data(), RowBytes, nullptr)) {
    png.resize(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), RowBytes, nullptr)) png.clear();
    else png.resize(size);
  }
  png_image_free(&image);
  return png;
}

bool WriteLcdPicture(const std::string& path, std::string& error) {
  std::vector<uint8_t> rgb = LcdPictureRgb();
  png_image image = PictureImage();
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), RowBytes, nullptr) != 0;
  if (!ok) error = image.message;
  png_image_free(&image);
  return ok;
}
