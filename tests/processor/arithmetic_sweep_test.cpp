// The register forms of the arithmetic group against plain byte steps, over
// every operand byte pair, every run start, length and second register, and
// many seeded machines: the whole processor state after each handler must
// be what the byte steps give, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "processor/alu.h"
#include "processor/decode.h"
#include "processor/operands.h"

namespace {

// The plain operations: a byte step of alu.h and the rules of the result.
struct Form {
  uint8_t Opcode;
  ByteStep Step;
  bool Store;
  bool Immediate;   // &Hxx (byte forms) or the count byte's immediate (runs)
  bool LogicCarry;  // carry from the logic table
};

// The operand bytes after the opcode: b, then the count, extension or
// immediate byte, then one more (suffix displacement or extension).
struct Code {
  uint8_t B, C, D;
};

// nand and or set carry, and and xor clear it; the others carry out of the byte.
bool CarryOf(const Form& f, int t) {
  return f.LogicCarry ? (f.Opcode & 3) == 1 || (f.Opcode & 3) == 2 : OutOfByte(t);
}

void SetFlagsOf(uint8_t last, bool nonZero, bool carry) {
  uint8_t flags = uint8_t((nonZero ? FlagNonZero : 0) | (carry ? FlagCarry : 0) | ((last & 0x0F) ? FlagLowNibble : 0) |
                          ((last & 0xF0) ? FlagHighNibble : 0));
  Cpu.F = uint8_t((Cpu.F & ~ResultFlags) | flags);
}

// $r op $s or &Hxx, one byte step.
void ReferenceByte(const Form& f) {
  uint8_t b = FetchFirstOperand();
  uint8_t& x = Reg(RegisterField(b));
  unsigned y = f.Immediate ? FetchByte() : Reg(SecondRegister(b));
  int t = f.Step(x, y);
  if (f.Store) x = uint8_t(t);
  SetFlagsOf(uint8_t(t), uint8_t(t) != 0, CarryOf(f, t));
  JumpSuffix(b);
  Cpu.StepCycles += 3;
}

// n bytes upward from $r, each byte's carry or borrow passed on, each byte
// read after the one below it is stored.
struct Chain {
  int Last = 0;
  bool AnyByte = false;
  bool AnyResult = false;
};

Chain ReferenceChain(const Form& f, unsigned r, bool immediate, unsigned s, int n) {
  Chain run;
  unsigned k = 0;
  for (int i = 0; i < n; ++i) {
    unsigned y = immediate ? (i == 0 ? s : 0) : Reg(s + i);
    int t = f.Step(Reg(r + i), y + k);
    k = CarryOut(t);
    if (f.Store) Reg(r + i) = uint8_t(t);
    run.Last = t;
    run.AnyByte |= uint8_t(t) != 0;
    run.AnyResult |= t != 0;
  }
  return run;
}

// Decimal and logic pairs: two chained bytes, carries count as non-zero.
void ReferencePair(const Form& f) {
  uint8_t b = FetchFirstOperand();
  Chain run = ReferenceChain(f, RegisterField(b), false, SecondRegister(b), 2);
  SetFlagsOf(uint8_t(run.Last), run.AnyResult, CarryOf(f, run.Last));
  JumpSuffix(b);
  Cpu.StepCycles += 8;
}

// Runs of 2..8 registers.
void ReferenceRun(const Form& f) {
  uint8_t b = FetchFirstOperand();
  uint8_t c = FetchByte();
  unsigned s = f.Immediate ? c & 0x1F : SecondRegisterInCount(b, c);
  int n = BlockCount(c);
  Chain run = ReferenceChain(f, RegisterField(b), f.Immediate, s, n);
  SetFlagsOf(uint8_t(run.Last), run.AnyByte, CarryOf(f, run.Last));
  JumpSuffix(b);
  Cpu.StepCycles += 5 * n - 2;
}

using Reference = void (*)(const Form&);

const Form ByteForms[] = {
    {0x00, BinaryAdd, false, false, false},          {0x40, BinaryAdd, false, true, false},
    {0x01, BinarySubtract, false, false, false},     {0x41, BinarySubtract, false, true, false},
    {0x08, BinaryAdd, true, false, false},           {0x48, BinaryAdd, true, true, false},
    {0x09, BinarySubtract, true, false, false},      {0x49, BinarySubtract, true, true, false},
    {0x0A, DecimalAddStep, true, false, false},      {0x4A, DecimalAddStep, true, true, false},
    {0x0B, DecimalSubtractStep, true, false, false}, {0x4B, DecimalSubtractStep, true, true, false},
    {0x04, LogicStep, false, false, true},           {0x44, LogicStep, false, true, true},
    {0x05, LogicStep, false, false, true},           {0x45, LogicStep, false, true, true},
    {0x06, LogicStep, false, false, true},           {0x46, LogicStep, false, true, true},
    {0x07, LogicStep, false, false, true},           {0x47, LogicStep, false, true, true},
    {0x0C, LogicStep, true, false, true},            {0x4C, LogicStep, true, true, true},
    {0x0D, LogicStep, true, false, true},            {0x4D, LogicStep, true, true, true},
    {0x0E, LogicStep, true, false, true},            {0x4E, LogicStep, true, true, true},
    {0x0F, LogicStep, true, false, true},            {0x4F, LogicStep, true, true, true},
};

const Form PairForms[] = {
    {0x8A, DecimalAddStep, true, false, false}, {0x8B, DecimalSubtractStep, true, false, false},
    {0x84, LogicStep, false, false, true},      {0x85, LogicStep, false, false, true},
    {0x86, LogicStep, false, false, true},      {0x87, LogicStep, false, false, true},
    {0x8C, LogicStep, true, false, true},       {0x8D, LogicStep, true, false, true},
    {0x8E, LogicStep, true, false, true},       {0x8F, LogicStep, true, false, true},
};

const Form RunForms[] = {
    {0xC0, DecimalAddStep, false, false, false}, {0xC1, DecimalSubtractStep, false, false, false},
    {0xC8, DecimalAddStep, true, false, false},  {0xC9, DecimalSubtractStep, true, false, false},
    {0xCA, DecimalAddStep, true, true, false},   {0xCB, DecimalSubtractStep, true, true, false},
    {0xC4, LogicStep, false, false, true},       {0xC5, LogicStep, false, false, true},
    {0xC6, LogicStep, false, false, true},       {0xC7, LogicStep, false, false, true},
    {0xCC, LogicStep, true, false, true},        {0xCD, LogicStep, true, false, true},
    {0xCE, LogicStep, true, false, true},        {0xCF, LogicStep, true, false, true},
};

// Register contents: any bytes, decimal digits, digits that carry a lot, or
// decimal digits with one digit above nine somewhere.
enum class Contents { AnyBytes, Digits, Carrying, OneBadDigit, Count };

uint8_t DecimalByte(std::mt19937& random) {
  uint32_t v = random();
  return uint8_t(((v % 10) << 4) | ((v / 10) % 10));
}

void FillRegisters(std::mt19937& random, Contents contents) {
  for (uint8_t& reg : Cpu.Reg) {
    switch (contents) {
      case Contents::AnyBytes: reg = uint8_t(random()); break;
      case Contents::Carrying: {
        static constexpr uint8_t Edges[] = {0x00, 0x99, 0x99, 0x50, 0x49, 0x01, 0x90, 0x09};
        uint32_t v = random();
        reg = v & 8 ? Edges[v & 7] : DecimalByte(random);
        break;
      }
      default: reg = DecimalByte(random);
    }
  }
  if (contents == Contents::OneBadDigit) {
    uint32_t v = random();
    uint8_t& reg = Cpu.Reg[v % MainRegisterCount];
    uint8_t bad = uint8_t(0x0A + (v >> 8) % 6);
    reg = (v >> 16) & 1 ? uint8_t((reg & 0x0F) | (bad << 4)) : uint8_t((reg & 0xF0) | bad);
  }
}

// The machine as a handler finds it: the opcode fetched (one byte, or the
// first byte of a cell in the wide region), everything else seeded.
void PrepareMachine(std::mt19937& random, uint8_t opcode, Code code, bool wide, Contents contents) {
  Cpu = CpuState{};
  FillRegisters(random, contents);
  Cpu.F = uint8_t(random());
  Cpu.SX = uint8_t(random());
  Cpu.SY = uint8_t(random());
  Cpu.SZ = uint8_t(random());
  Cpu.UA = uint8_t(random());
  Cpu.PC = uint16_t(random());
  Cpu.IX = uint16_t(random());
  Cpu.IZ = uint16_t(random());
  Cpu.LastReadWide = wide;
  Cpu.Prefetch[0] = opcode;
  Cpu.Prefetch[1] = code.B;
  Cpu.Prefetch[2] = code.C;
  Cpu.Prefetch[3] = code.D;
  Cpu.PrefetchWide = wide;
  Cpu.PrefetchPos = 1;
  Cpu.StepCycles = wide ? CellFetchCycles : ByteFetchCycles;
}

std::string Differences(const CpuState& actual, const CpuState& expected) {
  std::ostringstream out;
  out << std::hex;
  for (int n = 0; n < MainRegisterCount; ++n)
    if (actual.Reg[n] != expected.Reg[n])
      out << " $" << std::dec << n << std::hex << " " << int(actual.Reg[n]) << " not " << int(expected.Reg[n]);
  if (actual.F != expected.F) out << " F " << int(actual.F) << " not " << int(expected.F);
  if (actual.PC != expected.PC) out << " PC " << actual.PC << " not " << expected.PC;
  if (actual.PrefetchPos != expected.PrefetchPos) out << " PrefetchPos " << actual.PrefetchPos;
  if (actual.StepCycles != expected.StepCycles)
    out << " cycles " << std::dec << actual.StepCycles << " not " << expected.StepCycles;
  return out.str();
}

// Runs the handler and the reference from the same machine; true when they
// leave the same one.
bool SameAsReference(std::mt19937& random, const Form& form, Reference reference, Code code, Contents contents) {
  const bool wide = random() & 1;
  PrepareMachine(random, form.Opcode, code, wide, contents);
  const CpuState before = Cpu;
  reference(form);
  const CpuState expected = Cpu;
  Cpu = before;
  OpcodeTableEntry(form.Opcode)();
  if (Cpu == expected) return true;
  ADD_FAILURE() << std::hex << "opcode " << int(form.Opcode) << " b " << int(code.B) << " c " << int(code.C) << " d "
                << int(code.D) << (wide ? " wide" : "") << ":" << Differences(Cpu, expected);
  return false;
}

Contents ContentsOf(uint32_t i) { return Contents(i % unsigned(Contents::Count)); }

class ArithmeticSweep : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Cpu; }
  void TearDown() override { Cpu = saved_; }
  std::mt19937 random_{20261225};

 private:
  CpuState saved_;
};

