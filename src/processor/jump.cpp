#include "processor/jump.h"

#include "processor/cycle.h"
#include "processor/operands.h"

namespace {

constexpr int BranchCycles = 3;        // jp, jr, cal and rtn, taken or not
constexpr int CallTakenCycles = 6;     // on top of BranchCycles
constexpr int ReturnTakenCycles = 8;   // on top of BranchCycles
constexpr int RegisterJumpCycles = 5;  // jp $r, jp ($r)
constexpr int TrapCycles = 9;
constexpr int CaniCycles = 3;
constexpr int RtniCycles = 8;          // on top of the cani step
constexpr int RtniSegmentCycles = 1;   // when UA bits 0-1 are not zero
constexpr uint16_t TrapVector = 0x0022;
constexpr uint8_t FetchSegmentBits = 0x03;

// The host location of the stack byte at offset when it and the byte after
// it lie in one page of the table (ReadPages or WritePages), so that a
// return address takes one page lookup; null otherwise. The common area and
// the 16-bit wrap begin on page boundaries, so two offsets inside one
// 1 KiB block of offsets are consecutive bytes of one page.
struct StackWord {
  uint8_t* Host;
  int Shift;  // the second byte lies 1 << Shift host bytes further on
};

StackWord StackWordInOnePage(const std::array<BusPage, PageCount>& pages, uint16_t offset) {
  if ((offset & PageMask) == PageMask) return {nullptr, 0};
  const int32_t a = PhysicalAddress(StackSegment(), offset);
  const BusPage& page = pages[a >> PageBits];
  if (!page.Host) return {nullptr, 0};
  return {page.Host + ((a & PageMask) << page.Shift), page.Shift};
}

// A call's push of PC - 1 (high byte first, so the low byte lies at the
// lower address) and its jump, byte by byte through the bus. Out of line,
// and the jump inside, so that the common case below keeps nothing across
// a call.
[[gnu::noinline]] void CallByBytes(uint16_t target) {
  const uint16_t ret = uint16_t(Cpu.PC - 1);
  PushByte(Cpu.SS, uint8_t(ret >> 8));
  PushByte(Cpu.SS, uint8_t(ret));
  JumpTo(target);
}

[[gnu::always_inline]] inline void CallTo(uint16_t target) {
  const uint16_t ret = uint16_t(Cpu.PC - 1);
  const uint16_t sp = uint16_t(Cpu.SS - 2);
  if (StackWord w = StackWordInOnePage(Bus.WritePages, sp); w.Host) {
    w.Host[0] = uint8_t(ret);
    w.Host[1 << w.Shift] = uint8_t(ret >> 8);
    Cpu.SS = sp;
    JumpTo(target);
    return;
  }
  CallByBytes(target);
}

// Pops the return address and jumps past it by 'skip' bytes.
[[gnu::noinline]] void ReturnByBytes(int skip) {
  uint8_t lo = PopByte(Cpu.SS);
  uint8_t hi = PopByte(Cpu.SS);
  JumpTo(uint16_t(((hi << 8) | lo) + skip));
}

[[gnu::always_inline]] inline void ReturnPast(int skip) {
  if (StackWord w = StackWordInOnePage(Bus.ReadPages, Cpu.SS); w.Host) {
    Cpu.LastReadWide = w.Shift;
    Cpu.SS = uint16_t(Cpu.SS + 2);
    JumpTo(uint16_t((w.Host[1 << w.Shift] << 8 | w.Host[0]) + skip));
    return;
  }
  ReturnByBytes(skip);
}

// Ends the highest-priority pending request: its bit in IB and in InService.
// It tests the requests, not InService; with none pending nothing changes.
void ClearHighestRequest() {
  for (uint8_t mask : InterruptMasks) {
    if (Cpu.IB & mask) {
      Cpu.IB &= uint8_t(~mask);
      Cpu.InService &= uint8_t(~mask);
      break;
    }
  }
  AddCycles(CaniCycles);
}

}  // namespace

// The operand bytes are consumed whether or not the condition holds.
template <unsigned Cond>
void JpAddress() {
  StartHandler();
  uint16_t t = AddressOperand();
  if (ConditionHoldsFor<Cond>(Cpu.F)) JumpTo(t);
  AddCycles(BranchCycles);
}

template <unsigned Cond>
void JrRelative() {
  StartHandler();
  uint16_t t = RelativeTarget();
  if (ConditionHoldsFor<Cond>(Cpu.F)) JumpTo(t);
  AddCycles(BranchCycles);
}

template <unsigned Cond>
void CalAddress() {
  StartHandler();
  uint16_t t = AddressOperand();
  if (ConditionHoldsFor<Cond>(Cpu.F)) {
    CallTo(t);
    AddCycles(CallTakenCycles);
  }
  AddCycles(BranchCycles);
}

template <unsigned Cond>
void Rtn() {
  StartHandler();
  if (ConditionHoldsFor<Cond>(Cpu.F)) {
    ReturnPast(1);
    AddCycles(ReturnTakenCycles);
  }
  AddCycles(BranchCycles);
}

// The handlers the opcode table names, one per condition.
#define INSTANTIATE_FOR_EVERY_CONDITION(handler)                                                   \
  template void handler<0>();                                                                      \
  template void handler<1>();                                                                      \
  template void handler<2>();                                                                      \
  template void handler<3>();                                                                      \
  template void handler<4>();                                                                      \
  template void handler<5>();                                                                      \
  template void handler<6>();                                                                      \
  template void handler<7>();
INSTANTIATE_FOR_EVERY_CONDITION(JpAddress)
INSTANTIATE_FOR_EVERY_CONDITION(JrRelative)
INSTANTIATE_FOR_EVERY_CONDITION(CalAddress)
INSTANTIATE_FOR_EVERY_CONDITION(Rtn)
#undef INSTANTIATE_FOR_EVERY_CONDITION

void JpRegister() {
  JumpTo(ReadPair(RegisterField(FetchFirstOperand())));
  AddCycles(RegisterJumpCycles);
}

void JpPointer() {
  uint16_t a = ReadPair(RegisterField(FetchFirstOperand()));
  uint8_t lo = ReadMemory(IxSegment(), a);
  uint8_t hi = ReadMemory(IxSegment(), uint16_t(a + 1));
  JumpTo(uint16_t((hi << 8) | lo));
  AddCycles(RegisterJumpCycles);
}

void Trp() {
  CallTo(TrapVector);
  AddCycles(TrapCycles);
}

void Cani() { ClearHighestRequest(); }

// Interrupt entry pushed PC itself, so nothing is added back.
void Rtni() {
  ReturnPast(0);
  ClearHighestRequest();
  AddCycles(RtniCycles + ((Cpu.UA & FetchSegmentBits) ? RtniSegmentCycles : 0));
}
