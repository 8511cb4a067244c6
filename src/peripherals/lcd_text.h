// The LCD read back as text: each character cell of the display is matched
// against the character generator at the current character width.
//
// The text is read from display memory as the display shows it (all blank
// while the display is off or the controllers are held in reset, when the
// face shows a plain LCD), without the cursors: a cursor drawn over a
// character does not hide it. A cell with no pixel lit reads as a space; a
// cell that matches no entry reads as LcdNoMatch. Where several entries
// draw the same cell, the printable codes 32-126 win, then the lowest code.
//
// Characters stand on a grid of CharWidth pixel columns. At widths 6 and
// 8 each half of a chip's row holds a whole number of them; at widths 5
// and 7 a program may either start each half row afresh or run its text
// across the whole chip row, so each chip row is read both ways and the
// reading with fewer unmatched cells is kept (the half-row one on a tie).
#pragma once
#include <array>
#include <string>
#include <vector>

#include "peripherals/lcd.h"

inline constexpr int LcdTextRows = 4;
inline constexpr int LcdNoMatch = -1;
// What an unmatched cell shows as text: U+FFFD, the replacement character.
inline constexpr const char* LcdReplacementChar = "\xEF\xBF\xBD";

// Each row's character codes (0-255 or LcdNoMatch), left to right over both chips.
using LcdTextCodes = std::array<std::vector<int>, LcdTextRows>;
LcdTextCodes ReadLcdCodes(const LcdState& lcd = Lcd);

// A row of codes as text: 32-126 as themselves, other codes as \xNN (two
// upper-case hex digits), an unmatched cell as LcdReplacementChar.
std::string LcdCodesText(const std::vector<int>& codes);

// The four rows of the screen as text.
std::array<std::string, LcdTextRows> ReadLcdText(const LcdState& lcd = Lcd);
