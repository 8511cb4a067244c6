/*
 * Turns text into a flat array of nodes and computes a 64-bit value from it. ExprParser goes down
 * one precedence level per call and appends a node only after its operands, so nodes refer to
 * their children by index. Names are resolved while parsing; registers, flags and memory are read
 * afresh by each evaluation, so a parsed expression can be evaluated again as the machine moves
 * on. The address functions at the end parse with hexadecimal digits and evaluate at once, and the
 * range splitter tries them on both sides of a '-'.
 */
#include "debugger/expr.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "debugger/register_names.h"
#include "debugger/symbols.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace {

// A flag condition holds when its bit equals Set.
struct FlagName {
  const char* Name;
  uint8_t Mask;
  bool Set;
};
// Name() compares lower-cased text with these names, and a Flag node stores the position in this
// array, which Eval uses as its index. Paired names share a mask: "z" holds with the FlagNonZero
// bit clear, "nz" with it set.
constexpr std::array<FlagName, 8> FlagNames{{
    {"z", FlagNonZero, false}, {"nz", FlagNonZero, true}, {"c", FlagCarry, true}, {"nc", FlagCarry, false},
    {"lz", FlagLowNibble, false}, {"nlz", FlagLowNibble, true}, {"uz", FlagHighNibble, false},
    {"nuz", FlagHighNibble, true},
}};

// Binary operators by precedence level, lowest first.
enum BinaryOp : int { OrOp, AndOp, EqOp, NeOp, LtOp, LeOp, GtOp, GeOp, BitAnd, BitOr, BitXor, Shl, Shr, Add, Sub,
                      Mul, Div, Mod };
struct OperatorToken {
  const char* Text;
  BinaryOp Op;
};
// The row number is the precedence level; Level and LevelOperator single out row 2, the
// comparisons, by number. In a row a longer token must precede its own beginning: with "<" ahead
// of "<=", "1<=2" would match "<" and find "=" where a value belongs.
const std::vector<std::vector<OperatorToken>> Levels{
    {{"||", OrOp}},
    {{"&&", AndOp}},
    {{"==", EqOp}, {"!=", NeOp}, {"<=", LeOp}, {">=", GeOp}, {"<<", Shl}, {">>", Shr}, {"<", LtOp}, {">", GtOp}},
    {{"|", BitOr}},
    {{"^", BitXor}},
    {{"&", BitAnd}},
    {{"<<", Shl}, {">>", Shr}},
    {{"+", Add}, {"-", Sub}},
    {{"*", Mul}, {"/", Div}, {"%", Mod}},
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Parsing and evaluating recurse along the tree: a text that nests deeper,
// or chains more operators, is refused rather than run out of stack.
constexpr int MaxNesting = 100;  // brackets and unary operators inside each other
constexpr int MaxDepth = 500;    // operators on the way from the root to a value

}  // namespace

// Recursive descent with pos_ as the only cursor; it must not pass text_.size(), beyond which
// substr throws. The first failure sticks: failed_ ends the loops, a later Fail changes nothing,
// and an index returned after a failure has no meaning.
class ExprParser {
 public:
  ExprParser(std::string_view text, NumberBase base, Expression& out, ExprError& error)
      : text_(text), base_(base), out_(out), error_(error) {}

  bool Run() {
    out_.root_ = Level(0);
    if (failed_) return false;
    Blanks();
    // Level(0) stops where no operator follows, so text left over is an error: "1 2" fails at
    // column 3.
    if (pos_ < text_.size()) return Fail("unexpected '" + std::string(1, text_[pos_]) + "'");
    return true;
  }

