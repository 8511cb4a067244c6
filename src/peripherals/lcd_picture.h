// The LCD as a picture of its own pixels, as the face shows it: lit pixels
// black on white, or the whole LCD plain silver while LcdControl holds the
// controllers in reset.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/lcd.h"

inline constexpr int LcdPixelWidth = 192;
inline constexpr int LcdPixelHeight = 32;

// Shades of an LCD pixel, and the grey level the face draws each in.
enum LcdShade : uint8_t { LcdShadeUnlit, LcdShadeLit, LcdShadeInReset };
inline constexpr uint8_t LcdShadeGrey[] = {0xFF, 0x00, 0xC0};  // in LcdShade order
using LcdPicture = std::array<uint8_t, LcdPixelWidth * LcdPixelHeight>;  // row by row

// Pixel n (0 the topmost) of a cell's four.
constexpr bool LcdCellPixelLit(uint8_t cell, int n) { return (cell >> (3 - n)) & 1; }

// Pixel (x, y) of the frame LcdRender last built, whatever LcdControl holds.
bool LcdPixelLit(int x, int y, const LcdState& lcd = Lcd);

// The frame as LcdPixelHeight lines of '#' (lit) and '.', whatever LcdControl holds.
std::vector<std::string> LcdPixelLines(const LcdState& lcd = Lcd);

// The frame's pixels; all LcdShadeInReset while the controllers are held in reset.
LcdPicture CurrentLcdPicture(const LcdState& lcd = Lcd);

// The picture in its grey levels with each pixel a scale x scale square,
// row by row: one byte a pixel, or three (red, green, blue) when rgb.
std::vector<uint8_t> ScaledLcdPicture(const LcdPicture& picture, int scale, bool rgb);