TEST_F(ArithmeticSweep, ByteFormsOverEveryOperandPair) {
  for (const Form& form : ByteForms) {
    SCOPED_TRACE(int(form.Opcode));
    for (unsigned x = 0; x < 256; ++x)
      for (unsigned y = 0; y < 256; ++y) {
        // $1 op $31 through the extension byte, or $1 op &Hyy; J from the seed.
        uint8_t j = random_() & 0x80;
        Code code = form.Immediate ? Code{uint8_t(0x01 | j), uint8_t(y), uint8_t(random_())}
                                   : Code{uint8_t(0x61 | j), 0x1F, uint8_t(random_())};
        const bool wide = random_() & 1;
        PrepareMachine(random_, form.Opcode, code, wide, Contents::AnyBytes);
        Cpu.Reg[1] = uint8_t(x);
        Cpu.Reg[31] = uint8_t(y);
        const CpuState before = Cpu;
        ReferenceByte(form);
        const CpuState expected = Cpu;
        Cpu = before;
        OpcodeTableEntry(form.Opcode)();
        ASSERT_TRUE(Cpu == expected) << std::hex << x << " op " << y << ":" << Differences(Cpu, expected);
      }
  }
}

TEST_F(ArithmeticSweep, ByteFormsThroughEverySelector) {
  for (const Form& form : ByteForms)
    for (uint32_t i = 0; i < 4096; ++i) {
      Code code{uint8_t(random_()), uint8_t(random_()), uint8_t(random_())};
      ASSERT_TRUE(SameAsReference(random_, form, ReferenceByte, code, ContentsOf(i)));
    }
}

