// LCD controller: two identical chips, each owning one 96 x 32 half of the
// display, reached through 4-bit transfers and the control byte of ppo.
//
// Cells hold one nibble each (low 4 bits; bit 3 the topmost pixel, 1 = dark).
// Display layout: cell = chip * 768 + row * 192 + column * 2 + half, with
// row the text row 0..3, column the pixel column 0..95 of the chip and half
// 0 for the upper and 1 for the lower four pixels of the 8-pixel column.
#pragma once
#include <array>
#include <cstdint>
#include <span>

inline constexpr int LcdChipCells = 768;
inline constexpr int LcdCells = 2 * LcdChipCells;
inline constexpr int LcdRowCells = 192;
inline constexpr int LcdHalfRowCells = 96;  // cell columns of a half row
inline constexpr int CharCells = 16;        // character generator cells per entry
inline constexpr int CharGenCells = 256 * CharCells;
inline constexpr int CharsetFileSize = 2048;  // 256 characters x 8 column bytes
inline constexpr int CommandNibbles = 6;
inline constexpr int DefaultCharWidth = 8;
inline constexpr int32_t DefaultLcdTimerPeriod = 8192;

// LcdControl bits.
inline constexpr uint8_t LcdRun = 0x80;           // 0 holds the controllers in reset
inline constexpr uint8_t LcdTimerEnable = 0x40;   // with LcdRun: the timer runs
inline constexpr uint8_t LcdEnableLines = 0x06;   // a transfer needs one of them
inline constexpr uint8_t LcdCommandMode = 0x01;   // 1 command, 0 data transfer

struct LcdCursor {
  std::array<uint8_t, CharCells> Pattern{};
  int Origin = 0;      // 0..15: pattern cell shown at Column
  int Column = 0;      // 0..127: cell column within a half row
  int HalfOffset = 0;  // 0 or 96
  int RowOffset = 0;   // 0, 192, 384 or 576
  bool operator==(const LcdCursor&) const = default;
};

struct LcdState {
  uint8_t LcdControl = 0;  // written by ppo
  std::array<uint8_t, LcdCells> DisplayRam{};
  std::array<uint8_t, LcdCells> LcdFrame{};  // the visible frame, rebuilt by LcdRender
  std::array<uint8_t, CharGenCells> CharGen{};
  // Command nibbles of the current instruction: number, chip-and-operation
  // (bit 0 chip, bits 1-3 combine operation), four parameters.
  std::array<uint8_t, CommandNibbles> CommandBuffer{};
  int NibbleCount = 0;       // command nibbles of this instruction, up to 6
  bool HalfCode = false;     // set once the first half of a character code arrived
  unsigned LcdAddress = 0;   // display-memory address pointer in cells
  int CharWidth = DefaultCharWidth;  // 5..8 pixel columns
  bool DisplayOn = false;
  uint8_t CodeLatch = 0;     // character code being assembled
  uint8_t CursorMode = 0;    // bit 0 shown, bits 1-3 combine operation
  std::array<LcdCursor, 2> Cursors{};  // one per chip
  int32_t LcdTimerPeriod = DefaultLcdTimerPeriod;  // processor cycles
  int32_t LcdTimerCounter = 0;  // cycles left until the timer output toggles
  bool operator==(const LcdState&) const = default;
};

extern LcdState Lcd;

// Expands the character-set file (byte c * 8 + k is column k of character
// c, bit 7 the top pixel) into the character generator.
void ExpandCharset(std::span<const uint8_t, CharsetFileSize> file);

void LcdReset();
// Restarts the nibble sequence; every LCD instruction calls it once.
void LcdBeginTransfer();
// One 4-bit transfer; returns a nibble (0x0F except for display reads).
uint8_t LcdTransfer(uint8_t nibble);
// Two transfers, low nibble first; a write returns 0xFF.
uint8_t LcdTransferByte(uint8_t byte);

// The combine operations 0..7 on a cell value v with a nibble a.
uint8_t CombineNibble(uint8_t v, uint8_t a, int op);

// Rebuilds LcdFrame from display memory and the cursors.
void LcdRender();
// The LCD timer's duty after every processor step of c cycles: toggles
// KY bit 9 every LcdTimerPeriod cycles and requests source 0x01 on the
// falling edge.
void LcdTimerStep(int32_t c);
// The cycles that steps may use up before LcdTimerStep toggles: a larger
// sum toggles; negative when the next step toggles whatever its length.
int32_t LcdTimerQuietCycles();
