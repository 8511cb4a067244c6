// The whole-run decimal addition against the chain of byte steps it stands
// in for.
#include <gtest/gtest.h>

#include <cstdint>

#include "processor/alu.h"

namespace {

// The byte steps' sum of the n low bytes, with each byte's carry at bit 8i + 7.
PackedSum ChainedDecimalAdd(uint64_t x, uint64_t y, int n) {
  PackedSum s{0, 0};
  unsigned k = 0;
  for (int i = 0; i < n; ++i) {
    int t = DecimalAddStep(unsigned(x >> (8 * i)) & 0xFF, (unsigned(y >> (8 * i)) & 0xFF) + k);
    k = CarryOut(t);
    s.Bytes |= uint64_t(uint8_t(t)) << (8 * i);
    s.Carries |= uint64_t(k) << (8 * i + 7);
  }
  return s;
}

// A number of 16 decimal digits made from r.
uint64_t DecimalDigits(uint64_t r) {
  uint64_t v = 0;
  for (int i = 0; i < 16; ++i, r /= 10) v |= (r % 10) << (4 * i);
  return v;
}

// A run of n bytes is added at the top of the word, zeros below it.
void ExpectSameAsChain(uint64_t x, uint64_t y, int n) {
  const int below = 64 - 8 * n;
  const uint64_t belowRun = (uint64_t(1) << below) - 1;
  PackedSum expected = ChainedDecimalAdd(x, y, n);
  PackedSum actual = PackedDecimalAdd(x << below, y << below);
  EXPECT_EQ(actual.Bytes >> below, expected.Bytes) << std::hex << x << " + " << y << " over " << n;
  EXPECT_EQ(actual.Bytes & belowRun, 0u) << std::hex << x << " + " << y << " over " << n;
  EXPECT_EQ(actual.Carries >> below, expected.Carries) << std::hex << x << " + " << y << " over " << n;
  EXPECT_EQ(actual.Carries & belowRun, 0u) << std::hex << x << " + " << y << " over " << n;
}

TEST(PackedDecimal, DigitTestFindsEveryDigitAboveNine) {
  for (unsigned b = 0; b < 256; ++b) {
    bool decimal = (b >> 4) <= 9 && (b & 0x0F) <= 9;
    for (int shift : {0, 24, 56}) EXPECT_EQ(AllDecimalDigits(uint64_t(b) << shift), decimal) << b << " at " << shift;
  }
}

TEST(PackedDecimal, SumsAndCarriesMatchTheByteSteps) {
  const uint64_t edges[] = {0, DecimalDigits(1), DecimalDigits(9999999999999999), DecimalDigits(5000000000000000),
                            DecimalDigits(9090909090909090), DecimalDigits(909090909090909)};
  for (int n = 1; n <= 8; ++n) {
    for (uint64_t x : edges)
      for (uint64_t y : edges) ExpectSameAsChain(x, y, n);
    uint64_t r = 12345;
    for (int i = 0; i < 2000; ++i) {
      r = r * 6364136223846793005 + 1442695040888963407;
      uint64_t x = DecimalDigits(r >> 8);
      r = r * 6364136223846793005 + 1442695040888963407;
      ExpectSameAsChain(x, DecimalDigits(r >> 8), n);
    }
  }
}

}  // namespace
