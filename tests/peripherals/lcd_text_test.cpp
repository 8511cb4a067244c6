#include "peripherals/lcd_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "frontend/machine.h"

namespace {

constexpr uint8_t RunCommand = 0x87;  // running, both enable lines, command transfers
constexpr uint8_t RunData = 0x86;     // running, both enable lines, data transfers
constexpr int Replace = 4;            // combine operation that stores the pattern
constexpr int Xor = 1;

void Command(const std::vector<uint8_t>& nibbles) {
  Lcd.LcdControl = RunCommand;
  LcdBeginTransfer();
  for (uint8_t n : nibbles) LcdTransfer(n);
}

// Column 0 of character c is c itself, so that every code draws a cell of
// its own at every width; code 0 is blank.
std::array<uint8_t, CharsetFileSize> CodeCharset() {
  std::array<uint8_t, CharsetFileSize> file{};
  for (int c = 0; c < 256; ++c) file[c * 8] = uint8_t(c);
  return file;
}

// Draws the codes with command 3 from cell address `cell` of a chip's row,
// one after another as a program's multi-byte stl does.
void Draw(int chip, int row, int cell, const std::vector<int>& codes) {
  int inHalf = cell % LcdHalfRowCells;
  Command({3, uint8_t(chip | Replace << 1), uint8_t(inHalf & 15),
           uint8_t(inHalf >> 4 | (cell >= LcdHalfRowCells ? 8 : 0)), uint8_t(row)});
  Lcd.LcdControl = RunData;
  LcdBeginTransfer();
  for (int code : codes) LcdTransferByte(uint8_t(code << 4 | code >> 4));  // the low nibble travels first
}

void DrawText(int chip, int row, int cell, const std::string& text) {
  Draw(chip, row, cell, std::vector<int>(text.begin(), text.end()));
}

void SetWidth(int width) { Command({8, uint8_t(8 - width)}); }

std::string Trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

class LcdTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    charset = CodeCharset();
    ExpandCharset(charset);
    Command({4, 1});  // display on
  }
  std::array<uint8_t, CharsetFileSize> charset;
};

TEST_F(LcdTextTest, RowsHoldBothChipsAtTheDefaultWidth) {
  DrawText(0, 0, 0, "HELLO");
  DrawText(1, 3, 0, "WORLD");
  auto text = ReadLcdText();
  EXPECT_EQ(text[0], "HELLO" + std::string(19, ' '));
  EXPECT_EQ(text[1], std::string(24, ' '));
  EXPECT_EQ(text[3], std::string(12, ' ') + "WORLD" + std::string(7, ' '));
}

struct WidthCase {
  int Width;
  int HalfRowChars;  // characters that start afresh in each half row
  int ChipRowChars;  // characters that run across the whole chip row
};

// At widths 6 and 8 both layouts are the same; at 5 and 7 each is read as
// it was written.
const WidthCase WidthCases[] = {{8, 6, 12}, {7, 6, 13}, {6, 8, 16}, {5, 9, 19}};

TEST_F(LcdTextTest, EachWidthReadsTextLaidOutPerHalfRowOrAcrossTheChipRow) {
  for (const WidthCase& c : WidthCases) {
    SCOPED_TRACE("width " + std::to_string(c.Width));
    EnterBaseState();
    ExpandCharset(charset);
    Command({4, 1});
    SetWidth(c.Width);
    std::string across = std::string("ABCDEFGHIJKLMNOPQRS").substr(0, c.ChipRowChars);
    DrawText(0, 0, 0, across);
    std::string left = std::string("abcdefghi").substr(0, c.HalfRowChars);
    std::string right = std::string("123456789").substr(0, c.HalfRowChars);
    DrawText(1, 1, 0, left);
    DrawText(1, 1, LcdHalfRowCells, right);
    auto codes = ReadLcdCodes();
    auto text = ReadLcdText();
    EXPECT_EQ(text[0].substr(0, across.size()), across);
    EXPECT_EQ(Trimmed(text[1]), std::string(codes[1].size() - 2 * c.HalfRowChars, ' ') + left + right);
    EXPECT_EQ(codes[2].size(), size_t(4 * c.HalfRowChars));  // a blank row reads per half row
  }
}

TEST_F(LcdTextTest, CursorOverACharacterDoesNotHideIt) {
  SetWidth(6);
  DrawText(0, 2, 12, "X");
  Command({14, 0, 12, 0, 2});          // chip 0's cursor over the character
  Command({6, 0, 0});                  // its pattern: every pixel
  Lcd.LcdControl = RunData;
  LcdBeginTransfer();
  for (int i = 0; i < 8; ++i) LcdTransferByte(0xFF);
  Command({9, uint8_t(1 | Xor << 1)});  // shown, drawn with xor
  LcdRender();
  ASSERT_NE(Lcd.LcdFrame, Lcd.DisplayRam);
  EXPECT_EQ(Trimmed(ReadLcdText()[2]), " X");
}

TEST_F(LcdTextTest, DisplayOffOrHeldInResetReadsBlank) {
  DrawText(0, 0, 0, "HIDDEN");
  Lcd.LcdControl = 0x06;  // held in reset, display memory not yet cleared
  for (const std::string& row : ReadLcdText()) EXPECT_EQ(row, std::string(24, ' '));
  Lcd.LcdControl = RunData;
  EXPECT_EQ(ReadLcdText()[0].substr(0, 6), "HIDDEN");
  Command({4, 0});
  for (const std::string& row : ReadLcdText()) EXPECT_EQ(row, std::string(24, ' '));
}

TEST_F(LcdTextTest, UnknownCellIsNoMatchAndShowsTheReplacementCharacter) {
  DrawText(0, 0, 0, "AB");
  Lcd.DisplayRam[16 + 3] = 0x5;  // a stray pixel in B's second column
  auto codes = ReadLcdCodes();
  EXPECT_EQ(codes[0][0], 'A');
  EXPECT_EQ(codes[0][1], LcdNoMatch);
  EXPECT_EQ(ReadLcdText()[0].substr(0, 4), std::string("A") + LcdReplacementChar);
}

TEST_F(LcdTextTest, PrintableCodeWinsOverALookAlike) {
  for (int copy : {0x01, 0xC1}) charset[copy * 8] = 'A';
  ExpandCharset(charset);
  Draw(0, 0, 0, {0x01, 0xC1, 0xC8, 0x7F});
  EXPECT_EQ(ReadLcdText()[0].substr(0, 10), "AA\\xC8\\x7F");
}

TEST_F(LcdTextTest, BlankCellIsASpaceWhateverTheBlankCodes) {
  charset[' ' * 8] = 0x80;  // a space that draws a pixel
  ExpandCharset(charset);
  Draw(0, 0, 0, {'A', 0, ' ', 'B'});
  auto codes = ReadLcdCodes();
  EXPECT_EQ((std::vector<int>(codes[0].begin(), codes[0].begin() + 5)), (std::vector<int>{'A', ' ', ' ', 'B', ' '}));
}

TEST_F(LcdTextTest, CodesTextEscapesWhatIsNotPrintable) {
  EXPECT_EQ(LcdCodesText({' ', '~', '\\', 0x1F, 0x00, 0xFF, LcdNoMatch}), " ~\\\\x1F\\x00\\xFF\xEF\xBF\xBD");
}

}  // namespace
