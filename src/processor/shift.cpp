#include "processor/shift.h"

#include <bit>
#include <cstring>

#include "processor/alu.h"
#include "processor/operands.h"

namespace {

constexpr int RegisterShiftCycles = 3;
constexpr int PairShiftCycles = 11;       // 0x98 and 0x9A
constexpr int PairComplementCycles = 8;   // 0x9B
constexpr uint8_t InvertBit = 0x40;       // operand byte of 0x1B, 0x9B, 0xDB: inv, not cmp

// Width of a shifted value.
struct Width {
  unsigned Mask;
  unsigned TopBit;
};
constexpr Width ByteWidth{0xFF, 0x80};
constexpr Width WordWidth{0xFFFF, 0x8000};

// A new value and the carry it leaves.
struct Shifted {
  unsigned Value;
  bool Carry;
};

// v is the old value, c the carry before the instruction.
using Shift = Shifted (*)(unsigned v, bool c, Width w);

constexpr Shifted RotateRight(unsigned v, bool c, Width w) {
  return {(c ? w.TopBit : 0) | (v >> 1), (v & 1) != 0};
}
constexpr Shifted RotateLeft(unsigned v, bool c, Width w) {
  return {((v << 1) | (c ? 1 : 0)) & w.Mask, (v & w.TopBit) != 0};
}
constexpr Shifted ShiftRight(unsigned v, bool, Width) { return {v >> 1, (v & 1) != 0}; }
constexpr Shifted ShiftLeft(unsigned v, bool, Width w) { return {(v << 1) & w.Mask, (v & w.TopBit) != 0}; }
constexpr Shifted DigitRight(unsigned v, bool, Width) { return {v >> 4, false}; }
constexpr Shifted DigitLeft(unsigned v, bool, Width w) { return {(v << 4) & w.Mask, false}; }
// byd and byu: the byte moves out of a one-byte register.
constexpr Shifted ClearValue(unsigned, bool, Width) { return {0, false}; }
constexpr Shifted Negate(unsigned v, bool, Width w) {
  unsigned n = (w.Mask + 1 - v) & w.Mask;
  return {n, n != 0};
}
constexpr Shifted Invert(unsigned v, bool, Width w) { return {~v & w.Mask, true}; }

constexpr Shift ComplementOf(uint8_t b) { return (b & InvertBit) ? Invert : Negate; }

// 8-bit forms on $r, with the jump suffix.
void ShiftRegister(uint8_t b, Shift shift) {
  uint8_t& x = Reg(RegisterField(b));
  Shifted s = shift(x, CarrySet(), ByteWidth);
  x = uint8_t(s.Value);
  SetFlagsByte(s.Value);
  SetCarry(s.Carry);
  JumpSuffix(b);
  AddCycles(RegisterShiftCycles);
}

// Right shifts name the pair's high byte and examine its low byte; left
// shifts and complements name the low byte and examine the high byte.
enum class PairShift { Right, Left };

// 16-bit forms, with the jump suffix.
void ShiftPair(uint8_t b, Shift shift, PairShift direction, int cycles) {
  unsigned low = RegisterField(b);
  if (direction == PairShift::Right) --low;  // register numbers wrap modulo 32
  Shifted s = shift(ReadPair(low), CarrySet(), WordWidth);
  WritePair(low, uint16_t(s.Value));
  if (direction == PairShift::Right) SetFlagsWordLow(s.Value);
  else SetFlagsWordHigh(s.Value);
  SetCarry(s.Carry);
  JumpSuffix(b);
  AddCycles(cycles);
}

// Register steps of the neighbour and run forms.
constexpr int Downward = -1;
constexpr int Upward = 1;

// n consecutive registers from $low (low + n <= 32) as bytes of one host
// word, loaded from $Base, at most $24, so that its eight bytes lie within
// the registers; Mask selects the run's bytes, $low the least significant.
static_assert(std::endian::native == std::endian::little, "register runs are read as host words");
struct RunWindow {
  static constexpr unsigned LastBase = MainRegisterCount - 8;
  unsigned Base;
  int Offset;  // bit position of $low in the word
  uint64_t Mask;
  uint64_t Word;

