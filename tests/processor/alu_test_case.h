// One instruction run from a prepared machine, for the tables of the
// arithmetic and shift tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace alu_test {

// Result flags, shorter for the tables: NZ non-zero, CY carry, LO/HI low
// and high nibble non-zero.
inline constexpr uint8_t NZ = FlagNonZero;
inline constexpr uint8_t CY = FlagCarry;
inline constexpr uint8_t LO = FlagLowNibble;
inline constexpr uint8_t HI = FlagHighNibble;

// Code runs from offset 0x1000 of segment 0 (byte-wide ROM) or, when Wide,
// from offset 0x0100 of the 16-bit-wide region.
inline constexpr uint16_t ByteWideCode = 0x1000;
inline constexpr uint16_t WideCode = 0x0100;

struct Case {
  const char* Name = "";
  std::vector<uint8_t> Code{};          // instruction bytes, pad bytes included
  std::map<int, uint8_t> Regs{};        // main registers before (others 0xFF)
  std::map<int, uint8_t> Expect{};      // main registers that change
  uint8_t Flags = 0;                    // result flags after (F bits 4-7)
  int Cycles = 0;                       // the whole step
  int Pc = -1;                          // PC after; -1: just past the code
  bool CarryIn = false;
  bool Wide = false;
  uint8_t Ua = 0x10;                    // IX segment 1 (RAM), IZ segment 0
  uint16_t Ix = 0x6000;
  uint16_t Iz = 0x7000;
  std::map<int32_t, uint8_t> Memory{};  // bytes before (physical addresses)
  std::map<int32_t, uint8_t> MemoryAfter{};
};

// Second-register numbers: sel 0, 1, 2 name $02, $03, $04.
inline constexpr uint8_t SxRegister = 2, SyRegister = 3, SzRegister = 4;

// The same case with its code in the 16-bit-wide region.
inline Case Wide(Case c) {
  c.Wide = true;
  return c;
}

inline void PokeCode(const Case& c) {
  uint16_t start = c.Wide ? WideCode : ByteWideCode;
  for (size_t i = 0; i < c.Code.size(); ++i) {
    if (c.Wide) ReadPointer(start + int32_t(i / 2))[i % 2] = c.Code[i];
    else *ReadPointer(start + int32_t(i)) = c.Code[i];
  }
}

inline int PcAfter(const Case& c) {
  if (c.Pc >= 0) return c.Pc;
  if (c.Wide) return WideCode + int(c.Code.size() + 1) / 2;
  return ByteWideCode + int(c.Code.size());
}

inline void RunCase(const Case& c) {
  SCOPED_TRACE(c.Name);
  EnterBaseState();
  Cpu.PC = c.Wide ? WideCode : ByteWideCode;
  Cpu.SX = SxRegister;
  Cpu.SY = SyRegister;
  Cpu.SZ = SzRegister;
  Cpu.UA = c.Ua;
  Cpu.IX = c.Ix;
  Cpu.IZ = c.Iz;
  if (c.CarryIn) Cpu.F |= FlagCarry;
  PokeCode(c);
  for (auto [n, v] : c.Regs) Cpu.Reg[n] = v;
  for (auto [a, v] : c.Memory) *ReadPointer(a) = v;

  EXPECT_EQ(CpuStep(), c.Cycles);
  EXPECT_EQ(Cpu.PC, PcAfter(c));
  EXPECT_EQ(Cpu.F, FlagShown | c.Flags);  // status bits 0-3 untouched
  EXPECT_EQ(Cpu.IX, c.Ix);
  EXPECT_EQ(Cpu.IZ, c.Iz);
  for (int n = 0; n < MainRegisterCount; ++n) {
    uint8_t expected = 0xFF;
    if (auto it = c.Regs.find(n); it != c.Regs.end()) expected = it->second;
    if (auto it = c.Expect.find(n); it != c.Expect.end()) expected = it->second;
    EXPECT_EQ(Cpu.Reg[n], expected) << "$" << n;
  }
  for (auto [a, v] : c.MemoryAfter) EXPECT_EQ(*ReadPointer(a), v) << "memory " << std::hex << a;
}

inline void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) RunCase(c);
}

}  // namespace alu_test
