// Memory map, address composition and the instruction prefetch.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "processor/cpu_state.h"

struct MemoryRegion {
  uint8_t* Host = nullptr;  // (End - Start) << Shift bytes
  int32_t Start;
  int32_t End;              // first physical address after the region
  int32_t FileOffset;       // where the region's contents begin in its image file
  int32_t Shift;            // 0: a byte per address; 1: a 16-bit cell per address
  bool Writable;
  bool Required;            // a failed image load is reported
  const char* FileName;     // empty: no file
};

inline constexpr int RegionCount = 4;
inline constexpr int32_t AddressSpaceEnd = 0x40000;  // 18-bit physical addresses

struct BusState {
  std::array<MemoryRegion, RegionCount> MemoryMap{{
      {nullptr, 0x00000, 0x00C00, 0, 1, false, true, "rom0.bin"},
      {nullptr, 0x00C00, 0x10000, 0x00C00, 0, false, true, "rom1.bin"},
      {nullptr, 0x16000, 0x20000, 0, 0, true, false, "ram0.bin"},
      {nullptr, 0x20000, 0x30000, 0x10000, 0, false, true, "rom1.bin"},
  }};
  std::array<std::vector<uint8_t>, RegionCount> Blocks;  // owners of the Host blocks
  uint8_t OpenBus[2] = {0xFF, 0xFF};
  uint8_t WriteSink = 0;
};

extern BusState Bus;

// Allocates every region's host block, filled with 0xFF, and points Host at it.
void AllocateRegions();
// Releases the host blocks; afterwards every access sees the open bus.
void FreeRegions();
// Size in bytes of region r's host block.
inline int32_t RegionHostSize(int r) {
  const MemoryRegion& m = Bus.MemoryMap[r];
  return (m.End - m.Start) << m.Shift;
}

int32_t PhysicalAddress(uint8_t segment, uint16_t offset);
uint8_t* ReadPointer(int32_t address);
uint8_t* WritePointer(int32_t address);

int RegionOf(int32_t address);
int32_t RegionStart(int index);
int32_t RegionEnd(int index);

void StoreLE(uint32_t value, uint8_t* buffer, int count);
uint32_t LoadLE(const uint8_t* buffer, int count);

uint8_t FetchInstruction();

// Cycles charged per instruction byte in byte-wide memory, and per 16-bit cell
// in the wide region (charged on the cell's first byte).
inline constexpr int ByteFetchCycles = 3;
inline constexpr int CellFetchCycles = 4;

inline uint8_t FetchByte() {
  uint8_t b = Cpu.Prefetch[Cpu.PrefetchPos];
  if (Cpu.PrefetchWide == 0) {
    ++Cpu.PC;
    Cpu.StepCycles += ByteFetchCycles;
  } else if (Cpu.PrefetchPos & 1) {
    ++Cpu.PC;
  } else {
    Cpu.StepCycles += CellFetchCycles;
  }
  ++Cpu.PrefetchPos;
  return b;
}
