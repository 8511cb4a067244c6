// Expressions of breakpoint conditions and address fields, and their errors.
#include "debugger/expr.h"

#include <gtest/gtest.h>

#include "debugger/symbols.h"
#include "frontend/machine.h"
#include "processor/bus.h"

namespace {

// Gives the registers, flags, two bytes of RAM and one label known values, so the expected results
// can be worked out by hand.
class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Cpu.Reg[5] = 0x20;
    Cpu.IX = 0x7100;
    Cpu.F = FlagCarry;  // carry set, every zero-type flag clear: z, lz, uz hold
    Bus.MemoryMap[2].Host[0] = 0x34;  // 0x16000
    Bus.MemoryMap[2].Host[1] = 0x12;
    AddSymbol("Table", 0x16000);
  }
};

struct ValueCase {
  const char* Text;
  int64_t Value;
};

// Comparisons and logic give 0 or 1, arithmetic is signed, and dividing by zero gives 0 instead of
// failing. Names ignore case: the label entered as Table is found as table.
TEST_F(ExprTest, ValuesOfRegistersFlagsMemoryAndOperators) {
  // The bytes 34 and 12 read with .w as 0x1234, low byte first. Operators bind as in C: in the row
  // with |, ^ and &, the & gives 0x3C, the ^ makes it 0x33 and the | makes it 0xF3.
  const ValueCase cases[] = {
      {"$5 == 0x20 && ix > 0x7000", 1},
      {"[0x16000] != 0", 1},
      {"[0x16000].w", 0x1234},
      {"[table + 1]", 0x12},
      {"[0x10000]", 0xFF},  // unmapped
      {"[0x30002]", 0xFF},  // a device window is never touched
      {"c && z && !nc && !nz", 1},
      {"1 + 2 * 3 - 4 / 2", 5},
      {"(1 + 2) * 3 % 5", 4},
      {"0xF0 | 0x0F ^ 0xFF & 0x3C", 0xF0 | (0x0F ^ (0xFF & 0x3C))},
      {"1 << 4 >> 2", 4},
      {"-1 < 0 || 0", 1},
      {"~0 == -1", 1},
      {"&H10 + 10", 26},
      {"PC == pc", 1},
      {"7 / 0", 0},
      {"$31 == 0xFF", 1},
      {"ix >= 0x7100 && ix <= 0x7100", 1},
  };
  for (const ValueCase& c : cases) {
    ExprError error;
    std::optional<Expression> e = Expression::Parse(c.Text, error);
    ASSERT_TRUE(e) << c.Text << ": " << error.Column << " " << error.Message;
    EXPECT_EQ(e->Evaluate(), c.Value) << c.Text;
  }
}

struct ErrorCase {
  const char* Text;
  int Column;
  const char* Message;
};

// Columns count from 1, and an error at the end of the text points one past it: "$5 ==" has five
// characters and reports 6. A number or name that is wrong as a whole is reported at its first
// character. Comparisons do not chain, so the second == is unexpected.
TEST_F(ExprTest, ParseErrorsNameTheirColumn) {
  const ErrorCase cases[] = {
      {"", 1, "expected a value"},
      {"$5 ==", 6, "expected a value"},
      {"(1 + 2", 7, "expected ')'"},
      {"[0x16000", 9, "expected ']'"},
      {"$32", 1, "expected a main register $0 to $31"},
      {"nolabel + 1", 1, "unknown name 'nolabel'"},
      {"12a", 3, "'a' is no digit here"},
      {"0x", 3, "expected digits"},
      {"1 2", 3, "unexpected '2'"},
      {"1 == 2 == 3", 8, "unexpected '='"},
      {"99999999999", 1, "number too large"},
      {"ix @ 2", 4, "unexpected '@'"},
  };
  for (const ErrorCase& c : cases) {
    ExprError error;
    EXPECT_FALSE(Expression::Parse(c.Text, error)) << c.Text;
    EXPECT_EQ(error.Column, c.Column) << c.Text;
    EXPECT_EQ(error.Message, c.Message) << c.Text;
  }
}

