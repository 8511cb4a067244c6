#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/machine.h"
#include "processor/block.h"
#include "processor/cycle.h"
#include "processor/decode.h"
#include "processor/code_site.h"
#include "processor/full_lookup.h"

namespace {

using code_site::Memory;
using code_site::PlaceCode;
using code_site::RamAt;
using code_site::NZ, code_site::CY, code_site::LO, code_site::HI;

constexpr uint16_t Source = 0x8000;
constexpr uint16_t Destination = 0x9000;

TEST(BlockOpcodes, EveryOpcodeOfTheGroupHasAHandlerAndTheGapsStayEmpty) {
  for (int op : {0x58, 0x59, 0x5C, 0x5D, 0xD8, 0xD9, 0xDC, 0xDD})
    EXPECT_NE(OpcodeTableEntry(uint8_t(op)), NoOperation) << std::hex << op;
  for (int op : {0x5A, 0x5B, 0x5E, 0x5F}) EXPECT_EQ(OpcodeTableEntry(uint8_t(op)), NoOperation) << std::hex << op;
}

// A block at 0x8000 (IX), copied to 0x9000 (IZ) by the copies.
struct BlockCase {
  const char* Name;
  std::vector<uint8_t> Code;
  std::vector<uint8_t> Block;     // bytes at 0x8000 onward
  uint16_t Ix, Iy;                // before
  uint8_t Register5;              // value of $5 for sup $r
  uint16_t IxAfter, IzAfter;
  int Copied;                     // bytes expected at 0x9000 (0 for the searches)
  uint8_t Flags;                  // F afterwards (result flags and carry)
  int Cycles;
};

const BlockCase BlockCases[] = {
    {"bup with IX = IY copies one byte", {0xD8}, {0x41, 0x42}, 0x8000, 0x8000, 0, 0x8000, 0x9000, 1,
     NZ | CY, 12},
    {"bup copies both ends of the block", {0xD8}, {0x41, 0x42, 0x43, 0x44}, 0x8000, 0x8003, 0, 0x8003,
     0x9003, 4, NZ | CY, 30},
    {"bdn copies from the top down", {0xD9}, {0x41, 0x42, 0x43, 0x44}, 0x8003, 0x8000, 0, 0x8000, 0x9000,
     4, NZ | CY, 30},
    {"bups stops after the stop byte", {0x58, 0x0D}, {0x41, 0x0D, 0x42}, 0x8000, 0x8010, 0, 0x8001, 0x9001,
     2, 0, 21},
    {"bups whose first byte is the stop value", {0x58, 0x41}, {0x41, 0x0D}, 0x8000, 0x8010, 0, 0x8000,
     0x9000, 1, 0, 15},
    {"bups ending at IY below the stop value", {0x58, 0x0D}, {0x41, 0x0A}, 0x8000, 0x8001, 0, 0x8001,
     0x9001, 2, NZ | CY | LO | HI, 21},
    {"bups ending at IY above the stop value", {0x58, 0x0D}, {0x41, 0x1D}, 0x8000, 0x8001, 0, 0x8001,
     0x9001, 2, NZ | HI, 21},
    {"bdns stops at the terminator", {0x59, 0x00}, {0x00, 0x31, 0x32}, 0x8002, 0x7000, 0, 0x8000, 0x9000,
     3, 0, 27},
    {"sup &H0D finds the byte", {0x5C, 0x0D}, {0x41, 0x42, 0x0D, 0x43}, 0x8000, 0x8003, 0, 0x8002, 0x9000,
     0, 0, 27},
    {"sup &H0D without a match, last byte 0x0A", {0x5C, 0x0D}, {0x41, 0x42, 0x0A}, 0x8000, 0x8002, 0,
     0x8002, 0x9000, 0, NZ | CY | LO | HI, 27},
    {"sup &H05 uses the operand byte, not $5", {0x5C, 0x05}, {0x42, 0x05}, 0x8000, 0x8003, 0x42, 0x8001,
     0x9000, 0, 0, 21},
    {"sup $5 uses the value of $5", {0xDC, 0x05}, {0x41, 0x42, 0x05}, 0x8000, 0x8003, 0x42, 0x8001, 0x9000,
     0, 0, 21},
    {"sdn $5 scans downward", {0xDD, 0x05}, {0x41, 0x42, 0x43}, 0x8002, 0x8000, 0x41, 0x8000, 0x9002, 0, 0,
     27},
    {"sdn &H41 ends at IY with the last byte above", {0x5D, 0x41}, {0x30, 0x50}, 0x8001, 0x8000, 0, 0x8000,
     0x9001, 0, NZ | CY | HI | LO, 21},
};

TEST(BlockTest, CopiesAndSearches) {
  for (const BlockCase& c : BlockCases) {
    SCOPED_TRACE(c.Name);
    EnterBaseState();
    PlaceCode(Memory::Ram, c.Code);
    for (size_t i = 0; i < c.Block.size(); ++i) RamAt(uint16_t(Source + i)) = c.Block[i];
    Cpu.IX = c.Ix;
    Cpu.IY = c.Iy;
    bool down = c.Code[0] & 1;
    Cpu.IZ = down ? uint16_t(Destination + (c.Ix - Source)) : Destination;
    Cpu.Reg[5] = c.Register5;
    Cpu.F = FlagShown | FlagNonZero | FlagCarry;  // the copies without stop value keep these
    EXPECT_EQ(CpuStep(), c.Cycles);
    EXPECT_EQ(Cpu.IX, c.IxAfter);
    EXPECT_EQ(Cpu.IY, c.Iy);
    EXPECT_EQ(Cpu.IZ, c.IzAfter);
    EXPECT_EQ(Cpu.F, FlagShown | c.Flags);
    int first = down ? (c.Ix - Source) - (c.Copied - 1) : 0;
    for (int i = 0; i < c.Copied; ++i)
      EXPECT_EQ(RamAt(uint16_t(Destination + first + i)), c.Block[first + i]) << "byte " << first + i;
    EXPECT_EQ(RamAt(uint16_t(Destination + (down ? first - 1 : c.Copied))), 0xFF) << "copied too far";
  }
}

TEST(BlockTest, CopyWithIyBelowIxWrapsThroughTheWholeSegment) {
  EnterBaseState();
  PlaceCode(Memory::Ram, {0xD8});  // bup: segment 1 onto itself
  Cpu.IX = Cpu.IZ = 0x8000;
  Cpu.IY = 0x7FFF;
  RamAt(0x8000) = 0x12;
  EXPECT_EQ(CpuStep(), 3 + 6 * 65536 + 3);
  EXPECT_EQ(Cpu.IX, 0x7FFF);
  EXPECT_EQ(Cpu.IZ, 0x7FFF);
  EXPECT_EQ(RamAt(0x8000), 0x12);
}

TEST(BlockTest, OverlappingCopiesMoveByteByByteInTheirDirection) {
  EnterBaseState();
  std::vector<uint8_t> block = {0x41, 0x42, 0x43, 0x44};
  for (size_t i = 0; i < block.size(); ++i) RamAt(uint16_t(Source + i)) = block[i];
  PlaceCode(Memory::Ram, {0xD9});  // bdn from 0x8003 to 0x8004: a move up by one
  Cpu.IX = 0x8003;
  Cpu.IY = 0x8000;
  Cpu.IZ = 0x8004;
  CpuStep();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(RamAt(uint16_t(0x8001 + i)), block[i]);

  PlaceCode(Memory::Ram, {0xD8});  // bup from 0x8001 to 0x8002 repeats the first byte
  Cpu.IX = 0x8001;
  Cpu.IY = 0x8003;
  Cpu.IZ = 0x8002;
  CpuStep();
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(RamAt(uint16_t(0x8000 + i)), 0x41);
}

TEST(BlockTest, SourceAndDestinationUseTheirOwnSegments) {
  EnterBaseState();
  PlaceCode(Memory::Wide, {0xD8, 0x00});  // bup in the wide region: one cell
  Cpu.UA = 0x45;                          // IX segment 0 (ROM), IZ segment 1 (RAM)
  code_site::Poke(0x01000, {0x5A, 0x5B});
  Cpu.IX = 0x1000;
  Cpu.IY = 0x1001;
  Cpu.IZ = Destination;
  EXPECT_EQ(CpuStep(), 4 + 15);
  EXPECT_EQ(Cpu.PC, 0x0101);
  EXPECT_EQ(RamAt(Destination), 0x5A);
  EXPECT_EQ(RamAt(Destination + 1), 0x5B);
}

// The walks on host memory against the same walks through the bus's full
// lookup (the fast page tables emptied), over sources and destinations in
// RAM, ROM, the wide region, unmapped offsets, across page, common-area and
// segment ends, overlapping, with stop values found and not found: the whole
// processor state and every memory byte must agree.
TEST(BlockTest, HostMemoryWalksMatchTheBusWalks) {
  struct Place {
    uint8_t Ua;  // IX segment bits 4-5, IZ segment bits 6-7
    uint16_t Ix, Iz;
  };
  const Place places[] = {
      {0x54, 0x8000, 0x9000}, {0x54, 0x83F8, 0x9000}, {0x54, 0x8000, 0x9FFC}, {0x54, 0x8010, 0x8011},
      {0x54, 0x8011, 0x8010}, {0x54, 0x5FF8, 0x9000}, {0x54, 0xFFF8, 0x9000}, {0x54, 0x8000, 0xFFFA},
      {0x54, 0x8000, 0x2000}, {0x54, 0x3FF8, 0x9000}, {0x44, 0x1000, 0x9000}, {0x44, 0x0100, 0x9000},
      {0x04, 0x8000, 0x1000}, {0x04, 0x0BF8, 0x0100}, {0x54, 0x8005, 0x9005},
  };
  const uint8_t forms[] = {0xD8, 0xD9, 0x58, 0x59, 0x5C, 0x5D, 0xDC, 0xDD};
  const int lengths[] = {0, 1, 7, 15, 300, 65531};  // the longest wraps back into its first page
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  for (uint8_t op : forms)
    for (const Place& p : places)
      for (int length : lengths)
        for (uint8_t common : {0x00, 0x40}) {
          SCOPED_TRACE(testing::Message() << std::hex << "op " << int(op) << " UA " << int(p.Ua) << " IX "
                                          << p.Ix << " IZ " << p.Iz << " IB " << int(common) << std::dec
                                          << " length " << length);
          EnterBaseState();
          for (uint8_t& b : Bus.Blocks[2]) b = next() & 0x3F;  // many repeats: stops are found
          PlaceCode(Memory::Ram, {op, 0x05});
          Cpu.UA = uint8_t(p.Ua | 0x01);
          Cpu.IB = common;
          const bool down = op & 1;
          Cpu.IX = p.Ix;
          Cpu.IY = uint16_t(down ? p.Ix - length : p.Ix + length);
          Cpu.IZ = p.Iz;
          Cpu.Reg[5] = next() & 0x3F;
          Cpu.F = uint8_t(FlagShown | (next() & 0xF0));
          const full_lookup::Machine before = full_lookup::Take();
          const full_lookup::Machine expected = full_lookup::StepFrom(before, true);
          EXPECT_TRUE(full_lookup::StepFrom(before, false) == expected);
          EXPECT_EQ(Cpu.IX, expected.Cpu.IX);
          EXPECT_EQ(Cpu.IZ, expected.Cpu.IZ);
          EXPECT_EQ(Cpu.StepCycles, expected.Cpu.StepCycles);
        }
}

}  // namespace
