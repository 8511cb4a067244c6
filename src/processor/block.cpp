#include "processor/block.h"

#include "processor/operands.h"

namespace {

constexpr int CyclesPerByte = 6;
constexpr int FinishCycles = 3;
constexpr uint8_t DownOpcodeBit = 0x01;

enum class Walk { Copy, Scan };

// The host location of the first of n offsets from 'first' stepping by
// step (+1 or -1) in a segment, and the host distance between them, when
// one page of the table holds them all; Host null otherwise. The offsets
// must not wrap: the common area and the pages begin on page boundaries, so
// a run whose first and last addresses share a page lies wholly in it.
struct HostRun {
  uint8_t* Host = nullptr;
  int Stride = 0;
  int Shift = 0;
};

HostRun RunInOnePage(const std::array<BusPage, PageCount>& pages, uint8_t segment, uint16_t first, int n, int step) {
  const int last = first + step * (n - 1);
  if (last < 0 || last > 0xFFFF) return {};
  const int32_t a = PhysicalAddress(segment, first);
  if ((a >> PageBits) != (PhysicalAddress(segment, uint16_t(last)) >> PageBits)) return {};
  const BusPage& page = pages[a >> PageBits];
  if (!page.Host) return {};
  return {page.Host + ((a & PageMask) << page.Shift), step << page.Shift, page.Shift};
}

// Processes the byte at IX (copying it to IZ for Copy), then stops on a byte
// equal to the stop value (with HasStop) or once IX has reached IY, else
// steps IX (and IZ) and goes on. The whole block runs inside one
// instruction, up to 65536 bytes. Returns (last byte - stop) mod 65536.
// A template, so that each form runs its own loop.
//
// Where the bytes lie in one mapped page each (no device, no watch), the
// walk runs on host memory, byte after byte in the same order, so that an
// overlapping copy repeats bytes as on the bus.
template <Walk walk, bool HasStop>
uint16_t WalkBlock(uint8_t stop) {
  const bool down = CurrentOpcode() & DownOpcodeBit;
  const int step = down ? -1 : 1;
  const int n = uint16_t(down ? Cpu.IX - Cpu.IY : Cpu.IY - Cpu.IX) + 1;  // bytes up to IY
  const HostRun from = RunInOnePage(Bus.ReadPages, IxSegment(), Cpu.IX, n, step);
  const HostRun to = walk == Walk::Copy ? RunInOnePage(Bus.WritePages, IzSegment(), Cpu.IZ, n, step) : HostRun{};
  uint16_t d = 0;
  if (from.Host && (walk == Walk::Scan || to.Host)) {
    const uint8_t* source = from.Host;
    uint8_t* target = to.Host;
    int done = 1;
    for (;; ++done, source += from.Stride, target += to.Stride) {
      uint8_t v = *source;
      if constexpr (walk == Walk::Copy) *target = v;
      if constexpr (HasStop) {
        d = uint16_t(v - stop);
        if (d == 0) break;
      }
      if (done == n) break;
    }
    Cpu.LastReadWide = from.Shift;
    AddCycles(CyclesPerByte * done);
    Cpu.IX = uint16_t(Cpu.IX + step * (done - 1));
    if constexpr (walk == Walk::Copy) Cpu.IZ = uint16_t(Cpu.IZ + step * (done - 1));
    return d;
  }
  const uint16_t wordStep = uint16_t(step);  // -1 or +1 modulo 65536
  for (;;) {
    uint8_t v = ReadMemory(IxSegment(), Cpu.IX);
    if constexpr (walk == Walk::Copy) WriteMemory(IzSegment(), Cpu.IZ, v);
    AddCycles(CyclesPerByte);
    if constexpr (HasStop) {
      d = uint16_t(v - stop);
      if (d == 0) break;
    }
    if (Cpu.IX == Cpu.IY) break;
    Cpu.IX += wordStep;
    if constexpr (walk == Walk::Copy) Cpu.IZ += wordStep;
  }
  return d;
}

// Flags from the last difference: zero on a match, carry when the last
// byte lay below the value.
template <Walk walk>
void WalkToValue(uint8_t value) {
  uint16_t d = WalkBlock<walk, true>(value);
  SetFlagsByte(d);
  SetCarry(d > 0xFF);
  AddCycles(FinishCycles);
}

}  // namespace

void BupBdn() {
  WalkBlock<Walk::Copy, false>(0);
  AddCycles(FinishCycles);
}

void BupsBdns() { WalkToValue<Walk::Copy>(FetchByte()); }

void SupSdnImmediate() { WalkToValue<Walk::Scan>(FetchByte()); }

void SupSdnRegister() { WalkToValue<Walk::Scan>(Reg(RegisterField(FetchByte()))); }
