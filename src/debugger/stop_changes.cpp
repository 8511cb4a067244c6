/*
 * Keeps copies of the processor and all memory regions as they stood at the last two stops, so
 * that the live machine can be compared with the older one.
 */
#include "debugger/stop_changes.h"

#include <array>
#include <utility>
#include <vector>

#include "processor/bus.h"

namespace {

struct StopState {
  bool Taken = false;
  CpuState Processor;
  std::array<std::vector<uint8_t>, RegionCount> Memory;  // each region's host block
};

StopState Latest, Previous;

void Capture(StopState& stop) {
  stop.Taken = true;
  stop.Processor = Cpu;
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& region = Bus.MemoryMap[r];
    stop.Memory[r].assign(region.Host, region.Host ? region.Host + RegionHostSize(r) : region.Host);
  }
}

}  // namespace

void RecordStop() {
  // Swapping hands the oldest copy to Capture, which overwrites it and can reuse its buffers.
  std::swap(Previous, Latest);
  Capture(Latest);
}

void ForgetStops() { Latest = Previous = StopState{}; }

const CpuState* PreviousStopCpu() { return Previous.Taken ? &Previous.Processor : nullptr; }

bool ByteChangedSinceStop(int32_t address) {
  int r = RegionOf(address);
  if (!Previous.Taken || r < 0) return false;
  const MemoryRegion& region = Bus.MemoryMap[r];
  // Shift turns cells into host bytes: with a Shift of 1, Start + 3 is offset 6.
  size_t offset = size_t(address - region.Start) << region.Shift;
  const std::vector<uint8_t>& before = Previous.Memory[r];
  return offset < before.size() && region.Host && region.Host[offset] != before[offset];
}
