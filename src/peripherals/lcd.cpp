#include "peripherals/lcd.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "processor/cpu_state.h"
#include "processor/cycle.h"

LcdState Lcd;

namespace {

// Timer periods of command 13, in processor cycles, by its nibble.
constexpr int32_t LcdPeriodTable[16] = {8192, 4,    8,    16,   32,   64,   128,  256,
                                        512,  1024, 2048, 2048, 4096, 4096, 4096, 4096};
constexpr int UserCharBase = 252;  // command 11 rewrites entries 252..255
constexpr uint16_t KyLcdTimer = 0x0200;
constexpr uint8_t LcdTimerSource = 0x01;
constexpr uint8_t NoData = 0x0F;

int CommandNumber() { return Lcd.CommandBuffer[0]; }
int SelectedChip() { return Lcd.CommandBuffer[1] & 1; }
int SelectedOp() { return Lcd.CommandBuffer[1] >> 1; }
LcdCursor& SelectedCursor() { return Lcd.Cursors[SelectedChip()]; }
const uint8_t* CharEntry(int code) { return &Lcd.CharGen[code * CharCells]; }

// Address parameters of commands 1-3. Nibble 3 holds the column in units
// of 16 cells and the half-row bit; column values 6 and 7 fold onto 4 and 5.
void SetAddressNibble(int position, uint8_t n) {
  switch (position) {
    case 2:
      Lcd.LcdAddress = n;
      break;
    case 3:
      Lcd.LcdAddress += (n & 7) * 16;
      if (Lcd.LcdAddress >= LcdHalfRowCells) Lcd.LcdAddress -= 32;
      if (n & 8) Lcd.LcdAddress += LcdHalfRowCells;
      break;
    case 4:
      Lcd.LcdAddress += (n & 3) * LcdRowCells;
      break;
  }
}

// Cursor position of command 14: the same fields, without the folding.
void SetCursorNibble(int position, uint8_t n) {
  LcdCursor& c = SelectedCursor();
  switch (position) {
    case 2:
      c.Column = n;
      break;
    case 3:
      c.Column += (n & 7) * 16;
      c.HalfOffset = (n & 8) ? LcdHalfRowCells : 0;
      break;
    case 4:
      c.RowOffset = (n & 3) * LcdRowCells;
      break;
  }
}

void CommandNibble(uint8_t n) {
  if (Lcd.NibbleCount < CommandNibbles) Lcd.CommandBuffer[Lcd.NibbleCount++] = n;
  int position = Lcd.NibbleCount - 1;  // a dropped seventh nibble acts at the sixth place
  switch (CommandNumber()) {
    case 1:
    case 2:
    case 3:
      SetAddressNibble(position, n);
      break;
    case 4:
      if (position == 1) Lcd.DisplayOn = n & 1;
      break;
    case 6:
    case 7:
      Lcd.LcdAddress = 0;
      if (position == 2) SelectedCursor().Origin = n;
      break;
    case 8:
      if (position == 1) Lcd.CharWidth = DefaultCharWidth - (n & 3);
      break;
    case 9:
      if (position == 1) Lcd.CursorMode = n;
      break;
    case 11:
      Lcd.LcdAddress = 0;
      break;
    case 13:
      if (position == 1) Lcd.LcdTimerPeriod = LcdPeriodTable[n];
      break;
    case 14:
      SetCursorNibble(position, n);
      break;
    default:  // 0, 5, 10, 12, 15 have no action
      break;
  }
}

// Reduces the address pointer into the chip's memory and steps past it.
unsigned NextDisplayAddress() {
  Lcd.LcdAddress %= LcdChipCells;
  return Lcd.LcdAddress++;
}

uint8_t& DisplayCell(unsigned address) {
  return Lcd.DisplayRam[SelectedChip() * LcdChipCells + address];
}

// Commands 3 and 7 take a character code as two data nibbles, the high
// one first; true once the code is complete.
bool LatchCodeNibble(uint8_t n) {
  bool second = Lcd.HalfCode;
  Lcd.HalfCode = !second;
  Lcd.CodeLatch = second ? uint8_t(Lcd.CodeLatch * 16 + n) : n;
  return second;
}

// The cell operations of the LCD's data commands, by number. They work bit
// by bit, so a host word of T combines sizeof(T) cells at once.
template <int Op, typename T = uint8_t>
constexpr T CombineNibbleBy(T v, T a) {
  T result;
  switch (Op) {
    case 0: result = T(a & ~v); break;
    case 1: result = T(v ^ a); break;
    case 3: result = T(v & ~a); break;
    case 4: result = a; break;
    case 5: result = T(v | a); break;
    case 7: result = v; break;
    default: result = 0; break;  // 2 and 6 clear the cell
  }
  return T(result & T(0x0F0F0F0F0F0F0F0F));
}

// Combines the first n cells (1..16) of a character pattern into the cells
// at 'cells', eight at a time; the cells past n are written back unchanged.
template <int Op>
void CombineCharacterCells(uint8_t* cells, const uint8_t* pattern, int n) {
  static constexpr auto Taken = [] {
    std::array<uint8_t, 2 * CharCells> t{};
    std::fill(t.begin(), t.begin() + CharCells, 0xFF);
    return t;
  }();
  for (int at = 0; at < CharCells; at += 8) {
    uint64_t v, a, taken;
    std::memcpy(&v, cells + at, 8);
    std::memcpy(&a, pattern + at, 8);
    std::memcpy(&taken, &Taken[CharCells - n + at], 8);  // 0xFF for cells below n
    v = (CombineNibbleBy<Op>(v, a) & taken) | (v & ~taken);
    std::memcpy(cells + at, &v, 8);
  }
}

// Draws the latched character's cells with one operation, compiled per
// operation. A character that lies wholly inside the chip's memory is
// combined in host words; one that runs past its end wraps cell by cell.
// The address pointer is held in a local: the cells are bytes, through
// which the compiler would otherwise reload it every time.
template <int Op>
void DrawCharacterBy() {
  const uint8_t* pattern = CharEntry(Lcd.CodeLatch);
  uint8_t* chip = &DisplayCell(0);
  const int cells = 2 * Lcd.CharWidth;
  unsigned address = Lcd.LcdAddress;
  if (address <= LcdChipCells - CharCells && cells > 0 && cells <= CharCells) {
    CombineCharacterCells<Op>(chip + address, pattern, cells);
    Lcd.LcdAddress = address + cells;
    return;
  }
  for (int i = 0; i < cells; ++i) {
    if (address >= LcdChipCells) address %= LcdChipCells;
    chip[address] = CombineNibbleBy<Op>(chip[address], pattern[i]);
    ++address;
  }
  Lcd.LcdAddress = address;
}

constexpr void (*DrawCharacterByOp[8])() = {DrawCharacterBy<0>, DrawCharacterBy<1>, DrawCharacterBy<2>,
                                            DrawCharacterBy<3>, DrawCharacterBy<4>, DrawCharacterBy<5>,
                                            DrawCharacterBy<6>, DrawCharacterBy<7>};

void DrawCharacter() { DrawCharacterByOp[SelectedOp() & 7](); }

void CursorFromCharacter() {
  const uint8_t* pattern = CharEntry(Lcd.CodeLatch);
  std::copy(pattern, pattern + CharCells, SelectedCursor().Pattern.begin());
}

uint8_t DataNibble(uint8_t n) {
  switch (CommandNumber()) {
    case 1: {
      uint8_t cell = DisplayCell(NextDisplayAddress());
      return SelectedOp() == 7 ? cell : NoData;
    }
    case 2: {
      uint8_t& cell = DisplayCell(NextDisplayAddress() ^ 1);
      cell = CombineNibble(cell, n, SelectedOp());
      break;
    }
    case 3:
      if (LatchCodeNibble(n)) DrawCharacter();
      break;
    case 6:
      Lcd.LcdAddress &= 15;
      SelectedCursor().Pattern[Lcd.LcdAddress++ ^ 1] = n;
      break;
    case 7:
      if (LatchCodeNibble(n)) CursorFromCharacter();
      break;
    case 11: {
      int entry = UserCharBase + (Lcd.CommandBuffer[2] & 3);
      Lcd.CharGen[entry * CharCells + ((Lcd.LcdAddress & 15) ^ 1)] = n;
      ++Lcd.LcdAddress;
      break;
    }
    default:
      break;
  }
  return NoData;
}

void DrawCursor(int chip, const LcdCursor& c, int op) {
  int base = chip * LcdChipCells + c.RowOffset + c.HalfOffset + c.Column;
  // The cursor never runs on into the next half row.
  for (int j = 0; j < 2 * Lcd.CharWidth && c.Column + j < LcdHalfRowCells; ++j) {
    uint8_t& cell = Lcd.LcdFrame[base + j];
    cell = CombineNibble(cell, c.Pattern[(c.Origin - c.Column + j) & 15], op);
  }
}

bool LcdTimerRuns() { return (Lcd.LcdControl & (LcdRun | LcdTimerEnable)) == (LcdRun | LcdTimerEnable); }

}  // namespace

