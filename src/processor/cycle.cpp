/*
 * Carries out the steps that are not instructions, and changes the halted state. While halted, a
 * step only idles; otherwise it pushes PC and jumps to the vector of the highest pending request.
 * That request stays set in IB, with its InService bit, until cani or rtni clears both.
 */
#include "processor/cycle.h"

#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/decode.h"

CycleState Cycle;

namespace {

constexpr int HaltedStepCycles = 6;
constexpr int InterruptEntryCycles = 11;  // one more when UA bits 0-1 are not zero

void PushEntryByte(uint8_t value) {
  --Cpu.SS;
  *WritePointer(PhysicalAddress(Cpu.UA >> 2, Cpu.SS)) = value;
}

int32_t EnterInterrupt() {
  Cpu.StepCycles = 0;
  // PC itself is pushed, high byte first, so rtni pops it and adds nothing.
  PushEntryByte(uint8_t(Cpu.PC >> 8));
  PushEntryByte(uint8_t(Cpu.PC));
  for (int i = 0; i < InterruptSourceCount; ++i) {
    if (Cpu.IB & InterruptMasks[i]) {
      Cpu.InService |= InterruptMasks[i];
      Cpu.PC = InterruptVectors[i];
      Cpu.PrefetchPos = 0;
      break;
    }
  }
  // InService is now non-zero: the entry is never scaled.
  return InterruptEntryCycles + ((Cpu.UA & 3) ? 1 : 0);
}

}  // namespace

void RunIoCallbacks() {
  // Callbacks may append further entries: the count is read every time.
  for (int i = 0; i < Cycle.Queue.Count(); ++i) Cycle.Queue[i]();
}

int32_t IdleOrInterruptStep() {
  // With CycleShift 4 outside a handler, an idle step costs 6 << 4 = 96 cycles.
  int32_t cycles = Cpu.Halted ? HaltedStepCycles << (Cpu.InService ? 0 : Cpu.CycleShift) : EnterInterrupt();
  Cpu.StepCycles = cycles;
  Cycle.CyclesRun += uint32_t(cycles);
  return cycles;
}

// The stack pointers, F and the main registers keep their values.
void CpuReset() {
  Cpu.PC = 0;
  Cpu.UA = 0;
  Cpu.UaLatch = 0;
  Cpu.KY = 0x0C00;
  Cpu.KyPrevious = 0x0C00;
  Cpu.IE = 0;
  Cpu.IA = 0;
  Cpu.IB = 0;
  Cpu.InService = 0;
  Cpu.CycleShift = 0;
  Cycle.TickBudget = 0;
  Cpu.Halted = false;
}

void RaiseInterrupt(uint8_t source) {
  // IE bits 3-7 enable sources 0x01-0x10: 0x10 >> 3 admits source 0x02.
  if ((Cpu.IE >> 3) & source) Cpu.IB |= source;
  if ((Cpu.IB & 0x22) == 0x22 || (source == 0x01 && (Cpu.IE & 0x04))) WakeCpu(true);
}

void WakeCpu(bool byInterrupt) {
  if (!Cpu.Halted) return;
  Cpu.F = byInterrupt ? (Cpu.F | FlagWakeCause) : (Cpu.F & ~FlagWakeCause);
  Cpu.CycleShift = 0;
  Cycle.TickBudget = 0;
  Cpu.Halted = false;
}
