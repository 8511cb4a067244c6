#include "debugger/symbols.h"

#include <gtest/gtest.h>

namespace {

class SymbolTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearSymbols(); }
  void TearDown() override { ClearSymbols(); }
};

// A name moved away from an address leaves the label to the next name that
// was given there, so every name is still shown where it stands.
TEST_F(SymbolTableTest, AMovedLabelLeavesTheAddressToItsNextName) {
  ASSERT_EQ(ParseSymbols("0000F A\n0000F Ak\n000FA A\n"), std::nullopt);
  EXPECT_EQ(AddressOfLabel("ak"), 0x0000F);
  EXPECT_EQ(LabelAt(0x0000F), "Ak");
  EXPECT_EQ(LabelAt(0x000FA), "A");

  ASSERT_TRUE(AddSymbol("Ak", 0x00100));
  EXPECT_EQ(LabelAt(0x0000F), std::nullopt);
  EXPECT_EQ(LabelAt(0x00100), "Ak");
}

// Giving a name its own address again keeps the address's first name.
TEST_F(SymbolTableTest, ANameGivenItsAddressAgainChangesNothing) {
  ASSERT_TRUE(AddSymbol("first", 0x00C00));
  ASSERT_TRUE(AddSymbol("second", 0x00C00));
  ASSERT_TRUE(AddSymbol("FIRST", 0x00C00));
  EXPECT_EQ(LabelAt(0x00C00), "first");
  ASSERT_TRUE(AddSymbol("first", 0x00C01));
  EXPECT_EQ(LabelAt(0x00C00), "second");
}

}  // namespace
