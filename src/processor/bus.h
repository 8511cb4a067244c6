// Memory map, address composition and the instruction prefetch.
#pragma once
#include <array>
#include <cstring>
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

// The bus looks addresses up in pages of 1 KiB. A page that lies wholly in
// one allocated region and touches no I/O window holds the host location of
// its first address; every other page is null and takes the full lookup in
// table order, hooks included.
inline constexpr int PageBits = 10;
inline constexpr int32_t PageMask = (1 << PageBits) - 1;
inline constexpr int PageCount = AddressSpaceEnd >> PageBits;

struct BusPage {
  uint8_t* Host = nullptr;  // location of the page's first address; null: full lookup
  int32_t Shift = 0;        // width shift of the region behind it
};

// The devices a program reaches other than through memory regions. The bus
// knows them only by name: each device registers its window when the
// machine is put together. The LCD and the key matrix are reached by their
// own instructions; their windows have no address and serve only to name
// what a device watch observes.
enum class Device : uint8_t { Serial, Floppy, Port, Lcd, Keys };
inline constexpr int DeviceCount = 5;
inline constexpr const char* DeviceNames[DeviceCount] = {"serial", "floppy", "port", "lcd", "keys"};

// Reads see (address & ReadMask) == ReadValue, writes likewise; a negative
// value never matches. A hook returns the byte location the access uses and
// may change the device's state or queue callbacks (IoCallbackQueue).
using IoHook = uint8_t* (*)(int32_t address);
struct IoWindow {
  Device Owner;
  int32_t ReadMask = 0, ReadValue = -1;
  int32_t WriteMask = 0, WriteValue = -1;
  IoHook Read = nullptr;
  IoHook Write = nullptr;
};
inline constexpr int MaxIoWindows = 8;

// Watch flags of a page or a device window.
inline constexpr uint8_t WatchRead = 0x01;
inline constexpr uint8_t WatchWrite = 0x02;

// What a watched access reports: a memory address (Window empty) or a
// device window with the address or register it used.
struct BusAccess {
  int32_t Address;
  bool Write;
  int Window;  // a Device as an integer, or -1 for memory
};
using BusWatchHandler = void (*)(const BusAccess& access);

// The fetch pages around the last instruction fetched from byte-wide
// memory, as one run of host bytes: consecutive fast pages of one region,
// on one side of the common area's boundary, seen from one fetch segment.
// An instruction whose four bytes lie in the run is fetched with one copy.
// Derived from the fetch pages, like them; MapPages empties it.
// The span's key (the fetch segment and IB's common-area bits it was made
// for) stands above its first offset in Start, so that one unsigned
// comparison tests both: a PC under another key lies at least 64 Ki away.
inline constexpr uint8_t CommonAreaBits = 0xC0;  // IB bits 6-7
inline constexpr uint32_t NoFetchSpan = 0xFF;    // a key no segment and IB give
struct FetchSpan {
  const uint8_t* Host = nullptr;     // host location of the first offset
  uint32_t Start = NoFetchSpan << 16;  // key << 16 | first offset
  uint32_t Reach = 0;                // last offset less the first whose four bytes lie in the run
};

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
  // Device windows, tested in registration order before the regions.
  std::array<IoWindow, MaxIoWindows> Windows{};
  int WindowCount = 0;
  // Derived from MemoryMap, the windows and the watch flags by MapPages.
  // Instruction fetches use FetchPages, which watches never empty: a fetch
  // is no data access.
  std::array<BusPage, PageCount> ReadPages{};
  std::array<BusPage, PageCount> WritePages{};
  std::array<BusPage, PageCount> FetchPages{};
  FetchSpan Span;
  // Watches: a watched page leaves the fast tables, so its accesses take the
  // full lookup, where the flag is tested. Reported only while WatchArmed
  // (a run of the machine), never for the debugger's own reads.
  std::array<uint8_t, PageCount> WatchPages{};
  std::array<uint8_t, DeviceCount> WatchDevices{};
  bool WatchArmed = false;
  BusWatchHandler OnWatch = nullptr;
};

extern BusState Bus;

// Adds a device window after those already registered; false when the
// table is full.
bool RegisterIoWindow(const IoWindow& window);
// Removes every device window: the bus of a machine without devices.
void ClearIoWindows();
// Rebuilds the fast page tables after the map, the windows or the watch
// flags changed.
void MapPages();
// Reports a watched access of an instruction-reached device.
inline void NoteDeviceAccess(Device device, bool write) {
  if (Bus.WatchArmed && (Bus.WatchDevices[int(device)] & (write ? WatchWrite : WatchRead)) && Bus.OnWatch)
    Bus.OnWatch({0, write, int(device)});
}

// Allocates every region's host block, filled with 0xFF, and points Host at it.
void AllocateRegions();
// Releases the host blocks; afterwards every access sees the open bus.
void FreeRegions();
// Size in bytes of region r's host block.
inline int32_t RegionHostSize(int r) {
  const MemoryRegion& m = Bus.MemoryMap[r];
  return (m.End - m.Start) << m.Shift;
}