void ExpandCharset(std::span<const uint8_t, CharsetFileSize> file) {
  for (int i = 0; i < CharsetFileSize; ++i) {
    Lcd.CharGen[2 * i] = file[i] >> 4;  // the upper four pixels of the column
    Lcd.CharGen[2 * i + 1] = file[i] & 0x0F;
  }
}

void LcdReset() {
  Lcd.DisplayRam.fill(0);
  Lcd.CommandBuffer.fill(0);
  Lcd.NibbleCount = 0;
  Lcd.HalfCode = false;
  Lcd.LcdAddress = 0;
  Lcd.CharWidth = DefaultCharWidth;
  Lcd.DisplayOn = false;
  Lcd.CursorMode = 0;
  Lcd.Cursors = {};
  Lcd.LcdTimerPeriod = DefaultLcdTimerPeriod;
}

void LcdBeginTransfer() {
  Lcd.NibbleCount = 0;
  Lcd.HalfCode = false;
}

namespace {

// One transfer of the nibble n (0..15), in line in both entry points: the
// LCD instructions send their registers a byte at a time.
[[gnu::always_inline]] inline uint8_t TransferNibble(uint8_t n) {
  if (!(Lcd.LcdControl & LcdRun)) {
    LcdReset();
    return NoData;
  }
  if (!(Lcd.LcdControl & LcdEnableLines)) return NoData;
  if (Lcd.LcdControl & LcdCommandMode) {
    CommandNibble(n);
    return NoData;
  }
  return DataNibble(n);
}

}  // namespace

