// The LCD as the face shows it, as a picture: for --lcd-png, --lcd-text and
// the thumbnails of snapshots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int LcdPixelWidth = 192, LcdPixelHeight = 32;
inline constexpr int LcdPictureScale = 2;
inline constexpr int LcdPictureWidth = LcdPixelWidth * LcdPictureScale;
inline constexpr int LcdPictureHeight = LcdPixelHeight * LcdPictureScale;

// Whether pixel (x, y) of the visible frame is dark.
bool LcdPixelLit(int x, int y);
// RGB bytes of the picture: each pixel a 2 x 2 square, black on white, or
// plain silver while the controllers are held in reset.
std::vector<uint8_t> LcdPictureRgb();
// The picture as PNG bytes; empty when it cannot be encoded.
std::vector<uint8_t> LcdPicturePng();
// Writes the PNG to path; false with the reason in error.
bool WriteLcdPicture(const std::string& path, std::string& error);
