#include "processor/arithmetic.h"

#include <bit>
#include <cstring>

#include "processor/alu.h"
#include "processor/indexed.h"
#include "processor/operands.h"

namespace {

constexpr int RegisterCycles = 3;
constexpr int ByteMemoryCycles = 9;
constexpr int PairCycles = 8;
constexpr int WordMemoryCycles = 15;
constexpr uint8_t RunImmediateMask = 0x1F;  // the immediate of adbm/sbbm $r,&Hxx,n

// Whether an instruction writes its result back or only sets the flags.
enum class Result { Test, Store };

// A byte operation and the rule by which it sets carry.
struct ByteOperation {
  ByteStep Step;
  bool LogicCarry;  // carry from the logic table instead of the result's range
};

constexpr ByteOperation Addition{BinaryAdd, false};
constexpr ByteOperation Subtraction{BinarySubtract, false};
constexpr ByteOperation DecimalAddition{DecimalAddStep, false};
constexpr ByteOperation DecimalSubtraction{DecimalSubtractStep, false};
constexpr ByteOperation LogicOperation{LogicStep, true};

[[gnu::always_inline]] inline void SetCarryAfter(const ByteOperation& op, int t) {
  if (op.LogicCarry) SetLogicCarry();
  else SetCarry(OutOfByte(t));
}

// Where the second operand of an 8-bit operation, or the magnitude of a
// displacement, comes from.
// Kept in line: they are a fetch or a register read each.
using OperandSource = uint8_t (*)(uint8_t b);
[[gnu::always_inline]] inline uint8_t FromRegister(uint8_t b) { return Reg(SecondRegister(b)); }
[[gnu::always_inline]] inline uint8_t FromImmediate(uint8_t) { return FetchByte(); }

// A memory byte addressed through IX or IZ.
struct IndexedAddress {
  uint8_t Segment;
  uint16_t Offset;
  IndexedAddress Next() const { return {Segment, uint16_t(Offset + 1)}; }
};

// The index register itself is not changed.
IndexedAddress Indexed(uint16_t displacement) {
  IndexRegister x = OpcodeIndexRegister();
  return {x.Segment, uint16_t(x.Value + displacement)};
}

uint8_t Read(IndexedAddress at) { return ReadMemory(at.Segment, at.Offset); }
void Write(IndexedAddress at, uint8_t v) { WriteMemory(at.Segment, at.Offset, v); }

// The forms below are templates, so that each handler is compiled with its
// own operation in line: the hot arithmetic handlers make no calls per byte.

// $r op source, with the jump suffix.
template <OperandSource source, const ByteOperation& op, Result result>
void OperateOnRegister() {
  uint8_t b = FetchFirstOperand();
  uint8_t& x = Reg(RegisterField(b));
  int t = op.Step(x, source(b));
  if (result == Result::Store) x = uint8_t(t);
  SetFlagsByte(unsigned(t));
  SetCarryAfter(op, t);
  JumpSuffix(b);
  AddCycles(RegisterCycles);
}

// (index±displacement) op $r; the memory byte is the first operand. Bit 7 of
// the operand byte is the displacement's sign, so there is no jump suffix.
template <OperandSource magnitude, const ByteOperation& op, Result result>
void OperateOnMemory() {
  uint8_t b = FetchFirstOperand();
  IndexedAddress at = Indexed(SignedDisplacement(b, magnitude(b)));
  int t = op.Step(Read(at), Reg(RegisterField(b)));
  if (result == Result::Store) Write(at, uint8_t(t));
  SetFlagsByte(unsigned(t));
  SetCarryAfter(op, t);
  AddCycles(ByteMemoryCycles);
}

// Pair $r op pair $s as one 16-bit number, with the jump suffix.
template <const ByteOperation& op, Result result>
void OperateOnPair() {
  uint8_t b = FetchFirstOperand();
  unsigned r = RegisterField(b);
  int t = op.Step(ReadPair(r), ReadPair(SecondRegister(b)));
  if (result == Result::Store) WritePair(r, uint16_t(t));
  SetFlagsWordHigh(unsigned(t));
  SetCarry(OutOfWord(t));
  JumpSuffix(b);
  AddCycles(PairCycles);
}

// (index±$s) op pair $r, low bytes first, the low step's carry or borrow
// passed to the high step. Both memory bytes are read before either is
// written.
template <const ByteOperation& op, Result result>
void OperateOnWordMemory() {
  uint8_t b = FetchFirstOperand();
  unsigned r = RegisterField(b);
  IndexedAddress low = Indexed(SignedDisplacement(b, Reg(SecondRegister(b))));
  IndexedAddress high = low.Next();
  uint8_t m0 = Read(low);
  uint8_t m1 = Read(high);
  int e = op.Step(m0, Reg(r));
  int f = op.Step(m1, Reg(r + 1) + CarryOut(e));
  if (result == Result::Store) {
    Write(low, uint8_t(e));
    Write(high, uint8_t(f));
  }
  SetFlagsNibbles(unsigned(f));
  SetNonZero(e != 0 || f != 0);  // a carry or borrow counts as non-zero
  SetCarryAfter(op, f);
  AddCycles(WordMemoryCycles);
}

// The second operand of a multi-byte instruction: the registers upward from
// $s, or an immediate that only the least significant byte sees.
enum class RunSource { Registers, Immediate };

struct RunOperand {
  RunSource Source;
  unsigned Value;  // register number, or the immediate
  unsigned At(int i) const {
    if (Source == RunSource::Immediate) return i == 0 ? Value : 0;
    return Reg(Value + i);
  }
};

// What a run leaves for the flags.
struct RunOutcome {
  int Last = 0;            // full result of the most significant byte
  bool AnyByte = false;    // some result byte was non-zero
  bool AnyResult = false;  // some full result, carry or borrow included, was non-zero
};

// Registers $r..$r+7 as one number, $r the least significant byte; r <= 24.
static_assert(std::endian::native == std::endian::little, "register runs are read as host words");
uint64_t LoadRun(unsigned r) {
  uint64_t v;
  std::memcpy(&v, &Cpu.Reg[r], sizeof v);
  return v;
}

// Replaces the bytes of $r..$r+7 that mask selects.
void StoreRun(unsigned r, uint64_t mask, uint64_t v) {
  v = (LoadRun(r) & ~mask) | (v & mask);
  std::memcpy(&Cpu.Reg[r], &v, sizeof v);
}

// Decimal addition of a whole run at once, where that is what the byte steps
// give: every digit 0-9, neither run wrapping past $31 (eight registers are
// loaded), and the second run not starting below $r inside it, where byte
// steps would read bytes already stored. False otherwise.
template <Result result>
[[gnu::always_inline]] inline bool AddDecimalRunAtOnce(unsigned r, RunOperand y, int n, RunOutcome& run) {
  constexpr unsigned LastLoadable = MainRegisterCount - 8;
  const unsigned s = y.Value;
  if (r > LastLoadable) return false;
  if (y.Source == RunSource::Registers && (s > LastLoadable || (s < r && s + n > r))) return false;
  const uint64_t mask = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
  const uint64_t x = LoadRun(r) & mask;
  const uint64_t addend = y.Source == RunSource::Registers ? LoadRun(s) & mask : y.Value;
  if (!AllDecimalDigits(x) || !AllDecimalDigits(addend)) return false;
  const PackedSum sum = PackedDecimalAdd(x, addend, n);
  if (result == Result::Store) StoreRun(r, mask, sum.Bytes);
  const bool topCarry = (sum.Carries >> (8 * (n - 1))) & 1;
  run.Last = int((sum.Bytes >> (8 * (n - 1))) & 0xFF) | (topCarry ? 0x100 : 0);
  run.AnyByte = sum.Bytes != 0;
  run.AnyResult = sum.Bytes != 0 || sum.Carries != 0;
  return true;
}

// Combines n registers upward from $r (the least significant byte) with the
// second operand, passing each byte's carry or borrow on to the next. Each
// byte reads its operands after the previous byte is stored, so overlapping
// runs see already-updated bytes.
template <const ByteOperation& op, Result result>
RunOutcome CombineRun(unsigned r, RunOperand y, int n) {
  RunOutcome run;
  // The multiplications of decimal arithmetic spend most of their time here.
  if constexpr (&op == &DecimalAddition) {
    if (AddDecimalRunAtOnce<result>(r, y, n, run)) return run;
  }
  unsigned k = 0;
  for (int i = 0; i < n; ++i) {
    int t = op.Step(Reg(r + i), y.At(i) + k);
    k = CarryOut(t);
    if (result == Result::Store) Reg(r + i) = uint8_t(t);
    run.Last = t;
    run.AnyByte |= uint8_t(t) != 0;
    run.AnyResult |= t != 0;
  }
  return run;
}

// Decimal and logic operations on pair $r with pair $s, with the jump suffix.
template <const ByteOperation& op, Result result>
void CombinePair() {
  uint8_t b = FetchFirstOperand();
  RunOutcome run = CombineRun<op, result>(RegisterField(b), {RunSource::Registers, SecondRegister(b)}, 2);
  SetFlagsNibbles(unsigned(run.Last));
  SetNonZero(run.AnyResult);  // a carry or borrow counts as non-zero
  SetCarryAfter(op, run.Last);
  JumpSuffix(b);
  AddCycles(PairCycles);
}

// Operations on runs of 2..8 registers, with the jump suffix. The count byte
// also names the second register when sel is 3, or holds the immediate.
template <RunSource source, const ByteOperation& op, Result result>
void CombineRunOperands() {
  uint8_t b = FetchFirstOperand();
  uint8_t c = FetchByte();
  unsigned value = source == RunSource::Immediate ? c & RunImmediateMask : SecondRegisterInCount(b, c);
  int n = BlockCount(c);
  RunOutcome run = CombineRun<op, result>(RegisterField(b), {source, value}, n);
  SetFlagsNibbles(unsigned(run.Last));
  SetNonZero(run.AnyByte);
  SetCarryAfter(op, run.Last);
  JumpSuffix(b);
  AddCycles(RunCycles(n));
}

}  // namespace

