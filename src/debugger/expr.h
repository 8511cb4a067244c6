// Expressions over the machine's registers, flags and memory, for
// breakpoint conditions, watch lists and address fields:
//
//   expr    := or;  or := and {"||" and};  and := cmp {"&&" cmp}
//   cmp     := bor [("=="|"!="|"<"|"<="|">"|">=") bor]
//   bor     := bxor {"|" bxor};  bxor := band {"^" band};  band := shift {"&" shift}
//   shift   := sum {("<<"|">>") sum}
//   sum     := term {("+"|"-") term};  term := unary {("*"|"/"|"%") unary}
//   unary   := ("!"|"-"|"~") unary | primary
//   primary := number | register | "$"N | flag | label | "(" expr ")"
//            | "[" expr "]" [".w"]
//
// Numbers: decimal, 0x1F or &H1F (bare digits are hexadecimal in address
// fields). Registers: pc ss us ix iy iz sx sy sz ua ia ib ie tm ky f and
// $0..$31; flags z nz c nc lz nlz uz nuz are 1 when their condition holds.
// [a] is the byte a read of physical address a sees, [a].w the 16-bit
// little-endian value of a and a + 1; the device windows and unmapped
// addresses read 0xFF, so evaluating never touches a device. Names are
// matched without regard to case; a register or flag name wins over a label.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ExprError {
  int Column = 0;  // 1-based position of the fault in the text
  std::string Message;
};

enum class NumberBase { Decimal, Hexadecimal };

class Expression {
 public:
  // Empty with error set when the text is no expression.
  static std::optional<Expression> Parse(std::string_view text, ExprError& error,
                                         NumberBase base = NumberBase::Decimal);
  int64_t Evaluate() const;
  const std::string& Text() const { return text_; }

  enum class Op : uint8_t { Number, Register, MainReg, Flag, Byte, Word, Not, Neg, Inv, Binary };
  struct Node {
    Op Kind;
    int64_t Value = 0;  // the number, register index, flag index or binary operator
    int Left = -1, Right = -1;
  };

 private:
  int64_t Eval(int node) const;
  std::string text_;
  std::vector<Node> nodes_;
  int root_ = -1;
  friend class ExprParser;
};

// The byte a read of a physical address sees, without touching a device or
// a watch: regions only, 0xFF elsewhere.
uint8_t PeekMemory(int32_t address);

// An address field: an expression, digits hexadecimal. Error text with
// its column on failure.
std::optional<int64_t> EvaluateAddressText(std::string_view text, std::string& error);

// The two addresses of a typed range. "FIRST..LAST" splits at the "..";
// "FIRST-LAST" at the '-' outside brackets where both sides are addresses
// of the space, first not above last (as "label-2-label+4" is), or else at
// the first '-' with an address on each side (the caller then refuses the
// reversed range). Empty with error empty: no range, one address; empty
// with error set: several '-' would do.
struct RangeText {
  std::string_view First, Last;
};
std::optional<RangeText> SplitAddressRange(std::string_view text, std::string& error);
