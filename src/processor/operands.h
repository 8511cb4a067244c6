// Operand helpers, flag rules and decimal arithmetic shared by all handlers.
//
// Legend: op = opcode (first byte of Prefetch), b = operand byte,
// r = bits 0-4 of b, sel = bits 5-6 of b, J = bit 7 of b,
// reg[n] = main register $n (numbers modulo 32).
#pragma once
#include <array>
#include <cstdint>

#include "processor/bus.h"
#include "processor/cpu_state.h"

inline uint8_t CurrentOpcode() { return Cpu.Prefetch[0]; }

inline constexpr int OperandSelector(uint8_t b) { return (b >> 5) & 3; }
inline constexpr uint8_t RegisterField(uint8_t b) { return b & 0x1F; }
inline constexpr bool JumpBit(uint8_t b) { return (b & 0x80) != 0; }
inline constexpr uint8_t ImmediateOpcodeBit = 0x40;

// Number of the register held in SX, SY or SZ (sel 0, 1, 2).
// Selected from the three loaded, so that the loads need not wait for sel.
inline uint8_t SelectedRegister(int sel) {
  const uint8_t sx = Cpu.SX, sy = Cpu.SY, sz = Cpu.SZ;
  return (sel == 0 ? sx : sel == 1 ? sy : sz) & 0x1F;
}

[[gnu::always_inline]] inline uint8_t SecondRegister(uint8_t b) {
  int sel = OperandSelector(b);
  if (sel == 3) return FetchByte() & 0x1F;
  return SelectedRegister(sel);
}

inline uint8_t SecondRegisterInCount(uint8_t b, uint8_t c) {
  int sel = OperandSelector(b);
  if (sel == 3) return c & 0x1F;
  return SelectedRegister(sel);
}

inline uint8_t SourceValue(uint8_t b) {
  if (CurrentOpcode() & ImmediateOpcodeBit) return FetchByte();
  return Reg(SecondRegister(b));
}

inline uint16_t SignedDisplacement(uint8_t b, uint8_t magnitude) {
  return JumpBit(b) ? uint16_t(0x10000 - magnitude) : magnitude;
}

inline uint16_t Displacement(uint8_t b) {
  uint8_t m = (CurrentOpcode() & ImmediateOpcodeBit) ? FetchByte() : Reg(SecondRegister(b));
  return SignedDisplacement(b, m);
}

inline uint16_t ReadPair(unsigned n) { return uint16_t(Reg(n) | (Reg(n + 1) << 8)); }
inline void WritePair(unsigned n, uint16_t v) {
  Reg(n) = uint8_t(v);
  Reg(n + 1) = uint8_t(v >> 8);
}

inline uint16_t AddressOperand() {
  uint8_t lo = FetchByte();
  if (Cpu.PrefetchWide) FetchByte();  // pad byte: first byte of the next cell
  uint8_t hi = FetchByte();
  return uint16_t((hi << 8) | lo);
}

// Sign-and-magnitude displacement; 0x80 is an offset of 0.
inline constexpr int RelativeOffset(uint8_t d) { return d < 0x80 ? d : -(d & 0x7F); }

[[gnu::always_inline]] inline uint16_t RelativeTarget() {
  uint16_t base = Cpu.PC;
  if (Cpu.PrefetchWide && (Cpu.PrefetchPos & 1) == 0) FetchByte();
  uint8_t d = FetchByte();
  return uint16_t(base + RelativeOffset(d));
}

inline void JumpTo(uint16_t target) {
  Cpu.PC = target;
  Cpu.PrefetchPos = 0;
}

inline void JumpSuffix(uint8_t b) {
  if (JumpBit(b)) JumpTo(RelativeTarget());
}

// Conditions 0-3 (z, nc, lz, uz) hold while their flag is clear, 4-6 (nz,
// c, nlz) while it is set; 7 always holds. The jumps, calls and returns
// have a handler per condition, so that each tests its flag alone.
inline constexpr uint8_t ConditionFlags[4] = {FlagNonZero, FlagCarry, FlagLowNibble, FlagHighNibble};
inline constexpr uint8_t ConditionWhenSet = 4;
inline constexpr uint8_t AlwaysCondition = 7;

template <unsigned Cond>
constexpr bool ConditionHoldsFor(uint8_t f) {
  if constexpr (Cond == AlwaysCondition) return true;
  else return ((f & ConditionFlags[Cond & 3]) != 0) == ((Cond & ConditionWhenSet) != 0);
}

