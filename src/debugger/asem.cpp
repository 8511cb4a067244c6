#include "debugger/asem.h"

#include <cctype>

AsmState Asm;

namespace {

constexpr AsmEntry Entry(std::string_view text, uint8_t opcode, uint8_t cls, uint8_t bits = 0) {
  AsmEntry e{};
  e.Length = uint8_t(text.size());
  for (size_t i = 0; i < text.size(); ++i) e.Chars[i] = text[i];
  e.Bits = bits;
  e.Opcode = opcode;
  e.Class = cls;
  return e;
}

constexpr AsmEntry Name(std::string_view text, uint8_t bits, uint8_t opcode) { return Entry(text, opcode, 0, bits); }

}  // namespace

constexpr std::array<AsmEntry, AsmEntryCount> AsmTable = {
    Entry("bup", 0xD8, 0), Entry("bdn", 0xD9, 0), Entry("nop", 0xF8, 0), Entry("clt", 0xF9, 0),
    Entry("fst", 0xFA, 0), Entry("slw", 0xFB, 0), Entry("cani", 0xFC, 0), Entry("rtni", 0xFD, 0),
    Entry("off", 0xFE, 0), Entry("trp", 0xFF, 0),
    Entry("rtn", 0xF0, 1),
    Entry("jr", 0xB0, 2),
    Entry("cal", 0x70, 3),
    Entry("jp", 0x30, 4),
    Entry("phs", 0x26, 5), Entry("phu", 0x27, 5), Entry("pps", 0x2E, 5), Entry("ppu", 0x2F, 5),
    Entry("phsw", 0xA6, 5), Entry("phuw", 0xA7, 5), Entry("ppsw", 0xAE, 5), Entry("ppuw", 0xAF, 5),
    Entry("ldl", 0x13, 6), Entry("rod", 0x18, 6), Entry("rou", 0x18, 6, 0x20), Entry("bid", 0x18, 6, 0x40),
    Entry("biu", 0x18, 6, 0x60), Entry("did", 0x1A, 6), Entry("diu", 0x1A, 6, 0x20), Entry("byd", 0x1A, 6, 0x40),
    Entry("byu", 0x1A, 6, 0x60), Entry("cmp", 0x1B, 6), Entry("inv", 0x1B, 6, 0x40), Entry("gpo", 0x1C, 6),
    Entry("gfl", 0x1C, 6, 0x40), Entry("stlw", 0x92, 6), Entry("ldlw", 0x93, 6), Entry("ppow", 0x94, 6),
    Entry("rodw", 0x98, 6), Entry("rouw", 0x98, 6, 0x20), Entry("bidw", 0x98, 6, 0x40), Entry("biuw", 0x98, 6, 0x60),
    Entry("didw", 0x9A, 6), Entry("diuw", 0x9A, 6, 0x20), Entry("bydw", 0x9A, 6, 0x40), Entry("byuw", 0x9A, 6, 0x60),
    Entry("cmpw", 0x9B, 6), Entry("invw", 0x9B, 6, 0x40), Entry("gpow", 0x9C, 6), Entry("gflw", 0x9C, 6, 0x40),
    Entry("sup", 0xDC, 7), Entry("sdn", 0xDD, 7),
    Entry("bups", 0xD8, 8), Entry("bdns", 0xD9, 8),
    Entry("stl", 0x12, 9), Entry("ppo", 0x14, 9), Entry("pfl", 0x14, 9, 0x40),
    Entry("stlm", 0xD2, 10), Entry("ldlm", 0xD3, 10), Entry("ppom", 0xD4, 10), Entry("didm", 0xDA, 10),
    Entry("dium", 0xDA, 10, 0x20), Entry("bydm", 0xDA, 10, 0x40), Entry("byum", 0xDA, 10, 0x60),
    Entry("cmpm", 0xDB, 10), Entry("invm", 0xDB, 10, 0x40), Entry("phsm", 0xE6, 10), Entry("phum", 0xE7, 10),
    Entry("ppsm", 0xEE, 10), Entry("ppum", 0xEF, 10),
    Entry("anc", 0x04, 11), Entry("nac", 0x05, 11), Entry("orc", 0x06, 11), Entry("xrc", 0x07, 11),
    Entry("adb", 0x0A, 11), Entry("sbb", 0x0B, 11), Entry("an", 0x0C, 11), Entry("na", 0x0D, 11),
    Entry("or", 0x0E, 11), Entry("xr", 0x0F, 11),
    Entry("adc", 0x00, 12), Entry("sbc", 0x01, 12), Entry("ad", 0x08, 12), Entry("sb", 0x09, 12),
    Entry("ancw", 0x84, 13), Entry("nacw", 0x85, 13), Entry("orcw", 0x86, 13), Entry("xrcw", 0x87, 13),
    Entry("adbw", 0x8A, 13), Entry("sbbw", 0x8B, 13), Entry("anw", 0x8C, 13), Entry("naw", 0x8D, 13),
    Entry("orw", 0x8E, 13), Entry("xrw", 0x8F, 13),
    Entry("adcw", 0x80, 14), Entry("sbcw", 0x81, 14), Entry("adw", 0x88, 14), Entry("sbw", 0x89, 14),
    Entry("adbcm", 0xC0, 15), Entry("sbbcm", 0xC1, 15), Entry("ancm", 0xC4, 15), Entry("nacm", 0xC5, 15),
    Entry("orcm", 0xC6, 15), Entry("xrcm", 0xC7, 15), Entry("anm", 0xCC, 15), Entry("nam", 0xCD, 15),
    Entry("orm", 0xCE, 15), Entry("xrm", 0xCF, 15),
    Entry("adbm", 0xC8, 16), Entry("sbbm", 0xC9, 16),
    Entry("gre", 0x9E, 17),
    Entry("pre", 0x96, 18),
    Entry("gsr", 0x1D, 19), Entry("gsrw", 0x9D, 19), Entry("psrw", 0x95, 19),
    Entry("psr", 0x15, 20),
    Entry("psrm", 0xD5, 21),
    Entry("gst", 0x1E, 22),
    Entry("pst", 0x16, 23),
    Entry("sti", 0x22, 24), Entry("std", 0x24, 24), Entry("ldi", 0x2A, 24), Entry("ldd", 0x2C, 24),
    Entry("stiw", 0xA2, 25), Entry("stdw", 0xA4, 25), Entry("ldiw", 0xAA, 25), Entry("lddw", 0xAC, 25),
    Entry("stm", 0xE0, 26), Entry("stim", 0xE2, 26), Entry("stdm", 0xE4, 26), Entry("ldim", 0xEA, 26),
    Entry("lddm", 0xEC, 26),
    Entry("ldm", 0xE8, 27),
    Entry("ld", 0x28, 28),
    Entry("ldw", 0xA8, 29),
    Entry("st", 0x20, 30),
    Entry("stw", 0xA0, 31),
    Entry("db", 0x00, 32),
};