TEST_F(ArithmeticSweep, PairsAtEveryRegisterPair) {
  for (const Form& form : PairForms)
    for (unsigned r = 0; r < 32; ++r)
      for (unsigned s = 0; s < 32; ++s)
        for (uint32_t i = 0; i < 2 * unsigned(Contents::Count); ++i) {
          // sel 3 names $s in the extension byte; J from the seed.
          Code code{uint8_t(r | 0x60 | (random_() & 0x80)), uint8_t(s | (random_() & 0xE0)), uint8_t(random_())};
          ASSERT_TRUE(SameAsReference(random_, form, ReferencePair, code, ContentsOf(i)));
        }
}

TEST_F(ArithmeticSweep, RunsAtEveryStartLengthAndSecondRegister) {
  for (const Form& form : RunForms)
    for (unsigned r = 0; r < 32; ++r)
      for (unsigned count = 0; count < 8; ++count)
        for (unsigned s = 0; s < 32; ++s)
          for (uint32_t i = 0; i < 2; ++i) {
            Code code{uint8_t(r | 0x60 | (random_() & 0x80)), uint8_t(count << 5 | s), uint8_t(random_())};
            ASSERT_TRUE(SameAsReference(random_, form, ReferenceRun, code, ContentsOf(random_())));
          }
}

TEST_F(ArithmeticSweep, RunsThroughEverySelector) {
  for (const Form& form : RunForms)
    for (uint32_t i = 0; i < 8192; ++i) {
      Code code{uint8_t(random_()), uint8_t(random_()), uint8_t(random_())};
      ASSERT_TRUE(SameAsReference(random_, form, ReferenceRun, code, ContentsOf(i)));
    }
}

// The decimal additions of runs, the multiplications' inner loop, seeded.
TEST_F(ArithmeticSweep, DecimalRunAdditions) {
  const Form* adbm = nullptr;
  for (const Form& form : RunForms)
    if (form.Opcode == 0xC8) adbm = &form;
  ASSERT_NE(adbm, nullptr);
  for (uint32_t i = 0; i < 100000; ++i) {
    Code code{uint8_t(random_()), uint8_t(random_()), uint8_t(random_())};
    Contents contents = i % 8 == 0 ? Contents::OneBadDigit : i % 2 ? Contents::Carrying : Contents::Digits;
    ASSERT_TRUE(SameAsReference(random_, *adbm, ReferenceRun, code, contents));
  }
}

}  // namespace