// Segments of data accesses, by the kind of address.
inline uint8_t StackSegment() { return Cpu.UA >> 2; }
inline uint8_t IxSegment() { return Cpu.UA >> 4; }  // also register pairs used as pointers
inline uint8_t IzSegment() { return Cpu.UA >> 6; }

inline uint8_t ReadMemory(uint8_t segment, uint16_t offset) {
  return *ReadPointer(PhysicalAddress(segment, offset));
}
inline void WriteMemory(uint8_t segment, uint16_t offset, uint8_t v) {
  *WritePointer(PhysicalAddress(segment, offset)) = v;
}

inline void PushByte(uint16_t& sp, uint8_t v) {
  --sp;
  WriteMemory(StackSegment(), sp, v);
}
inline uint8_t PopByte(uint16_t& sp) {
  uint8_t v = ReadMemory(StackSegment(), sp);
  ++sp;
  return v;
}

inline constexpr int BlockCount(uint8_t c) {
  int n = ((c >> 5) & 7) + 1;
  return n < 2 ? 2 : n;
}

inline uint8_t LogicOp(uint8_t x, uint8_t y) {
  switch (CurrentOpcode() & 3) {
    case 0: return x & y;
    case 1: return uint8_t(~(x & y));
    case 2: return x | y;
    default: return x ^ y;
  }
}

// Flag rules: clear the four result flags, then set them from the result.
// Carry is left clear; each instruction sets it by its own rule.
//
// The flags of a byte, looked up: almost every instruction sets them, and
// one load costs less than testing the byte and its nibbles in turn.
constexpr std::array<uint8_t, 256> BuildByteResultFlags() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    t[v] = uint8_t((v ? FlagNonZero : 0) | ((v & 0x0F) ? FlagLowNibble : 0) | ((v & 0xF0) ? FlagHighNibble : 0));
  return t;
}
inline constexpr std::array<uint8_t, 256> ByteResultFlags = BuildByteResultFlags();

inline void SetResultFlags(uint8_t flags) { Cpu.F = uint8_t((Cpu.F & ~ResultFlags) | flags); }
inline uint8_t NonZeroFlag(bool nonZero) { return nonZero ? FlagNonZero : 0; }
inline void SetFlagsByte(unsigned v) { SetResultFlags(ByteResultFlags[v & 0xFF]); }
inline void SetFlagsWordHigh(unsigned v) {
  SetResultFlags(uint8_t((ByteResultFlags[(v >> 8) & 0xFF] & ~FlagNonZero) | NonZeroFlag(v & 0xFFFF)));
}
inline void SetFlagsWordLow(unsigned v) {
  SetResultFlags(uint8_t((ByteResultFlags[v & 0xFF] & ~FlagNonZero) | NonZeroFlag(v & 0xFFFF)));
}
inline void SetFlagsNibbles(unsigned v) { SetResultFlags(uint8_t(ByteResultFlags[v & 0xFF] & ~FlagNonZero)); }
inline void SetCarry(bool carry) {
  if (carry) Cpu.F |= FlagCarry;
  else Cpu.F &= ~FlagCarry;
}
// nand and or leave carry set; and and xor leave it clear.
inline void SetLogicCarry() {
  unsigned kind = CurrentOpcode() & 3;
  if (kind == 1 || kind == 2) Cpu.F |= FlagCarry;
}

// Packed decimal byte arithmetic; y may be a byte plus an incoming carry.
inline constexpr unsigned DecimalAdd(unsigned x, unsigned y) {
  unsigned low = (x & 0x0F) + (y & 0x0F);
  if (low > 9) low = ((low + 6) & 0x0F) | 0x10;
  unsigned sum = low + (x & 0xF0) + (y & 0xF0);
  if (sum > 0x9F) sum = ((sum + 0x60) & 0xFF) | 0x100;
  return sum;
}

// Negative exactly when the subtraction borrowed; the low 8 bits are the byte.
inline constexpr int DecimalSub(unsigned x, unsigned y) {
  int low = int(x & 0x0F) - int(y & 0x0F);
  if (low < 0 || low > 9) low = ((low - 6) & 0x0F) - 16;
  int diff = low + int(x & 0xF0) - int(y & 0xF0);
  if (diff < 0 || diff > 0x9F) diff = ((diff - 0x60) & 0xFF) - 0x100;
  return diff;
}

inline void AddCycles(int n) { Cpu.StepCycles += n; }
