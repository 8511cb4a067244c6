// The disassembler on any instruction bytes, in either memory width: it
// leaves the processor's fetch state as it found it, and its text, where it
// is canonical, assembles back to the bits it shows. Input: a site (two
// bytes: the width and the offset), then the four instruction bytes.
#include <cstring>

#include "debugger/round_trip_check.h"
#include "frontend/machine.h"
#include "fuzz_support.h"

namespace {

// Byte-wide sites in RAM (segment 1), wide ones in the 16-bit-wide ROM.
round_trip::Site SiteOf(uint16_t selector) {
  const bool wide = selector & 1;
  const int32_t at = selector >> 1;
  return wide ? round_trip::Site{at % (0x0C00 - 2), true} : round_trip::Site{0x16000 + at % (0xA000 - 4), false};
}

bool SameFetchState(const CpuState& a, const CpuState& b) {
  return a.PC == b.PC && a.UA == b.UA && a.UaLatch == b.UaLatch && a.PrefetchPos == b.PrefetchPos &&
         a.PrefetchWide == b.PrefetchWide && a.LastReadWide == b.LastReadWide && a.StepCycles == b.StepCycles &&
         std::memcmp(a.Prefetch, b.Prefetch, sizeof a.Prefetch) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterBaseState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const round_trip::Site site = SiteOf(in.Word());
  uint8_t bytes[4];
  for (uint8_t& b : bytes) b = in.Byte();
  Cpu.PC = in.Word();
  Cpu.UA = in.Byte();

  round_trip::WriteInstruction(site, bytes);
  const CpuState before = Cpu;
  Disassemble(site.Address);
  fuzz::Check(SameFetchState(before, Cpu), "the disassembler changed the fetch state");
  const round_trip::Outcome outcome = round_trip::CheckRoundTrip(site, bytes);
  if (outcome.Fault) fuzz::Fail(*outcome.Fault);
  return 0;
}
