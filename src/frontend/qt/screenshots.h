// Pictures of the face and the LCD for the clipboard and for files, and the
// names of the files they are saved in.
#pragma once
#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <filesystem>

#include "peripherals/lcd_picture.h"

// The colour the face draws an LCD shade in.
constexpr QRgb LcdShadeColour(LcdShade shade) {
  return qRgb(LcdShadeGrey[shade], LcdShadeGrey[shade], LcdShadeGrey[shade]);
}

// The LCD as the window shows it: its 384 x 64 picture at the zoom factor.
QImage LcdShot(const QImage& lcdBitmap, int zoom);
// The LCD at its own 192 x 32 pixels.
QImage NativeLcdShot();
// The whole face with the LCD in it, at the zoom factor.
QImage FaceShot(const QImage& face, const QImage& lcdBitmap, QPoint lcdOrigin, int zoom);

// dir/dravik-YYYYMMDD-HHMMSS.extension, or with -2, -3, ... before the
// extension when that file exists: nothing is written over.
std::filesystem::path TimestampedFile(const std::filesystem::path& dir, const QDateTime& when, const char* extension);
