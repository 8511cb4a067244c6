#include "processor/bus.h"

#include "peripherals/fdd.h"
#include "peripherals/port.h"

BusState Bus;

namespace {

constexpr int32_t UartWindowMask = 0xFFFF0, UartWindow = 0x30000;
constexpr int32_t FddReadMask = 0xFFFFE, FddReadWindow = 0x3FFFE;
constexpr int32_t FddWriteMask = 0xFFFFC, FddWriteWindow = 0x3FFFC;
constexpr int32_t StrobeMask = 0x38000, StrobeWindow = 0x38000;

}  // namespace

void AllocateRegions() {
  for (int r = 0; r < RegionCount; ++r) {
    Bus.Blocks[r].assign(RegionHostSize(r), 0xFF);
    Bus.MemoryMap[r].Host = Bus.Blocks[r].data();
  }
}

void FreeRegions() {
  for (int r = 0; r < RegionCount; ++r) {
    Bus.MemoryMap[r].Host = nullptr;
    Bus.Blocks[r] = {};
  }
}

int32_t PhysicalAddress(uint8_t segment, uint16_t offset) {
  // Offsets below the common area always lie in segment 0.
  if (offset < ((Cpu.IB & 0xC0) << 8)) return offset;
  return ((segment & 3) << 16) | offset;
}

int RegionOf(int32_t address) {
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    if (m.Start <= address && address < m.End) return r;
  }
  return -1;
}

int32_t RegionStart(int index) { return Bus.MemoryMap[index].Start; }
int32_t RegionEnd(int index) { return Bus.MemoryMap[index].End; }

uint8_t* ReadPointer(int32_t address) {
  Cpu.LastReadWide = 0;
  if ((address & UartWindowMask) == UartWindow) return UartReadHook(address & 7);
  if ((address & FddReadMask) == FddReadWindow) return FddReadHook(address & 1);
  int r = RegionOf(address);
  if (r >= 0 && Bus.MemoryMap[r].Host) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    Cpu.LastReadWide = m.Shift;
    return m.Host + ((address - m.Start) << m.Shift);
  }
  return Bus.OpenBus;
}

uint8_t* WritePointer(int32_t address) {
  if ((address & UartWindowMask) == UartWindow) return UartWriteHook(address & 7);
  if ((address & FddWriteMask) == FddWriteWindow) return FddWriteHook(address & 3);
  if ((address & StrobeMask) == StrobeWindow) return &Port.StrobeLatch;
  for (const MemoryRegion& m : Bus.MemoryMap) {
    if (m.Writable && m.Host && m.Start <= address && address < m.End)
      return m.Host + ((address - m.Start) << m.Shift);
  }
  return &Bus.WriteSink;
}

void StoreLE(uint32_t value, uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) buffer[i] = uint8_t(value >> (8 * i));
}

uint32_t LoadLE(const uint8_t* buffer, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | buffer[i];
  return value;
}

uint8_t FetchInstruction() {
  uint8_t segment = Cpu.InService ? 0 : Cpu.UaLatch;
  Cpu.UaLatch = Cpu.UA;
  auto at = [segment](int delta) { return PhysicalAddress(segment, uint16_t(Cpu.PC + delta)); };
  const uint8_t* first = ReadPointer(at(0));
  Cpu.Prefetch[0] = first[0];
  Cpu.PrefetchWide = Cpu.LastReadWide;
  if (Cpu.PrefetchWide == 0) {
    for (int i = 1; i < 4; ++i) Cpu.Prefetch[i] = *ReadPointer(at(i));
  } else {
    // Two 16-bit cells; the second may lie outside the wide region.
    Cpu.Prefetch[1] = first[1];
    const uint8_t* second = ReadPointer(at(1));
    Cpu.Prefetch[2] = second[0];
    Cpu.Prefetch[3] = second[1];
  }
  Cpu.PrefetchPos = 0;
  return FetchByte();
}
