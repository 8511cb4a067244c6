#include "processor/block.h"

#include "processor/operands.h"

namespace {

constexpr int CyclesPerByte = 6;
constexpr int FinishCycles = 3;
constexpr uint8_t DownOpcodeBit = 0x01;

enum class Walk { Copy, Scan };

// Processes the byte at IX (copying it to IZ for Copy), then stops on a byte
// equal to the stop value (with HasStop) or once IX has reached IY, else
// steps IX (and IZ) and goes on. The whole block runs inside one
// instruction, up to 65536 bytes. Returns (last byte - stop) mod 65536.
// A template, so that each form runs its own loop.
template <Walk walk, bool HasStop>
uint16_t WalkBlock(uint8_t stop) {
  uint16_t step = (CurrentOpcode() & DownOpcodeBit) ? 0xFFFF : 1;  // -1 or +1 modulo 65536
  uint16_t d = 0;
  for (;;) {
    uint8_t v = ReadMemory(IxSegment(), Cpu.IX);
    if constexpr (walk == Walk::Copy) WriteMemory(IzSegment(), Cpu.IZ, v);
    AddCycles(CyclesPerByte);
    if constexpr (HasStop) {
      d = uint16_t(v - stop);
      if (d == 0) break;
    }
    if (Cpu.IX == Cpu.IY) break;
    Cpu.IX += step;
    if constexpr (walk == Walk::Copy) Cpu.IZ += step;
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
