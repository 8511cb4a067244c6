#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/machine.h"
#include "processor/cycle.h"
#include "processor/decode.h"
#include "processor/code_site.h"
#include "processor/full_lookup.h"
#include "processor/operands.h"

namespace {

using code_site::Memory;
using code_site::PlaceCode;
using code_site::RamAt;

constexpr uint16_t StackTop = 0xA000;

class JumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Cpu.SS = StackTop;
    Cpu.Reg[4] = 0x34;
    Cpu.Reg[5] = 0x12;
  }
};

TEST(JumpOpcodes, EveryOpcodeOfTheGroupHasAHandler) {
  std::vector<int> group = {0xDE, 0xDF, 0xFC, 0xFD, 0xFF};
  for (int base : {0x30, 0x70, 0xB0, 0xF0})
    for (int cc = 0; cc < 8; ++cc) group.push_back(base + cc);
  for (int op : group) EXPECT_NE(OpcodeTableEntry(uint8_t(op)), NoOperation) << std::hex << op;
}

// The condition of opcode bits 0-2: the flag it tests and whether it must be set.
struct Condition {
  const char* Name;
  uint8_t Flag;  // 0: always
  bool Set;
};

const Condition Conditions[8] = {
    {"z", FlagNonZero, false},   {"nc", FlagCarry, false}, {"lz", FlagLowNibble, false},
    {"uz", FlagHighNibble, false}, {"nz", FlagNonZero, true}, {"c", FlagCarry, true},
    {"nlz", FlagLowNibble, true}, {"always", 0, true},
};

// Each of jp, jr, cal and rtn has a handler per condition: every one of
// them against the rule, under every combination of the result flags.
TEST_F(JumpTest, ConditionsOverEveryResultFlagCombination) {
  struct Group {
    const char* Name;
    uint8_t Base;
    std::vector<uint8_t> Operands;
    uint16_t Taken, Untaken;
    int TakenCycles, UntakenCycles;
  };
  const Group groups[] = {
      {"jp", 0x30, {0x34, 0x12}, 0x1234, 0x7003, 12, 12},
      {"jr", 0xB0, {0x05}, 0x7006, 0x7002, 9, 9},
      {"cal", 0x70, {0x00, 0x71}, 0x7100, 0x7003, 18, 12},
      {"rtn", 0xF0, {}, 0x1234, 0x7001, 14, 6},  // the stack holds 0x1233
  };
  for (const Group& g : groups)
    for (int cc = 0; cc < 8; ++cc) {
      for (int flags = 0; flags < 16; ++flags) {
        SCOPED_TRACE(std::string(g.Name) + " " + Conditions[cc].Name + " with F high nibble " + std::to_string(flags));
        SetUp();
        std::vector<uint8_t> code = {uint8_t(g.Base + cc)};
        code.insert(code.end(), g.Operands.begin(), g.Operands.end());
        PlaceCode(Memory::Ram, code);
        WriteMemory(StackSegment(), Cpu.SS, 0x33);
        WriteMemory(StackSegment(), uint16_t(Cpu.SS + 1), 0x12);
        Cpu.F = uint8_t(FlagShown | (flags << 4));
        const Condition& c = Conditions[cc];
        bool taken = c.Flag == 0 || (((Cpu.F & c.Flag) != 0) == c.Set);
        EXPECT_EQ(CpuStep(), taken ? g.TakenCycles : g.UntakenCycles);
        EXPECT_EQ(Cpu.PC, taken ? g.Taken : g.Untaken);
        EXPECT_EQ(Cpu.F, uint8_t(FlagShown | (flags << 4)));
      }
    }
}

// Absolute and relative targets in both memory widths. F = 0x08: z, nc, lz
// and uz hold; nz, c and nlz do not.
struct TargetCase {
  const char* Name;
  Memory Where;
  std::vector<uint8_t> Code;
  uint16_t Pc;
  int Cycles;
};

