/*
 * Drives the processor one step at a time and checks cycles, program counter and interrupt state
 * after each. CpuStep either enters a pending interrupt, idles while halted, or runs one
 * instruction; RaiseInterrupt and WakeCpu change the state it acts on. The cases set Cpu fields
 * directly after EnterBaseState, so the fields a case leaves alone keep their base values. The
 * last group calls FetchInstruction and FetchByte without a step, to watch the prefetch bytes and
 * the segment latch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace {

constexpr uint8_t NoOpOpcode = 0x19;  // a first byte without an operation

// Writes bytes straight into host memory, ROM included (as ReadPointer allows).
void Poke(int32_t address, std::vector<uint8_t> bytes) {
  // Advances one address per byte. In the wide region an address is a whole cell, so this would
  // set only first bytes there; PokeCell writes both.
  for (uint8_t b : bytes) *ReadPointer(address++) = b;
}

// Writes a 16-bit cell of the wide region: first byte, second byte.
void PokeCell(int32_t address, uint8_t first, uint8_t second) {
  uint8_t* p = ReadPointer(address);
  p[0] = first;
  p[1] = second;
}

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterBaseState(); }
};

TEST_F(CycleTest, NoOperationInByteWideMemoryCostsSixCycles) {
  Cpu.PC = 0x1000;
  Poke(0x01000, {NoOpOpcode});
  EXPECT_EQ(CpuStep(), 6);
  EXPECT_EQ(Cpu.PC, 0x1001);
}

TEST_F(CycleTest, NoOperationInWideRegionSkipsTheRestOfItsCell) {
  Cpu.PC = 0x0100;
  PokeCell(0x00100, NoOpOpcode, 0x55);
  // 4 cycles for fetching the cell plus 3 for the operation. PC counts cells here, so one step
  // moves it from 0x0100 to 0x0101 and 0x55 is never run as an opcode.
  EXPECT_EQ(CpuStep(), 4 + 3);
  EXPECT_EQ(Cpu.PC, 0x0101);
}

TEST_F(CycleTest, SlowModeScalesOnlyOutsideInterruptService) {
  Cpu.PC = 0x1000;
  Poke(0x01000, {NoOpOpcode, NoOpOpcode});
  Cpu.CycleShift = 4;
  // The shift multiplies the whole step: 6 << 4 = 96.
  EXPECT_EQ(CpuStep(), 96);
  Cpu.InService = 0x01;
  EXPECT_EQ(CpuStep(), 6);
}

TEST_F(CycleTest, HigherPriorityRequestNestsIntoRunningService) {
  // A source's enable bit is its request bit shifted left by 3: 0x08 << 3 = 0x40.
  Cpu.IE = 0x40;  // enable source 0x08
  Cpu.InService = 0x04;
  Cpu.SS = 0x8000;
  Cpu.UA = 0x04;  // stack in segment 1 (RAM at 0x16000-0x1FFFF)
  RaiseInterrupt(0x08);
  EXPECT_EQ(CpuStep(), 11);
  EXPECT_EQ(Cpu.PC, 0x0062);
  // Both services stay marked, 0x04 | 0x08, so the interrupted one is still known to be running.
  EXPECT_EQ(Cpu.InService, 0x0C);
  EXPECT_EQ(Cpu.IB & 0x08, 0x08);  // the request stays set
}

TEST_F(CycleTest, LowerPriorityRequestWaitsForTheServiceToEnd) {
  Cpu.IE = 0x20;  // enable source 0x04
  Cpu.InService = 0x08;
  Cpu.PC = 0x1000;
  Poke(0x01000, {NoOpOpcode});
  RaiseInterrupt(0x04);
  EXPECT_EQ(Cpu.IB & 0x04, 0x04);
  // The request is recorded but not entered: the step runs the instruction at 0x1000 instead.
  CpuStep();
  EXPECT_EQ(Cpu.PC, 0x1001);
  EXPECT_EQ(Cpu.InService, 0x08);
}

TEST_F(CycleTest, DisabledRequestIsLost) {
  RaiseInterrupt(0x10);
  EXPECT_EQ(Cpu.IB, 0);
  Cpu.IE = 0x80;  // enabling it later does not bring it back
  Cpu.PC = 0x1000;
  Poke(0x01000, {NoOpOpcode});
  CpuStep();
  EXPECT_EQ(Cpu.InService, 0);
}

TEST_F(CycleTest, EntryPushesPcHighByteFirstOnTheSystemStack) {
  Cpu.IE = 0x08;  // enable source 0x01
  Cpu.PC = 0x1234;
  Cpu.SS = 0x8000;
  Cpu.UA = 0x05;  // stack segment 1, code segment 1: entry costs one more cycle
  RaiseInterrupt(0x01);
  EXPECT_EQ(CpuStep(), 12);
  // SS drops before each byte is stored: 0x12 goes to 0x7FFF, then 0x34 to 0x7FFE, which leaves
  // the word little-endian at SS.
  EXPECT_EQ(Cpu.SS, 0x7FFE);
  EXPECT_EQ(*ReadPointer(0x17FFF), 0x12);
  EXPECT_EQ(*ReadPointer(0x17FFE), 0x34);
  EXPECT_EQ(Cpu.PC, 0x0032);
}

TEST_F(CycleTest, EntryIsNeverScaledBySlowMode) {
  Cpu.IE = 0x08;
  Cpu.CycleShift = 4;
  RaiseInterrupt(0x01);
  // Scaled, the entry would cost 11 << 4 = 176.
  EXPECT_EQ(CpuStep(), 11);
}

TEST_F(CycleTest, HaltedProcessorIdlesUntilWoken) {
  Cpu.Halted = true;
  Cpu.IE = 0x08;
  RaiseInterrupt(0x01);  // enabled, but IE bit 2 is clear: no wake
  EXPECT_TRUE(Cpu.Halted);
  // The enabled request is not entered while halted; the step only passes idle time, which slow
  // mode scales like an instruction.
  EXPECT_EQ(CpuStep(), 6);
  Cpu.CycleShift = 4;
  EXPECT_EQ(CpuStep(), 96);
  EXPECT_EQ(Cpu.InService, 0);
}

TEST_F(CycleTest, SourceOneWakesWithIeBitTwoEvenWhenDisabled) {
  Cpu.Halted = true;
  Cpu.IE = 0x04;
  Cpu.CycleShift = 4;
  Cycle.TickBudget = 500;
  RaiseInterrupt(0x01);
  EXPECT_FALSE(Cpu.Halted);
  EXPECT_EQ(Cpu.IB, 0);  // disabled: no request recorded
  EXPECT_EQ(Cpu.F & FlagWakeCause, FlagWakeCause);
  // Waking also ends slow mode and drops the remaining tick budget.
  EXPECT_EQ(Cpu.CycleShift, 0);
  EXPECT_EQ(Cycle.TickBudget, 0);
}

TEST_F(CycleTest, MinuteRequestWithIbBitFiveWakes) {
  Cpu.Halted = true;
  Cpu.IB = 0x20;
  Cpu.IE = 0x10;  // enable source 0x02
  RaiseInterrupt(0x02);
  EXPECT_FALSE(Cpu.Halted);
}

TEST_F(CycleTest, WakeByKeyClearsWakeCauseAndRunningCpuIgnoresWake) {
  Cpu.F = 0x0C;
  WakeCpu(false);  // running: nothing changes
  EXPECT_EQ(Cpu.F, 0x0C);
  Cpu.Halted = true;
  WakeCpu(false);
  // Only bit 0x04, the wake cause, is cleared; bit 0x08 survives.
  EXPECT_EQ(Cpu.F, 0x08);
  EXPECT_FALSE(Cpu.Halted);
}

TEST_F(CycleTest, ResetKeepsStacksRegistersAndFlags) {
  Cpu.SS = 0x1234;
  Cpu.F = 0xF8;
  Cpu.TM = 0x15;
  Cpu.PC = 0x4444;
  Cpu.IB = 0xFF;
  Cpu.Halted = true;
  CpuReset();
  EXPECT_EQ(Cpu.SS, 0x1234);
  EXPECT_EQ(Cpu.F, 0xF8);
  EXPECT_EQ(Cpu.TM, 0x15);
  EXPECT_EQ(Cpu.PC, 0);
  EXPECT_EQ(Cpu.IB, 0);
  EXPECT_EQ(Cpu.KY, 0x0C00);
  EXPECT_FALSE(Cpu.Halted);
}

// At namespace scope because the queue takes plain function pointers, and a lambda that captures
// cannot become one.
std::vector<int> callOrder;

TEST(IoCallbackQueueTest, GrowsBeyondItsCapacityAndKeepsOrder) {
  IoCallbackQueue q;
  callOrder.clear();
  // The unary plus turns each lambda into a function pointer; without it the two arms would have
  // different closure types.
  for (int i = 0; i < 20; ++i) q.Append(i % 2 ? +[] { callOrder.push_back(1); } : +[] { callOrder.push_back(0); });
  ASSERT_EQ(q.Count(), 20);
  for (int i = 0; i < q.Count(); ++i) q[i]();
  ASSERT_EQ(callOrder.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(callOrder[i], i % 2);
}

class FetchTest : public CycleTest {};

TEST_F(FetchTest, CodeSegmentChangeTakesEffectOneFetchLater) {
  Cpu.UA = 0x02;  // code segment 2 from now on
  Cpu.UaLatch = 0;
  Cpu.PC = 0x1000;
  Poke(0x01000, {0x11});
  Poke(0x21000, {0x22});
  EXPECT_EQ(FetchInstruction(), 0x11);
  // The fetch reads through the old latch first and copies the code segment from UA afterwards.
  EXPECT_EQ(Cpu.UaLatch, 0x02);
  Cpu.PC = 0x1000;
  EXPECT_EQ(FetchInstruction(), 0x22);
}

TEST_F(FetchTest, InServiceFetchesFromSegmentZero) {
  // Latch and UA agree on segment 2, so only InService can explain a fetch from segment 0.
  Cpu.UA = Cpu.UaLatch = 0x02;
  Cpu.InService = 0x01;
  Cpu.PC = 0x1000;
  Poke(0x01000, {0x11});
  EXPECT_EQ(FetchInstruction(), 0x11);
}

TEST_F(FetchTest, PrefetchWrapsWithinTheSegment) {
  // The four bytes come from offsets 0xFFFE, 0xFFFF, 0x0000 and 0x0001 of segment 0. The first is
  // byte-wide, which makes the whole prefetch byte-wide even though the last two lie in the wide
  // region.
  Cpu.PC = 0xFFFE;
  Poke(0x0FFFE, {0xA0, 0xA1});
  PokeCell(0x00000, 0xB0, 0xB1);
  PokeCell(0x00001, 0xC0, 0xC1);
  FetchInstruction();
  EXPECT_EQ(Cpu.PrefetchWide, 0);
  EXPECT_EQ(Cpu.Prefetch[1], 0xA1);
  EXPECT_EQ(Cpu.Prefetch[2], 0xB0);  // a byte read of a cell sees its first byte
  EXPECT_EQ(Cpu.Prefetch[3], 0xC0);
}

TEST_F(FetchTest, WideRegionFetchChargesPerCellAndAdvancesAfterSecondByte) {
  Cpu.PC = 0x0100;
  PokeCell(0x00100, 0x10, 0x11);
  PokeCell(0x00101, 0x12, 0x13);
  Cpu.StepCycles = 0;
  EXPECT_EQ(FetchInstruction(), 0x10);
  EXPECT_EQ(Cpu.PrefetchWide, 1);
  EXPECT_EQ(Cpu.StepCycles, 4);
  EXPECT_EQ(Cpu.PC, 0x0100);
  EXPECT_EQ(FetchByte(), 0x11);
  EXPECT_EQ(Cpu.PC, 0x0101);
  EXPECT_EQ(FetchByte(), 0x12);
  EXPECT_EQ(FetchByte(), 0x13);
  // Two cells at 4 cycles each: the second is charged when its first byte is taken, not at the
  // prefetch.
  EXPECT_EQ(Cpu.StepCycles, 8);
  EXPECT_EQ(Cpu.PC, 0x0102);
}

}  // namespace
