#include "processor/bus.h"

#include "peripherals/fdd.h"
#include "peripherals/port.h"

BusState Bus;

namespace {

constexpr int32_t UartWindowMask = 0xFFFF0, UartWindow = 0x30000;
constexpr int32_t FddReadMask = 0xFFFFE, FddReadWindow = 0x3FFFE;
constexpr int32_t FddWriteMask = 0xFFFFC, FddWriteWindow = 0x3FFFC;
constexpr int32_t StrobeMask = 0x38000, StrobeWindow = 0x38000;

// Whether any address of the page lies in the window that the mask and
// window value describe: the page's addresses take every value in the bits
// below PageBits, so only the bits above them decide.
bool PageTouchesWindow(int32_t first, int32_t mask, int32_t window) {
  return (first & mask & ~PageMask) == (window & ~PageMask);
}

bool PageTouchesReadWindow(int32_t first) {
  return PageTouchesWindow(first, UartWindowMask, UartWindow) || PageTouchesWindow(first, FddReadMask, FddReadWindow);
}

bool PageTouchesWriteWindow(int32_t first) {
  return PageTouchesWindow(first, UartWindowMask, UartWindow) ||
         PageTouchesWindow(first, FddWriteMask, FddWriteWindow) || PageTouchesWindow(first, StrobeMask, StrobeWindow);
}

uint8_t* HostLocation(const MemoryRegion& m, int32_t address) { return m.Host + ((address - m.Start) << m.Shift); }

// The page's host location when one allocated region holds all of it.
BusPage RegionPage(int32_t first) {
  int r = RegionOf(first);
  if (r < 0 || RegionOf(first + PageMask) != r || !Bus.MemoryMap[r].Host) return {};
  return {HostLocation(Bus.MemoryMap[r], first), Bus.MemoryMap[r].Shift};
}

void MapPages() {
  for (int p = 0; p < PageCount; ++p) {
    const int32_t first = p << PageBits;
    const BusPage page = RegionPage(first);
    const bool writable = page.Host && Bus.MemoryMap[RegionOf(first)].Writable;
    Bus.ReadPages[p] = PageTouchesReadWindow(first) ? BusPage{} : page;
    Bus.WritePages[p] = !writable || PageTouchesWriteWindow(first) ? BusPage{} : page;
  }
}

}  // namespace

void AllocateRegions() {
  for (int r = 0; r < RegionCount; ++r) {
    Bus.Blocks[r].assign(RegionHostSize(r), 0xFF);
    Bus.MemoryMap[r].Host = Bus.Blocks[r].data();
  }
  MapPages();
}

void FreeRegions() {
  for (int r = 0; r < RegionCount; ++r) {
    Bus.MemoryMap[r].Host = nullptr;
    Bus.Blocks[r] = {};
  }
  MapPages();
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

uint8_t* LookUpReadPointer(int32_t address) {
  Cpu.LastReadWide = 0;
  if ((address & UartWindowMask) == UartWindow) return UartReadHook(address & 7);
  if ((address & FddReadMask) == FddReadWindow) return FddReadHook(address & 1);
  int r = RegionOf(address);
  if (r >= 0 && Bus.MemoryMap[r].Host) {
    Cpu.LastReadWide = Bus.MemoryMap[r].Shift;
    return HostLocation(Bus.MemoryMap[r], address);
  }
  return Bus.OpenBus;
}

uint8_t* LookUpWritePointer(int32_t address) {
  if ((address & UartWindowMask) == UartWindow) return UartWriteHook(address & 7);
  if ((address & FddWriteMask) == FddWriteWindow) return FddWriteHook(address & 3);
  if ((address & StrobeMask) == StrobeWindow) return &Port.StrobeLatch;
  for (const MemoryRegion& m : Bus.MemoryMap) {
    if (m.Writable && m.Host && m.Start <= address && address < m.End) return HostLocation(m, address);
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

void FetchThroughBus(uint8_t segment) {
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
}