constexpr std::array<AsmEntry, 7> AsmConditions = {
    Name("z", 0, 0), Name("nc", 0, 1), Name("lz", 0, 2), Name("uz", 0, 3),
    Name("nz", 0, 4), Name("c", 0, 5), Name("nlz", 0, 6),
};
constexpr std::array<AsmEntry, 7> AsmByteRegisters = {
    Name("pe", 0x00, 0), Name("pd", 0x20, 0), Name("ib", 0x40, 0), Name("ua", 0x60, 0),
    Name("ia", 0x00, 1), Name("ie", 0x20, 1), Name("tm", 0x60, 1),
};
constexpr std::array<AsmEntry, 6> AsmWordRegisters = {
    Name("ix", 0x00, 0), Name("iz", 0x40, 0), Name("iy", 0x20, 0),
    Name("us", 0x60, 0), Name("ss", 0x00, 1), Name("ky", 0x60, 1),
};
constexpr std::array<AsmEntry, 3> AsmSelectors = {Name("sx", 0x00, 0), Name("sy", 0x20, 0), Name("sz", 0x40, 0)};

namespace {

// pre accepts neither "ky" nor pst "tm": only the leading names count.
constexpr int PreWordRegisterCount = 5;
constexpr int PstByteRegisterCount = 6;
constexpr int IndexRegisterCount = 2;  // ix, iz at the head of AsmWordRegisters

constexpr uint8_t SuffixFlag = 0x80;    // jump suffix bit of the first operand byte
constexpr uint8_t ImmediateBit = 0x40;  // opcode bit of the immediate forms
constexpr uint8_t ExplicitSelector = 0x60;

// Thrown by the operand readers; AsmPos then holds the error position.
struct AsmFailure {};

[[noreturn]] void Fail() { throw AsmFailure{}; }

bool AtEnd() { return Asm.AsmPos < 1 || Asm.AsmPos > int(Asm.AsmSource.size()); }
char Current() { return AtEnd() ? '\0' : Asm.AsmSource[Asm.AsmPos - 1]; }
// The next significant character is c (nothing taken but blanks).
bool NextIs(char c) {
  SkipBlanks();
  return !AtEnd() && Current() == c;
}

int DigitValue(char c, int radix) {
  int d = std::isdigit(static_cast<unsigned char>(c))   ? c - '0'
          : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                          : -1;
  return d < radix ? d : -1;
}

// Takes digits while they keep the value within 16 bits; nothing when no
// digit stands at AsmPos.
std::optional<uint16_t> ReadDigits(int radix) {
  uint32_t value = 0;
  int taken = 0;
  for (int d; !AtEnd() && (d = DigitValue(Current(), radix)) >= 0; ++Asm.AsmPos, ++taken) {
    uint32_t next = value * radix + d;
    if (next > 0xFFFF) break;
    value = next;
  }
  if (taken == 0) return std::nullopt;
  return uint16_t(value);
}

void Emit(uint8_t byte) {
  if (Asm.AsmLength >= AsmCodeSize) Fail();  // no class produces more; kept as a guard
  Asm.AsmCode[Asm.AsmLength++] = byte;
}
void EmitWord(uint16_t value) {
  Emit(uint8_t(value));
  Emit(uint8_t(value >> 8));
}

// A register operand: its selector code and, for $0..$31, its number.
struct Register {
  uint8_t Sel;
  uint8_t N;
  bool Explicit() const { return Sel == ExplicitSelector; }
  uint8_t Extension() const { return Explicit() ? N : 0; }
};

Register ExpectRegister() {
  std::optional<uint16_t> r = ParseRegister();
  if (!r) Fail();
  return {uint8_t(*r >> 8), uint8_t(*r)};
}
// An explicit register; a selector register fails just after it.
uint8_t ExpectR() {
  Register r = ExpectRegister();
  if (!r.Explicit()) Fail();
  return r.N;
}
uint16_t ExpectNumber(uint16_t maximum) {
  std::optional<uint16_t> v = ParseNumber(maximum);
  if (!v) Fail();
  return *v;
}
uint8_t ExpectByte() { return uint8_t(ExpectNumber(0xFF)); }
// A parenthesis, which may follow blanks.
void ExpectChar(char c) {
  SkipBlanks();
  if (!MatchChar(c)) Fail();
}
void ExpectComma() {
  if (!MatchComma()) Fail();
}
uint8_t ExpectCount() {
  std::optional<uint8_t> n = ParseCount();
  if (!n) Fail();
  return *n;
}
const AsmEntry& ExpectName(const AsmEntry* table, int count) {
  SkipBlanks();
  int i = LongestMatch(table, count);
  if (i < 0) Fail();
  return table[i];
}
// [cc]: a condition and its comma, or nothing (code 7).
int OptionalCondition() {
  int c = ParseCondition();
  if (c != AsmNoCondition) ExpectComma();
  return c;
}
// The first operand is "$" and a digit: an explicit register.
bool NextIsExplicitRegister() {
  return NextIs('$') && Asm.AsmPos < int(Asm.AsmSource.size()) &&
         std::isdigit(static_cast<unsigned char>(Asm.AsmSource[Asm.AsmPos]));
}

void EmitRegisterPair(uint8_t op, uint8_t n, Register s) {
  Emit(op);
  Emit(n ^ s.Sel);
  if (s.Explicit()) Emit(s.N);
}

// "(ix+$s)" or "(iz-&H12)" after its opening parenthesis.
struct IndexOperand {
  uint8_t X;      // 0 ix, 1 iz
  uint8_t Sign;   // 0x00 or 0x80
  bool IsRegister;
  Register S;
  uint8_t Offset;
};

enum class IndexOffset { RegisterOnly, RegisterOrNumber };

IndexOperand ExpectIndexAfterParen(IndexOffset allowed) {
  IndexOperand idx{};
  idx.X = uint8_t(&ExpectName(AsmWordRegisters.data(), IndexRegisterCount) - AsmWordRegisters.data());
  std::optional<uint8_t> sign = ParseSign();
  if (!sign) Fail();
  idx.Sign = *sign;
  idx.IsRegister = allowed == IndexOffset::RegisterOnly || NextIs('$');
  if (idx.IsRegister)
    idx.S = ExpectRegister();
  else
    idx.Offset = ExpectByte();
  ExpectChar(')');
  return idx;
}
IndexOperand ExpectIndex(IndexOffset allowed) {
  ExpectChar('(');
  return ExpectIndexAfterParen(allowed);
}
// "(" followed by ix or iz; takes the name's characters back if not.
bool NextIsIndexAfterParen() {
  SkipBlanks();
  int start = Asm.AsmPos;
  bool index = LongestMatch(AsmWordRegisters.data(), IndexRegisterCount) >= 0;
  Asm.AsmPos = start;
  return index;
}

// Index forms: op ^ x, n ^ G ^ S(s), E(s); or op ^ 0x40 ^ x, n ^ G, offset.
void EmitIndex(uint8_t op, uint8_t n, const IndexOperand& idx) {
  if (idx.IsRegister) {
    EmitRegisterPair(op ^ idx.X, n ^ idx.Sign, idx.S);
  } else {
    Emit(op ^ ImmediateBit ^ idx.X);
    Emit(n ^ idx.Sign);
    Emit(idx.Offset);
  }
}
// Multi-byte index forms: the count byte always follows (E(s) 0 for a
// selector register).
void EmitIndexCount(uint8_t op, uint8_t n, const IndexOperand& idx, uint8_t count) {
  Emit(op ^ idx.X);
  Emit(n ^ idx.Sign ^ idx.S.Sel);
  Emit(idx.S.Extension() ^ count);
}

// The index opcodes of adc, sbc, ad, sb (base 0x38) and their word forms
// (base 0xB8): opcode bit 0 (sbc) and bit 3 (ad) move to bits 1 and 2.
uint8_t IndexArithmeticOpcode(uint8_t op, uint8_t base) {
  return base | ((op & 0x01) << 1) | ((op & 0x08) >> 1);
}

// R "," then s, or a number when the class has an immediate form.
void RegisterOrImmediate(uint8_t op, uint8_t n, bool immediateAllowed) {
  if (!immediateAllowed || NextIs('$')) {
    EmitRegisterPair(op, n, ExpectRegister());
  } else {
    Emit(op ^ ImmediateBit);
    Emit(n);
    Emit(ExpectByte());
  }
  ParseJumpSuffix();
}

// "(" s ")" J after "R ," (the opening parenthesis already taken).
void RegisterIndirect(uint8_t op, uint8_t n) {
  Register s = ExpectRegister();
  ExpectChar(')');
  EmitRegisterPair(op, n, s);
  ParseJumpSuffix();
}

// Store of an immediate through a selector register: A (the selector)
// comes first, the value follows it.
void StoreImmediate(uint8_t op, uint16_t maximum) {
  uint16_t value = ExpectNumber(maximum);
  ExpectComma();
  ExpectChar('(');
  Register s = ExpectRegister();
  if (s.Explicit()) Fail();
  ExpectChar(')');
  Emit(op);
  Emit(s.Sel);
  if (maximum > 0xFF)
    EmitWord(value);
  else
    Emit(uint8_t(value));
}

void ConditionalAddress(uint8_t op) {
  int c = OptionalCondition();
  uint16_t t = ExpectNumber(0xFFFF);
  Emit(op ^ c);
  EmitWord(t);
  if (Asm.AsmWide) Emit(uint8_t(t >> 8));  // pad byte; the high byte follows in the next cell
}

void RelativeJump(uint8_t op) {
  int c = OptionalCondition();
  uint16_t t = ExpectNumber(0xFFFF);
  std::optional<uint8_t> d = EncodeDisplacement(t, uint16_t(Asm.AsmAddress + 1 - Asm.AsmWide));
  if (!d) Fail();
  Emit(op ^ c);
  Emit(*d);
}

void AbsoluteJump(uint8_t op) {
  if (NextIs('(')) {
    MatchChar('(');
    uint8_t n = ExpectR();
    if (!MatchChar(')')) Fail();  // directly after the register
    Emit(0xDF);
    Emit(n);
  } else if (NextIs('$')) {
    uint8_t n = ExpectR();
    Emit(0xDE);
    Emit(n);
  } else {
    ConditionalAddress(op);
  }
}

// Class 9: R J, or a number: stl to 0x52, ppo and pfl to 0x54 with sel.
void PortOrLcdByte(const AsmEntry& e) {
  if (NextIs('$')) {
    uint8_t n = ExpectR();
    Emit(e.Opcode);
    Emit(e.Bits ^ n);
    ParseJumpSuffix();
    return;
  }
  uint8_t value = ExpectByte();
  Emit(e.Opcode ^ ImmediateBit);
  if (e.Opcode != 0x12) Emit(e.Bits);  // 0x52 (stl) has no selector byte
  Emit(value);
}

// Classes 11 to 14: R "," s J (and R "," i8 J), with index forms for the
// arithmetic classes 12 and 14.
void TwoOperand(const AsmEntry& e, bool immediateAllowed, uint8_t indexBase) {
  if (indexBase && NextIs('(')) {
    IndexOperand idx = ExpectIndex(immediateAllowed ? IndexOffset::RegisterOrNumber : IndexOffset::RegisterOnly);
    ExpectComma();
    uint8_t n = ExpectR();
    EmitIndex(IndexArithmeticOpcode(e.Opcode, indexBase), n, idx);
    return;
  }
  uint8_t n = ExpectR();
  ExpectComma();
  RegisterOrImmediate(e.Opcode, n, immediateAllowed);
}

// Classes 15 and 16: R "," s N J, or R "," i5 N J.
void MultiByte(const AsmEntry& e, bool immediateAllowed) {
  uint8_t n = ExpectR();
  ExpectComma();
  if (immediateAllowed && !NextIs('$')) {
    uint8_t value = uint8_t(ExpectNumber(0x1F));
    uint8_t count = ExpectCount();
    Emit(e.Opcode ^ 0x02);
    Emit(n);
    Emit(value ^ count);
  } else {
    Register s = ExpectRegister();
    uint8_t count = ExpectCount();
    Emit(e.Opcode);
    Emit(n ^ s.Sel);
    Emit(s.Extension() ^ count);
  }
  ParseJumpSuffix();
}

// A named special register, "," and R J: op ^ o(name), b(name) ^ n.
void SpecialRegister(const AsmEntry& e, const AsmEntry& name, uint8_t n) {
  Emit(e.Opcode ^ name.Opcode);
  Emit(name.Bits ^ n);
  ParseJumpSuffix();
}

// Classes 17, 18, 22, 23: W or P "," R J, and for pre and pst a number.
void SpecialTransfer(const AsmEntry& e, const AsmEntry* names, int count, uint16_t immediateMax) {
  const AsmEntry& name = ExpectName(names, count);
  ExpectComma();
  if (immediateMax == 0 || NextIs('$')) {
    SpecialRegister(e, name, ExpectR());
    return;
  }
  uint16_t value = ExpectNumber(immediateMax);
  Emit(e.Opcode ^ ImmediateBit ^ name.Opcode);
  Emit(name.Bits);
  if (immediateMax > 0xFF)
    EmitWord(value);
  else
    Emit(uint8_t(value));
}

// Classes 19 to 21: Q "," R J (psr also Q "," i5; psrm Q "," R N).
void SelectorTransfer(const AsmEntry& e, bool immediateAllowed, bool counted) {
  uint8_t q = ExpectName(AsmSelectors.data(), int(AsmSelectors.size())).Bits;
  ExpectComma();
  if (immediateAllowed && !NextIs('$')) {
    Emit(e.Opcode ^ ImmediateBit);
    Emit(q ^ uint8_t(ExpectNumber(0x1F)));
    return;
  }
  uint8_t n = ExpectR();
  Emit(e.Opcode);
  Emit(q ^ n);
  if (counted)
    Emit(ExpectCount());
  else
    ParseJumpSuffix();
}

// Classes 24 to 27: R "," index, with a count for 26 and 27; ldm (27)
// also R "," s N J.
void IndexTransfer(const AsmEntry& e, IndexOffset allowed, bool counted, bool registerForm) {
  uint8_t n = ExpectR();
  ExpectComma();
  if (registerForm && !NextIs('(')) {
    Register s = ExpectRegister();
    uint8_t count = ExpectCount();
    Emit(0xC2);
    Emit(n ^ s.Sel);
    Emit(s.Extension() ^ count);
    ParseJumpSuffix();
    return;
  }
  IndexOperand idx = ExpectIndex(allowed);
  if (counted)
    EmitIndexCount(e.Opcode, n, idx, ExpectCount());
  else
    EmitIndex(e.Opcode, n, idx);
}

// The opcodes of the non-index forms of ld/ldw and st/stw.
struct TransferOpcodes {
  uint8_t Indirect;   // R "," "(" s ")" J
  uint8_t Register;   // R "," s J (0: none)
  uint8_t Immediate;  // R "," number (0: none)
  uint16_t ImmediateMax;
};

// Classes 28 to 31: R "," then an index operand, "(" s ")", s or a number.
void Transfer(const AsmEntry& e, IndexOffset allowed, const TransferOpcodes& ops) {
  uint8_t n = ExpectR();
  ExpectComma();
  if (NextIs('(') || !ops.Register) {
    ExpectChar('(');
    if (NextIsIndexAfterParen())
      EmitIndex(e.Opcode, n, ExpectIndexAfterParen(allowed));
    else
      RegisterIndirect(ops.Indirect, n);
  } else if (NextIs('$')) {
    EmitRegisterPair(ops.Register, n, ExpectRegister());
    ParseJumpSuffix();
  } else {
    uint16_t value = ExpectNumber(ops.ImmediateMax);
    Emit(ops.Immediate);
    Emit(n);
    if (ops.ImmediateMax > 0xFF) {
      EmitWord(value);
    } else {
      Emit(uint8_t(value));
      ParseJumpSuffix();
    }
  }
}

// db: up to four bytes; stops at the first element that is not a number.
void DefineBytes() {
  Emit(ExpectByte());
  while (MatchComma()) {
    if (Asm.AsmLength == AsmCodeSize) return;
    const int element = Asm.AsmPos;
    std::optional<uint16_t> value = ParseNumber(0xFFFF);
    if (!value) {
      Asm.AsmPos = element;  // not a number: the line must end here
      return;
    }
    if (*value > 0xFF) Fail();
    Emit(uint8_t(*value));
  }
}

void AssembleOperands(const AsmEntry& e) {
  switch (e.Class) {
    case 0: Emit(e.Opcode); break;
    case 1: Emit(e.Opcode ^ ParseCondition()); break;
    case 2: RelativeJump(e.Opcode); break;
    case 3: ConditionalAddress(e.Opcode); break;
    case 4: AbsoluteJump(e.Opcode); break;
    case 5: {
      uint8_t n = ExpectR();
      Emit(e.Opcode);
      Emit(n);
      break;
    }
    case 6: {
      uint8_t n = ExpectR();
      Emit(e.Opcode);
      Emit(e.Bits ^ n);
      ParseJumpSuffix();
      break;
    }
    case 7:
      if (NextIs('$')) {
        uint8_t n = ExpectR();
        Emit(e.Opcode);
        Emit(n);
        break;
      }
      [[fallthrough]];
    case 8: {
      uint8_t value = ExpectByte();
      Emit(e.Opcode ^ 0x80);
      Emit(value);
      break;
    }
    case 9: PortOrLcdByte(e); break;
    case 10: {
      uint8_t n = ExpectR();
      uint8_t count = ExpectCount();
      Emit(e.Opcode);
      Emit(e.Bits ^ n);
      Emit(count);
      break;
    }
    case 11: TwoOperand(e, true, 0); break;
    case 12: TwoOperand(e, true, 0x38); break;
    case 13: TwoOperand(e, false, 0); break;
    case 14: TwoOperand(e, false, 0xB8); break;
    case 15: MultiByte(e, false); break;
    case 16: MultiByte(e, true); break;
    case 17: SpecialTransfer(e, AsmWordRegisters.data(), int(AsmWordRegisters.size()), 0); break;
    case 18: SpecialTransfer(e, AsmWordRegisters.data(), PreWordRegisterCount, 0xFFFF); break;
    case 19: SelectorTransfer(e, false, false); break;
    case 20: SelectorTransfer(e, true, false); break;
    case 21: SelectorTransfer(e, false, true); break;
    case 22: SpecialTransfer(e, AsmByteRegisters.data(), int(AsmByteRegisters.size()), 0); break;
    case 23: SpecialTransfer(e, AsmByteRegisters.data(), PstByteRegisterCount, 0xFF); break;
    case 24: IndexTransfer(e, IndexOffset::RegisterOrNumber, false, false); break;
    case 25: IndexTransfer(e, IndexOffset::RegisterOnly, false, false); break;
    case 26: IndexTransfer(e, IndexOffset::RegisterOnly, true, false); break;
    case 27: IndexTransfer(e, IndexOffset::RegisterOnly, true, true); break;
    case 28: Transfer(e, IndexOffset::RegisterOrNumber, {0x11, 0x02, 0x42, 0xFF}); break;
    case 29: Transfer(e, IndexOffset::RegisterOnly, {0x91, 0x82, 0xD1, 0xFFFF}); break;
    case 30:
      if (NextIsExplicitRegister())
        Transfer(e, IndexOffset::RegisterOrNumber, {0x10, 0, 0, 0});
      else
        StoreImmediate(0x50, 0xFF);
      break;
    case 31:
      if (NextIsExplicitRegister())
        Transfer(e, IndexOffset::RegisterOnly, {0x90, 0, 0, 0});
      else
        StoreImmediate(0xD0, 0xFFFF);
      break;
    case 32: DefineBytes(); break;
  }
}

bool AtLineEnd() {
  SkipBlanks();
  return AtEnd() || MatchChar(';');
}

}  // namespace