 private:
  bool Fail(const std::string& message) {
    if (!failed_) error_ = {int(pos_) + 1, message};
    failed_ = true;
    return false;
  }
  void Blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Take(std::string_view token) {
    Blanks();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  // A value has depth 1 and an operator one more than its deeper operand, so "1+2+3" reaches 3.
  // Eval recurses along the same path, which bounds its stack too. depths_ must grow in step with
  // nodes_.
  int Add(Expression::Node node) {
    const int depth = 1 + std::max(DepthOf(node.Left), DepthOf(node.Right));
    if (depth > MaxDepth) return Fail("the expression is too long"), -1;
    out_.nodes_.push_back(node);
    depths_.push_back(depth);
    return int(out_.nodes_.size()) - 1;
  }
  int DepthOf(int node) const { return node < 0 ? 0 : depths_[node]; }

  // Runs an inner part one nesting level deeper.
  template <typename Part>
  int Nested(Part part) {
    // Brackets and prefixes recurse before their node exists, so the depth test in Add would come
    // too late for them.
    if (nesting_ == MaxNesting) return Fail("nested too deeply"), -1;
    ++nesting_;
    const int inner = part();
    --nesting_;
    return inner;
  }

  // The comparison level holds only comparisons; the shifts that share their
  // first characters are left to their own level.
  std::optional<BinaryOp> LevelOperator(size_t level) {
    Blanks();
    for (const OperatorToken& t : Levels[level]) {
      std::string_view token = t.Text;
      if (text_.substr(pos_, token.size()) != token) continue;
      if (level == 2 && (t.Op == Shl || t.Op == Shr)) return std::nullopt;
      // "&" and "|" must not be the first half of "&&" or "||", nor "&" of "&H".
      if (pos_ + 1 < text_.size()) {
        char next = text_[pos_ + 1];
        if ((t.Op == BitAnd && (next == '&' || next == 'H' || next == 'h')) || (t.Op == BitOr && next == '|'))
          continue;
      }
      pos_ += token.size();
      return t.Op;
    }
    return std::nullopt;
  }

  // Folds operands of the next level to the left: "8-4-2" becomes (8-4)-2, which is 2. Past the
  // last row stand the unary expressions.
  int Level(size_t level) {
    if (level == Levels.size()) return Unary();
    int left = Level(level + 1);
    while (!failed_) {
      std::optional<BinaryOp> op = LevelOperator(level);
      if (!op) break;
      int right = Level(level + 1);
      left = Add({Expression::Op::Binary, *op, left, right});
      // In "1<2<3" the second "<" is thus left for Run, which reports it at column 4.
      if (level == 2) break;  // comparisons do not chain
    }
    return left;
  }

  // "-2*3" is (-2)*3, since a prefix takes only the next unary expression.
  int Unary() {
    constexpr std::pair<const char*, Expression::Op> Prefixes[] = {
        {"!", Expression::Op::Not}, {"-", Expression::Op::Neg}, {"~", Expression::Op::Inv}};
    for (auto [token, kind] : Prefixes)
      if (Take(token)) {
        const int inner = Nested([this] { return Unary(); });
        return failed_ ? -1 : Add({kind, 0, inner});
      }
    return Primary();
  }

  int Primary() {
    Blanks();
    if (failed_) return -1;
    if (pos_ >= text_.size()) return Fail("expected a value"), -1;
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      int inner = Nested([this] { return Level(0); });
      if (!failed_ && !Take(")")) Fail("expected ')'");
      return inner;
    }
    if (c == '[') {
      ++pos_;
      int inner = Nested([this] { return Level(0); });
      if (!failed_ && !Take("]")) Fail("expected ']'");
      bool word = !failed_ && Take(".w");
      return Add({word ? Expression::Op::Word : Expression::Op::Byte, 0, inner});
    }
    if (c == '$') return MainRegister();
    if (c == '&' && pos_ + 1 < text_.size() && std::tolower(static_cast<unsigned char>(text_[pos_ + 1])) == 'h')
      return Digits(pos_ + 2, 16);
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (c == '0' && pos_ + 1 < text_.size() && std::tolower(static_cast<unsigned char>(text_[pos_ + 1])) == 'x')
        return Digits(pos_ + 2, 16);
      return Digits(pos_, base_ == NumberBase::Hexadecimal ? 16 : 10);
    }
    if (IsNameChar(c)) return Name();
    return Fail("expected a value"), -1;
  }

  // Takes the whole run of name characters, so a wrong letter is an error at its own column
  // instead of a new token: decimal "12x" fails at column 3.
  int Digits(size_t from, int radix) {
    size_t start = pos_;
    size_t end = from;
    while (end < text_.size() && IsNameChar(text_[end])) ++end;
    if (end == from) {
      pos_ = from;
      return Fail("expected digits"), -1;
    }
    int64_t value = 0;
    for (size_t i = from; i < end; ++i) {
      int digit = std::isdigit(static_cast<unsigned char>(text_[i])) ? text_[i] - '0'
                  : std::isxdigit(static_cast<unsigned char>(text_[i]))
                      ? std::tolower(static_cast<unsigned char>(text_[i])) - 'a' + 10
                      : 99;
      if (digit >= radix) {
        pos_ = i;
        return Fail("'" + std::string(1, text_[i]) + "' is no digit here"), -1;
      }
      value = value * radix + digit;
      // Testing after each digit keeps value below 2^32 before the next multiplication, so 64 bits
      // cannot overflow, however many digits follow.
      if (value > 0xFFFFFFFFLL) {
        pos_ = start;
        return Fail("number too large"), -1;
      }
    }
    pos_ = end;
    return Add({Expression::Op::Number, value});
  }

  int MainRegister() {
    size_t start = pos_++;
    size_t end = pos_;
    while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    // No more than two digits reach stoi, so it cannot throw. "$32" and "$100" both fail with the
    // column on the '$'.
    if (end == pos_ || end - pos_ > 2 || std::stoi(std::string(text_.substr(pos_, end - pos_))) > 31) {
      pos_ = start;
      return Fail("expected a main register $0 to $31"), -1;
    }
    int n = std::stoi(std::string(text_.substr(pos_, end - pos_)));
    pos_ = end;
    return Add({Expression::Op::MainReg, n});
  }

  // The order of the lookups settles what a name means. In an address field "c" is the carry flag,
  // while "0c" begins with a digit, goes straight to Digits and is 12.
  int Name() {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    std::string name = Lower(text_.substr(start, pos_ - start));
    for (size_t i = 0; i < RegisterNames.size(); ++i)
      if (name == Lower(RegisterNames[i].Name)) return Add({Expression::Op::Register, int64_t(i)});
    for (size_t i = 0; i < FlagNames.size(); ++i)
      if (name == FlagNames[i].Name) return Add({Expression::Op::Flag, int64_t(i)});
    if (std::optional<int32_t> address = AddressOfLabel(name)) return Add({Expression::Op::Number, *address});
    // In an address field a name of hexadecimal digits is a number.
    if (base_ == NumberBase::Hexadecimal && name.find_first_not_of("0123456789abcdef") == std::string::npos) {
      pos_ = start;
      return Digits(start, 16);
    }
    pos_ = start;
    return Fail("unknown name '" + std::string(text_.substr(start, name.size())) + "'"), -1;
  }

  std::string_view text_;
  NumberBase base_;
  Expression& out_;
  ExprError& error_;
  size_t pos_ = 0;
  bool failed_ = false;
  std::vector<int> depths_;  // of each node, as out_'s nodes
  int nesting_ = 0;
};

