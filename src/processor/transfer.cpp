#include "processor/transfer.h"

#include <algorithm>

#include "processor/alu.h"
#include "processor/indexed.h"
#include "processor/operands.h"

namespace {

// Handler cycles.
constexpr int LdRegisterCycles = 3;       // ld $r,$s and ld $r,&Hxx
constexpr int LdImmediateCycles = 8;      // ld $r,&Hxx without jump suffix
constexpr int LdwRegisterCycles = 8;
constexpr int ImmediateWordCycles = 11;   // ldw $r,&Hxxxx and stw &Hxxxx,($sx)
constexpr int PointerByteCycles = 8;      // st/ld through a pair, st &Hxx,($sx)
constexpr int PointerWordCycles = 11;
// Index and stack forms cost 3 cycles per byte on top of a base.
constexpr int CyclesPerByte = 3;
constexpr int IndexedBaseCycles = 5;      // st 8, stw 11, stm 3n+5 ...
constexpr int IndexedDownBaseCycles = 3;  // std 6, stdw 9, stdm 3n+3 ...
constexpr int PushBaseCycles = 6;         // phs 9, phsw 12
constexpr int PushRunBaseCycles = 3;      // phsm 3n+3
constexpr int PopBaseCycles = 8;          // pps 11, ppsw 14
constexpr int PopRunBaseCycles = 5;       // ppsm 3n+5

constexpr uint8_t UsOpcodeBit = 0x01;     // stack forms: SS (0) or US (1)
constexpr int FromCountByte = 0;          // byte count taken from the count byte
constexpr int MaxPointerSelector = 2;     // st &Hxx,($sx): sel 3 names SZ too

enum class Access { Store, Load };

// What the index register holds after an index-addressed transfer.
enum class IndexAfter {
  Restore,  // st, ld: its value before the instruction
  Keep,     // sti, ldi: the address after the last byte
  Down,     // std, ldd: the lowest address transferred (the run goes downward)
};

uint16_t& OpcodeStackPointer() { return (CurrentOpcode() & UsOpcodeBit) ? Cpu.US : Cpu.SS; }

// Moves n bytes between the registers from $r and memory from offset a of the
// segment, both stepping by step (+1 or -1); each byte completes before the next.
void MoveBytes(Access access, uint8_t segment, uint16_t a, unsigned r, int n, int step) {
  for (int i = 0; i < n; ++i, a = uint16_t(a + step), r += step) {
    if (access == Access::Store) WriteMemory(segment, a, Reg(r));
    else Reg(r) = ReadMemory(segment, a);
  }
}

// Copies upward one byte at a time, so an overlapping run repeats bytes.
void CopyRegisters(unsigned r, unsigned s, int n) {
  for (int i = 0; i < n; ++i) Reg(r + i) = Reg(s + i);
}

// Two consecutive bytes, low first; never a pad byte between them.
uint16_t ImmediateWord() {
  uint8_t lo = FetchByte();
  uint8_t hi = FetchByte();
  return uint16_t((hi << 8) | lo);
}

// count is 1 or 2, or FromCountByte for the run forms, whose displacement
// always comes from a register, named through the count byte when sel is 3.
// A template, so that each handler is compiled for its own form.
template <Access access, IndexAfter after, int count>
void IndexedTransfer() {
  IndexRegister x = OpcodeIndexRegister();
  uint8_t b = FetchFirstOperand();
  uint16_t d;
  int n = count;
  if constexpr (count == FromCountByte) {
    uint8_t c = FetchByte();
    d = SignedDisplacement(b, Reg(SecondRegisterInCount(b, c)));
    n = BlockCount(c);
  } else {
    d = Displacement(b);
  }
  uint16_t first = uint16_t(x.Value + d);
  bool down = after == IndexAfter::Down;
  MoveBytes(access, x.Segment, first, RegisterField(b), n, down ? -1 : 1);
  if (after == IndexAfter::Keep) x.Value = uint16_t(first + n);
  if (down) x.Value = uint16_t(first - (n - 1));
  AddCycles(CyclesPerByte * n + (down ? IndexedDownBaseCycles : IndexedBaseCycles));
}

// A byte or word through the register pair $s, with the jump suffix. A
// template, so that each handler is compiled for its own form.
template <Access access, int n, int cycles>
void PointerTransfer() {
  uint8_t b = FetchFirstOperand();
  uint16_t a = ReadPair(SecondRegister(b));
  MoveBytes(access, IxSegment(), a, RegisterField(b), n, 1);
  JumpSuffix(b);
  AddCycles(cycles);
}

// The pair named through SX, SY or SZ only (sel 3 means SZ, not an extension byte).
uint16_t SelectorPointer(uint8_t b) {
  return ReadPair(SelectedRegister(std::min(OperandSelector(b), MaxPointerSelector)));
}

struct StackOperand {
  unsigned R;
  int N;
};

StackOperand FetchStackOperand(int count) {
  uint8_t b = FetchFirstOperand();
  int n = count == FromCountByte ? BlockCount(FetchByte()) : count;
  return {RegisterField(b), n};
}

// Pushes name the highest register and pops the lowest, so the bytes lie in
// memory low byte first.
void PushRegisters(int count, int baseCycles) {
  auto [r, n] = FetchStackOperand(count);
  uint16_t& sp = OpcodeStackPointer();
  for (int i = 0; i < n; ++i) PushByte(sp, Reg(r - i));
  AddCycles(CyclesPerByte * n + baseCycles);
}

void PopRegisters(int count, int baseCycles) {
  auto [r, n] = FetchStackOperand(count);
  uint16_t& sp = OpcodeStackPointer();
  for (int i = 0; i < n; ++i) Reg(r + i) = PopByte(sp);
  AddCycles(CyclesPerByte * n + baseCycles);
}

}  // namespace