inline int32_t PhysicalAddress(uint8_t segment, uint16_t offset) {
  // Offsets below the common area always lie in segment 0.
  if (offset < ((Cpu.IB & 0xC0) << 8)) return offset;
  return ((segment & 3) << 16) | offset;
}

// The full lookups, in the order of the memory map's rows, watches included.
uint8_t* LookUpReadPointer(int32_t address);
uint8_t* LookUpWritePointer(int32_t address);
// The read lookup of an instruction fetch: hooks, no watches.
uint8_t* LookUpFetchPointer(int32_t address);

inline uint8_t* ReadPointer(int32_t address) {
  if (uint32_t(address) < uint32_t(AddressSpaceEnd)) {
    const BusPage& page = Bus.ReadPages[address >> PageBits];
    if (page.Host) {
      Cpu.LastReadWide = page.Shift;
      return page.Host + ((address & PageMask) << page.Shift);
    }
  }
  return LookUpReadPointer(address);
}

inline uint8_t* WritePointer(int32_t address) {
  if (uint32_t(address) < uint32_t(AddressSpaceEnd)) {
    const BusPage& page = Bus.WritePages[address >> PageBits];
    if (page.Host) return page.Host + ((address & PageMask) << page.Shift);
  }
  return LookUpWritePointer(address);
}

int RegionOf(int32_t address);
int32_t RegionStart(int index);
int32_t RegionEnd(int index);

void StoreLE(uint32_t value, uint8_t* buffer, int count);
uint32_t LoadLE(const uint8_t* buffer, int count);

// Cycles charged per instruction byte in byte-wide memory, and per 16-bit cell
// in the wide region (charged on the cell's first byte).
inline constexpr int ByteFetchCycles = 3;
inline constexpr int CellFetchCycles = 4;

// Charges the fetch of byte pos of an instruction and advances PC.
[[gnu::always_inline]] inline void ChargeFetch(int wide, int pos) {
  if (wide == 0) {
    ++Cpu.PC;
    Cpu.StepCycles += ByteFetchCycles;
  } else if (pos & 1) {
    ++Cpu.PC;
  } else {
    Cpu.StepCycles += CellFetchCycles;
  }
}

[[gnu::always_inline]] inline uint8_t FetchByte() {
  uint8_t b = Cpu.Prefetch[Cpu.PrefetchPos];
  ChargeFetch(Cpu.PrefetchWide, Cpu.PrefetchPos);
  ++Cpu.PrefetchPos;
  return b;
}

// A handler runs right after its opcode byte was fetched, so the position
// of its first operand byte is known, and so are the cycles charged so far
// (those of the opcode byte alone). Storing them again at the start of a
// handler lets the compiler know them too: the handler's fetches and cycle
// charges then need not wait for loads of PrefetchPos and StepCycles.
[[gnu::always_inline]] inline void StartHandler() {
  Cpu.PrefetchPos = 1;
  Cpu.StepCycles = Cpu.PrefetchWide ? CellFetchCycles : ByteFetchCycles;
}

// The first byte after the opcode, fetched at the start of a handler.
[[gnu::always_inline]] inline uint8_t FetchFirstOperand() {
  StartHandler();
  return FetchByte();
}

// Fills Prefetch through ReadPointer byte by byte (or cell by cell).
void FetchThroughBus(uint8_t segment);
// The fetch of an instruction outside Bus.Span, which it then makes anew.
uint8_t FetchOutsideSpan(uint8_t segment);

// The segment the next fetch uses: UA as it stood at the previous fetch.
inline uint8_t AdvanceFetchSegment() {
  uint8_t segment = Cpu.InService ? 0 : Cpu.UaLatch;
  Cpu.UaLatch = Cpu.UA;
  return segment;
}

inline uint32_t FetchSpanKey(uint8_t segment) { return (segment & 3u) | (Cpu.IB & uint32_t(CommonAreaBits)); }

// Fetches the instruction at PC from Bus.Span into Prefetch and returns its
// opcode; false when the span does not hold it. The step's cycles so far
// are those of the opcode byte.
[[gnu::always_inline]] inline bool FetchFromSpan(uint8_t segment, uint8_t& opcode) {
  const FetchSpan& span = Bus.Span;
  const uint32_t at = (FetchSpanKey(segment) << 16 | Cpu.PC) - span.Start;
  if (at > span.Reach) return false;
  std::memcpy(Cpu.Prefetch, span.Host + at, sizeof Cpu.Prefetch);
  Cpu.LastReadWide = 0;
  Cpu.PrefetchWide = 0;
  Cpu.PrefetchPos = 1;
  ++Cpu.PC;
  Cpu.StepCycles = ByteFetchCycles;
  opcode = Cpu.Prefetch[0];
  return true;
}

// The fetch of an instruction's first bytes: the step's cycles so far are
// those of its opcode byte.
inline uint8_t FetchInstruction() {
  const uint8_t segment = AdvanceFetchSegment();
  uint8_t opcode;
  if (FetchFromSpan(segment, opcode)) return opcode;
  return FetchOutsideSpan(segment);
}
