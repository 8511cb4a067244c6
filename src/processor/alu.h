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
// The carry or borrow that one byte of a chain passes to the next.
constexpr unsigned CarryOut(int t) { return OutOfByte(t) ? 1 : 0; }

inline bool CarrySet() { return (Cpu.F & FlagCarry) != 0; }

// Bit 7 of F for results examined byte by byte (pairs, runs), set after
// SetFlagsNibbles has cleared it.
inline void SetNonZero(bool nonZero) {
  if (nonZero) Cpu.F |= FlagNonZero;
}

// Handler cycles of the register-run forms (multi-byte arithmetic, logic and
// shifts, and ldm $r,$s,n), n bytes long.
constexpr int RunCycles(int n) { return 5 * n - 2; }
