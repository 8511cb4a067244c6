/*
 * Checks the line assembler from its tables up to a complete Assemble call. The reading functions
 * share the global Asm: they take text from AsmSource at the 1-based AsmPos and move that position
 * on, so the tests check the position as well as the result. Start must therefore come before each
 * reading to give it fresh state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "debugger/asem.h"
#include "debugger/dis.h"

namespace {

void Start(const std::string& source, int pos = 1) {
  Asm = AsmState{};
  Asm.AsmSource = source;
  Asm.AsmPos = pos;
}

TEST(AsemTables, StoredLayout) {
  // The bytes are a name length, five name characters and four bytes of data. The "ky" entry below
  // shows that unused name characters must be zero, since memcmp looks at them too.
  const uint8_t expected[10] = {5, 'a', 'd', 'b', 'c', 'm', 0x00, 0xC0, 15, 0};
  const AsmEntry* adbcm = nullptr;
  for (const AsmEntry& e : AsmTable)
    if (e.Text() == "adbcm") adbcm = &e;
  ASSERT_NE(adbcm, nullptr);
  EXPECT_EQ(std::memcmp(adbcm, expected, 10), 0);
  EXPECT_EQ(sizeof AsmTable, 1380u);
  const uint8_t ky[10] = {2, 'k', 'y', 0, 0, 0, 0x60, 1, 0, 0};
  EXPECT_EQ(std::memcmp(&AsmWordRegisters[5], ky, 10), 0);
}

TEST(AsemTables, EveryDisassemblerMnemonicButLdcHasAnEntry) {
  std::set<std::string_view> assembler;
  for (const AsmEntry& e : AsmTable) {
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // is noticed.
    EXPECT_TRUE(assembler.insert(e.Text()).second) << "duplicate " << e.Text();
    EXPECT_LT(e.Class, AsmClassCount);
    EXPECT_EQ(e.Zero, 0);
  }
  for (const MnemonicEntry& m : MnemonicTable) {
    std::string_view text = m.Text();
    if (m.IsRedirect() || text == UndefinedMnemonic || text == "ldc" || text == "ldcw" || text == "ldcm") continue;
    EXPECT_TRUE(assembler.count(text)) << text;
  }
}

TEST(AsemReading, LongestMatchNeedsNoWordBoundaryAndKeepsPositionOnMiss) {
  // Both "ld" and "ldm" begin this text; the longer one must win, and the position moves from 1 to
  // 4, leaving the x unread.
  Start("ldmx");
  int i = LongestMatch(AsmTable.data(), AsmEntryCount);
  ASSERT_GE(i, 0);
  EXPECT_EQ(AsmTable[i].Text(), "ldm");
  EXPECT_EQ(Asm.AsmPos, 4);
  Start("  qq", 3);
  EXPECT_EQ(LongestMatch(AsmTable.data(), AsmEntryCount), -1);
  EXPECT_EQ(Asm.AsmPos, 3);
  Start("NLZ");
  EXPECT_EQ(ParseCondition(), 6);
  Start("x");
  EXPECT_EQ(ParseCondition(), AsmNoCondition);
}

TEST(AsemReading, NumbersStopBeforeLeavingSixteenBits) {
  struct Case {
    const char* Text;
    uint16_t Max;
    int Value;  // -1: fails
    int PosAfter;
  };
  // For "80000" a fifth digit would pass 65535, so reading ends with 8000 at position 5. Max is
  // another matter: "256" is read to its end and then refused against 255, with the position left
  // at 4.
  const Case cases[] = {
      {"  65535", 0xFFFF, 65535, 8}, {"80000", 0xFFFF, 8000, 5}, {"&hFfFf", 0xFFFF, 0xFFFF, 7},
      {"&H10000", 0xFFFF, 0x1000, 7}, {"255", 255, 255, 4},      {"256", 255, -1, 4},
      {"&Hg", 255, -1, 3},           {"x", 255, -1, 1},          {"012", 31, 12, 4},
  };
  for (const Case& c : cases) {
    Start(c.Text);
    std::optional<uint16_t> v = ParseNumber(c.Max);
    EXPECT_EQ(v ? int(*v) : -1, c.Value) << c.Text;
    EXPECT_EQ(Asm.AsmPos, c.PosAfter) << c.Text;
  }
}

TEST(AsemReading, RegistersSignsAndCounts) {
  Start(" $SZ");
  EXPECT_EQ(ParseRegister(), 0x4000);
  Start("$31");
  EXPECT_EQ(ParseRegister(), 0x6000 + 31);
  Start("$32");
  EXPECT_FALSE(ParseRegister());
  EXPECT_EQ(Asm.AsmPos, 4);
  Start("$ 1");
  EXPECT_FALSE(ParseRegister());
  EXPECT_EQ(Asm.AsmPos, 2);
  Start(" -");
  EXPECT_EQ(ParseSign(), 0x80);
  Start(" , 8");
  // A count is stored less one in the top three bits: 8 gives 7 << 5 = 0xE0.
  EXPECT_EQ(ParseCount(), 7 << 5);
  Start(",9");
  EXPECT_FALSE(ParseCount());
  EXPECT_EQ(Asm.AsmPos, 2);
  Start(",23");
  EXPECT_EQ(ParseCount(), 1 << 5);
  EXPECT_EQ(Asm.AsmPos, 3);  // the second digit stays unread
}

TEST(AsemReading, DisplacementReach) {
  // The offset is a sign bit and a magnitude, not two's complement: 0x0F81 lies 127 below 0x1000
  // and gives 0x80 | 0x7F. The reach is thus 127 either way, and 128 fails.
  EXPECT_EQ(EncodeDisplacement(0x107F, 0x1000), 0x7F);
  EXPECT_EQ(EncodeDisplacement(0x1000, 0x1000), 0x00);
  EXPECT_EQ(EncodeDisplacement(0x0F81, 0x1000), 0xFF);
  EXPECT_EQ(EncodeDisplacement(0xFFFF, 0x0000), 0x81);  // wraps below zero
  EXPECT_FALSE(EncodeDisplacement(0x1080, 0x1000));
  EXPECT_FALSE(EncodeDisplacement(0x0F80, 0x1000));
}

TEST(AsemState, CodeBeyondTheLengthKeepsOldContents) {
  Start("ld $1,$2");
  Asm.AsmAddress = 0x1000;
  Assemble();
  ASSERT_EQ(Asm.AsmPos, 0);
  // The first line left 02 61 02 in AsmCode, and nop overwrites one byte of it. Whoever copies the
  // code must go by AsmLength. AsmPos is still 0 here, so Assemble has to find the start of the
  // line by itself.
  Asm.AsmSource = "nop";
  Assemble();
  EXPECT_EQ(Asm.AsmPos, 0);
  EXPECT_EQ(Asm.AsmLength, 1);
  EXPECT_EQ(Asm.AsmCode[0], 0xF8);
  EXPECT_EQ(Asm.AsmCode[1], 0x61);
  EXPECT_EQ(Asm.AsmCode[2], 0x02);
}

}  // namespace
