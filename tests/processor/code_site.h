// Where the processor tests put their instructions, and one runner for tables
// of single-instruction cases.
//
// Code sites: byte-wide RAM (segment 1), byte-wide ROM region 1 (segment 0)
// or the 16-bit-wide region 0 (segment 0), with stack, IX and IZ data in RAM
// (segment 1) unless a case says otherwise.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace code_site {

enum class Memory { Ram, Rom, Wide };

inline constexpr uint16_t RamCode = 0x7000;
inline constexpr uint16_t RomCode = 0x1000;
inline constexpr uint16_t WideCode = 0x0100;
inline constexpr uint8_t DataInRam = 0x54;  // UA: stack, IX and IZ segments 1
inline constexpr int32_t RamSegment = 0x10000;

// Result flags, shorter for the tables: NZ non-zero, CY carry, LO/HI low
// and high nibble non-zero.
inline constexpr uint8_t NZ = FlagNonZero;
inline constexpr uint8_t CY = FlagCarry;
inline constexpr uint8_t LO = FlagLowNibble;
inline constexpr uint8_t HI = FlagHighNibble;

// Second-register numbers: sel 0, 1, 2 name $02, $03, $04.
inline constexpr uint8_t SxRegister = 2, SyRegister = 3, SzRegister = 4;

inline const char* MemoryName(Memory m) {
  return m == Memory::Ram ? "byte-wide RAM" : m == Memory::Rom ? "byte-wide ROM" : "wide region";
}

// The byte at an offset of segment 1 (RAM from offset 0x6000).
inline uint8_t& RamAt(uint16_t offset) { return *ReadPointer(RamSegment + offset); }

// Writes bytes straight into host memory at a physical address, ROM included;
// in the wide region byte i goes to cell address + i / 2, first byte first.
inline void Poke(int32_t address, const std::vector<uint8_t>& bytes, bool wide = false) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (wide) ReadPointer(address + int32_t(i / 2))[i % 2] = bytes[i];
    else *ReadPointer(address + int32_t(i)) = bytes[i];
  }
}

// Places an instruction at the usual offset of the memory kind and points PC
// and the fetch segment at it. Returns the offset.
inline uint16_t PlaceCode(Memory m, const std::vector<uint8_t>& bytes) {
  uint16_t pc = m == Memory::Ram ? RamCode : m == Memory::Rom ? RomCode : WideCode;
  uint8_t segment = m == Memory::Ram ? 1 : 0;
  Poke((int32_t(segment) << 16) | pc, bytes, m == Memory::Wide);
  Cpu.PC = pc;
  Cpu.UaLatch = segment;
  Cpu.UA = DataInRam | segment;
  return pc;
}

// One instruction run from a prepared machine: its code in byte-wide ROM or,
// when Wide, in the 16-bit-wide region; main registers not named hold 0xFF.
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
  std::map<int32_t, uint8_t> MemoryBefore{};  // bytes before (physical addresses)
  std::map<int32_t, uint8_t> MemoryAfter{};
};

// The same case with its code in the 16-bit-wide region.
inline Case Wide(Case c) {
  c.Wide = true;
  return c;
}

inline int PcAfter(const Case& c) {
  if (c.Pc >= 0) return c.Pc;
  if (c.Wide) return WideCode + int(c.Code.size() + 1) / 2;
  return RomCode + int(c.Code.size());
}

inline void RunCase(const Case& c) {
  SCOPED_TRACE(c.Name);
  EnterBaseState();
  PlaceCode(c.Wide ? Memory::Wide : Memory::Rom, c.Code);
  Cpu.SX = SxRegister;
  Cpu.SY = SyRegister;
  Cpu.SZ = SzRegister;
  Cpu.UA = c.Ua;
  Cpu.IX = c.Ix;
  Cpu.IZ = c.Iz;
  if (c.CarryIn) Cpu.F |= FlagCarry;
  for (auto [n, v] : c.Regs) Cpu.Reg[n] = v;
  for (auto [a, v] : c.MemoryBefore) *ReadPointer(a) = v;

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

}  // namespace code_site