std::optional<Expression> Expression::Parse(std::string_view text, ExprError& error, NumberBase base) {
  Expression e;
  e.text_ = std::string(text);
  ExprParser parser(e.text_, base, e, error);
  if (!parser.Run()) return std::nullopt;
  return e;
}

int64_t Expression::Evaluate() const { return Eval(root_); }

int64_t Expression::Eval(int index) const {
  const Node& n = nodes_[index];
  switch (n.Kind) {
    case Op::Number: return n.Value;
    case Op::Register: return RegisterValue(Cpu, RegisterNames[n.Value]);
    case Op::MainReg: return Cpu.Reg[n.Value];
    case Op::Flag: return ((Cpu.F & FlagNames[n.Value].Mask) != 0) == FlagNames[n.Value].Set;
    // The mask keeps 18 bits, so any value becomes an address up to 0x3FFFF; -1 reads the last
    // one.
    case Op::Byte: return PeekMemory(int32_t(Eval(n.Left) & 0x3FFFF));
    case Op::Word: {
      int32_t a = int32_t(Eval(n.Left) & 0x3FFFF);
      // A word at 0x3FFFF takes its high byte from address 0.
      return PeekMemory(a) | (PeekMemory((a + 1) & 0x3FFFF) << 8);
    }
    case Op::Not: return !Eval(n.Left);
    // Arithmetic goes through uint64_t, where overflow wraps instead of being undefined.
    case Op::Neg: return int64_t(0 - uint64_t(Eval(n.Left)));
    case Op::Inv: return ~Eval(n.Left);
    case Op::Binary: break;
  }
  // The logical operators do not evaluate their right side needlessly.
  if (n.Value == OrOp) return Eval(n.Left) || Eval(n.Right);
  if (n.Value == AndOp) return Eval(n.Left) && Eval(n.Right);
  const int64_t a = Eval(n.Left), b = Eval(n.Right);
  switch (BinaryOp(n.Value)) {
    case EqOp: return a == b;
    case NeOp: return a != b;
    case LtOp: return a < b;
    case LeOp: return a <= b;
    case GtOp: return a > b;
    case GeOp: return a >= b;
    case BitAnd: return a & b;
    case BitOr: return a | b;
    case BitXor: return a ^ b;
    // Counts outside 0 to 62 give 0 in both directions; C++ leaves a negative count or one of 64
    // and more undefined.
    case Shl: return (b < 0 || b > 62) ? 0 : int64_t(uint64_t(a) << b);
    case Shr: return (b < 0 || b > 62) ? 0 : a >> b;
    case Add: return int64_t(uint64_t(a) + uint64_t(b));
    case Sub: return int64_t(uint64_t(a) - uint64_t(b));
    case Mul: return int64_t(uint64_t(a) * uint64_t(b));
    // A division by zero is 0 and one by -1 a negation: never a fault.
    case Div: return b == 0 ? 0 : b == -1 ? int64_t(0 - uint64_t(a)) : a / b;
    case Mod: return b == 0 || b == -1 ? 0 : a % b;
    default: return 0;
  }
}