const TargetCase TargetCases[] = {
    {"jp &H1234", Memory::Ram, {0x37, 0x34, 0x12}, 0x1234, 12},
    {"jp nz,&H1234 falls through", Memory::Ram, {0x34, 0x34, 0x12}, 0x7003, 12},
    {"jp &H1234: low byte in cell 1, high byte in cell 2", Memory::Wide, {0x37, 0x34, 0x99, 0x12}, 0x1234, 11},
    {"jp nz,&H1234 falls through both cells", Memory::Wide, {0x34, 0x34, 0x99, 0x12}, 0x0102, 11},
    {"jp z,&H2345", Memory::Rom, {0x30, 0x45, 0x23}, 0x2345, 12},
    {"jr back 8 from the displacement byte", Memory::Ram, {0xB7, 0x88}, 0x6FF9, 9},
    {"jr forward 8", Memory::Rom, {0xB7, 0x08}, 0x1009, 9},
    {"jr 0x80 targets the displacement byte", Memory::Ram, {0xB7, 0x80}, 0x7001, 9},
    {"jr back 8 from the cell of the displacement", Memory::Wide, {0xB7, 0x88}, 0x00F8, 7},
    {"jr forward 0x7F", Memory::Wide, {0xB7, 0x7F}, 0x017F, 7},
    {"jr c falls through", Memory::Ram, {0xB5, 0x05}, 0x7002, 9},
    {"jr c falls through to the next cell", Memory::Wide, {0xB5, 0x05}, 0x0101, 7},
    {"jp $4", Memory::Ram, {0xDE, 0x04}, 0x1234, 11},
    {"jp $4 ignores bits 5-7", Memory::Wide, {0xDE, 0xE4}, 0x1234, 9},
    {"cal nz not taken consumes its address", Memory::Wide, {0x74, 0x00, 0x00, 0x71}, 0x0102, 11},
    {"rtn c not taken", Memory::Ram, {0xF5}, 0x7001, 6},
    {"rtn c not taken skips the rest of the cell", Memory::Wide, {0xF5, 0xF7}, 0x0101, 7},
};

TEST_F(JumpTest, TargetsInBothWidths) {
  for (const TargetCase& c : TargetCases) {
    SCOPED_TRACE(std::string(c.Name) + " in " + code_site::MemoryName(c.Where));
    SetUp();
    PlaceCode(c.Where, c.Code);
    EXPECT_EQ(CpuStep(), c.Cycles);
    EXPECT_EQ(Cpu.PC, c.Pc);
    EXPECT_EQ(Cpu.SS, StackTop);
  }
}

TEST_F(JumpTest, JumpThroughPointerReadsTheWordThroughTheIxSegment) {
  Cpu.Reg[5] = 0x72;  // the pair ($4, $5) points at 0x7234
  RamAt(0x7234) = 0x78;
  RamAt(0x7235) = 0x56;
  PlaceCode(Memory::Ram, {0xDF, 0x04});  // jp ($4)
  EXPECT_EQ(CpuStep(), 11);
  EXPECT_EQ(Cpu.PC, 0x5678);

  // With the IX segment 0 the word comes from the wide region's first bytes.
  PlaceCode(Memory::Ram, {0xDF, 0x04});
  Cpu.UA = 0x45;  // IX segment 0, stack segment 1
  Cpu.Reg[5] = 0x02;
  code_site::Poke(0x00234, {0xCD, 0x11, 0xAB, 0x22}, true);
  EXPECT_EQ(CpuStep(), 11);
  EXPECT_EQ(Cpu.PC, 0xABCD);
}

// A call pushes the address of its last byte (PC - 1), high byte first; the
// subroutine's rtn adds 1 back. The subroutine lies at 0x7100 of the code segment.
struct CallCase {
  Memory Where;
  std::vector<uint8_t> Code;
  uint16_t Pushed;
  int CallCycles;
  uint16_t ReturnPc;
};