void AdcRegister() { OperateOnRegister<FromRegister, Addition, Result::Test>(); }
void AdcImmediate() { OperateOnRegister<FromImmediate, Addition, Result::Test>(); }
void SbcRegister() { OperateOnRegister<FromRegister, Subtraction, Result::Test>(); }
void SbcImmediate() { OperateOnRegister<FromImmediate, Subtraction, Result::Test>(); }
void AdRegister() { OperateOnRegister<FromRegister, Addition, Result::Store>(); }
void AdImmediate() { OperateOnRegister<FromImmediate, Addition, Result::Store>(); }
void SbRegister() { OperateOnRegister<FromRegister, Subtraction, Result::Store>(); }
void SbImmediate() { OperateOnRegister<FromImmediate, Subtraction, Result::Store>(); }
void AdbRegister() { OperateOnRegister<FromRegister, DecimalAddition, Result::Store>(); }
void AdbImmediate() { OperateOnRegister<FromImmediate, DecimalAddition, Result::Store>(); }
void SbbRegister() { OperateOnRegister<FromRegister, DecimalSubtraction, Result::Store>(); }
void SbbImmediate() { OperateOnRegister<FromImmediate, DecimalSubtraction, Result::Store>(); }
void LogicTestRegister() { OperateOnRegister<FromRegister, LogicOperation, Result::Test>(); }
void LogicTestImmediate() { OperateOnRegister<FromImmediate, LogicOperation, Result::Test>(); }
void LogicRegister() { OperateOnRegister<FromRegister, LogicOperation, Result::Store>(); }
void LogicImmediate() { OperateOnRegister<FromImmediate, LogicOperation, Result::Store>(); }

