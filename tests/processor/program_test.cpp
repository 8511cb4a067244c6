// A short hand-encoded program run step by step: a loop that calls a
// decimal-addition subroutine three times, then stores the sum and copies it
// with a block transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/machine.h"
#include "processor/cycle.h"
#include "processor/code_site.h"

namespace {

using code_site::RamAt;

constexpr uint16_t Start = 0x7000;
constexpr uint16_t End = 0x700F;
constexpr uint16_t Subroutine = 0x7100;
constexpr uint16_t Result = 0x8000;
constexpr uint16_t Copy = 0x9000;
constexpr uint16_t StackTop = 0xA000;
constexpr int StepLimit = 100;

// Offsets in segment 1 (RAM). Handler cycles + 3 per byte fetched.
const std::vector<uint8_t> Main = {
    0x42, 0x0A, 0x03,  // 7000 ld $10,&H03            9 + 3
    0x77, 0x00, 0x71,  // 7003 cal &H7100             9 + 9
    0x49, 0x0A, 0x01,  // 7006 sb $10,&H01            9 + 3
    0xB4, 0x87,        // 7009 jr nz,&H7003           6 + 3
    0xE0, 0x14, 0x60,  // 700B stm $20,(ix+$sx),4     9 + 3 x 4 + 5
    0xD8,              // 700E bup                    3 + 6 x 4 + 3
};
const std::vector<uint8_t> AddSubroutine = {
    0xC8, 0x74, 0x78,  // 7100 adbm $20,$24,4         9 + 5 x 4 - 2
    0xF7,              // 7103 rtn                    3 + 11
};
// Per pass of the loop: cal 18, adbm 27, rtn 14, sb 12, jr 9.
constexpr int ExpectedCycles = 12 + 3 * (18 + 27 + 14 + 12 + 9) + 26 + 30;
constexpr int ExpectedSteps = 1 + 3 * 5 + 2;

TEST(ProgramTest, LoopCallDecimalAdditionAndBlockCopy) {
  EnterBaseState();
  code_site::Poke(code_site::RamSegment + Start, Main);
  code_site::Poke(code_site::RamSegment + Subroutine, AddSubroutine);
  Cpu.PC = Start;
  Cpu.UA = code_site::DataInRam | 1;  // code, stack, IX and IZ all in segment 1
  Cpu.UaLatch = 1;
  Cpu.SS = StackTop;
  Cpu.SX = 30;  // (ix+$sx) with $30 = 0
  Cpu.Reg[30] = 0;
  Cpu.IX = Result;
  Cpu.IY = Result + 3;
  Cpu.IZ = Copy;
  // 999850 and 4567 in packed decimal, least significant byte first.
  const uint8_t sum[4] = {0x50, 0x98, 0x99, 0x00};
  const uint8_t addend[4] = {0x67, 0x45, 0x00, 0x00};
  for (int i = 0; i < 4; ++i) {
    Cpu.Reg[20 + i] = sum[i];
    Cpu.Reg[24 + i] = addend[i];
  }

  int steps = 0;
  int32_t cycles = 0;
  while (Cpu.PC != End && steps < StepLimit) {
    cycles += CpuStep();
    ++steps;
  }

  EXPECT_EQ(steps, ExpectedSteps);
  EXPECT_EQ(cycles, ExpectedCycles);
  EXPECT_EQ(Cpu.PC, End);
  EXPECT_EQ(Cpu.SS, StackTop);
  EXPECT_EQ(Cpu.Reg[10], 0x00);
  EXPECT_EQ(Cpu.F, FlagShown);  // sb left zero, no borrow; stm and bup keep F
  // 999850 + 3 x 4567 = 1013551.
  const uint8_t total[4] = {0x51, 0x35, 0x01, 0x01};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Cpu.Reg[20 + i], total[i]);
    EXPECT_EQ(Cpu.Reg[24 + i], addend[i]);
    EXPECT_EQ(RamAt(uint16_t(Result + i)), total[i]);
    EXPECT_EQ(RamAt(uint16_t(Copy + i)), total[i]);
  }
  EXPECT_EQ(RamAt(Copy + 4), 0xFF);
  EXPECT_EQ(Cpu.IX, Result + 3);
  EXPECT_EQ(Cpu.IZ, Copy + 3);
  // The return address of the last call (0x7005) is still below the stack top.
  EXPECT_EQ(RamAt(StackTop - 1), 0x70);
  EXPECT_EQ(RamAt(StackTop - 2), 0x05);
}

}  // namespace