uint8_t PeekMemory(int32_t address) {
  int r = RegionOf(address);
  if (r < 0 || !Bus.MemoryMap[r].Host) return 0xFF;
  const MemoryRegion& m = Bus.MemoryMap[r];
  // Shift scales the offset within the region: with Shift 1, the byte 5 past Start is Host[10].
  return m.Host[(address - m.Start) << m.Shift];
}

std::optional<int64_t> EvaluateAddressText(std::string_view text, std::string& error) {
  ExprError e;
  std::optional<Expression> expression = Expression::Parse(text, e, NumberBase::Hexadecimal);
  if (!expression) {
    error = "column " + std::to_string(e.Column) + ": " + e.Message;
    return std::nullopt;
  }
  return expression->Evaluate();
}

namespace {

// Errors are dropped, because a side that is no address only means that this '-' does not separate
// a range.
std::optional<int64_t> SpaceAddress(std::string_view text) {
  std::string ignored;
  std::optional<int64_t> value = EvaluateAddressText(text, ignored);
  if (value && (*value < 0 || *value >= AddressSpaceEnd)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RangeText> SplitAddressRange(std::string_view text, std::string& error) {
  error.clear();
  // The sides of ".." are not checked here. The returned parts are views into text, so the
  // caller's characters must outlive them.
  if (size_t dots = text.find(".."); dots != std::string_view::npos)
    return RangeText{text.substr(0, dots), text.substr(dots + 2)};
  std::optional<RangeText> ordered, reversed;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' || text[i] == '[') ++depth;
    else if (text[i] == ')' || text[i] == ']') --depth;
    if (text[i] != '-' || depth != 0 || i == 0) continue;
    const RangeText split{text.substr(0, i), text.substr(i + 1)};
    std::optional<int64_t> first = SpaceAddress(split.First), last = SpaceAddress(split.Last);
    if (!first || !last) continue;
    // "20-10" is reversed and kept only as a fallback. "8-8-0" splits into 8 and 8 at the first
    // '-' and into 0 and 0 at the second, both in order, so it is refused as ambiguous.
    if (*first > *last) {
      if (!reversed) reversed = split;
    } else if (ordered) {
      error = "'" + std::string(text) + "' splits into a range in more than one way: write FIRST..LAST";
      return std::nullopt;
    } else {
      ordered = split;
    }
  }
  return ordered ? ordered : reversed;
}
