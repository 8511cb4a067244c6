#include "frontend/delta_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct DeltaCase {
  const char* Name;
  std::string Data;
  std::string Base;  // empty: zeros
};

// Each block comes back from its code, against its base or zeros.
TEST(DeltaCodeTest, BlocksComeBackFromTheirCodes) {
  const std::string big(1000, 'x');
  const DeltaCase cases[] = {
      {"equal", "abcdefgh", "abcdefgh"},
      {"all different", "abcdefgh", "ABCDEFGH"},
      {"first and last byte", "Xbcdefgh", "abcdefgY"},
      {"short equal stretch inside a run", "aXbYcdefgh", "a1b2cdefgh"},
      {"zeros base", std::string("\0\0ab\0\0\0\0c", 9), ""},
      {"long runs", big + "1" + big + "22" + big, big + "0" + big + "00" + big},
      {"empty", "", ""},
  };
  for (const DeltaCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> data = Bytes(c.Data), base = Bytes(c.Base);
    std::vector<uint8_t> code = EncodeDelta(data, base);
    std::vector<uint8_t> out(data.size(), 0xEE);
    ASSERT_TRUE(DecodeDelta(code, base, out));
    EXPECT_EQ(out, data);
  }
}

TEST(DeltaCodeTest, FewChangesMakeASmallCode) {
  std::vector<uint8_t> base(40960, 0xFF), data = base;
  data[100] = 1;
  data[30000] = 2;
  EXPECT_LE(EncodeDelta(data, base).size(), 12u);
  EXPECT_TRUE(EncodeDelta(base, base).empty());
}

// Fewer than 3 equal bytes between two differing ones are copied with
// them; 3 or more are skipped; equal bytes at the end are never coded.
TEST(DeltaCodeTest, ShortEqualStretchesJoinTheRunsAroundThem) {
  struct Gap {
    size_t Equal;
    std::vector<uint8_t> Code;  // skip, run, bytes... for differing bytes at 10 and 11 + Equal
  };
  const Gap gaps[] = {
      {0, {10, 2, 1, 1}},
      {1, {10, 3, 1, 0, 1}},
      {2, {10, 4, 1, 0, 0, 1}},
      {3, {10, 1, 1, 3, 1, 1}},
      {40, {10, 1, 1, 40, 1, 1}},
  };
  for (const Gap& g : gaps) {
    SCOPED_TRACE(g.Equal);
    std::vector<uint8_t> base(100, 0), data = base;
    data[10] = data[11 + g.Equal] = 1;
    EXPECT_EQ(EncodeDelta(data, base), g.Code);
  }
}

// A code that runs past the block, or is cut short, is refused.
TEST(DeltaCodeTest, CodesThatDoNotFitAreRefused) {
  std::vector<uint8_t> data = Bytes("abcdefgh"), base = Bytes("ABCDEFGH");
  std::vector<uint8_t> code = EncodeDelta(data, base);
  std::vector<uint8_t> shorter(4);
  EXPECT_FALSE(DecodeDelta(code, {}, shorter));
  std::vector<uint8_t> out(8);
  code.pop_back();
  EXPECT_FALSE(DecodeDelta(code, base, out));
  EXPECT_FALSE(DecodeDelta(std::vector<uint8_t>{0x80}, base, out));
  EXPECT_FALSE(DecodeDelta(code, Bytes("abc"), out));
}

}  // namespace
