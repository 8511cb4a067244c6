#include "processor/bus.h"

BusState Bus;

namespace {

// Whether any address of the page lies in the window that the mask and
// window value describe: the page's addresses take every value in the bits
// below PageBits, so only the bits above them decide.
bool PageTouchesWindow(int32_t first, int32_t mask, int32_t window) {
  return window >= 0 && (first & mask & ~PageMask) == (window & ~PageMask);
}

bool PageTouchesReadWindow(int32_t first) {
  for (int w = 0; w < Bus.WindowCount; ++w)
    if (PageTouchesWindow(first, Bus.Windows[w].ReadMask, Bus.Windows[w].ReadValue)) return true;
  return false;
}

bool PageTouchesWriteWindow(int32_t first) {
  for (int w = 0; w < Bus.WindowCount; ++w)
    if (PageTouchesWindow(first, Bus.Windows[w].WriteMask, Bus.Windows[w].WriteValue)) return true;
  return false;
}

uint8_t* HostLocation(const MemoryRegion& m, int32_t address) { return m.Host + ((address - m.Start) << m.Shift); }

// The page's host location when one allocated region holds all of it.
BusPage RegionPage(int32_t first) {
  int r = RegionOf(first);
  if (r < 0 || RegionOf(first + PageMask) != r || !Bus.MemoryMap[r].Host) return {};
  return {HostLocation(Bus.MemoryMap[r], first), Bus.MemoryMap[r].Shift};
}

void ReportWatch(int32_t address, bool write, int window) {
  if (Bus.OnWatch) Bus.OnWatch({address, write, window});
}

bool PageWatched(int32_t address, uint8_t kind) {
  return Bus.WatchArmed && uint32_t(address) < uint32_t(AddressSpaceEnd) && (Bus.WatchPages[address >> PageBits] & kind);
}

bool DeviceWatched(Device device, uint8_t kind) { return Bus.WatchArmed && (Bus.WatchDevices[int(device)] & kind); }

// The window that serves a read (or a write) at the address, or null.
const IoWindow* ReadWindowAt(int32_t address) {
  for (int w = 0; w < Bus.WindowCount; ++w) {
    const IoWindow& window = Bus.Windows[w];
    if (window.Read && (address & window.ReadMask) == window.ReadValue) return &window;
  }
  return nullptr;
}

const IoWindow* WriteWindowAt(int32_t address) {
  for (int w = 0; w < Bus.WindowCount; ++w) {
    const IoWindow& window = Bus.Windows[w];
    if (window.Write && (address & window.WriteMask) == window.WriteValue) return &window;
  }
  return nullptr;
}

uint8_t* RegionReadPointer(int32_t address) {
  int r = RegionOf(address);
  if (r >= 0 && Bus.MemoryMap[r].Host) {
    Cpu.LastReadWide = Bus.MemoryMap[r].Shift;
    return HostLocation(Bus.MemoryMap[r], address);
  }
  return Bus.OpenBus;
}

}  // namespace

void MapPages() {
  Bus.Span = {};
  for (int p = 0; p < PageCount; ++p) {
    const int32_t first = p << PageBits;
    const BusPage page = RegionPage(first);
    const bool writable = page.Host && Bus.MemoryMap[RegionOf(first)].Writable;
    Bus.FetchPages[p] = PageTouchesReadWindow(first) ? BusPage{} : page;
    Bus.ReadPages[p] = (Bus.WatchPages[p] & WatchRead) ? BusPage{} : Bus.FetchPages[p];
    Bus.WritePages[p] =
        !writable || PageTouchesWriteWindow(first) || (Bus.WatchPages[p] & WatchWrite) ? BusPage{} : page;
  }
}

bool RegisterIoWindow(const IoWindow& window) {
  if (Bus.WindowCount == MaxIoWindows) return false;
  Bus.Windows[Bus.WindowCount++] = window;
  MapPages();
  return true;
}

void ClearIoWindows() {
  Bus.WindowCount = 0;
  MapPages();
}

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

uint8_t* LookUpFetchPointer(int32_t address) {
  Cpu.LastReadWide = 0;
  if (const IoWindow* window = ReadWindowAt(address)) return window->Read(address);
  return RegionReadPointer(address);
}

