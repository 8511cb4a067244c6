// The face drawn when face.bmp is missing: a plain case with every key's
// outline where the layout puts it, the LCD's frame and the minimise and
// close buttons' signs, so that the window can still be used and closed.
#pragma once
#include <QImage>

inline constexpr QRgb PlainCase = qRgb(0x5A, 0x5E, 0x66);
inline constexpr QRgb PlainKey = qRgb(0xD8, 0xD8, 0xD8);
inline constexpr QRgb PlainOutline = qRgb(0x10, 0x10, 0x10);

QImage PlainFace(int width, int height);