void SkipBlanks() {
  while (!AtEnd() && Current() == ' ') ++Asm.AsmPos;
}

bool MatchChar(char c) {
  if (AtEnd() || Current() != c) return false;
  ++Asm.AsmPos;
  return true;
}

bool MatchText(std::string_view t) {
  if (Asm.AsmPos < 1 || Asm.AsmPos - 1 + t.size() > Asm.AsmSource.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Asm.AsmSource[Asm.AsmPos - 1 + i])) != t[i]) return false;
  Asm.AsmPos += int(t.size());
  return true;
}

bool MatchComma() {
  SkipBlanks();
  bool found = MatchChar(',');
  SkipBlanks();
  return found;
}

int LongestMatch(const AsmEntry* table, int count) {
  const int start = Asm.AsmPos;
  int best = -1, bestEnd = start;
  for (int i = 0; i < count; ++i) {
    Asm.AsmPos = start;
    if (MatchText(table[i].Text()) && Asm.AsmPos > bestEnd) {
      best = i;
      bestEnd = Asm.AsmPos;
    }
  }
  Asm.AsmPos = bestEnd;
  return best;
}

int ParseCondition() {
  SkipBlanks();
  int i = LongestMatch(AsmConditions.data(), int(AsmConditions.size()));
  return i < 0 ? AsmNoCondition : AsmConditions[i].Opcode;
}

