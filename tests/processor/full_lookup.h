// Steps of the processor with the bus's fast page tables and with every
// data access through the full lookup, for tests that compare the two.
#pragma once
#include <vector>

#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace full_lookup {

// The processor and the RAM (the only memory the bus writes).
struct Machine {
  CpuState Cpu;
  std::vector<uint8_t> Ram;
  bool operator==(const Machine&) const = default;
};

inline constexpr int RamRegion = 2;

inline Machine Take() { return {Cpu, Bus.Blocks[RamRegion]}; }

// One step from the machine 'before'; with fullLookup the read and write
// page tables are empty during the step, so that every data byte takes the
// lookup in table order.
inline Machine StepFrom(const Machine& before, bool fullLookup) {
  Cpu = before.Cpu;
  std::copy(before.Ram.begin(), before.Ram.end(), Bus.Blocks[RamRegion].begin());
  if (fullLookup) {
    Bus.ReadPages.fill({});
    Bus.WritePages.fill({});
  }
  CpuStep();
  MapPages();
  return Take();
}

}  // namespace full_lookup
