/*
 * Steps the transfer instructions (loads, stores, register copies, pushes and pops) one at a time
 * and checks results, addresses, program counter and cycle counts. Code bytes go into RAM,
 * byte-wide ROM or the wide region, because suffix and pad bytes are fetched differently there.
 * Tables drive the tests that cover many encodings, each row carrying its bytes and the state
 * expected after one CpuStep. The rows rely on the fixture's register and pointer values, so those
 * cannot change without recomputing the expectations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "frontend/machine.h"
#include "processor/cycle.h"
#include "processor/decode.h"
#include "processor/transfer.h"
#include "processor/code_site.h"

namespace {

using code_site::Memory;
using code_site::PlaceCode;
using code_site::RamAt;
using code_site::SxRegister, code_site::SyRegister, code_site::SzRegister;


// Registers start as 0xA0 plus their number, so a value found in memory or in another register
// tells where it came from: 0xA5 is $5. The four pointers lie 0x1000 apart, clear of the code
// placed at 0x7000 in RAM.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Cpu.SX = SxRegister;
    Cpu.SY = SyRegister;
    Cpu.SZ = SzRegister;
    for (int i = 0; i < MainRegisterCount; ++i) Cpu.Reg[i] = uint8_t(0xA0 + i);
    Cpu.IX = 0x8000;
    Cpu.IZ = 0x9000;
    Cpu.SS = 0xA000;
    Cpu.US = 0xB000;
  }
};

TEST(TransferOpcodes, EveryOpcodeOfTheGroupHasAHandlerAndTheGapsStayEmpty) {
  std::vector<int> group = {0x02, 0x10, 0x11, 0x42, 0x50, 0x51, 0x82, 0x90, 0x91, 0xC2, 0xD0, 0xD1};
  for (int op = 0x20; op <= 0x2F; ++op) group.push_back(op);
  for (int op = 0xA0; op <= 0xAF; ++op) group.push_back(op);
  for (int op = 0xE0; op <= 0xEF; ++op) group.push_back(op);
  for (int op : {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D}) group.push_back(op);
  for (int op : group) EXPECT_NE(OpcodeTableEntry(uint8_t(op)), NoOperation) << std::hex << op;
  // These gaps line up with pushes and pops in the other rows, such as 0x26 and 0xAF.
  for (int op : {0x66, 0x67, 0x6E, 0x6F}) EXPECT_EQ(OpcodeTableEntry(uint8_t(op)), NoOperation) << std::hex << op;
  // 12 single opcodes, three full rows of 16 and 12 indexed immediates make 72, so an entry added
  // to the group without extending the list above fails here.
  EXPECT_EQ(TransferOpcodes.size(), 72u);
}

// Jump suffixes, pad bytes and immediates in both memory widths. In the wide
// region a displacement is always the second byte of a cell and its base is
// that cell's address; in byte-wide memory the base is the displacement byte.
struct WidthCase {
  const char* Name;
  Memory Where;
  std::vector<uint8_t> Code;
  // Address after the step. A displacement has its sign in bit 7 and its size below: in RAM the
  // byte 0x05 at 0x7002 leads to 0x7007, and 0x82 at the same place leads back 2 to 0x7000. In the
  // wide region 0x05 in cell 0x0101 leads to 0x0106.
  uint16_t Pc;
  int Cycles;
  // For a word or block load this is the last register written, which shows that the transfer ran
  // to its end.
  int Register;
  uint8_t Value;
};

const WidthCase WidthCases[] = {
    {"ld $1,$sx,jr", Memory::Ram, {0x02, 0x81, 0x05}, 0x7007, 12, 1, 0xA2},
    {"ld $1,$sx,jr", Memory::Rom, {0x02, 0x81, 0x05}, 0x1007, 12, 1, 0xA2},
    {"ld $1,$sx,jr", Memory::Wide, {0x02, 0x81, 0x77, 0x05}, 0x0106, 11, 1, 0xA2},
    {"ld $1,$31,jr", Memory::Ram, {0x02, 0xE1, 0x1F, 0x05}, 0x7008, 15, 1, 0xBF},
    {"ld $1,$31,jr", Memory::Wide, {0x02, 0xE1, 0x1F, 0x05}, 0x0106, 11, 1, 0xBF},
    {"ld $1,$sx", Memory::Wide, {0x02, 0x01}, 0x0101, 7, 1, 0xA2},
    {"ld $5,&H3C,jr (0x42)", Memory::Ram, {0x42, 0x85, 0x3C, 0x10}, 0x7013, 15, 5, 0x3C},
    {"ld $5,&H3C,jr (0x42)", Memory::Wide, {0x42, 0x85, 0x3C, 0x10}, 0x0111, 11, 5, 0x3C},
    {"ld $5,&H3C (0x51) ignores bit 7", Memory::Ram, {0x51, 0x85, 0x3C, 0x10}, 0x7003, 17, 5, 0x3C},
    {"ld $5,&H3C (0x51) skips its pad byte", Memory::Wide, {0x51, 0x85, 0x3C, 0x10}, 0x0102, 16, 5, 0x3C},
    {"ldw $6,&H1234 has no pad byte", Memory::Wide, {0xD1, 0x06, 0x34, 0x12}, 0x0102, 19, 7, 0x12},
    {"ldw $6,&H1234", Memory::Rom, {0xD1, 0x06, 0x34, 0x12}, 0x1004, 23, 7, 0x12},
    {"ldw $6,$sx,jr back 2", Memory::Ram, {0x82, 0x86, 0x82}, 0x7000, 17, 7, 0xA3},
    {"ldw $6,$sx,jr back 2", Memory::Wide, {0x82, 0x86, 0x00, 0x82}, 0x00FF, 16, 7, 0xA3},
    {"ldm $2,$0,3,jr", Memory::Ram, {0xC2, 0xE2, 0x40, 0x05}, 0x7008, 25, 4, 0xA0},
    {"ldm $2,$0,3,jr", Memory::Wide, {0xC2, 0xE2, 0x40, 0x05}, 0x0106, 21, 4, 0xA0},
    {"ld $1,($20),jr", Memory::Wide, {0x11, 0xE1, 0x14, 0x05}, 0x0106, 16, 1, 0x00},
    {"ld $1,(ix-&H10): bit 7 is a sign, not a jump", Memory::Wide, {0x68, 0x81, 0x10, 0x05}, 0x0102, 16, 1,
     0x5E},
    {"ld $1,(ix-&H10): bit 7 is a sign, not a jump", Memory::Ram, {0x68, 0x81, 0x10, 0x05}, 0x7003, 17, 1,
     0x5E},
};

TEST_F(TransferTest, JumpSuffixesAndPadBytesInBothWidths) {
  for (const WidthCase& c : WidthCases) {
    SCOPED_TRACE(std::string(c.Name) + " in " + code_site::MemoryName(c.Where));
    // Undoes what the previous row changed; gtest itself calls SetUp once per test, not per row.
    SetUp();
    Cpu.Reg[20] = 0x00;  // ($20) points at 0x8300 for the pointer form
    Cpu.Reg[21] = 0x83;
    RamAt(0x8300) = 0x00;
    RamAt(0x7FF0) = 0x5E;
    PlaceCode(c.Where, c.Code);
    EXPECT_EQ(CpuStep(), c.Cycles);
    EXPECT_EQ(Cpu.PC, c.Pc);
    EXPECT_EQ(Cpu.Reg[c.Register], c.Value);
  }
}

// Index-addressed forms with IX = 0x8000, IZ = 0x9000, SX = 2 and $2 = 5.
struct IndexCase {
  const char* Name;
  std::vector<uint8_t> Code;
  std::map<uint16_t, uint8_t> Written;  // RAM offsets and the register values they receive
  uint16_t Ix, Iz;                      // afterwards
  int Cycles;
};

// Plain forms leave the index alone, i forms leave it just past the last byte, and d forms leave
// it at the last address used: with offset 5, st keeps 0x8000, sti ends at 0x8006 and std with a
// minus ends at 0x7FFB. Longer d forms run downward in registers and addresses alike, so stdm $7
// over 4 bytes puts $7 at 0x8005 and $4 at 0x8002. The top three bits of the last byte hold the
// count minus one, except that 0 also means 2.
const IndexCase IndexCases[] = {
    {"st $1,(ix+$sx)", {0x20, 0x01}, {{0x8005, 0xA1}}, 0x8000, 0x9000, 14},
    {"sti $1,(ix+$sx)", {0x22, 0x01}, {{0x8005, 0xA1}}, 0x8006, 0x9000, 14},
    {"std $1,(ix-$sx)", {0x24, 0x81}, {{0x7FFB, 0xA1}}, 0x7FFB, 0x9000, 12},
    {"sti $1,(iz-$sx)", {0x23, 0x81}, {{0x8FFB, 0xA1}}, 0x8000, 0x8FFC, 14},
    {"st $1,(ix+&H05) with sel 3 fetches no extension", {0x60, 0x61, 0x05}, {{0x8005, 0xA1}}, 0x8000,
     0x9000, 17},
    {"std $1,(iz-&H05)", {0x65, 0x81, 0x05}, {{0x8FFB, 0xA1}}, 0x8000, 0x8FFB, 15},
    {"stw $4,(ix+$sx)", {0xA0, 0x04}, {{0x8005, 0xA4}, {0x8006, 0xA5}}, 0x8000, 0x9000, 17},
    {"stiw $4,(iz+$sx)", {0xA3, 0x04}, {{0x9005, 0xA4}, {0x9006, 0xA5}}, 0x8000, 0x9007, 17},
    {"stdw $5,(iz+$sx)", {0xA5, 0x05}, {{0x9005, 0xA5}, {0x9004, 0xA4}}, 0x8000, 0x9004, 15},
    {"stdw $0,(ix+$sx) wraps to $31", {0xA4, 0x00}, {{0x8005, 0xA0}, {0x8004, 0xBF}}, 0x8004, 0x9000, 15},
    {"stm $4,(ix+$sx),2 (count field 0)", {0xE0, 0x04, 0x00}, {{0x8005, 0xA4}, {0x8006, 0xA5}}, 0x8000,
     0x9000, 20},
    {"stim $31,(iz-$sx),3", {0xE3, 0x9F, 0x40}, {{0x8FFB, 0xBF}, {0x8FFC, 0xA0}, {0x8FFD, 0xA1}}, 0x8000,
     0x8FFE, 23},
    {"stdm $7,(ix+$sx),4", {0xE4, 0x07, 0x60},
     {{0x8005, 0xA7}, {0x8004, 0xA6}, {0x8003, 0xA5}, {0x8002, 0xA4}}, 0x8002, 0x9000, 24},
    {"stm $4,(iz+$2),8 names its register in the count byte", {0xE1, 0x64, 0xE2},
     {{0x9005, 0xA4}, {0x900C, 0xAB}}, 0x8000, 0x9000, 38},
};

TEST_F(TransferTest, IndexAddressedStores) {
  for (const IndexCase& c : IndexCases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Cpu.Reg[2] = 5;
    PlaceCode(Memory::Ram, c.Code);
    // Seeds the complement of the expected value, so a store that never happens cannot pass on
    // leftover memory.
    for (auto [offset, value] : c.Written) RamAt(offset) = uint8_t(~value);
    EXPECT_EQ(CpuStep(), c.Cycles);
    for (auto [offset, value] : c.Written) EXPECT_EQ(RamAt(offset), value) << std::hex << offset;
    EXPECT_EQ(Cpu.IX, c.Ix);
    EXPECT_EQ(Cpu.IZ, c.Iz);
    EXPECT_EQ(Cpu.F, FlagShown);
  }
}

TEST_F(TransferTest, IndexAddressedLoadsUseTheirSegmentsAndWrapAtSixteenBits) {
  // IX segment 0, IZ segment 1: IX + 5 at 0xFFFF reads ROM, then offset 0 of
  // segment 0, which is the first byte of the wide region's cell 0.
  Cpu.IX = 0xFFFA;
  Cpu.Reg[2] = 5;
  PlaceCode(Memory::Ram, {0xA8, 0x04});  // ldw $4,(ix+$sx)
  // Set after PlaceCode, so this value is in force when the instruction runs; it puts IX in
  // segment 0 and IZ in segment 1.
  Cpu.UA = 0x45;
  code_site::Poke(0x0FFFF, {0x12});
  code_site::Poke(0x00000, {0x56, 0x99}, true);
  EXPECT_EQ(CpuStep(), 17);
  EXPECT_EQ(Cpu.Reg[4], 0x12);
  EXPECT_EQ(Cpu.Reg[5], 0x56);
  EXPECT_EQ(Cpu.IX, 0xFFFA);

  PlaceCode(Memory::Ram, {0x2D, 0x81});  // ldd $1,(iz-$sx)
  Cpu.UA = 0x45;
  RamAt(0x8FFB) = 0x3E;
  EXPECT_EQ(CpuStep(), 12);
  EXPECT_EQ(Cpu.Reg[1], 0x3E);
  EXPECT_EQ(Cpu.IZ, 0x8FFB);
}

// Register copies run upward one byte at a time, register numbers modulo 32.
struct CopyCase {
  const char* Name;
  std::vector<uint8_t> Code;
  std::map<int, uint8_t> After;
  int Cycles;
};

// With an ascending copy a source register may already hold a new value: in ldm $2,$0,3 the third
// byte reads $2 after it became 0xA0, so $4 gets 0xA0 and not 0xA2. The $10 rows also check $12,
// which must keep 0xAC to show that no third byte was copied.
const CopyCase CopyCases[] = {
    {"ldm $2,$0,3 repeats the overlapping byte", {0xC2, 0x62, 0x40}, {{2, 0xA0}, {3, 0xA1}, {4, 0xA0}}, 22},
    {"ldw $31,$0", {0x82, 0x7F, 0x00}, {{31, 0xA0}, {0, 0xA1}}, 17},
    {"ldm $10,$sx with count field 0 copies 2", {0xC2, 0x0A, 0x00}, {{10, 0xA2}, {11, 0xA3}, {12, 0xAC}}, 17},
    {"ldm $10,$sx with count field 1 copies 2", {0xC2, 0x0A, 0x20}, {{10, 0xA2}, {11, 0xA3}, {12, 0xAC}}, 17},
    {"ldm $28,$sz with count field 7 copies 8, wrapping to $00", {0xC2, 0x5C, 0xE0},
     {{28, 0xA4}, {31, 0xA7}, {0, 0xA8}, {3, 0xAB}, {4, 0xA4}}, 47},
    {"ldm $0,$1,2 copying down by one overlaps cleanly", {0xC2, 0x60, 0x01}, {{0, 0xA1}, {1, 0xA2}, {2, 0xA2}},
     17},
};

TEST_F(TransferTest, RegisterCopies) {
  for (const CopyCase& c : CopyCases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    PlaceCode(Memory::Ram, c.Code);
    EXPECT_EQ(CpuStep(), c.Cycles);
    for (auto [n, v] : c.After) EXPECT_EQ(Cpu.Reg[n], v) << "$" << n;
  }
}

TEST_F(TransferTest, ImmediateStoreThroughSelectorPairTreatsSel3AsSz) {
  Cpu.Reg[4] = 0x00;  // SZ names $4: the pair ($4, $5) = 0x8100
  Cpu.Reg[5] = 0x81;
  PlaceCode(Memory::Ram, {0x50, 0x7F, 0x12, 0x34});  // st &H12,($sz); bits 0-4 of b ignored
  EXPECT_EQ(CpuStep(), 17);
  EXPECT_EQ(RamAt(0x8100), 0x12);
  EXPECT_EQ(Cpu.PC, 0x7003);

  // Reuses the pair set above. The low byte goes to the lower address, and four code bytes fill
  // two wide cells, so the PC moves from 0x0100 to 0x0102.
  PlaceCode(Memory::Wide, {0xD0, 0x60, 0x34, 0x12});  // stw &H1234,($sz)
  EXPECT_EQ(CpuStep(), 19);
  EXPECT_EQ(RamAt(0x8100), 0x34);
  EXPECT_EQ(RamAt(0x8101), 0x12);
  EXPECT_EQ(Cpu.PC, 0x0102);
}

// A push lowers the pointer before storing and a pop raises it after reading, with the lowest
// register at the lowest address. Multi-byte pushes therefore name their highest register and pops
// their lowest: phuw $5 pairs with ppuw $4, and phsm $7,4 with ppsm $4,4.
TEST_F(TransferTest, PushesAndPopsRestoreWhatTheyStored) {
  PlaceCode(Memory::Ram, {0x26, 0x01});  // phs $1
  EXPECT_EQ(CpuStep(), 15);
  EXPECT_EQ(Cpu.SS, 0x9FFF);
  EXPECT_EQ(RamAt(0x9FFF), 0xA1);
  Cpu.Reg[1] = 0;
  PlaceCode(Memory::Ram, {0x2E, 0x01});  // pps $1
  EXPECT_EQ(CpuStep(), 17);
  EXPECT_EQ(Cpu.SS, 0xA000);
  EXPECT_EQ(Cpu.Reg[1], 0xA1);

  PlaceCode(Memory::Ram, {0xA7, 0x05});  // phuw $5: $5 above $4
  EXPECT_EQ(CpuStep(), 18);
  EXPECT_EQ(Cpu.US, 0xAFFE);
  EXPECT_EQ(Cpu.SS, 0xA000);
  EXPECT_EQ(RamAt(0xAFFE), 0xA4);
  EXPECT_EQ(RamAt(0xAFFF), 0xA5);
  Cpu.Reg[4] = Cpu.Reg[5] = 0;
  PlaceCode(Memory::Ram, {0xAF, 0x04});  // ppuw $4
  EXPECT_EQ(CpuStep(), 20);
  EXPECT_EQ(Cpu.US, 0xB000);
  EXPECT_EQ(Cpu.Reg[4], 0xA4);
  EXPECT_EQ(Cpu.Reg[5], 0xA5);

  PlaceCode(Memory::Ram, {0xE6, 0x07, 0x60});  // phsm $7,4
  EXPECT_EQ(CpuStep(), 24);
  EXPECT_EQ(Cpu.SS, 0x9FFC);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(RamAt(uint16_t(0x9FFC + i)), 0xA4 + i);
  // Cleared so that the pop must supply the values checked below.
  for (int i = 4; i < 8; ++i) Cpu.Reg[i] = 0;
  PlaceCode(Memory::Wide, {0xEE, 0x04, 0x60, 0x00});  // ppsm $4,4
  EXPECT_EQ(CpuStep(), 8 + 17);
  EXPECT_EQ(Cpu.SS, 0xA000);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(Cpu.Reg[i], 0xA0 + i);
  EXPECT_EQ(Cpu.PC, 0x0102);
}

// 0x0000 minus 1 becomes 0xFFFF, and the byte is stored at that offset of the same segment.
TEST_F(TransferTest, StackPointerWrapsWithinTheStackSegment) {
  Cpu.SS = 0x0000;
  PlaceCode(Memory::Ram, {0x26, 0x03});  // phs $3
  EXPECT_EQ(CpuStep(), 15);
  EXPECT_EQ(Cpu.SS, 0xFFFF);
  EXPECT_EQ(RamAt(0xFFFF), 0xA3);
}

}  // namespace