  RunWindow(unsigned low, int n)
      : Base(low < LastBase ? low : LastBase),
        Offset(8 * int(low - Base)),
        Mask((~uint64_t(0) >> (64 - 8 * n)) << Offset) {  // n is 1..8
    std::memcpy(&Word, &Cpu.Reg[Base], sizeof Word);
  }
  // Replaces the run's bytes with those of v (v has no bits outside Mask).
  void Store(uint64_t v) const {
    const uint64_t w = (Word & ~Mask) | v;
    std::memcpy(&Cpu.Reg[Base], &w, sizeof w);
  }
};

// bydw, byuw: $r moves into its neighbour and becomes 0; carry stays clear.
void MoveByte(int step) {
  uint8_t b = FetchFirstOperand();
  unsigned r = RegisterField(b);
  uint8_t x = Reg(r);
  Reg(r + step) = x;
  Reg(r) = 0;
  SetFlagsByte(x);
  JumpSuffix(b);
  AddCycles(PairShiftCycles);
}

// A run shift that wraps past $31 (or below $0), byte by byte: the byte
// processed last and whether any result byte was non-zero.
struct RunResult {
  uint8_t Last;
  bool AnyNonZero;
};

template <int Bits, int Step>
[[gnu::noinline]] RunResult ShiftWrappedRun(unsigned r, int n) {
  uint8_t previous = 0;
  RunResult result{0, false};
  for (int done = 0; done < n; ++done, r += Step) {
    uint8_t v = Reg(r);
    uint8_t w = Step > 0 ? uint8_t(v << Bits | previous >> (8 - Bits)) : uint8_t(v >> Bits | previous << (8 - Bits));
    Reg(r) = w;
    result = {w, result.AnyNonZero || w != 0};
    previous = v;
  }
  return result;
}

// Multi-byte digit (4-bit) and byte (8-bit) shifts from $r in the direction
// of step; no jump suffix, carry stays clear. The run is one number, its
// lowest register the least significant byte, shifted toward the end the
// step points at: the byte processed first takes zero bits.
template <int Bits, int Step>
void ShiftRun() {
  uint8_t b = FetchFirstOperand();
  int n = BlockCount(FetchByte());
  unsigned r = RegisterField(b);
  const int low = Step > 0 ? int(r) : int(r) - (n - 1);
  RunResult result;
  if (low >= 0 && low + n <= MainRegisterCount) {
    const RunWindow run(unsigned(low), n);
    const uint64_t bits = run.Word & run.Mask;
    const uint64_t shifted = (Step > 0 ? bits << Bits : bits >> Bits) & run.Mask;
    run.Store(shifted);
    result = {uint8_t(shifted >> (Step > 0 ? run.Offset + 8 * (n - 1) : run.Offset)), shifted != 0};
  } else {
    result = ShiftWrappedRun<Bits, Step>(r, n);
  }
  SetFlagsNibbles(result.Last);
  SetNonZero(result.AnyNonZero);
  AddCycles(RunCycles(n));
}

}  // namespace

void Rod() { ShiftRegister(FetchFirstOperand(), RotateRight); }
void Rou() { ShiftRegister(FetchFirstOperand(), RotateLeft); }
void Bid() { ShiftRegister(FetchFirstOperand(), ShiftRight); }
void Biu() { ShiftRegister(FetchFirstOperand(), ShiftLeft); }
void Did() { ShiftRegister(FetchFirstOperand(), DigitRight); }
void Diu() { ShiftRegister(FetchFirstOperand(), DigitLeft); }
void Byd() { ShiftRegister(FetchFirstOperand(), ClearValue); }
void Byu() { ShiftRegister(FetchFirstOperand(), ClearValue); }
void CmpInv() {
  uint8_t b = FetchFirstOperand();
  ShiftRegister(b, ComplementOf(b));
}

void Rodw() { ShiftPair(FetchFirstOperand(), RotateRight, PairShift::Right, PairShiftCycles); }
void Rouw() { ShiftPair(FetchFirstOperand(), RotateLeft, PairShift::Left, PairShiftCycles); }
void Bidw() { ShiftPair(FetchFirstOperand(), ShiftRight, PairShift::Right, PairShiftCycles); }
void Biuw() { ShiftPair(FetchFirstOperand(), ShiftLeft, PairShift::Left, PairShiftCycles); }
void Didw() { ShiftPair(FetchFirstOperand(), DigitRight, PairShift::Right, PairShiftCycles); }
void Diuw() { ShiftPair(FetchFirstOperand(), DigitLeft, PairShift::Left, PairShiftCycles); }
void Bydw() { MoveByte(Downward); }
void Byuw() { MoveByte(Upward); }
void CmpwInvw() {
  uint8_t b = FetchFirstOperand();
  ShiftPair(b, ComplementOf(b), PairShift::Left, PairComplementCycles);
}

void Didm() { ShiftRun<4, Downward>(); }
void Dium() { ShiftRun<4, Upward>(); }
void Bydm() { ShiftRun<8, Downward>(); }
void Byum() { ShiftRun<8, Upward>(); }

// cmpm negates the whole number: the +1 travels upward while the bytes come
// out zero. invm complements each byte. No jump suffix.
void CmpmInvm() {
  uint8_t b = FetchFirstOperand();
  int n = BlockCount(FetchByte());
  bool invert = (b & InvertBit) != 0;
  unsigned increment = invert ? 0 : 1;
  unsigned i = RegisterField(b);
  uint8_t t = 0;
  bool anyNonZero = false;
  for (int done = 0; done < n; ++done, ++i) {
    t = uint8_t(~Reg(i) + increment);
    Reg(i) = t;
    if (t != 0) increment = 0;
    anyNonZero |= t != 0;
  }
  SetFlagsNibbles(t);
  SetNonZero(anyNonZero);
  SetCarry(anyNonZero || invert);
  AddCycles(RunCycles(n));
}