uint8_t* LookUpReadPointer(int32_t address) {
  Cpu.LastReadWide = 0;
  if (const IoWindow* window = ReadWindowAt(address)) {
    if (DeviceWatched(window->Owner, WatchRead)) ReportWatch(address, false, int(window->Owner));
    return window->Read(address);
  }
  if (PageWatched(address, WatchRead)) ReportWatch(address, false, -1);
  return RegionReadPointer(address);
}

uint8_t* LookUpWritePointer(int32_t address) {
  if (const IoWindow* window = WriteWindowAt(address)) {
    if (DeviceWatched(window->Owner, WatchWrite)) ReportWatch(address, true, int(window->Owner));
    return window->Write(address);
  }
  if (PageWatched(address, WatchWrite)) ReportWatch(address, true, -1);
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
  auto fetch = [](int32_t address) {
    const BusPage& page = Bus.FetchPages[address >> PageBits];
    if (!page.Host) return LookUpFetchPointer(address);
    Cpu.LastReadWide = page.Shift;
    return page.Host + ((address & PageMask) << page.Shift);
  };
  const uint8_t* first = fetch(at(0));
  Cpu.Prefetch[0] = first[0];
  Cpu.PrefetchWide = Cpu.LastReadWide;
  if (Cpu.PrefetchWide == 0) {
    for (int i = 1; i < 4; ++i) Cpu.Prefetch[i] = *fetch(at(i));
  } else {
    // Two 16-bit cells; the second may lie outside the wide region.
    Cpu.Prefetch[1] = first[1];
    const uint8_t* second = fetch(at(1));
    Cpu.Prefetch[2] = second[0];
    Cpu.Prefetch[3] = second[1];
  }
}

namespace {

// Whether page p + 1 continues page p in the same host block, byte-wide.
bool PagesContinue(int p) {
  const BusPage& a = Bus.FetchPages[p];
  const BusPage& b = Bus.FetchPages[p + 1];
  return a.Host && b.Host && b.Shift == 0 && b.Host == a.Host + (1 << PageBits);
}

// Makes Bus.Span the run of fetch pages around PC as the segment sees it,
// or empties it when PC's page is not a fast byte-wide one.
void MakeFetchSpan(uint8_t segment) {
  Bus.Span = {};
  const int32_t pc = PhysicalAddress(segment, Cpu.PC);
  const int page = pc >> PageBits;
  if (!Bus.FetchPages[page].Host || Bus.FetchPages[page].Shift != 0) return;
  // The offsets that map to consecutive physical addresses: those below the
  // common area, or those above it in the segment.
  const int32_t common = (Cpu.IB & CommonAreaBits) << 8;
  const bool below = Cpu.PC < common;
  const int32_t base = below ? 0 : pc - Cpu.PC;  // the physical address of offset 0
  const int firstPage = (below || base == 0 ? 0 : base + common) >> PageBits;
  const int endPage = (below ? common : base + 0x10000) >> PageBits;
  int low = page, high = page;
  while (low > firstPage && PagesContinue(low - 1)) --low;
  while (high + 1 < endPage && PagesContinue(high)) ++high;
  Bus.Span.Host = Bus.FetchPages[low].Host;
  Bus.Span.Start = FetchSpanKey(segment) << 16 | uint32_t((low << PageBits) - base);
  Bus.Span.Reach = uint32_t(((high - low + 1) << PageBits) - 4);
}

}  // namespace

uint8_t FetchOutsideSpan(uint8_t segment) {
  Cpu.StepCycles = 0;
  // Within one mapped page the four bytes (two cells) are consecutive host
  // bytes: the common area and the 16-bit wrap fall on page boundaries.
  int32_t first = PhysicalAddress(segment, Cpu.PC);
  const BusPage& page = Bus.FetchPages[first >> PageBits];
  if (page.Shift == 0) MakeFetchSpan(segment);
  if (!page.Host || (first & PageMask) > PageMask - 3) {
    FetchThroughBus(segment);
    Cpu.PrefetchPos = 0;
    return FetchByte();
  }
  const int wide = page.Shift;
  std::memcpy(Cpu.Prefetch, page.Host + ((first & PageMask) << wide), sizeof Cpu.Prefetch);
  Cpu.LastReadWide = wide;
  Cpu.PrefetchWide = wide;
  Cpu.PrefetchPos = 1;
  ChargeFetch(wide, 0);
  return Cpu.Prefetch[0];
}