void LdRegSource() {
  uint8_t b = FetchFirstOperand();
  uint8_t v = SourceValue(b);
  Reg(RegisterField(b)) = v;
  JumpSuffix(b);
  AddCycles(LdRegisterCycles);
}

void LdRegImmediate() {
  uint8_t b = FetchFirstOperand();
  Reg(RegisterField(b)) = FetchByte();
  AddCycles(LdImmediateCycles);
}

void LdwRegReg() {
  uint8_t b = FetchFirstOperand();
  CopyRegisters(RegisterField(b), SecondRegister(b), 2);
  JumpSuffix(b);
  AddCycles(LdwRegisterCycles);
}

void LdwRegImmediate() {
  uint8_t b = FetchFirstOperand();
  WritePair(RegisterField(b), ImmediateWord());
  AddCycles(ImmediateWordCycles);
}

void LdmRegReg() {
  uint8_t b = FetchFirstOperand();
  uint8_t c = FetchByte();
  int n = BlockCount(c);
  CopyRegisters(RegisterField(b), SecondRegisterInCount(b, c), n);
  JumpSuffix(b);
  AddCycles(RunCycles(n));
}

void StRegPointer() { PointerTransfer<Access::Store, 1, PointerByteCycles>(); }
void LdRegPointer() { PointerTransfer<Access::Load, 1, PointerByteCycles>(); }
void StwRegPointer() { PointerTransfer<Access::Store, 2, PointerWordCycles>(); }
void LdwRegPointer() { PointerTransfer<Access::Load, 2, PointerWordCycles>(); }

void StImmediatePointer() {
  uint16_t a = SelectorPointer(FetchFirstOperand());
  WriteMemory(IxSegment(), a, FetchByte());
  AddCycles(PointerByteCycles);
}

void StwImmediatePointer() {
  uint16_t a = SelectorPointer(FetchFirstOperand());
  uint16_t v = ImmediateWord();
  WriteMemory(IxSegment(), a, uint8_t(v));
  WriteMemory(IxSegment(), uint16_t(a + 1), uint8_t(v >> 8));
  AddCycles(ImmediateWordCycles);
}

void StIndexed() { IndexedTransfer<Access::Store, IndexAfter::Restore, 1>(); }
void StiIndexed() { IndexedTransfer<Access::Store, IndexAfter::Keep, 1>(); }
void StdIndexed() { IndexedTransfer<Access::Store, IndexAfter::Down, 1>(); }
void LdIndexed() { IndexedTransfer<Access::Load, IndexAfter::Restore, 1>(); }
void LdiIndexed() { IndexedTransfer<Access::Load, IndexAfter::Keep, 1>(); }
void LddIndexed() { IndexedTransfer<Access::Load, IndexAfter::Down, 1>(); }
void StwIndexed() { IndexedTransfer<Access::Store, IndexAfter::Restore, 2>(); }
void StiwIndexed() { IndexedTransfer<Access::Store, IndexAfter::Keep, 2>(); }
void StdwIndexed() { IndexedTransfer<Access::Store, IndexAfter::Down, 2>(); }
void LdwIndexed() { IndexedTransfer<Access::Load, IndexAfter::Restore, 2>(); }
void LdiwIndexed() { IndexedTransfer<Access::Load, IndexAfter::Keep, 2>(); }
void LddwIndexed() { IndexedTransfer<Access::Load, IndexAfter::Down, 2>(); }
void StmIndexed() { IndexedTransfer<Access::Store, IndexAfter::Restore, FromCountByte>(); }
void StimIndexed() { IndexedTransfer<Access::Store, IndexAfter::Keep, FromCountByte>(); }
void StdmIndexed() { IndexedTransfer<Access::Store, IndexAfter::Down, FromCountByte>(); }
void LdmIndexed() { IndexedTransfer<Access::Load, IndexAfter::Restore, FromCountByte>(); }
void LdimIndexed() { IndexedTransfer<Access::Load, IndexAfter::Keep, FromCountByte>(); }
void LddmIndexed() { IndexedTransfer<Access::Load, IndexAfter::Down, FromCountByte>(); }

void PhsPhu() { PushRegisters(1, PushBaseCycles); }
void PpsPpu() { PopRegisters(1, PopBaseCycles); }
void PhswPhuw() { PushRegisters(2, PushBaseCycles); }
void PpswPpuw() { PopRegisters(2, PopBaseCycles); }
void PhsmPhum() { PushRegisters(FromCountByte, PushRunBaseCycles); }
void PpsmPpum() { PopRegisters(FromCountByte, PopRunBaseCycles); }