const CallCase CallCases[] = {
    {Memory::Ram, {0x77, 0x00, 0x71}, 0x7002, 18, 0x7003},
    {Memory::Rom, {0x77, 0x00, 0x71}, 0x1002, 18, 0x1003},
    {Memory::Wide, {0x77, 0x00, 0x00, 0x71}, 0x0101, 17, 0x0102},
};

TEST_F(JumpTest, CallAndReturnInEveryMemoryKind) {
  for (const CallCase& c : CallCases) {
    SCOPED_TRACE(code_site::MemoryName(c.Where));
    SetUp();
    PlaceCode(c.Where, c.Code);
    code_site::Poke((int32_t(Cpu.UaLatch) << 16) | 0x7100, {0xF7});  // rtn
    EXPECT_EQ(CpuStep(), c.CallCycles);
    EXPECT_EQ(Cpu.PC, 0x7100);
    EXPECT_EQ(Cpu.SS, StackTop - 2);
    EXPECT_EQ(RamAt(StackTop - 1), c.Pushed >> 8);
    EXPECT_EQ(RamAt(StackTop - 2), c.Pushed & 0xFF);
    EXPECT_EQ(CpuStep(), 14);
    EXPECT_EQ(Cpu.PC, c.ReturnPc);
    EXPECT_EQ(Cpu.SS, StackTop);
  }
}

// The trap vector 0x0022 lies in the wide region; its rtn resumes after the
// trp in byte-wide memory and at the trp itself in the wide region, where the
// opcode fetch does not advance PC.
TEST_F(JumpTest, TrapPushesLikeACall) {
  struct {
    Memory Where;
    int TrapCycles;
    uint16_t Pushed, Resume;
  } cases[] = {{Memory::Rom, 12, 0x1000, 0x1001}, {Memory::Wide, 13, 0x00FF, 0x0100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(code_site::MemoryName(c.Where));
    SetUp();
    PlaceCode(c.Where, {0xFF, 0x00});
    code_site::Poke(0x00022, {0xF7, 0x00}, true);
    EXPECT_EQ(CpuStep(), c.TrapCycles);
    EXPECT_EQ(Cpu.PC, 0x0022);
    EXPECT_EQ(RamAt(StackTop - 1), c.Pushed >> 8);
    EXPECT_EQ(RamAt(StackTop - 2), c.Pushed & 0xFF);
    EXPECT_EQ(CpuStep(), 4 + 11);
    EXPECT_EQ(Cpu.PC, c.Resume);
    EXPECT_EQ(Cpu.SS, StackTop);
  }
}

struct CaniCase {
  uint8_t Ib, InService, IbAfter, InServiceAfter;
};

const CaniCase CaniCases[] = {
    {0x12, 0x12, 0x02, 0x02},  // the highest request only
    {0x12, 0x10, 0x02, 0x00},
    {0x03, 0x04, 0x01, 0x04},  // requests decide, not the in-service mask
    {0xE0, 0x04, 0xE0, 0x04},  // no request: nothing changes
    {0x1F, 0x1F, 0x0F, 0x0F},
    {0xE1, 0x01, 0xE0, 0x00},  // bits 5-7 of IB stay
};

TEST_F(JumpTest, CaniClearsTheHighestPendingRequest) {
  for (const CaniCase& c : CaniCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "IB " << int(c.Ib) << " InService " << int(c.InService));
    SetUp();
    PlaceCode(Memory::Rom, {0xFC});  // in service: fetched from segment 0
    Cpu.IB = c.Ib;
    Cpu.InService = c.InService;
    EXPECT_EQ(CpuStep(), 6);
    EXPECT_EQ(Cpu.IB, c.IbAfter);
    EXPECT_EQ(Cpu.InService, c.InServiceAfter);
    EXPECT_EQ(Cpu.PC, 0x1001);
  }
}