void AdcMemory() { OperateOnMemory<FromRegister, Addition, Result::Test>(); }
void SbcMemory() { OperateOnMemory<FromRegister, Subtraction, Result::Test>(); }
void AdMemory() { OperateOnMemory<FromRegister, Addition, Result::Store>(); }
void SbMemory() { OperateOnMemory<FromRegister, Subtraction, Result::Store>(); }
void AdcMemoryImmediate() { OperateOnMemory<FromImmediate, Addition, Result::Test>(); }
void SbcMemoryImmediate() { OperateOnMemory<FromImmediate, Subtraction, Result::Test>(); }
void AdMemoryImmediate() { OperateOnMemory<FromImmediate, Addition, Result::Store>(); }
void SbMemoryImmediate() { OperateOnMemory<FromImmediate, Subtraction, Result::Store>(); }

void AdcwRegister() { OperateOnPair<Addition, Result::Test>(); }
void SbcwRegister() { OperateOnPair<Subtraction, Result::Test>(); }
void AdwRegister() { OperateOnPair<Addition, Result::Store>(); }
void SbwRegister() { OperateOnPair<Subtraction, Result::Store>(); }
void AdbwRegister() { CombinePair<DecimalAddition, Result::Store>(); }
void SbbwRegister() { CombinePair<DecimalSubtraction, Result::Store>(); }
void LogicTestPair() { CombinePair<LogicOperation, Result::Test>(); }
void LogicPair() { CombinePair<LogicOperation, Result::Store>(); }

void AdcwMemory() { OperateOnWordMemory<Addition, Result::Test>(); }
void SbcwMemory() { OperateOnWordMemory<Subtraction, Result::Test>(); }
void AdwMemory() { OperateOnWordMemory<Addition, Result::Store>(); }
void SbwMemory() { OperateOnWordMemory<Subtraction, Result::Store>(); }

void AdbcmRegister() { CombineRunOperands<RunSource::Registers, DecimalAddition, Result::Test>(); }
void SbbcmRegister() { CombineRunOperands<RunSource::Registers, DecimalSubtraction, Result::Test>(); }
void AdbmRegister() { CombineRunOperands<RunSource::Registers, DecimalAddition, Result::Store>(); }
void SbbmRegister() { CombineRunOperands<RunSource::Registers, DecimalSubtraction, Result::Store>(); }
void AdbmImmediate() { CombineRunOperands<RunSource::Immediate, DecimalAddition, Result::Store>(); }
void SbbmImmediate() { CombineRunOperands<RunSource::Immediate, DecimalSubtraction, Result::Store>(); }
void LogicTestRun() { CombineRunOperands<RunSource::Registers, LogicOperation, Result::Test>(); }
void LogicRun() { CombineRunOperands<RunSource::Registers, LogicOperation, Result::Store>(); }
