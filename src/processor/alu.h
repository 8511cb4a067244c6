// Byte steps and result tests shared by the arithmetic and shift groups, and
// the cycle rule of the register runs.
//
// A byte step combines two operands into a signed result whose low 8 bits
// are the byte that is stored; a result outside 0..0xFF carried (addition)
// or borrowed (subtraction). The same steps serve 16-bit words, whose
// results are out of range outside 0..0xFFFF.
#pragma once
#include <cstdint>

#include "processor/cpu_state.h"
#include "processor/operands.h"

using ByteStep = int (*)(unsigned x, unsigned y);

constexpr int BinaryAdd(unsigned x, unsigned y) { return int(x + y); }
constexpr int BinarySubtract(unsigned x, unsigned y) { return int(x) - int(y); }
constexpr int DecimalAddStep(unsigned x, unsigned y) { return int(DecimalAdd(x, y)); }
constexpr int DecimalSubtractStep(unsigned x, unsigned y) { return DecimalSub(x, y); }
// The logic table has no carry between bytes: its results are always bytes.
inline int LogicStep(unsigned x, unsigned y) { return LogicOp(uint8_t(x), uint8_t(y)); }

constexpr bool OutOfByte(int t) { return t < 0 || t > 0xFF; }
constexpr bool OutOfWord(int t) { return t < 0 || t > 0xFFFF; }
// The carry flag of a byte step's result: all results lie in -0x100..0x1FF,
// so bit 8 tells whether one left the byte.
static_assert(FlagCarry == 0x100 >> 2);
constexpr uint8_t CarryFlagOf(int t) { return uint8_t((t >> 2) & FlagCarry); }
// The carry or borrow that one byte of a chain passes to the next.
constexpr unsigned CarryOut(int t) { return OutOfByte(t) ? 1 : 0; }

inline bool CarrySet() { return (Cpu.F & FlagCarry) != 0; }

// Bit 7 of F for results examined byte by byte (pairs, runs), set after
// SetFlagsNibbles has cleared it.
inline void SetNonZero(bool nonZero) {
  if (nonZero) Cpu.F |= FlagNonZero;
}

// Packed decimal addition of eight bytes (16 digits) at once. For operands
// whose every digit is 0-9 it gives the bytes and carries that the chain of
// DecimalAddStep steps gives. A shorter run is added at the top of the word
// with zeros below it: zero digits never carry and stay zero.
constexpr bool AllDecimalDigits(uint64_t v) {
  // A digit above 9 has bit 3 and bit 2 or bit 1 set.
  return (((v & 0x4444444444444444) << 1 | (v & 0x2222222222222222) << 2) & v & 0x8888888888888888) == 0;
}

struct PackedSum {
  uint64_t Bytes;
  uint64_t Carries;  // bit 7 of byte i set when byte i carried into the next, or out of the sum
};

// Adding 6 to every digit of x turns decimal carries into binary ones; the 6
// is then taken back from every digit that did not carry. A digit carried
// when its bit 3 passed a carry on.
constexpr PackedSum PackedDecimalAdd(uint64_t x, uint64_t y) {
  const uint64_t biased = x + 0x6666666666666666;
  const uint64_t sum = biased + y;                                   // the carry out of bit 63 is lost
  const uint64_t carriedOut = (biased & y) | ((biased ^ y) & ~sum);  // bit k passed a carry on
  const uint64_t uncarried = ~carriedOut & 0x8888888888888888;       // at bit 3 of each such digit
  return {sum - ((uncarried >> 1) | (uncarried >> 2)), carriedOut & 0x8080808080808080};
}

// Handler cycles of the register-run forms (multi-byte arithmetic, logic and
// shifts, and ldm $r,$s,n), n bytes long.
constexpr int RunCycles(int n) { return 5 * n - 2; }