TEST_F(JumpTest, RtniReturnsToTheInterruptedAddressAndEndsItsService) {
  PlaceCode(Memory::Ram, {0x42, 0x01, 0x55});  // ld $1,&H55, interrupted before it runs
  code_site::Poke(0x00052, {0xFD, 0x00}, true);  // rtni at the vector of source 0x04
  Cpu.IE = 0x20;
  RaiseInterrupt(0x04);
  EXPECT_EQ(CpuStep(), 12);  // entry with UA bits 0-1 non-zero
  EXPECT_EQ(Cpu.InService, 0x04);
  EXPECT_EQ(CpuStep(), 4 + 3 + 8 + 1);
  EXPECT_EQ(Cpu.PC, 0x7000);
  EXPECT_EQ(Cpu.SS, StackTop);
  EXPECT_EQ(Cpu.IB, 0x00);
  EXPECT_EQ(Cpu.InService, 0x00);
  EXPECT_EQ(CpuStep(), 12);  // the interrupted instruction, from segment 1 again
  EXPECT_EQ(Cpu.Reg[1], 0x55);
}

TEST_F(JumpTest, RtniOfANestedServiceLeavesTheOuterOneRunning) {
  PlaceCode(Memory::Rom, {0xFD});
  Cpu.IB = 0x14;
  Cpu.InService = 0x14;
  RamAt(StackTop) = 0x78;
  RamAt(StackTop + 1) = 0x06;
  EXPECT_EQ(CpuStep(), 3 + 3 + 8);  // UA bits 0-1 zero
  EXPECT_EQ(Cpu.PC, 0x0678);
  EXPECT_EQ(Cpu.IB, 0x04);
  EXPECT_EQ(Cpu.InService, 0x04);
}

// Calls, returns and traps against the same steps through the bus's full
// lookup (the fast page tables emptied), with the stack at page, RAM,
// common-area and segment ends, in RAM, ROM, the wide region and unmapped
// offsets, every condition, both fetch widths: the whole processor state
// and every RAM byte must agree.
TEST(JumpStack, ReturnAddressesMatchTheBusPushesAndPops) {
  const uint8_t opcodes[] = {0x70, 0x74, 0x77, 0xF1, 0xF5, 0xF7, 0xFF, 0xFD};
  const uint16_t stacks[] = {0x8000, 0x8001, 0x8002, 0x8400, 0x83FF, 0x6001, 0x6000, 0x0000, 0x0001,
                             0xFFFF, 0x4000, 0x4001, 0x1002, 0x0C01, 0x0102};
  const uint8_t uas[] = {0x54, 0x50, 0x58, 0x5C};  // stack segment 1, 0, 2, 3
  uint32_t seed = 5;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  EnterBaseState();
  for (uint8_t& b : Bus.Blocks[full_lookup::RamRegion]) b = next();
  for (uint8_t op : opcodes)
    for (uint16_t sp : stacks)
      for (uint8_t ua : uas)
        for (uint8_t common : {0x00, 0x40, 0x80})
          for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << "op " << int(op) << " SS " << sp << " UA " << int(ua)
                                            << " IB " << int(common) << (wide ? " wide" : ""));
            PlaceCode(wide ? Memory::Wide : Memory::Rom, {op, next(), next(), next()});
            Cpu.UA = ua;
            Cpu.IB = uint8_t(common | (next() & 0x1F));
            Cpu.InService = next() & 0x1F;
            Cpu.F = uint8_t(FlagShown | (next() & 0xF0));
            Cpu.SS = sp;
            const full_lookup::Machine before = full_lookup::Take();
            const full_lookup::Machine expected = full_lookup::StepFrom(before, true);
            EXPECT_TRUE(full_lookup::StepFrom(before, false) == expected);
            EXPECT_EQ(Cpu.SS, expected.Cpu.SS);
            EXPECT_EQ(Cpu.PC, expected.Cpu.PC);
          }
}

}  // namespace