std::string Repeated(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

// Parsing and evaluating recurse along the expression: a text nested or
// chained beyond any condition a person writes is refused, not run until
// the stack overflows.
TEST_F(ExprTest, DeepNestingAndLongChainsAreRefused) {
  struct DepthCase {
    std::string Text;
    bool Accepted;
    const char* Message;
  };
  // The accepted rows fix how much must still work: 100 brackets and 400 additions. The rows with
  // unclosed or repeated openings must fail for their depth, before the parser gets to complain
  // about what is missing.
  const DepthCase cases[] = {
      {Repeated("(", 100) + "1" + Repeated(")", 100), true, ""},
      {Repeated("(", 100000) + "1" + Repeated(")", 100000), false, "nested too deeply"},
      {Repeated("[", 5000) + "0", false, "nested too deeply"},
      {Repeated("-", 100000) + "1", false, "nested too deeply"},
      {"1" + Repeated(" + 1", 400), true, ""},
      {"1" + Repeated(" + 1", 100000), false, "the expression is too long"},
  };
  for (const DepthCase& c : cases) {
    ExprError error;
    std::optional<Expression> e = Expression::Parse(c.Text, error);
    EXPECT_EQ(e.has_value(), c.Accepted) << c.Text.substr(0, 20);
    // The chain of 400 additions starts from 1 and gives 401; the bracketed row is just 1.
    if (e) EXPECT_EQ(e->Evaluate(), c.Text.starts_with("1 +") ? 401 : 1);
    else EXPECT_EQ(error.Message, c.Message) << c.Text.substr(0, 20);
  }
}

// Bare digits are hexadecimal here, while in conditions they are decimal: "table+10" is 0x16000
// plus 0x10, whereas "&H10 + 10" in the conditions gives 26.
TEST_F(ExprTest, AddressFieldsTakeHexadecimalDigitsAndLabels) {
  std::string error;
  EXPECT_EQ(EvaluateAddressText("16000", error), 0x16000);
  EXPECT_EQ(EvaluateAddressText("table+10", error), 0x16010);
  EXPECT_EQ(EvaluateAddressText("ix", error), 0x7100);
  EXPECT_EQ(EvaluateAddressText("C00", error), 0xC00);
  EXPECT_EQ(EvaluateAddressText("0x10 + #", error), std::nullopt);
  EXPECT_EQ(error, "column 8: expected a value");
}

TEST(SymbolsTest, FilesRoundTripAndBadLinesAddNothing) {
  // The symbol table is shared by the whole program and this test has no fixture, so it empties
  // the table itself.
  ClearSymbols();
  std::string text = FormatSymbols({{"main", 0x00C00}, {"Buffer", 0x16000}});
  EXPECT_EQ(text, "00C00 main\n16000 Buffer\n");
  EXPECT_EQ(ParseSymbols("; comment\n\n" + text), std::nullopt);
  EXPECT_EQ(AddressOfLabel("BUFFER"), 0x16000);
  EXPECT_EQ(LabelAt(0x00C00), "main");
  // The first line of this text is good and the second is not. Nothing of the text may be added,
  // which the lookup of ok further down confirms; the message begins with the number of the bad
  // line.
  EXPECT_EQ(ParseSymbols("00100 ok\n40000 far\n"), "2: '40000' is not a hexadecimal address below 40000");
  EXPECT_EQ(ParseSymbols("0010 1bad\n"), "1: '1bad' is not a name");
  EXPECT_EQ(ParseSymbols("0010 a b\n"), "1: expected ADDRESS NAME");
  EXPECT_EQ(AddressOfLabel("ok"), std::nullopt);
  EXPECT_EQ(LoadSymbolFile("/nonexistent.sym"), "/nonexistent.sym: cannot read the file");
  // A name moved to another address leaves the old one.
  AddSymbol("main", 0x00D00);
  EXPECT_EQ(LabelAt(0x00C00), std::nullopt);
  EXPECT_EQ(LabelAt(0x00D00), "main");
}

}  // namespace
