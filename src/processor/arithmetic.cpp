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

// Sets carry after the result flags were cleared; carry is the flag the
// result itself gives.
[[gnu::always_inline]] inline void SetCarryAfter(const ByteOperation& op, uint8_t carry) {
  if (op.LogicCarry) SetLogicCarry();
  else Cpu.F |= carry;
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
  SetCarryAfter(op, CarryFlagOf(t));
  AddCycles(RegisterCycles);
  JumpSuffix(b);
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
  SetCarryAfter(op, CarryFlagOf(t));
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
  AddCycles(PairCycles);
  JumpSuffix(b);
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
  SetCarryAfter(op, CarryFlagOf(f));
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
  uint8_t Last = 0;        // the most significant result byte
  uint8_t Carry = 0;       // the carry flag it gives
  bool AnyByte = false;    // some result byte was non-zero
  bool AnyResult = false;  // some full result, carry or borrow included, was non-zero
};

// Registers $r..$r+7 as one number, $r the least significant byte; r <= 24.
static_assert(std::endian::native == std::endian::little, "register runs are read as host words");
uint64_t LoadRun(unsigned r) {
  uint64_t v;
  std::memcpy(&v, Cpu.Reg + size_t(r), sizeof v);
  return v;
}

void StoreRun(unsigned r, uint64_t v) { std::memcpy(Cpu.Reg + size_t(r), &v, sizeof v); }

// Decimal addition of a whole run at once, where that is what the byte steps
// give: every digit 0-9, neither run wrapping past $31 (eight registers are
// loaded), and the second run not starting below $r inside it, where byte
// steps would read bytes already stored. False otherwise.
template <Result result>
[[gnu::always_inline]] inline bool AddDecimalRunAtOnce(unsigned r, RunOperand y, int n, RunOutcome& run) {
  constexpr unsigned LastLoadable = MainRegisterCount - 8;
  const unsigned s = y.Value;
  if (r > LastLoadable) return false;
  // r - s - 1 < n - 1 is s < r < s + n.
  if (y.Source == RunSource::Registers && (s > LastLoadable || r - s - 1 < unsigned(n - 1))) return false;
  // Both runs at the top of a host word, the bytes above them shifted out.
  const int below = 64 - 8 * n;
  const uint64_t whole = LoadRun(r);
  const uint64_t x = whole << below;
  const uint64_t addend = uint64_t(y.Source == RunSource::Registers ? LoadRun(s) : y.Value) << below;
  if (!AllDecimalDigits(x) || !AllDecimalDigits(addend)) return false;
  const PackedSum sum = PackedDecimalAdd(x, addend);
  const uint64_t above = ~(~uint64_t(0) >> below);  // registers after the run, which keep their bytes
  if (result == Result::Store) StoreRun(r, (whole & above) | sum.Bytes >> below);
  run.Last = uint8_t(sum.Bytes >> 56);
  run.Carry = sum.Carries >> 63 ? FlagCarry : 0;
  run.AnyByte = sum.Bytes != 0;
  run.AnyResult = (sum.Bytes | sum.Carries) != 0;
  return true;
}

// Combines n registers upward from $r (the least significant byte) with the
// second operand, passing each byte's carry or borrow on to the next. Each
// byte reads its operands after the previous byte is stored, so overlapping
// runs see already-updated bytes.
template <const ByteOperation& op, Result result>
RunOutcome CombineRunByBytes(unsigned r, RunOperand y, int n) {
  RunOutcome run;
  unsigned k = 0;
  for (int i = 0; i < n; ++i) {
    int t = op.Step(Reg(r + i), y.At(i) + k);
    k = CarryOut(t);
    if (result == Result::Store) Reg(r + i) = uint8_t(t);
    run.Last = uint8_t(t);
    run.Carry = CarryFlagOf(t);
    run.AnyByte |= uint8_t(t) != 0;
    run.AnyResult |= t != 0;
  }
  return run;
}

// The end of a pair or run instruction: the flags (bit 7 by the form's
// rule) and the jump suffix.
template <const ByteOperation& op>
[[gnu::always_inline]] inline void FinishRun(uint8_t b, const RunOutcome& run, bool nonZero) {
  SetFlagsNibbles(run.Last);
  SetNonZero(nonZero);
  SetCarryAfter(op, run.Carry);
  JumpSuffix(b);
}

// Combines the run whole where AddDecimalRunAtOnce can, else byte by byte.
template <const ByteOperation& op, Result result>
[[gnu::always_inline]] inline RunOutcome CombineRun(unsigned r, RunOperand y, int n) {
  if constexpr (&op == &DecimalAddition) {
    RunOutcome run;
    if (AddDecimalRunAtOnce<result>(r, y, n, run)) return run;
  }
  return CombineRunByBytes<op, result>(r, y, n);
}

// Decimal and logic operations on pair $r with pair $s, with the jump suffix.
template <const ByteOperation& op, Result result>
void CombinePair() {
  uint8_t b = FetchFirstOperand();
  RunOutcome run = CombineRun<op, result>(RegisterField(b), {RunSource::Registers, SecondRegister(b)}, 2);
  AddCycles(PairCycles);
  FinishRun<op>(b, run, run.AnyResult);  // a carry or borrow counts as non-zero
}

// A run instruction after its operands are fetched and its cycles charged.
template <const ByteOperation& op, Result result>
[[gnu::noinline]] void FinishRunOutOfLine(uint8_t b, RunOperand y, int n) {
  RunOutcome run = CombineRun<op, result>(RegisterField(b), y, n);
  FinishRun<op>(b, run, run.AnyByte);
}

// Operations on runs of 2..8 registers, with the jump suffix. The count byte
// also names the second register when sel is 3, or holds the immediate.
template <RunSource source, const ByteOperation& op, Result result>
void CombineRunOperands() {
  uint8_t b = FetchFirstOperand();
  uint8_t c = FetchByte();
  const unsigned value = source == RunSource::Immediate ? c & RunImmediateMask : SecondRegisterInCount(b, c);
  const RunOperand y{source, value};
  const int n = BlockCount(c);
  AddCycles(RunCycles(n));
  if constexpr (&op == &DecimalAddition) {
    // Runs of eight, the numbers of decimal arithmetic, are added in line:
    // the multiplications spend most of their time here.
    RunOutcome run;
    if (n == 8 && AddDecimalRunAtOnce<result>(RegisterField(b), y, 8, run)) return FinishRun<op>(b, run, run.AnyByte);
  }
  FinishRunOutOfLine<op, result>(b, y, n);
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
