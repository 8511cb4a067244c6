/*
 * Checks the shift, rotate, digit-move and complement instructions on single registers, register
 * pairs and runs of two to eight registers. Tables of worked cases give the code, the registers
 * before and after, the flags and the cycles, and RunCases executes them. The multi-byte shifts
 * are also swept over all start registers and counts, where each step is compared with a plain
 * byte-by-byte model run on a copy of the registers. Further cases cover the wide region, and the
 * last test compares the opcode table with the group's own list of handlers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "processor/decode.h"
#include "processor/shift.h"
#include "processor/code_site.h"

namespace {

using namespace code_site;

// Operand bytes: register number with sel in bits 5-6 (the operation of the
// second-level opcodes) and J (bit 7) for the jump suffix.
constexpr uint8_t Sel0 = 0x00, Sel1 = 0x20, Sel2 = 0x40, Sel3 = 0x60, J = 0x80;
// Last field of a case: the carry is set before the step. Shifts that ignore it are given it too:
// bid of 0x80 must give 0x40, not 0xC0.
constexpr bool Carry = true;

TEST(Shift, ByteForms) {
  // A rotate takes the old carry in at one end and puts the bit it loses into the carry: rod of
  // 0x01 with carry gives 0x80 and CY. LO and HI tell which nibble of the result is non-zero. The
  // jump suffix adds 3 cycles and counts from the displacement byte at 0x1002: 0x03 leads to
  // 0x1005, and 0x83, which is 3 back, to 0x0FFF.
  RunCases({
      {"rod 01 with carry", {0x18, Sel0 | 1}, {{1, 0x01}}, {{1, 0x80}}, NZ | CY | HI, 9, -1, Carry},
      {"rod 02 without carry", {0x18, Sel0 | 1}, {{1, 0x02}}, {{1, 0x01}}, NZ | LO, 9},
      {"rou 80 without carry", {0x18, Sel1 | 1}, {{1, 0x80}}, {{1, 0x00}}, CY, 9},
      {"rou 01 with carry", {0x18, Sel1 | 1}, {{1, 0x01}}, {{1, 0x03}}, NZ | LO, 9, -1, Carry},
      {"bid 01", {0x18, Sel2 | 1}, {{1, 0x01}}, {{1, 0x00}}, CY, 9},
      {"bid ignores the carry", {0x18, Sel2 | 1}, {{1, 0x80}}, {{1, 0x40}}, NZ | HI, 9, -1, Carry},
      {"biu 81", {0x18, Sel3 | 1}, {{1, 0x81}}, {{1, 0x02}}, NZ | CY | LO, 9, -1, Carry},
      {"did AB", {0x1A, Sel0 | 1}, {{1, 0xAB}}, {{1, 0x0A}}, NZ | LO, 9, -1, Carry},
      {"diu AB", {0x1A, Sel1 | 1}, {{1, 0xAB}}, {{1, 0xB0}}, NZ | HI, 9, -1, Carry},
      {"byd clears the register and the flags", {0x1A, Sel2 | 1}, {{1, 0x5A}}, {{1, 0x00}}, 0, 9, -1, Carry},
      {"byu clears the register and the flags", {0x1A, Sel3 | 1}, {{1, 0xFF}}, {{1, 0x00}}, 0, 9, -1, Carry},
      {"cmp 00", {0x1B, Sel0 | 1}, {{1, 0x00}}, {{1, 0x00}}, 0, 9, -1, Carry},
      {"cmp 01", {0x1B, Sel0 | 1}, {{1, 0x01}}, {{1, 0xFF}}, NZ | CY | LO | HI, 9},
      {"inv 00", {0x1B, Sel2 | 1}, {{1, 0x00}}, {{1, 0xFF}}, NZ | CY | LO | HI, 9},
      {"inv FF keeps carry set", {0x1B, Sel2 | 1}, {{1, 0xFF}}, {{1, 0x00}}, CY, 9},
      {"0x1B with sel 3 is inv", {0x1B, Sel3 | 1}, {{1, 0x0F}}, {{1, 0xF0}}, NZ | CY | HI, 9},
      {"0x1B with sel 1 is cmp", {0x1B, Sel1 | 1}, {{1, 0x10}}, {{1, 0xF0}}, NZ | CY | HI, 9},
      {"rod $31", {0x18, Sel0 | 31}, {{31, 0x10}}, {{31, 0x08}}, NZ | LO, 9},
      {"rod with the jump suffix", {0x18, J | Sel0 | 1, 0x03}, {{1, 0x02}}, {{1, 0x01}}, NZ | LO, 12, 0x1005},
      {"cmp with the jump suffix", {0x1B, J | Sel0 | 1, 0x83}, {{1, 0x02}}, {{1, 0xFE}}, NZ | CY | LO | HI, 12,
       0x0FFF},
  });
}

// NZ covers the whole pair, but LO and HI describe only the byte handled last: the low one for
// right shifts, the high one for left shifts and complements. So rodw of 0x0001 with carry gives
// 0x8000 without HI, because its low byte is 0x00.
TEST(Shift, PairForms) {
  // Right shifts: the pair ($r-1, $r); left shifts and complements: ($r, $r+1).
  RunCases({
      {"rodw $5 shifts ($4, $5)", {0x98, Sel0 | 5}, {{4, 0x01}, {5, 0x00}}, {{4, 0x00}, {5, 0x80}}, NZ | CY, 17,
       -1, Carry},
      {"rodw $0 shifts ($31, $0)", {0x98, Sel0 | 0}, {{31, 0x02}, {0, 0x00}}, {{31, 0x01}}, NZ | LO, 17},
      {"rouw $31 shifts ($31, $0)", {0x98, Sel1 | 31}, {{31, 0x80}, {0, 0x00}}, {{31, 0x00}, {0, 0x01}}, NZ | LO,
       17},
      {"rouw 8000 with carry", {0x98, Sel1 | 5}, {{5, 0x00}, {6, 0x80}}, {{5, 0x01}, {6, 0x00}}, NZ | CY, 17, -1,
       Carry},
      {"bidw 0100: nibbles of the low byte", {0x98, Sel2 | 5}, {{4, 0x00}, {5, 0x01}}, {{4, 0x80}, {5, 0x00}},
       NZ | HI, 17},
      {"biuw 0080: nibbles of the high byte", {0x98, Sel3 | 5}, {{5, 0x80}, {6, 0x00}}, {{5, 0x00}, {6, 0x01}},
       NZ | LO, 17},
      {"biuw 8001", {0x98, Sel3 | 5}, {{5, 0x01}, {6, 0x80}}, {{5, 0x02}, {6, 0x00}}, NZ | CY, 17},
      {"didw 1234", {0x9A, Sel0 | 5}, {{4, 0x34}, {5, 0x12}}, {{4, 0x23}, {5, 0x01}}, NZ | LO | HI, 17, -1, Carry},
      {"diuw 1234", {0x9A, Sel1 | 5}, {{5, 0x34}, {6, 0x12}}, {{5, 0x40}, {6, 0x23}}, NZ | LO | HI, 17, -1, Carry},
      {"bydw $5 moves into $4", {0x9A, Sel2 | 5}, {{4, 0xAA}, {5, 0x12}}, {{4, 0x12}, {5, 0x00}}, NZ | LO | HI, 17,
       -1, Carry},
      {"bydw $0 moves into $31", {0x9A, Sel2 | 0}, {{0, 0x00}}, {{31, 0x00}}, 0, 17},
      {"byuw $5 moves into $6", {0x9A, Sel3 | 5}, {{5, 0x80}}, {{5, 0x00}, {6, 0x80}}, NZ | HI, 17},
      {"byuw $31 moves into $0", {0x9A, Sel3 | 31}, {{31, 0x01}}, {{31, 0x00}, {0, 0x01}}, NZ | LO, 17},
      {"cmpw 0000", {0x9B, Sel0 | 5}, {{5, 0x00}, {6, 0x00}}, {}, 0, 14, -1, Carry},
      {"cmpw 0001", {0x9B, Sel0 | 5}, {{5, 0x01}, {6, 0x00}}, {{5, 0xFF}, {6, 0xFF}}, NZ | CY | LO | HI, 14},
      {"cmpw 0100", {0x9B, Sel0 | 5}, {{5, 0x00}, {6, 0x01}}, {{6, 0xFF}}, NZ | CY | LO | HI, 14},
      {"invw 00FF", {0x9B, Sel2 | 5}, {{5, 0xFF}, {6, 0x00}}, {{5, 0x00}, {6, 0xFF}}, NZ | CY | LO | HI, 14},
      {"invw FFFF keeps carry set", {0x9B, Sel2 | 5}, {{5, 0xFF}, {6, 0xFF}}, {{5, 0x00}, {6, 0x00}}, CY, 14},
      {"0x9B with sel 3 is invw", {0x9B, Sel3 | 5}, {{5, 0x00}, {6, 0x0F}}, {{5, 0xFF}, {6, 0xF0}},
       NZ | CY | HI, 14},
      {"0x9B with sel 1 is cmpw", {0x9B, Sel1 | 5}, {{5, 0x00}, {6, 0x10}}, {{5, 0x00}, {6, 0xF0}},
       NZ | CY | HI, 14},
      {"rodw with the jump suffix", {0x98, J | Sel0 | 5, 0x02}, {{4, 0x02}, {5, 0x00}}, {{4, 0x01}}, NZ | LO, 20,
       0x1004},
  });
}

// The nibble flags again follow the last byte of the run: didm turning 10 00 into 01 00 sets NZ
// alone. In cmpm the added 1 moves past zero bytes, so 00 01 becomes 00 FF. Two bytes take 17
// cycles here and each further one adds 5, up to 47 for eight.
TEST(Shift, MultiByteForms) {
  // Count byte bits 5-7: n - 1 (0 and 1 give 2); bits 0-4 and bit 7 of the
  // operand byte are ignored: no jump suffix.
  RunCases({
      {"didm $5,3", {0xDA, Sel0 | 5, 0x40}, {{5, 0x12}, {4, 0x34}, {3, 0x56}}, {{5, 0x01}, {4, 0x23}, {3, 0x45}},
       NZ | LO | HI, 22, -1, Carry},
      {"dium $3,3", {0xDA, Sel1 | 3, 0x40}, {{3, 0x56}, {4, 0x34}, {5, 0x12}}, {{3, 0x60}, {4, 0x45}, {5, 0x23}},
       NZ | LO | HI, 22},
      {"bydm $5,3", {0xDA, Sel2 | 5, 0x40}, {{5, 0x12}, {4, 0x34}, {3, 0x56}}, {{5, 0x00}, {4, 0x12}, {3, 0x34}},
       NZ | LO | HI, 22},
      {"byum $3,2 with count field 0", {0xDA, Sel3 | 3, 0x00}, {{3, 0x56}, {4, 0x34}}, {{3, 0x00}, {4, 0x56}},
       NZ | LO | HI, 17},
      {"didm to zero", {0xDA, Sel0 | 5, 0x20}, {{5, 0x00}, {4, 0x0F}}, {{4, 0x00}}, 0, 17, -1, Carry},
      {"didm ignores bit 7 and the count byte's low bits", {0xDA, J | Sel0 | 5, 0x1F}, {{5, 0x10}, {4, 0x00}},
       {{5, 0x01}}, NZ, 17},
      {"dium $31,2 wraps to $0", {0xDA, Sel1 | 31, 0x00}, {{31, 0x12}, {0, 0x34}}, {{31, 0x20}, {0, 0x41}},
       NZ | LO | HI, 17},
      {"didm $0,2 wraps to $31", {0xDA, Sel0 | 0, 0x00}, {{0, 0x12}, {31, 0x34}}, {{0, 0x01}, {31, 0x23}},
       NZ | LO | HI, 17},
      {"bydm: the first byte becomes 0, the last is lost", {0xDA, Sel2 | 1, 0x20}, {{1, 0xAB}, {0, 0xCD}},
       {{1, 0x00}, {0, 0xAB}}, NZ | LO | HI, 17},
      {"cmpm $0,2 on 00 01", {0xDB, Sel0 | 0, 0x00}, {{0, 0x00}, {1, 0x01}}, {{1, 0xFF}}, NZ | CY | LO | HI, 17},
      {"cmpm of zero", {0xDB, Sel0 | 5, 0x00}, {{5, 0x00}, {6, 0x00}}, {}, 0, 17, -1, Carry},
      {"cmpm $5,3 on 01 00 00", {0xDB, Sel0 | 5, 0x40}, {{5, 0x01}, {6, 0x00}, {7, 0x00}},
       {{5, 0xFF}, {6, 0xFF}, {7, 0xFF}}, NZ | CY | LO | HI, 22},
      {"cmpm $31,2 wraps to $0", {0xDB, Sel0 | 31, 0x00}, {{31, 0x00}, {0, 0x02}}, {{0, 0xFE}}, NZ | CY | LO | HI,
       17},
      {"invm of ones", {0xDB, Sel2 | 5, 0x00}, {{5, 0xFF}, {6, 0xFF}}, {{5, 0x00}, {6, 0x00}}, CY, 17},
      {"invm 0F F0", {0xDB, Sel2 | 5, 0x00}, {{5, 0x0F}, {6, 0xF0}}, {{5, 0xF0}, {6, 0x0F}}, NZ | CY | LO, 17},
      {"0xDB with sel 3 is invm", {0xDB, Sel3 | 5, 0x00}, {{5, 0x00}, {6, 0x00}}, {{5, 0xFF}, {6, 0xFF}},
       NZ | CY | LO | HI, 17},
      {"0xDB with sel 1 is cmpm", {0xDB, Sel1 | 5, 0x00}, {{5, 0x00}, {6, 0x00}}, {}, 0, 17},
      {"cmpm with count field 7 processes eight bytes", {0xDB, Sel0 | 8, 0xE0},
       {{8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0x01}}, {{15, 0xFF}},
       NZ | CY | LO | HI, 47},
  });
}

// The run shifts against their byte-by-byte rule, for every start register
// (wrapping runs included), every count, both fetch widths and many
// register contents: registers, flags, PC and cycles.
struct RunShiftForm {
  const char* Name;
  int Bits;  // 4 digits, 8 bytes
  // Added to an unsigned register number, where -1 wraps around; masking with 31 then turns the
  // step below $0 into $31.
  int Step;  // -1 down, +1 up
};

// The expected registers and flags of a run shift, one byte at a time.
uint8_t ShiftRunByBytes(const RunShiftForm& f, uint8_t (&regs)[MainRegisterCount], unsigned r, int n, uint8_t flags) {
  // Starting from 0 makes zeros enter at the first byte, whatever the carry was. From then on
  // previous holds the unshifted value of the byte before.
  uint8_t previous = 0, w = 0;
  bool any = false;
  for (int i = 0; i < n; ++i, r += f.Step) {
    uint8_t& x = regs[r & 31];
    uint8_t v = x;
    // A byte shift moves whole registers along, so the first becomes 0 and the last value is lost.
    // A digit shift joins two neighbours: going down over 12 34, the second byte becomes 0x34 >> 4
    // | 0x12 << 4, cut to 0x23.
    if (f.Bits == 8) w = previous;
    else if (f.Step > 0) w = uint8_t(v << 4 | previous >> 4);
    else w = uint8_t(v >> 4 | previous << 4);
    x = w;
    any |= w != 0;
    // Must be the copy taken before the write, since x is a reference and already holds the
    // shifted byte.
    previous = v;
  }
  // No later line sets the carry, so a run shift leaves it clear even when it was set before.
  flags &= uint8_t(~ResultFlags);
  if (any) flags |= NZ;
  // After the loop w is the last byte written, so these two flags ignore the rest of the run,
  // unlike NZ.
  if (w & 0x0F) flags |= LO;
  if (w & 0xF0) flags |= HI;
  return flags;
}

TEST(Shift, RunShiftsMatchTheirByteRuleForEveryStartAndCount) {
  // Indexed by sel, so the order must match the operation in bits 5-6 of the operand byte.
  const RunShiftForm forms[] = {{"didm", 4, -1}, {"dium", 4, 1}, {"bydm", 8, -1}, {"byum", 8, 1}};
  uint32_t seed = 12345;
  // The fixed seed gives the same sequence on each run, so a failure can be repeated. Bits 16-23
  // are used because the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  for (int sel = 0; sel < 4; ++sel)
    for (unsigned r = 0; r < 32; ++r)
      for (int field = 0; field < 8; ++field)
        for (int fill = 0; fill < 6; ++fill)
          for (bool wide : {false, true}) {
            const RunShiftForm& f = forms[sel];
            SCOPED_TRACE(testing::Message() << f.Name << " $" << r << " field " << field << " fill " << fill
                                            << (wide ? " wide" : ""));
            EnterBaseState();
            // The low five bits are random to show that they change nothing; bit 7 of the operand
            // byte is varied below for the same reason.
            uint8_t count = uint8_t(field << 5 | (next() & 0x1F));
            PlaceCode(wide ? Memory::Wide : Memory::Rom, {0xDA, uint8_t(sel << 5 | r | (next() & 0x80)), count, 0});
            // Random bytes, zeros and runs that shift out to zero.
            for (uint8_t& x : Cpu.Reg) x = fill == 0 ? 0 : fill == 1 ? (next() & 0x0F) : fill == 2 ? (next() & 0xF0) : next();
            if (next() & 1) Cpu.F |= FlagCarry;
            uint8_t expected[MainRegisterCount];
            // The model works on this copy and takes the flags from Cpu.F, so both must be read
            // before CpuStep changes them.
            std::copy(std::begin(Cpu.Reg), std::end(Cpu.Reg), expected);
            // Fields 0 and 1 both mean two bytes; field 7 means eight.
            int n = field < 2 ? 2 : field + 1;
            uint8_t flags = ShiftRunByBytes(f, expected, r, n, Cpu.F);
            // For three bytes this is 9 + 15 - 2 = 22 in ROM, as in the didm $5,3 case above, and
            // 21 in the wide region.
            EXPECT_EQ(CpuStep(), (wide ? 8 : 9) + 5 * n - 2);
            // The wide region counts PC in two-byte cells, so the three bytes and their pad take
            // two cells; in ROM the pad is not consumed.
            EXPECT_EQ(Cpu.PC, wide ? WideCode + 2 : RomCode + 3);
            EXPECT_EQ(Cpu.F, flags);
            // Comparing the whole register file also catches a write outside the run.
            for (int i = 0; i < MainRegisterCount; ++i) EXPECT_EQ(Cpu.Reg[i], expected[i]) << "$" << i;
          }
}

TEST(Shift, WideRegion) {
  // With the suffix, the displacement's cell is 0x0101, and 0x0101 + 5 gives 0x0106. The pads are
  // 0xAA rather than 0, so a pad taken for the displacement would lead elsewhere.
  RunCases({
      Wide({"rod fills one cell", {0x18, Sel0 | 1}, {{1, 0x02}}, {{1, 0x01}}, NZ | LO, 4 + 3}),
      // The displacement is the second byte of the next cell; that cell is the base.
      Wide({"rod with the jump suffix skips a pad", {0x18, J | Sel0 | 1, 0xAA, 0x05}, {{1, 0x02}}, {{1, 0x01}},
            NZ | LO, 8 + 3, 0x0106}),
      Wide({"didm: three bytes and a pad", {0xDA, Sel0 | 5, 0x00, 0xAA}, {{5, 0x10}, {4, 0x00}}, {{5, 0x01}}, NZ,
            8 + 8}),
  });
}

TEST(Shift, EveryOpcodeOfTheGroupHasItsHandler) {
  // The opcode is printed as an int because a uint8_t would come out as a character.
  for (const OpcodeEntry& e : ShiftOpcodes) EXPECT_EQ(OpcodeTableEntry(e.Opcode), e.Handler) << int(e.Opcode);
}

}  // namespace
