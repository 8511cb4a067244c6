// The processor step: instructions, interrupt entry, the halted state.
#pragma once
#include <cstdint>
#include <vector>

using IoCallback = void (*)();

// Work that memory-mapped devices defer until the instruction that touched
// them has finished. Holds 8 entries without allocating; an instruction that
// reaches the hooks more often (a block move aimed at an I/O window) makes it
// grow, so no device action is ever lost.
class IoCallbackQueue {
 public:
  static constexpr int Capacity = 8;
  IoCallbackQueue() { entries_.reserve(Capacity); }
  void Append(IoCallback callback) { entries_.push_back(callback); }
  void Clear() { entries_.clear(); }
  int Count() const { return int(entries_.size()); }
  IoCallback operator[](int i) const { return entries_[i]; }

 private:
  std::vector<IoCallback> entries_;
};

struct CycleState {
  IoCallbackQueue Queue;
  int32_t TickBudget = 0;  // the driver's remaining budget of the current tick
};

extern CycleState Cycle;

// Interrupt sources in priority order, highest first, and their vectors.
inline constexpr int InterruptSourceCount = 5;
inline constexpr uint8_t InterruptMasks[InterruptSourceCount] = {0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr uint16_t InterruptVectors[InterruptSourceCount] = {0x72, 0x62, 0x52, 0x42, 0x32};

int32_t CpuStep();
void CpuReset();
void RaiseInterrupt(uint8_t source);
void WakeCpu(bool byInterrupt);
