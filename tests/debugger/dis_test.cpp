/*
 * Checks the disassembler on small programs written straight into memory, together with the layout
 * of the mnemonic table it decodes from. The decoding tests put code in place with Poke or
 * PokeCell, disassemble it, and compare the text and the next address. The processor state is
 * global and decides what is fetched, so the fixture sets the base state again before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debugger/dis.h"
#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace {

class DisTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterBaseState(); }

  // Writes one byte per address, which suits byte-wide memory. In the wide region an address holds
  // two bytes, so code there goes through PokeCell.
  static void Poke(int32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) *ReadPointer(address + int32_t(i)) = bytes[i];
  }
  static void PokeCell(int32_t address, uint8_t first, uint8_t second) {
    uint8_t* p = ReadPointer(address);
    p[0] = first;
    p[1] = second;
  }
};

TEST_F(DisTest, StoredRecordLayout) {
  // A length byte, seven zero-padded characters, a little-endian field.
  const MnemonicEntry& adbcm = MnemonicTable[0xC0];
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&adbcm);
  const uint8_t expected[10] = {5, 'a', 'd', 'b', 'c', 'm', 0, 0, 26, 0};
  EXPECT_EQ(std::memcmp(raw, expected, 10), 0);
  // 344 records of 10 bytes: 256 indexed by opcode, then second-level groups up to index 343.
  EXPECT_EQ(sizeof MnemonicTable, 3440u);

  const MnemonicEntry& redirect = MnemonicTable[0xD1];  // group 340
  EXPECT_EQ(redirect.Text(), "0");
  EXPECT_TRUE(redirect.IsRedirect());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&redirect)[8], 340 & 0xFF);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&redirect)[9], 340 >> 8);
}

TEST_F(DisTest, SecondLevelGroupsAndUndefinedEntries) {
  struct Case {
    int Index;
    const char* Text;
    int Form;
  };
  const Case cases[] = {
      {256, "stl", 9},   {257, "****", 0}, {262, "pfl", 9}, {280, "ppo", 17}, {282, "pfl", 17},
      {311, "****", 0},  {320, "didm", 30}, {323, "byum", 30},   {328, "ldl", 9},   {336, "ld", 28},
      {340, "ldw", 29},  {343, "****", 0},  {0x19, "****", 0},    {0x37, "jp", 6},   {0xB7, "jr", 5},
      {0xF7, "rtn", 1},  {0xDF, "jp", 13},  {0xFF, "trp", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MnemonicText(c.Index), c.Text) << c.Index;
    EXPECT_EQ(MnemonicTable[c.Index].Form(), c.Form) << c.Index;
  }
  int redirects = 0;
  for (int op = 0; op < 256; ++op) redirects += MnemonicTable[op].IsRedirect();
  // Each redirect leads to a group of four entries, which accounts for the whole table: 256 + 22 *
  // 4 = 344.
  EXPECT_EQ(redirects, 22);
}

// The fetch fields get distinctive values first, so that a decode which moved or reset one of them
// would show up below.
TEST_F(DisTest, LeavesTheFetchStateAsItFoundIt) {
  Poke(0x1000, {0x02, 0xE5, 0x0A, 0x03});  // ld $5,$10,jr ...
  Cpu.PC = 0x4321;
  Cpu.UA = 0x5A;
  Cpu.UaLatch = 0xA5;
  Cpu.PrefetchPos = 2;
  Cpu.PrefetchWide = 1;
  Cpu.LastReadWide = 1;
  Cpu.StepCycles = 77;
  const uint8_t prefetch[4] = {1, 2, 3, 4};
  std::memcpy(Cpu.Prefetch, prefetch, 4);

  Disassembly d = Disassemble(0x1000);
  // The target counts from the address of the displacement byte, not from the next instruction:
  // 0x1003 + 3 = 0x1006.
  EXPECT_EQ(d.Operands, "$5,$10,jr &H1006");
  EXPECT_EQ(d.Next, 0x1004);
  EXPECT_EQ(Cpu.PC, 0x4321);
  EXPECT_EQ(Cpu.UA, 0x5A);
  EXPECT_EQ(Cpu.UaLatch, 0xA5);
  EXPECT_EQ(Cpu.PrefetchPos, 2);
  EXPECT_EQ(Cpu.PrefetchWide, 1);
  EXPECT_EQ(Cpu.LastReadWide, 1);
  EXPECT_EQ(Cpu.StepCycles, 77);
  EXPECT_EQ(std::memcmp(Cpu.Prefetch, prefetch, 4), 0);
}

TEST_F(DisTest, NextStaysInTheAddressSegment) {
  Poke(0x1FFFF, {0xF8});
  Disassembly d = Disassemble(0x1FFFF);
  EXPECT_EQ(d.Mnemonic, "nop");
  EXPECT_EQ(d.Next, 0x10000);  // PC wraps within segment 1
}

TEST_F(DisTest, CommonAreaFetchesFromSegmentZero) {
  Poke(0x1000, {0xF9});       // clt in segment 0
  // A decoy: if the common area were ignored, the last check would read this nop instead of
  // segment 0.
  Poke(0x17000, {0xF8});      // nop in segment 1, offset 0x7000
  Cpu.IB = 0x80;              // offsets below 0x8000 lie in segment 0
  Disassembly d = Disassemble(0x11000);
  EXPECT_EQ(d.Mnemonic, "clt");
  EXPECT_EQ(d.Next, 0x01001);
  EXPECT_EQ(Disassemble(0x17000).Mnemonic, "trp");  // segment 0 offset 0x7000: still 0xFF
}

TEST_F(DisTest, WideRegionCellsAndPads) {
  struct Case {
    uint8_t Cells[4];
    const char* Mnemonic;
    const char* Operands;
    int Length;  // cells
  };
  // The 0x99 bytes are pads that must not reach the text. The jp takes its low byte 0x34 from the
  // first cell, skips 0x99 and takes 0x12 as the high byte. An instruction that ends in mid-cell
  // still uses up the whole cell, as nop does.
  const Case cases[] = {
      {{0xB0, 0x05, 0xFF, 0xFF}, "jr", "z,&H0105", 1},
      {{0xF8, 0x12, 0xFF, 0xFF}, "nop", "", 1},
      {{0x30, 0x34, 0x99, 0x12}, "jp", "z,&H1234", 2},
      {{0x02, 0x85, 0x99, 0x03}, "ld", "$5,$sx,jr &H0104", 2},   // displacement in the second cell
      {{0x02, 0xE5, 0x0A, 0x03}, "ld", "$5,$10,jr &H0104", 2},
      {{0xD1, 0x05, 0x34, 0x12}, "ldw", "$5,&H1234", 2},
      {{0xE8, 0x63, 0x25, 0x99}, "ldm", "$3,(ix+$5),2", 2},
      {{0x1B, 0x20, 0xFF, 0xFF}, "****", "", 1},
  };
  for (const Case& c : cases) {
    PokeCell(0x100, c.Cells[0], c.Cells[1]);
    PokeCell(0x101, c.Cells[2], c.Cells[3]);
    Disassembly d = Disassemble(0x100);
    EXPECT_EQ(d.Mnemonic, c.Mnemonic);
    EXPECT_EQ(d.Operands, c.Operands) << c.Mnemonic;
    EXPECT_EQ(d.Next, 0x100 + c.Length) << c.Mnemonic;
  }
}

TEST_F(DisTest, LookupAndOperandTextFollowTheFetch) {
  Poke(0x2000, {0x9A, 0x4C, 0x12});  // bydw $12
  Cpu.PC = 0x2000;
  int index = LookupInstruction();
  // Bits 5 and 6 of the second byte pick the entry within the group: 0x4C gives 2. That byte is
  // only looked at here, and PC stays on it for OperandText.
  EXPECT_EQ(index, 296 + 2);
  EXPECT_EQ(Cpu.PC, 0x2001);  // only the opcode consumed
  EXPECT_EQ(MnemonicText(index), "bydw");
  // OperandText reads on from where the lookup left PC, so it must come second. The register is
  // the low five bits of 0x4C, which is 12; the third byte, 0x12, is not consumed.
  EXPECT_EQ(OperandText(index), "$12");
  EXPECT_EQ(Cpu.PC, 0x2002);
}

}  // namespace
