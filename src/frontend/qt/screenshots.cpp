/*
 * Builds the images in memory and picks a file name; writing or copying them is left to the
 * caller.
 */
#include "frontend/qt/screenshots.h"

#include <QPainter>

namespace {

// Whole factors only, each pixel a square: no smoothing.
QImage Scaled(const QImage& image, int zoom) {
  return zoom == 1 ? image : image.scaled(image.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

QImage LcdShot(const QImage& lcdBitmap, int zoom) { return Scaled(lcdBitmap, zoom); }

QImage NativeLcdShot() {
  LcdPicture picture = CurrentLcdPicture();
  QImage image(LcdPixelWidth, LcdPixelHeight, QImage::Format_RGB32);
  for (int y = 0; y < LcdPixelHeight; ++y)
    for (int x = 0; x < LcdPixelWidth; ++x) image.setPixel(x, y, LcdShadeColour(LcdShade(picture[y * LcdPixelWidth + x])));
  return image;
}

QImage FaceShot(const QImage& face, const QImage& lcdBitmap, QPoint lcdOrigin, int zoom) {
  // The LCD is painted into a copy, so the caller's face stays as it was, and the zoom comes last
  // because lcdOrigin is in unscaled pixels.
  QImage whole = face.copy();
  QPainter(&whole).drawImage(lcdOrigin, lcdBitmap);
  return Scaled(whole, zoom);
}

std::filesystem::path TimestampedFile(const std::filesystem::path& dir, const QDateTime& when, const char* extension) {
  const std::string stem = "dravik-" + when.toString("yyyyMMdd-HHmmss").toStdString();
  std::filesystem::path file = dir / (stem + "." + extension);
  // The plain name counts as the first, so numbering starts at 2: with the plain and -2 files
  // present, -3 is returned.
  for (int n = 2; std::filesystem::exists(file); ++n) file = dir / (stem + "-" + std::to_string(n) + "." + extension);
  return file;
}
