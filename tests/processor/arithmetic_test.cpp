/*
 * Checks single instructions of the arithmetic and logic group against results worked out by hand.
 * A table row gives the instruction bytes, the registers and memory before, and what must hold
 * after one step: changed values, flags, cycles and, for jumps, the PC. Positional rows end with
 * optional PC and carry-in, where a PC of -1 means just past the code. The tests are split by
 * operand form: byte, pair and run in registers, byte and word in memory, with the jump suffix and
 * the wide region apart. The last two tests bypass the tables and check opcode dispatch and the
 * arithmetic helpers directly.
 */
#include <gtest/gtest.h>

#include "processor/alu.h"
#include "processor/arithmetic.h"
#include "processor/decode.h"
#include "processor/code_site.h"

namespace {

using namespace code_site;

// Operand bytes: $01 with sel 0 (SX, naming $02), 1 (SY), 2 (SZ), 3 (extension
// byte); J = jump suffix / minus sign.
constexpr uint8_t R1 = 0x01, R1Sy = 0x21, R1Sz = 0x41, R1Ext = 0x61, J = 0x80;
// Bits 5-6 are clear, so sel is 0; or-ing in 0x60 makes it 3 and or-ing in J sets bit 7. Starting
// at $10 leaves room for the longest run: eight bytes cover $10-$17 while the second run covers
// $02-$09, so they touch but do not overlap.
constexpr uint8_t R10 = 0x0A;  // first pair / run $10.. with SX naming $02..

// LO and HI describe the nibbles of the result byte, also when $r is not written: 0F + 01 gives
// 10, hence HI without LO. A decimal byte that wraps to 00, as in 99 + 01, leaves NZ clear and
// sets only CY; the decimal pairs behave differently.
TEST(Arithmetic, ByteRegisterForms) {
  // Cycles are 3 per fetched byte plus 3 for the operation: 9 for two bytes, 12 once an extension
  // or immediate byte follows. The extension byte names a register by its low five bits, so 0xFF
  // means $31. In the incoming carry row 01 + 02 must give 03; a result of 04 would mean that the
  // old carry had been added in.
  RunCases({
      {"ad carries out to zero", {0x08, R1}, {{1, 0xFF}, {2, 0x01}}, {{1, 0x00}}, CY, 9},
      {"sb borrows", {0x09, R1}, {{1, 0x00}, {2, 0x01}}, {{1, 0xFF}}, NZ | CY | LO | HI, 9},
      {"adc sets the flags of ad, keeps $r", {0x00, R1}, {{1, 0xFF}, {2, 0x01}}, {}, CY, 9},
      {"sbc sets the flags of sb, keeps $r", {0x01, R1}, {{1, 0x00}, {2, 0x01}}, {}, NZ | CY | LO | HI, 9},
      {"ad through SY", {0x08, R1Sy}, {{1, 0x10}, {3, 0x05}}, {{1, 0x15}}, NZ | LO | HI, 9},
      {"ad through SZ", {0x08, R1Sz}, {{1, 0x20}, {4, 0x01}}, {{1, 0x21}}, NZ | LO | HI, 9},
      {"ad through the extension byte", {0x08, R1Ext, 0x1F}, {{1, 0x12}, {31, 0x34}}, {{1, 0x46}}, NZ | LO | HI, 12},
      {"extension register number wraps", {0x08, R1Ext, 0xFF}, {{1, 0x01}, {31, 0x01}}, {{1, 0x02}}, NZ | LO, 12},
      {"ad clears an incoming carry", {0x08, R1}, {{1, 0x01}, {2, 0x02}}, {{1, 0x03}}, NZ | LO, 9, -1, true},
      {"adc immediate", {0x40, R1, 0x01}, {{1, 0x0F}}, {}, NZ | HI, 12},
      {"sbc immediate equal", {0x41, R1, 0x42}, {{1, 0x42}}, {}, 0, 12},
      {"ad immediate", {0x48, R1, 0x0F}, {{1, 0x01}}, {{1, 0x10}}, NZ | HI, 12},
      {"sb immediate", {0x49, R1, 0x01}, {{1, 0x10}}, {{1, 0x0F}}, NZ | LO, 12},
      {"adb carries 99 + 01", {0x0A, R1}, {{1, 0x99}, {2, 0x01}}, {{1, 0x00}}, CY, 9},
      {"adb immediate 45 + 38", {0x4A, R1, 0x38}, {{1, 0x45}}, {{1, 0x83}}, NZ | LO | HI, 12},
      {"sbb borrows 00 - 01", {0x0B, R1}, {{1, 0x00}, {2, 0x01}}, {{1, 0x99}}, NZ | CY | LO | HI, 9},
      {"sbb immediate 83 - 38", {0x4B, R1, 0x38}, {{1, 0x83}}, {{1, 0x45}}, NZ | LO | HI, 12},
  });
}

// Carry here depends on the operation and not on the operands: na and or set it, an and xr clear
// it, even when the result is zero. Opcodes 04-07 and 44-47 set flags only, while 0C-0F and 4C-4F
// also store into $r.
TEST(Arithmetic, ByteLogicForms) {
  // Several an and xr rows start with carry set, because from a clear carry they could not tell
  // clearing the flag from leaving it alone.
  RunCases({
      {"an clears carry", {0x0C, R1}, {{1, 0xF0}, {2, 0x3C}}, {{1, 0x30}}, NZ | HI, 9, -1, true},
      {"na of FF and FF", {0x0D, R1}, {{1, 0xFF}, {2, 0xFF}}, {{1, 0x00}}, CY, 9},
      {"or of zeros sets carry", {0x0E, R1}, {{1, 0x00}, {2, 0x00}}, {{1, 0x00}}, CY, 9},
      {"xr clears carry", {0x0F, R1}, {{1, 0x5A}, {2, 0xFF}}, {{1, 0xA5}}, NZ | LO | HI, 9, -1, true},
      {"anc keeps $r", {0x04, R1}, {{1, 0x0F}, {2, 0x01}}, {}, NZ | LO, 9},
      {"nac keeps $r", {0x05, R1}, {{1, 0x0F}, {2, 0xF0}}, {}, NZ | CY | LO | HI, 9},
      {"orc keeps $r", {0x06, R1}, {{1, 0x00}, {2, 0x10}}, {}, NZ | CY | HI, 9},
      {"xrc keeps $r", {0x07, R1}, {{1, 0x0F}, {2, 0x0F}}, {}, 0, 9, -1, true},
      {"anc immediate", {0x44, R1, 0x00}, {{1, 0xFF}}, {}, 0, 12},
      {"nac immediate", {0x45, R1, 0x0F}, {{1, 0xFF}}, {}, NZ | CY | HI, 12},
      {"orc immediate", {0x46, R1, 0x00}, {{1, 0x00}}, {}, CY, 12},
      {"xrc immediate", {0x47, R1, 0x0F}, {{1, 0x0F}}, {}, 0, 12, -1, true},
      {"an immediate", {0x4C, R1, 0x0F}, {{1, 0x3C}}, {{1, 0x0C}}, NZ | LO, 12},
      {"na immediate", {0x4D, R1, 0xF0}, {{1, 0x3C}}, {{1, 0xCF}}, NZ | CY | LO | HI, 12},
      {"or immediate", {0x4E, R1, 0x80}, {{1, 0x01}}, {{1, 0x81}}, NZ | CY | LO | HI, 12},
      {"xr immediate", {0x4F, R1, 0xFF}, {{1, 0xFF}}, {{1, 0x00}}, 0, 12},
  });
}

// The displacement is sign and magnitude, not two's complement: 0x85 means minus 5 and 0x80 means
// zero. With code at 0x1000, a displacement of 0x05 at 0x1002 leads to 0x1007, and 0x85 at 0x1003
// leads to 0x0FFE. Zero therefore lands on the displacement byte itself, not on the next
// instruction. Fetching the suffix adds 3 cycles.
TEST(Arithmetic, JumpSuffixOfRegisterForms) {
  RunCases({
      // The displacement is the byte after the operands; its own address is the base.
      {"ad with a forward suffix", {0x08, R1 | J, 0x05}, {{1, 0x01}, {2, 0x01}}, {{1, 0x02}}, NZ | LO, 12, 0x1007},
      {"ad $1,$31 with a backward suffix", {0x08, R1Ext | J, 0x1F, 0x85}, {{1, 0x01}, {31, 0x01}}, {{1, 0x02}},
       NZ | LO, 15, 0x0FFE},
      {"immediate with a suffix of zero", {0x48, R1 | J, 0x01, 0x80}, {{1, 0xFF}}, {{1, 0x00}}, CY, 15, 0x1003},
      {"the suffix follows the flags", {0x01, R1 | J, 0x02}, {{1, 0x00}, {2, 0x01}}, {}, NZ | CY | LO | HI, 12,
       0x1004},
  });
}

// PC counts two-byte cells here and a cell costs 4 cycles, whichever of its bytes are used. A
// suffix that shares a cell with the immediate is thus free: both rows take 8 + 3. After two bytes
// the suffix needs a new cell, whose first byte is padding: code at 0x0100 puts 0x05 in cell
// 0x0101, and the jump goes to 0x0106. An instruction that ends mid-cell must still leave PC at
// the next whole cell.
TEST(Arithmetic, WideRegionFetchAndSuffix) {
  // Displacement always in the second byte of a cell; the base is that cell.
  RunCases({
      Wide({"two bytes fill one cell", {0x08, R1}, {{1, 0x01}, {2, 0x01}}, {{1, 0x02}}, NZ | LO, 4 + 3}),
      Wide({"three bytes end mid-cell: the pad byte is skipped", {0x48, R1, 0x01, 0xAA}, {{1, 0x01}}, {{1, 0x02}},
            NZ | LO, 8 + 3}),
      Wide({"suffix after two bytes skips a pad", {0x08, R1 | J, 0xAA, 0x05}, {{1, 0x01}, {2, 0x01}}, {{1, 0x02}},
            NZ | LO, 8 + 3, 0x0106}),
      Wide({"suffix after an immediate", {0x48, R1 | J, 0x01, 0x85}, {{1, 0x01}}, {{1, 0x02}}, NZ | LO, 8 + 3,
            0x00FC}),
      Wide({"adbm immediate: three bytes and a pad", {0xCA, R10, 0x21, 0xAA}, {{10, 0x09}, {11, 0x00}},
            {{10, 0x10}}, NZ, 8 + 8}),
  });
}

// Memory is the left operand, so sb and sbc compute memory minus $r. Bit 7 of the operand byte is
// the sign of the displacement here and does not announce a jump suffix. A physical address is the
// segment times 0x10000 plus a 16-bit offset: IZ 0x7000 minus 0x10 in segment 1 is 0x16FF0.
TEST(Arithmetic, ByteMemoryForms) {
  // UA = 0x10 unless given: IX segment 1 (RAM 0x16000-0x1FFFF), IZ segment 0.
  // IX = 0x6000, IZ = 0x7000 unless given; SX names $02, the displacement.
  constexpr uint8_t IzInRam = 0x40;
  // Flags come from the computed result and not from what memory holds afterwards: in the ROM row
  // 10 - 01 gives 0F and sets LO, although the byte stays 10. The offset row reads 0x20010; a
  // carry into the segment would reach 0x30010 instead. Register displacements take 15 cycles, and
  // an extension or immediate byte makes it 18.
  RunCases({
      {.Name = "ad (ix+$sx) carries to zero", .Code = {0x3C, R1}, .Regs = {{1, 0x01}, {2, 0x10}}, .Flags = CY,
       .Cycles = 15, .MemoryBefore = {{0x16010, 0xFF}}, .MemoryAfter = {{0x16010, 0x00}}},
      {.Name = "adc (ix-$sx) keeps memory", .Code = {0x38, R1 | J}, .Regs = {{1, 0x01}, {2, 0x01}}, .Flags = NZ | LO,
       .Cycles = 15, .Ix = 0x6001, .MemoryBefore = {{0x16000, 0x00}}, .MemoryAfter = {{0x16000, 0x00}}},
      {.Name = "sbc (ix+$31) through the extension byte", .Code = {0x3A, R1Ext, 0x1F},
       .Regs = {{1, 0x01}, {31, 0x02}}, .Flags = NZ | CY | LO | HI, .Cycles = 18, .MemoryBefore = {{0x16002, 0x00}},
       .MemoryAfter = {{0x16002, 0x00}}},
      {.Name = "sb (ix+$sx) stores", .Code = {0x3E, R1}, .Regs = {{1, 0x01}, {2, 0x00}}, .Flags = NZ | LO,
       .Cycles = 15, .MemoryBefore = {{0x16000, 0x02}}, .MemoryAfter = {{0x16000, 0x01}}},
      {.Name = "adc (iz+$sx) uses UA bits 6-7", .Code = {0x39, R1}, .Regs = {{1, 0x80}, {2, 0x00}}, .Flags = CY,
       .Cycles = 15, .Ua = IzInRam, .MemoryBefore = {{0x17000, 0x80}}, .MemoryAfter = {{0x17000, 0x80}}},
      {.Name = "sbc (iz+$sx)", .Code = {0x3B, R1}, .Regs = {{1, 0x01}, {2, 0x01}}, .Flags = NZ | LO, .Cycles = 15,
       .Ua = IzInRam, .MemoryBefore = {{0x17001, 0x02}}, .MemoryAfter = {{0x17001, 0x02}}},
      {.Name = "ad (iz+$sx)", .Code = {0x3D, R1}, .Regs = {{1, 0x40}, {2, 0x80}}, .Flags = NZ | HI, .Cycles = 15,
       .Ua = IzInRam, .MemoryBefore = {{0x17080, 0x40}}, .MemoryAfter = {{0x17080, 0x80}}},
      {.Name = "sb (iz-$sx) borrows", .Code = {0x3F, R1 | J}, .Regs = {{1, 0x01}, {2, 0x10}},
       .Flags = NZ | CY | LO | HI, .Cycles = 15, .Ua = IzInRam, .MemoryBefore = {{0x16FF0, 0x00}},
       .MemoryAfter = {{0x16FF0, 0xFF}}},
      {.Name = "adc (ix+&H05) keeps memory", .Code = {0x78, R1, 0x05}, .Regs = {{1, 0x03}}, .Flags = NZ | LO | HI,
       .Cycles = 18, .MemoryBefore = {{0x16005, 0x20}}, .MemoryAfter = {{0x16005, 0x20}}},
      {.Name = "adc (iz+&H01)", .Code = {0x79, R1, 0x01}, .Regs = {{1, 0x01}}, .Flags = NZ | LO, .Cycles = 18,
       .Ua = IzInRam, .MemoryBefore = {{0x17001, 0x00}}},
      {.Name = "sbc (ix+&H01) borrows", .Code = {0x7A, R1, 0x01}, .Regs = {{1, 0x02}}, .Flags = NZ | CY | LO | HI,
       .Cycles = 18, .MemoryBefore = {{0x16001, 0x01}}, .MemoryAfter = {{0x16001, 0x01}}},
      {.Name = "sbc (iz-&H01)", .Code = {0x7B, R1 | J, 0x01}, .Regs = {{1, 0x05}}, .Flags = 0, .Cycles = 18,
       .Ua = IzInRam, .MemoryBefore = {{0x16FFF, 0x05}}, .MemoryAfter = {{0x16FFF, 0x05}}},
      // With an immediate displacement sel is not looked at: no extension byte.
      {.Name = "ad (ix+&H02) with sel 3", .Code = {0x7C, R1Ext, 0x02}, .Regs = {{1, 0x11}}, .Flags = NZ | LO | HI,
       .Cycles = 18, .MemoryBefore = {{0x16002, 0x22}}, .MemoryAfter = {{0x16002, 0x33}}},
      {.Name = "ad (iz-&H10)", .Code = {0x7D, R1 | J, 0x10}, .Regs = {{1, 0x01}}, .Flags = NZ | HI, .Cycles = 18,
       .Ua = IzInRam, .MemoryBefore = {{0x16FF0, 0x0F}}, .MemoryAfter = {{0x16FF0, 0x10}}},
      {.Name = "sb (ix-&H01)", .Code = {0x7E, R1 | J, 0x01}, .Regs = {{1, 0x01}}, .Flags = 0, .Cycles = 18,
       .Ix = 0x6001, .MemoryBefore = {{0x16000, 0x01}}, .MemoryAfter = {{0x16000, 0x00}}},
      {.Name = "sb (iz+&H00)", .Code = {0x7F, R1, 0x00}, .Regs = {{1, 0x01}}, .Flags = NZ | LO, .Cycles = 18,
       .Ua = IzInRam, .MemoryBefore = {{0x17000, 0x02}}, .MemoryAfter = {{0x17000, 0x01}}},
      // IX segment 2 (ROM at 0x20000): 0xFFF0 + 0x20 is offset 0x0010 of that segment.
      {.Name = "offset wraps within the segment", .Code = {0x78, R1, 0x20}, .Regs = {{1, 0x01}}, .Flags = NZ | LO,
       .Cycles = 18, .Ua = 0x20, .Ix = 0xFFF0, .MemoryBefore = {{0x20010, 0x04}}},
      {.Name = "a store into ROM is dropped", .Code = {0x3E, R1}, .Regs = {{1, 0x01}, {2, 0x00}}, .Flags = NZ | LO,
       .Cycles = 15, .Ua = 0x00, .Ix = 0x2000, .MemoryBefore = {{0x02000, 0x10}}, .MemoryAfter = {{0x02000, 0x10}}},
      // The second byte of the cell stays 0xFF: reading it would carry.
      {.Name = "a byte read of the wide region sees the cell's first byte", .Code = {0x78, R1, 0x00},
       .Regs = {{1, 0x01}}, .Flags = NZ | LO | HI, .Cycles = 18, .Ua = 0x00, .Ix = 0x0200,
       .MemoryBefore = {{0x00200, 0x34}}},
  });
}

// CY, LO and HI come from the high byte alone, while NZ covers the pair: 0100 - 0001 is 00FF, so
// NZ is set with both nibble flags clear. Binary adw takes NZ from the 16-bit result, so 8000 +
// 8000 leaves it clear. The decimal pairs count each byte's carry too: 50 + 50 is 100 and 99 + 00
// + 1 is 100, so NZ is set although both stored bytes are 00. In the overlap row 50 - 20 stores 30
// in $10, and the high step then computes 80 - 30 = 50.
TEST(Arithmetic, PairForms) {
  // Pair $r = ($10, $11), pair $s = ($02, $03) through SX; low byte first.
  RunCases({
      {"adw 8000 + 8000 carries to zero", {0x88, R10}, {{10, 0x00}, {11, 0x80}, {2, 0x00}, {3, 0x80}},
       {{10, 0x00}, {11, 0x00}}, CY, 14},
      {"sbw 0000 - 0001 borrows", {0x89, R10}, {{10, 0x00}, {11, 0x00}, {2, 0x01}, {3, 0x00}},
       {{10, 0xFF}, {11, 0xFF}}, NZ | CY | LO | HI, 14},
      {"adcw keeps the pair", {0x80, R10}, {{10, 0x34}, {11, 0x12}, {2, 0x01}, {3, 0x01}}, {}, NZ | LO | HI, 14},
      {"sbcw: nibble flags of the high byte", {0x81, R10}, {{10, 0x00}, {11, 0x01}, {2, 0x01}, {3, 0x00}}, {},
       NZ, 14},
      {"adw: nibble flags of the high byte", {0x88, R10}, {{10, 0xF0}, {11, 0x00}, {2, 0x10}, {3, 0x00}},
       {{10, 0x00}, {11, 0x01}}, NZ | LO, 14},
      {"adw pair $31 wraps to $00", {0x88, 0x1F}, {{31, 0x01}, {0, 0x00}, {2, 0x01}, {3, 0x00}},
       {{31, 0x02}, {0, 0x00}}, NZ, 14},
      {"adw with the jump suffix", {0x88, R10 | J, 0x03}, {{10, 0x01}, {11, 0x00}, {2, 0x01}, {3, 0x00}},
       {{10, 0x02}}, NZ, 17, 0x1005},
      {"adbw 9950 + 0050: the carries count as non-zero", {0x8A, R10},
       {{10, 0x50}, {11, 0x99}, {2, 0x50}, {3, 0x00}}, {{10, 0x00}, {11, 0x00}}, NZ | CY, 14},
      {"adbw 1234 + 0766 carries between bytes", {0x8A, R10}, {{10, 0x34}, {11, 0x12}, {2, 0x66}, {3, 0x07}},
       {{10, 0x00}, {11, 0x20}}, NZ | HI, 14},
      {"sbbw 0000 - 0001 borrows through", {0x8B, R10}, {{10, 0x00}, {11, 0x00}, {2, 0x01}, {3, 0x00}},
       {{10, 0x99}, {11, 0x99}}, NZ | CY | LO | HI, 14},
      // $s = $09: the high step subtracts the low result already stored in $10.
      {"sbbw with $s = $r - 1 reads the stored low byte", {0x8B, R10 | 0x60, 0x09},
       {{9, 0x20}, {10, 0x50}, {11, 0x80}}, {{10, 0x30}, {11, 0x50}}, NZ | HI, 17},
      {"anw $31 combines $31 with $s and $00 with $s+1", {0x8C, 0x1F}, {{31, 0xF0}, {0, 0x0F}, {2, 0x30}, {3, 0xFF}},
       {{31, 0x30}, {0, 0x0F}}, NZ | LO, 14, -1, true},
      {"naw of all ones", {0x8D, R10}, {{10, 0xFF}, {11, 0xFF}, {2, 0xFF}, {3, 0xFF}}, {{10, 0x00}, {11, 0x00}},
       CY, 14},
      {"orw: bit 7 from the low byte", {0x8E, R10}, {{10, 0x01}, {11, 0x00}, {2, 0x00}, {3, 0x00}}, {},
       NZ | CY, 14},
      {"xrw", {0x8F, R10}, {{10, 0x0F}, {11, 0xF0}, {2, 0x0F}, {3, 0x00}}, {{10, 0x00}}, NZ | HI, 14, -1, true},
      {"ancw keeps the pair", {0x84, R10}, {{10, 0x0F}, {11, 0x00}, {2, 0x01}, {3, 0xFF}}, {}, NZ, 14},
      {"nacw keeps the pair", {0x85, R10}, {{10, 0x00}, {11, 0x00}, {2, 0x00}, {3, 0x00}}, {}, NZ | CY | LO | HI, 14},
      {"orcw keeps the pair", {0x86, R10}, {{10, 0x00}, {11, 0x00}, {2, 0x00}, {3, 0x00}}, {}, CY, 14},
      {"xrcw keeps the pair", {0x87, R10}, {{10, 0x12}, {11, 0x34}, {2, 0x12}, {3, 0x34}}, {}, 0, 14, -1, true},
      {"sbbw with the jump suffix", {0x8B, R10 | J, 0x82}, {{10, 0x00}, {11, 0x01}, {2, 0x01}, {3, 0x00}},
       {{10, 0x99}, {11, 0x00}}, NZ, 17, 0x1000},
  });
}

// Unlike adw on registers, the memory form sets NZ when a byte step carried, even if the stored
// word is zero: 80 + 80 is 100, then 00 + FF + 1 is 100. The nibble flags again follow the high
// byte.
TEST(Arithmetic, WordMemoryForms) {
  // IX = 0x6000 (segment 1), SX names $02 (the displacement), pair $10, $11.
  constexpr uint8_t IzInRam = 0x40;
  // The high byte's address wraps within the segment. With IX at 0xFFFF the low byte is at 0x1FFFF
  // and the high byte at 0x10000, not 0x20000; it reads FF, and FF + 01 gives the carry out.
  RunCases({
      {.Name = "adw (ix+$sx): 0080 + FF80 carries to zero, bit 7 set", .Code = {0xBC, R10},
       .Regs = {{10, 0x80}, {11, 0xFF}, {2, 0x10}}, .Flags = NZ | CY, .Cycles = 21,
       .MemoryBefore = {{0x16010, 0x80}, {0x16011, 0x00}}, .MemoryAfter = {{0x16010, 0x00}, {0x16011, 0x00}}},
      {.Name = "sbw (iz-$sx): the low borrow reaches the high byte", .Code = {0xBF, R10 | J},
       .Regs = {{10, 0x01}, {11, 0x00}, {2, 0x10}}, .Flags = NZ, .Cycles = 21, .Ua = IzInRam,
       .MemoryBefore = {{0x16FF0, 0x00}, {0x16FF1, 0x01}}, .MemoryAfter = {{0x16FF0, 0xFF}, {0x16FF1, 0x00}}},
      {.Name = "sbw (ix+$sx) borrows out", .Code = {0xBE, R10}, .Regs = {{10, 0x01}, {11, 0x00}, {2, 0x00}},
       .Flags = NZ | CY | LO | HI, .Cycles = 21, .MemoryBefore = {{0x16000, 0x00}, {0x16001, 0x00}},
       .MemoryAfter = {{0x16000, 0xFF}, {0x16001, 0xFF}}},
      {.Name = "sbcw (ix+$sx) equal keeps memory", .Code = {0xBA, R10}, .Regs = {{10, 0x34}, {11, 0x12}, {2, 0x00}},
       .Flags = 0, .Cycles = 21, .MemoryBefore = {{0x16000, 0x34}, {0x16001, 0x12}},
       .MemoryAfter = {{0x16000, 0x34}, {0x16001, 0x12}}},
      {.Name = "sbcw (iz+$sx)", .Code = {0xBB, R10}, .Regs = {{10, 0x00}, {11, 0x01}, {2, 0x00}}, .Flags = NZ | LO,
       .Cycles = 21, .Ua = IzInRam, .MemoryBefore = {{0x17000, 0x00}, {0x17001, 0x02}},
       .MemoryAfter = {{0x17000, 0x00}, {0x17001, 0x02}}},
      {.Name = "adcw (ix+$sx)", .Code = {0xB8, R10}, .Regs = {{10, 0xFF}, {11, 0x00}, {2, 0x00}}, .Flags = NZ | LO,
       .Cycles = 21, .MemoryBefore = {{0x16000, 0x01}, {0x16001, 0x00}}, .MemoryAfter = {{0x16000, 0x01}}},
      {.Name = "adcw (iz+$sx)", .Code = {0xB9, R10}, .Regs = {{10, 0x01}, {11, 0x00}, {2, 0x00}}, .Flags = NZ,
       .Cycles = 21, .Ua = IzInRam, .MemoryBefore = {{0x17000, 0x01}, {0x17001, 0x00}}},
      {.Name = "adw (iz+$31) through the extension byte", .Code = {0xBD, R10 | 0x60, 0x1F},
       .Regs = {{10, 0x22}, {11, 0x11}, {31, 0x04}}, .Flags = NZ | LO | HI, .Cycles = 24, .Ua = IzInRam,
       .MemoryBefore = {{0x17004, 0x11}, {0x17005, 0x22}}, .MemoryAfter = {{0x17004, 0x33}, {0x17005, 0x33}}},
      // Offset 0 of segment 1 is unmapped: the high byte reads 0xFF.
      {.Name = "the word's high byte wraps to offset 0 of the segment", .Code = {0xBC, R10},
       .Regs = {{10, 0x01}, {11, 0x01}, {2, 0x00}}, .Flags = NZ | CY, .Cycles = 21, .Ix = 0xFFFF,
       .MemoryBefore = {{0x1FFFF, 0x01}}, .MemoryAfter = {{0x1FFFF, 0x02}}},
  });
}

// The low five bits of the count byte hold the immediate or, with sel 3, the second register: 0x61
// is four bytes and immediate 1. The immediate enters the first byte only; later bytes receive
// just the carry. NZ looks at the result bytes without their carries, so 9950 + 0050 gives CY
// alone here but NZ and CY in adbw. Bytes are handled upward, each stored before the next is read:
// with $s one below $r, $10 becomes 02 + 01 = 03, then $11 becomes 03 + 03 = 06.
TEST(Arithmetic, MultiByteForms) {
  // Runs from $10 upward; SX names $02. Count byte bits 5-7: n - 1 (0 and 1 give 2).
  RunCases({
      {"adbm $10,&H01,4 on 99 99 99 00", {0xCA, R10, 0x61}, {{10, 0x99}, {11, 0x99}, {12, 0x99}, {13, 0x00}},
       {{10, 0x00}, {11, 0x00}, {12, 0x00}, {13, 0x01}}, NZ | LO, 27},
      {"adbm $10,&H01,2 on 99 99: a carry alone leaves bit 7 clear", {0xCA, R10, 0x21},
       {{10, 0x99}, {11, 0x99}}, {{10, 0x00}, {11, 0x00}}, CY, 17},
      {"adbm immediate ignores sel", {0xCA, R10 | 0x60, 0x21}, {{10, 0x98}, {11, 0x00}}, {{10, 0x99}},
       NZ, 17},
      {"count field 0 processes two bytes", {0xC8, R10, 0x00}, {{10, 0x45}, {11, 0x12}, {2, 0x38}, {3, 0x01}},
       {{10, 0x83}, {11, 0x13}}, NZ | LO | HI, 17},
      {"count field 1 processes two bytes", {0xC8, R10, 0x20}, {{10, 0x01}, {11, 0x01}, {2, 0x01}, {3, 0x01}},
       {{10, 0x02}, {11, 0x02}}, NZ | LO, 17},
      {"count field 7 processes eight bytes", {0xC8, R10, 0xE0},
       {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0},
        {2, 0x11}, {3, 0x11}, {4, 0x11}, {5, 0x11}, {6, 0x11}, {7, 0x11}, {8, 0x11}, {9, 0x11}},
       {{10, 0x11}, {11, 0x11}, {12, 0x11}, {13, 0x11}, {14, 0x11}, {15, 0x11}, {16, 0x11}, {17, 0x11}},
       NZ | LO | HI, 47},
      {"sel 3 names $s in the count byte", {0xC8, R10 | 0x60, 0x23}, {{10, 0x01}, {11, 0x00}, {3, 0x02}, {4, 0x00}},
       {{10, 0x03}}, NZ, 17},
      {"overlapping runs see stored bytes", {0xC8, R10 | 0x60, 0x29}, {{9, 0x01}, {10, 0x02}, {11, 0x03}},
       {{10, 0x03}, {11, 0x06}}, NZ | LO, 17},
      {"adbcm keeps the run", {0xC0, R10, 0x00}, {{10, 0x50}, {11, 0x99}, {2, 0x50}, {3, 0x00}}, {}, CY, 17},
      {"sbbcm keeps the run", {0xC1, R10, 0x00}, {{10, 0x00}, {11, 0x10}, {2, 0x01}, {3, 0x00}}, {}, NZ | LO, 17},
      {"sbbm borrows through", {0xC9, R10, 0x00}, {{10, 0x00}, {11, 0x00}, {2, 0x01}, {3, 0x00}},
       {{10, 0x99}, {11, 0x99}}, NZ | CY | LO | HI, 17},
      {"sbbm $10,&H01,2 on 00 01", {0xCB, R10, 0x21}, {{10, 0x00}, {11, 0x01}}, {{10, 0x99}, {11, 0x00}}, NZ, 17},
      {"run wraps from $31 to $00", {0xC8, 0x1F, 0x00}, {{31, 0x99}, {0, 0x00}, {2, 0x01}, {3, 0x00}},
       {{31, 0x00}, {0, 0x01}}, NZ | LO, 17},
      // Decimal runs that are added at once must give what the byte steps give.
      {"second run above inside the first reads bytes not yet stored", {0xC8, R10 | 0x60, 0x4B},
       {{10, 0x01}, {11, 0x02}, {12, 0x03}, {13, 0x04}}, {{10, 0x03}, {11, 0x05}, {12, 0x07}}, NZ | LO, 22},
      {"second run just below the first", {0xC8, R10 | 0x60, 0x28}, {{8, 0x58}, {9, 0x01}, {10, 0x47}, {11, 0x02}},
       {{10, 0x05}, {11, 0x04}}, NZ | LO, 17},
      {"adbm $24,$16,8: the highest run of eight", {0xC8, 0x18 | 0x60, 0xF0},
       {{24, 0x99}, {25, 0x99}, {26, 0x99}, {27, 0x99}, {28, 0x99}, {29, 0x99}, {30, 0x99}, {31, 0x99},
        {16, 0x01}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}},
       {{24, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}}, CY, 47},
      {"adbm with the jump suffix", {0xC8, R10 | J, 0x00, 0x04}, {{10, 0x01}, {11, 0x00}, {2, 0x01}, {3, 0x00}},
       {{10, 0x02}}, NZ, 20, 0x1007},
      {"anm", {0xCC, R10, 0x40}, {{10, 0xFF}, {11, 0x0F}, {12, 0xF0}, {2, 0x00}, {3, 0xFF}, {4, 0x30}},
       {{10, 0x00}, {11, 0x0F}, {12, 0x30}}, NZ | HI, 22, -1, true},
      {"nam", {0xCD, R10, 0x00}, {{10, 0xFF}, {11, 0xFF}, {2, 0xFF}, {3, 0xFF}}, {{10, 0x00}, {11, 0x00}}, CY, 17},
      {"orm", {0xCE, R10, 0x00}, {{10, 0x00}, {11, 0x00}, {2, 0x10}, {3, 0x00}}, {{10, 0x10}}, NZ | CY, 17},
      {"xrm", {0xCF, R10, 0x00}, {{10, 0x0F}, {11, 0x0F}, {2, 0x0F}, {3, 0x00}}, {{10, 0x00}}, NZ | LO, 17},
      {"ancm keeps the run", {0xC4, R10, 0x00}, {{10, 0x01}, {11, 0x00}, {2, 0x01}, {3, 0x00}}, {}, NZ, 17},
      {"nacm keeps the run", {0xC5, R10, 0x00}, {{10, 0x00}, {11, 0x00}, {2, 0x00}, {3, 0x00}}, {}, NZ | CY | LO | HI,
       17},
      {"orcm keeps the run", {0xC6, R10, 0x00}, {{10, 0x00}, {11, 0x00}, {2, 0x00}, {3, 0x00}}, {}, CY, 17},
      {"xrcm keeps the run", {0xC7, R10, 0x00}, {{10, 0x55}, {11, 0x55}, {2, 0x55}, {3, 0x55}}, {}, 0, 17, -1, true},
  });
}

