// The processor step: instructions, interrupt entry, the halted state.
#pragma once
#include <cstdint>
#include <vector>

#include "processor/cpu_state.h"
#include "processor/decode.h"

using IoCallback = void (*)();

// Work that memory-mapped devices defer until the instruction that touched
// them has finished. Holds 8 entries without allocating; an instruction that
// reaches the hooks more often (a block move aimed at an I/O window) spills
// into a growing list, so no device action is ever lost.
class IoCallbackQueue {
 public:
  static constexpr int Capacity = 8;
  void Append(IoCallback callback) {
    if (count_ < Capacity) {
      entries_[count_] = callback;
    } else {
      // The spill list is emptied only when it is needed again, so that
      // Clear, which runs before every instruction, is a single store.
      if (count_ == Capacity) spill_.clear();
      spill_.push_back(callback);
    }
    ++count_;
  }
  void Clear() { count_ = 0; }
  int Count() const { return count_; }
  IoCallback operator[](int i) const { return i < Capacity ? entries_[i] : spill_[i - Capacity]; }
  // Equal when the same actions are queued; slots past the count do not matter.
  bool operator==(const IoCallbackQueue& other) const {
    if (count_ != other.count_) return false;
    for (int i = 0; i < count_; ++i)
      if ((*this)[i] != other[i]) return false;
    return true;
  }

 private:
  IoCallback entries_[Capacity] = {};
  int count_ = 0;
  std::vector<IoCallback> spill_;
};

// An after-instruction action with the name snapshots store it under.
struct NamedIoCallback {
  const char* Name;
  IoCallback Callback;
};

// Called before an instruction changes a setting that the driver's timed
// sources follow (the LCD control byte, IA, IE), so that the cycles run so
// far are counted under the old setting.
using TimingChangeHandler = void (*)();

struct CycleState {
  IoCallbackQueue Queue;
  int32_t TickBudget = 0;  // the driver's remaining budget of the current tick
  TimingChangeHandler BeforeTimingChange = nullptr;  // set while the driver runs a tick
  // Totals since program start, for speed measurements.
  uint64_t InstructionsRun = 0;
  uint64_t CyclesRun = 0;
  bool operator==(const CycleState&) const = default;
};

extern CycleState Cycle;

// Interrupt sources in priority order, highest first, and their vectors.
inline constexpr int InterruptSourceCount = 5;
inline constexpr uint8_t InterruptRequestBits = 0x1F;  // IB bits 0-4
inline constexpr uint8_t InterruptMasks[InterruptSourceCount] = {0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr uint16_t InterruptVectors[InterruptSourceCount] = {0x72, 0x62, 0x52, 0x42, 0x32};

// The steps that are not an ordinary instruction: halted, interrupt entry.
int32_t IdleOrInterruptStep();
// Runs the callbacks the instruction's memory hooks queued.
void RunIoCallbacks();

// Whether the next step is an instruction: the processor is not halted and
// enters no interrupt. Pending requests compared as numbers: only one above
// every bit in service interrupts. Most steps have no request at all.
inline bool InstructionIsNext() {
  return !Cpu.Halted &&
         !((Cpu.IB & InterruptRequestBits) && (Cpu.IB & InterruptRequestBits & ~Cpu.InService) > Cpu.InService);
}

// An instruction with the callbacks its memory hooks queued; its cycles,
// which the caller adds to the totals (CyclesRun, InstructionsRun).
inline int32_t InstructionStep() {
  Cycle.Queue.Clear();
  ExecuteInstruction();
  if (Cycle.Queue.Count()) RunIoCallbacks();
  // The slow clock counts a step outside interrupt service many times over.
  if (Cpu.CycleShift && !Cpu.InService) Cpu.StepCycles <<= Cpu.CycleShift;
  return Cpu.StepCycles;
}

// One step: an instruction, an interrupt entry or an idle period; its cycles.
inline int32_t CpuStep() {
  if (!InstructionIsNext()) return IdleOrInterruptStep();
  int32_t cycles = InstructionStep();
  ++Cycle.InstructionsRun;
  Cycle.CyclesRun += uint32_t(cycles);
  return cycles;
}
// For the instructions that change IA, IE or the LCD control byte.
inline void AnnounceTimingChange() {
  if (Cycle.BeforeTimingChange) Cycle.BeforeTimingChange();
}

void CpuReset();
void RaiseInterrupt(uint8_t source);
void WakeCpu(bool byInterrupt);
