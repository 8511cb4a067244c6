// Disassembling any instruction and assembling its text at the same address
// gives back its bytes, in both memory widths (round_trip_check.h says which
// bits count and which instructions are exceptions).
#include <gtest/gtest.h>

#include <random>

#include "debugger/round_trip_check.h"
#include "frontend/machine.h"

namespace {

using namespace round_trip;

constexpr int TrialsPerSelector = 16;

TEST(RoundTripTest, EveryFirstByteAndSelectorInBothWidths) {
  EnterBaseState();
  std::mt19937 random(20261222);
  int checked = 0, total = 0;
  for (bool wide : {false, true}) {
    for (int op = 0; op < 256; ++op) {
      for (int sel = 0; sel < 4; ++sel) {
        for (int trial = 0; trial < TrialsPerSelector; ++trial) {
          // Byte-wide sites in RAM (segment 1), wide ones in the 16-bit-wide ROM.
          Site site = wide ? Site{int32_t(random() % (0x0C00 - 2)), true}
                           : Site{int32_t(0x16000 + random() % (0xA000 - 4)), false};
          uint8_t bytes[4] = {uint8_t(op), uint8_t((random() & 0x9F) | (sel << 5)), uint8_t(random()),
                              uint8_t(random())};
          const Outcome outcome = CheckRoundTrip(site, bytes);
          EXPECT_FALSE(outcome.Fault) << *outcome.Fault;
          checked += outcome.Checked;
          ++total;
          if (HasFailure()) return;
        }
      }
    }
  }
  // The exceptions are a small part of the instruction set.
  EXPECT_GT(checked, total * 3 / 4) << checked << " of " << total;
}

}  // namespace