// The tables above reach handlers through a whole instruction step; this compares the dispatch
// table with the group's own list, so an entry overwritten by another group shows up by opcode.
TEST(Arithmetic, EveryOpcodeOfTheGroupHasItsHandler) {
  // The cast prints the opcode as a number; a byte type would be streamed as a character.
  for (const OpcodeEntry& e : ArithmeticOpcodes) EXPECT_EQ(OpcodeTableEntry(e.Opcode), e.Handler) << int(e.Opcode);
}

// These are compile-time checks, so a wrong range stops the build instead of failing a test run,
// and the helpers have to stay constexpr.
TEST(Alu, ResultRanges) {
  // The step must return more than eight bits: FF + 01 has to arrive as 100, since a result cut to
  // 00 would lose the carry.
  static_assert(OutOfByte(BinaryAdd(0xFF, 0x01)));
  static_assert(!OutOfByte(BinaryAdd(0xFE, 0x01)));
  // A borrow leaves the byte range just as a carry does, so one range test serves additions and
  // subtractions.
  static_assert(OutOfByte(BinarySubtract(0x00, 0x01)));
  static_assert(OutOfWord(BinarySubtract(0x0000, 0x0001)));
  // FFFF is the largest result still inside a word.
  static_assert(!OutOfWord(BinaryAdd(0xFFFE, 0x0001)));
  // The decimal carry stays above the byte: the caller stores the low 00 and derives the carry
  // from the rest.
  static_assert(DecimalAddStep(0x99, 0x01) == 0x100);
  static_assert(DecimalSubtractStep(0x00, 0x01) < 0);
  // A borrow also yields plus 1, because the chained steps add it to the second operand, which a
  // subtraction then takes away.
  static_assert(CarryOut(-1) == 1 && CarryOut(0xFF) == 0);
  // This is 5n - 2; with 9 cycles for three fetched bytes it gives the 17 and 47 of the shortest
  // and longest runs above.
  static_assert(RunCycles(2) == 8 && RunCycles(8) == 38);
}

}  // namespace
