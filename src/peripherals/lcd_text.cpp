#include "peripherals/lcd_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>

namespace {

using Pattern = uint64_t;  // up to 16 nibble cells, the first in the top bits

constexpr int Codes = 256;
constexpr int FirstPrintable = 32, LastPrintable = 126;

Pattern PackCells(const uint8_t* cells, int count) {
  Pattern p = 0;
  for (int i = 0; i < count; ++i) p = p << 4 | (cells[i] & 0x0F);
  return p;
}

// Printable codes first, so that they win over a look-alike elsewhere.
int Preference(int code) {
  bool printable = code >= FirstPrintable && code <= LastPrintable;
  return printable ? code - FirstPrintable : Codes + code;
}

// The character generator's entries at one width, sorted by the cells
// they draw and, among equal ones, by preference.
class GlyphTable {
 public:
  GlyphTable(const LcdState& lcd, int cells) : cells_(cells) {
    for (int code = 0; code < Codes; ++code)
      glyphs_.push_back({PackCells(&lcd.CharGen[code * CharCells], cells), Preference(code), code});
    std::sort(glyphs_.begin(), glyphs_.end());
  }

  int Match(const uint8_t* cells) const {
    Pattern p = PackCells(cells, cells_);
    if (p == 0) return ' ';
    auto found = std::lower_bound(glyphs_.begin(), glyphs_.end(), std::make_tuple(p, 0, 0));
    return found != glyphs_.end() && std::get<0>(*found) == p ? std::get<2>(*found) : LcdNoMatch;
  }

 private:
  int cells_;
  std::vector<std::tuple<Pattern, int, int>> glyphs_;  // cells, preference, code
};

// Where the characters of a chip row start: afresh in each half row, or
// one after another across the whole row.
enum class Grid { HalfRow, ChipRow };

std::vector<int> ReadChipRow(const uint8_t* row, const GlyphTable& glyphs, int cellsPerChar, Grid grid) {
  const int spanCells = grid == Grid::HalfRow ? LcdHalfRowCells : LcdRowCells;
  std::vector<int> codes;
  for (int span = 0; span < LcdRowCells; span += spanCells)
    for (int start = span; start + cellsPerChar <= span + spanCells; start += cellsPerChar)
      codes.push_back(glyphs.Match(row + start));
  return codes;
}

long Unmatched(const std::vector<int>& codes) { return std::count(codes.begin(), codes.end(), LcdNoMatch); }

}  // namespace

LcdTextCodes ReadLcdCodes(const LcdState& lcd) {
  std::array<uint8_t, LcdCells> frame{};  // the visible frame without the cursors
  if (lcd.DisplayOn && (lcd.LcdControl & LcdRun)) frame = lcd.DisplayRam;
  const int cellsPerChar = 2 * std::clamp(lcd.CharWidth, 1, CharCells / 2);
  const GlyphTable glyphs(lcd, cellsPerChar);
  LcdTextCodes text;
  for (int row = 0; row < LcdTextRows; ++row)
    for (int chip = 0; chip < 2; ++chip) {
      const uint8_t* cells = &frame[chip * LcdChipCells + row * LcdRowCells];
      std::vector<int> halves = ReadChipRow(cells, glyphs, cellsPerChar, Grid::HalfRow);
      std::vector<int> whole = ReadChipRow(cells, glyphs, cellsPerChar, Grid::ChipRow);
      const std::vector<int>& best = Unmatched(whole) < Unmatched(halves) ? whole : halves;
      text[row].insert(text[row].end(), best.begin(), best.end());
    }
  return text;
}

std::string LcdCodesText(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) {
    if (code == LcdNoMatch) {
      text += LcdReplacementChar;
    } else if (code >= FirstPrintable && code <= LastPrintable) {
      text += char(code);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", code & 0xFF);
      text += escape;
    }
  }
  return text;
}

std::array<std::string, LcdTextRows> ReadLcdText(const LcdState& lcd) {
  LcdTextCodes codes = ReadLcdCodes(lcd);
  std::array<std::string, LcdTextRows> text;
  for (int row = 0; row < LcdTextRows; ++row) text[row] = LcdCodesText(codes[row]);
  return text;
}