uint8_t LcdTransfer(uint8_t nibble) { return TransferNibble(nibble & 0x0F); }

uint8_t LcdTransferByte(uint8_t byte) {
  uint8_t low = TransferNibble(byte & 0x0F);
  uint8_t high = TransferNibble(byte >> 4);
  return uint8_t(high << 4 | low);
}

uint8_t CombineNibble(uint8_t v, uint8_t a, int op) {
  static constexpr uint8_t (*ByOp[8])(uint8_t, uint8_t) = {CombineNibbleBy<0>, CombineNibbleBy<1>, CombineNibbleBy<2>,
                                                    CombineNibbleBy<3>, CombineNibbleBy<4>, CombineNibbleBy<5>,
                                                    CombineNibbleBy<6>, CombineNibbleBy<7>};
  return ByOp[op & 7](v, a);
}

void LcdRender() {
  if (!Lcd.DisplayOn) {
    Lcd.LcdFrame.fill(0);
    return;
  }
  Lcd.LcdFrame = Lcd.DisplayRam;
  if (!(Lcd.CursorMode & 1)) return;
  for (int chip = 0; chip < 2; ++chip) DrawCursor(chip, Lcd.Cursors[chip], Lcd.CursorMode >> 1);
}

int32_t LcdTimerQuietCycles() {
  if (!LcdTimerRuns()) return std::numeric_limits<int32_t>::max();
  return Lcd.LcdTimerCounter < 0 ? -1 : Lcd.LcdTimerCounter;
}

void LcdTimerStep(int32_t c) {
  if (!LcdTimerRuns()) return;
  Lcd.LcdTimerCounter -= c;
  if (Lcd.LcdTimerCounter >= 0) return;
  Lcd.LcdTimerCounter += Lcd.LcdTimerPeriod;
  if (Lcd.LcdTimerCounter < 0) Lcd.LcdTimerCounter = Lcd.LcdTimerPeriod;  // at most one toggle per step
  bool falling = Cpu.KY & KyLcdTimer;
  Cpu.KY ^= KyLcdTimer;
  if (falling) RaiseInterrupt(LcdTimerSource);
}