std::optional<uint16_t> ParseNumber(uint16_t maximum) {
  SkipBlanks();
  int radix = MatchText("&h") ? 16 : 10;
  std::optional<uint16_t> v = ReadDigits(radix);
  if (!v || *v > maximum) return std::nullopt;
  return v;
}

std::optional<uint16_t> ParseRegister() {
  SkipBlanks();
  if (!MatchChar('$')) return std::nullopt;
  int i = LongestMatch(AsmSelectors.data(), int(AsmSelectors.size()));
  if (i >= 0) return uint16_t(AsmSelectors[i].Bits << 8);
  std::optional<uint16_t> n = ReadDigits(10);
  if (!n || *n > 31) return std::nullopt;
  return uint16_t(AsmExplicitRegister + *n);
}

std::optional<uint8_t> ParseSign() {
  SkipBlanks();
  if (MatchChar('+')) return uint8_t(0x00);
  if (MatchChar('-')) return uint8_t(0x80);
  return std::nullopt;
}

std::optional<uint8_t> ParseCount() {
  if (!MatchComma()) return std::nullopt;
  char c = Current();
  if (c < '2' || c > '8') return std::nullopt;
  ++Asm.AsmPos;
  return uint8_t((c - '1') << 5);
}

std::optional<uint8_t> EncodeDisplacement(uint16_t t, uint16_t base) {
  uint16_t d = uint16_t(t - base);
  if (d <= 0x007F) return uint8_t(d);
  if (d >= 0xFF81) return uint8_t(0x80 + (0x10000 - d));
  return std::nullopt;
}

void ParseJumpSuffix() {
  SkipBlanks();
  const int start = Asm.AsmPos;
  if (MatchComma()) {
    MatchText("jr");
    std::optional<uint16_t> t = ParseNumber(0xFFFF);
    uint16_t base = uint16_t(Asm.AsmAddress + (Asm.AsmLength >> Asm.AsmWide));
    std::optional<uint8_t> d = t ? EncodeDisplacement(*t, base) : std::nullopt;
    if (d) {
      Asm.AsmCode[1] ^= SuffixFlag;
      Asm.AsmLength |= Asm.AsmWide;  // in the wide region the displacement takes a cell's second byte
      Emit(*d);
      return;
    }
  }
  Asm.AsmPos = start;
}

void Assemble() {
  Asm.AsmPos = 1;
  Asm.AsmLength = 0;
  try {
    SkipBlanks();
    if (AtEnd() || MatchChar(';')) {
      Asm.AsmPos = 0;
      return;
    }
    int i = LongestMatch(AsmTable.data(), AsmEntryCount);
    if (i < 0) return;
    AssembleOperands(AsmTable[i]);
    if (AtLineEnd()) Asm.AsmPos = 0;
  } catch (const AsmFailure&) {
    // AsmPos stands where reading stopped.
  }
}
