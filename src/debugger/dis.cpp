/*
 * Turns machine instructions into mnemonic and operand text, using a table built at compile time
 * and the processor's own fetch routines. The table has one entry per opcode byte, followed by
 * groups of four among which a redirect opcode chooses by its operand byte. A lookup fetches the
 * opcode and yields a table index; the operand text for that index then fetches the remaining
 * bytes, so the lookup must come first and the operand step must run once per instruction.
 * Fetching changes the global Cpu, so the two disassembling entry points save its fetch state and
 * restore it on return, while the lookup and operand functions called directly leave it advanced.
 */
#include "debugger/dis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "processor/bus.h"
#include "processor/cpu_state.h"

// Indexed by the low three opcode bits. There are seven names, so rows with a condition form must
// stop at seven opcodes; the eighth, such as 0x37 or 0xB7, has its own row with an unconditional
// form.
const std::array<std::string_view, 7> ConditionNames = {"z", "nc", "lz", "uz", "nz", "c", "nlz"};
// Opcode bit 0 picks the half and the selector the entry within it: opcode 0x17 with selector 1
// gives index 5, "ie".
const std::array<std::string_view, 8> SpecialByteNames = {"pe", "pd", "ib", "ua", "ia", "ie", "??", "tm"};
const std::array<std::string_view, 8> SpecialWordNames = {"ix", "iy", "iz", "us", "ss", "ky", "ky", "ky"};
const std::array<std::string_view, 4> SelectorNames = {"sx", "sy", "sz", "??"};

namespace {

// A run of consecutive opcodes sharing one operand form; Names is a blank-
// separated list, one per opcode, and a single name covers the whole run.
struct OpcodeRow {
  // The row fills First to First + Count - 1, so 0x26 with count 2 makes 0x26 "phs" and 0x27
  // "phu". Rows must not overlap, since a later write replaces an earlier one without notice.
  uint8_t First;
  uint8_t Count;
  std::string_view Names;
  // A case number in FormText, which fixes both the operand layout and how many bytes are
  // consumed.
  uint8_t Form;
};

// A second-level opcode: a redirect to the group of four entries picked by
// sel. "****" entries get form 0.
struct GroupRow {
  uint8_t Opcode;
  // Table index of the first of four consecutive entries. Groups start at 256, just past the
  // opcode entries, and must follow each other without gaps.
  uint16_t Group;
  std::string_view Names;
  uint8_t Form;
};

constexpr OpcodeRow OpcodeRows[] = {
    {0x00, 16, "adc sbc ld ldc anc nac orc xrc ad sb adb sbb an na or xr", 7},
    {0x10, 2, "st ld", 8},
    {0x15, 1, "psr", 31},
    {0x16, 2, "pst", 21},
    {0x19, 1, "****", 0},
    {0x1D, 1, "gsr", 31},
    {0x1E, 2, "gst", 21},
    {0x20, 6, "st st sti sti std std", 10},
    {0x26, 2, "phs phu", 12},
    {0x28, 6, "ld ld ldi ldi ldd ldd", 10},
    {0x2E, 2, "pps ppu", 12},
    {0x30, 7, "jp", 4},
    {0x37, 1, "jp", 6},
    {0x38, 8, "adc adc sbc sbc ad ad sb sb", 14},
    {0x40, 16, "adc sbc ld ldc anc nac orc xrc ad sb adb sbb an na or xr", 15},
    {0x50, 1, "st", 24},
    {0x52, 1, "stl", 16},
    {0x53, 1, "****", 0},
    {0x55, 1, "psr", 33},
    {0x56, 2, "pst", 18},
    {0x58, 2, "bups bdns", 16},
    {0x5A, 2, "****", 0},
    {0x5C, 2, "sup sdn", 16},
    {0x5E, 2, "****", 0},
    {0x60, 6, "st st sti sti std std", 19},
    {0x66, 2, "****", 0},
    {0x68, 6, "ld ld ldi ldi ldd ldd", 19},
    {0x6E, 2, "****", 0},
    {0x70, 7, "cal", 4},
    {0x77, 1, "cal", 6},
    {0x78, 8, "adc adc sbc sbc ad ad sb sb", 20},
    {0x80, 16, "adcw sbcw ldw ldcw ancw nacw orcw xrcw adw sbw adbw sbbw anw naw orw xrw", 7},
    {0x90, 2, "stw ldw", 8},
    {0x95, 1, "psrw", 31},
    {0x96, 2, "pre", 22},
    {0x99, 1, "****", 0},
    {0x9D, 1, "gsrw", 31},
    {0x9E, 2, "gre", 22},
    {0xA0, 6, "stw stw stiw stiw stdw stdw", 10},
    {0xA6, 2, "phsw phuw", 12},
    {0xA8, 6, "ldw ldw ldiw ldiw lddw lddw", 10},
    {0xAE, 2, "ppsw ppuw", 12},
    {0xB0, 7, "jr", 3},
    {0xB7, 1, "jr", 5},
    {0xB8, 8, "adcw adcw sbcw sbcw adw adw sbw sbw", 14},
    {0xC0, 10, "adbcm sbbcm ldm ldcm ancm nacm orcm xrcm adbm sbbm", 26},
    {0xCC, 4, "anm nam orm xrm", 26},
    {0xD0, 1, "stw", 25},
    {0xD2, 1, "stlm", 30},
    {0xD4, 1, "ppom", 30},
    {0xD5, 1, "psrm", 32},
    {0xD6, 2, "pre", 23},
    {0xD8, 2, "bup bdn", 1},
    {0xDC, 2, "sup sdn", 12},
    {0xDE, 1, "jp", 12},
    {0xDF, 1, "jp", 13},
    {0xE0, 6, "stm stm stim stim stdm stdm", 11},
    {0xE6, 2, "phsm phum", 30},
    {0xE8, 6, "ldm ldm ldim ldim lddm lddm", 11},
    {0xEE, 2, "ppsm ppum", 30},
    {0xF0, 7, "rtn", 2},
    {0xF7, 1, "rtn", 1},
    {0xF8, 8, "nop clt fst slw cani rtni off trp", 1},
};

constexpr GroupRow GroupRows[] = {
    {0x12, 256, "stl **** **** ****", 9},   {0x14, 260, "ppo **** pfl ****", 9},
    {0x18, 264, "rod rou bid biu", 9},      {0x1A, 268, "did diu byd byu", 9},
    {0x1B, 272, "cmp **** inv ****", 9},    {0x1C, 276, "gpo **** gfl ****", 9},
    {0x54, 280, "ppo **** pfl ****", 17},   {0x92, 284, "stlw **** **** ****", 9},
    {0x94, 288, "ppow **** **** ****", 9},  {0x98, 292, "rodw rouw bidw biuw", 9},
    {0x9A, 296, "didw diuw bydw byuw", 9},  {0x9B, 300, "cmpw **** invw ****", 9},
    {0x9C, 304, "gpow **** gflw ****", 9},  {0xCA, 308, "adbm **** **** ****", 27},
    {0xCB, 312, "sbbm **** **** ****", 27}, {0xD3, 316, "ldlm **** **** ****", 30},
    {0xDA, 320, "didm dium bydm byum", 30}, {0xDB, 324, "cmpm **** invm ****", 30},
    {0x13, 328, "ldl **** **** ****", 9},   {0x93, 332, "ldlw **** **** ****", 9},
    {0x51, 336, "ld **** **** ****", 28},   {0xD1, 340, "ldw **** **** ****", 29},
};

// The value is a form code for a plain entry and a group index for a redirect, split low byte
// first: 340 is stored as 0x54, 0x01.
constexpr MnemonicEntry MakeEntry(std::string_view text, uint16_t value) {
  MnemonicEntry e{};
  e.Length = uint8_t(text.size());
  for (size_t i = 0; i < text.size(); ++i) e.Chars[i] = text[i];
  e.Field[0] = uint8_t(value);
  e.Field[1] = uint8_t(value >> 8);
  return e;
}

// Word i of a blank-separated list; the last word repeats past the end.
constexpr std::string_view NthName(std::string_view names, int i) {
  size_t start = 0;
  for (int k = 0; k < i; ++k) {
    size_t blank = names.find(' ', start);
    // Running out of blanks leaves start on the last word, which is how the single name "jp"
    // serves all seven opcodes from 0x30.
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  size_t end = names.find(' ', start);
  return names.substr(start, end == std::string_view::npos ? names.size() - start : end - start);
}

constexpr std::array<MnemonicEntry, MnemonicCount> BuildMnemonicTable() {
  std::array<MnemonicEntry, MnemonicCount> table{};
  for (const OpcodeRow& row : OpcodeRows)
    for (int i = 0; i < row.Count; ++i) table[row.First + i] = MakeEntry(NthName(row.Names, i), row.Form);
  for (const GroupRow& row : GroupRows) {
    // The redirect's value is an index into this same table, not a form, so it must be resolved
    // before any operand text is asked for.
    table[row.Opcode] = MakeEntry("0", row.Group);
    for (int sel = 0; sel < 4; ++sel) {
      std::string_view name = NthName(row.Names, sel);
      // An undefined entry takes form 0, which reads no operands. Its selector byte is therefore
      // not consumed, and outside the wide region the instruction counts as one byte long.
      table[row.Group + sel] = MakeEntry(name, name == UndefinedMnemonic ? 0 : row.Form);
    }
  }
  return table;
}

// A gap between rows or groups leaves an entry of length 0 and stops the build. "****" has a
// length, so undefined opcodes must be listed explicitly to pass.
constexpr bool EveryEntryFilled(const std::array<MnemonicEntry, MnemonicCount>& table) {
  for (const MnemonicEntry& e : table)
    if (e.Length == 0) return false;
  return true;
}

std::string Hex(unsigned value, int digits) {
  // Room for "&H", four digits and the terminator. A wider value would be cut short by snprintf,
  // so callers pass at most 16 bits.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "&H%0*X", digits, value);
  return buffer;
}

std::string Decimal(unsigned value) { return std::to_string(value); }

std::string Prefixed(char prefix, std::string_view text) {
  std::string out(1, prefix);
  out += text;
  return out;
}

// Bits 5 and 6 of the operand byte. Bits 0 to 4 hold a register number and bit 7 a sign or jump
// flag, so 0x65 means selector 3, register 5, flag clear.
int Selector(uint8_t a) { return (a >> 5) & 3; }

// The operand pieces of one instruction, each reading its bytes through
// FetchByte at the moment it is called.
class OperandPieces {
 public:
  explicit OperandPieces(uint8_t opcode) : op_(opcode) {}

  uint8_t Byte() { return FetchByte(); }

  static std::string R(uint8_t a) { return Prefixed('$', Decimal(a & 0x1F)); }
  // The second register: reads the extension byte when sel is 3.
  std::string R2(uint8_t a) { return Selector(a) == 3 ? R(Byte()) : SecondFromSelector(a); }
  // The second register of count forms, whose number sits in B.
  static std::string R2Count(uint8_t a, uint8_t b) { return Selector(a) == 3 ? R(b) : SecondFromSelector(a); }
  static std::string S(uint8_t a) { return std::string(SelectorNames[Selector(a)]); }
  std::string CC() const { return std::string(ConditionNames[op_ & 7]); }
  std::string PA(uint8_t a) const { return std::string(SpecialByteNames[(op_ & 1) * 4 + Selector(a)]); }
  std::string PB(uint8_t a) const { return std::string(SpecialWordNames[(op_ & 1) * 4 + Selector(a)]); }
  // "(ix+" or "(iz-": index register by opcode bit 0, sign by A bit 7.
  std::string Index(uint8_t a) const {
    // Bit 7 is the sign here, so the forms that use an index never append the jump suffix, which
    // tests the same bit.
    return std::string("(i") + ((op_ & 1) ? 'z' : 'x') + ((a & 0x80) ? '-' : '+');
  }
  // The top three bits store the count minus one, giving 1 to 8. For 0x65 the count is 4, and the
  // low five bits remain free for a register or immediate of 5.
  static std::string N(uint8_t b) { return Decimal(((b >> 5) & 7) + 1); }
  static std::string I5(uint8_t b) { return Hex(b & 0x1F, 2); }
  static std::string D5(uint8_t a) { return Decimal(a & 0x1F); }
  std::string B8() { return Hex(Byte(), 2); }
  std::string W16() {
    uint8_t lo = Byte();
    uint8_t hi = Byte();
    return Hex(lo | (hi << 8), 4);
  }
  // An absolute address; in the wide region its high byte sits in the
  // second byte of the next cell.
  std::string Addr() {
    uint8_t lo = Byte();
    // With the opcode at position 0 and the low byte at 1, this skips position 2 so that the high
    // byte comes from 3.
    if (Cpu.PrefetchWide) Byte();
    uint8_t hi = Byte();
    return Hex(lo | (hi << 8), 4);
  }
  // A relative target: sign-and-magnitude displacement from the address of
  // the byte (in the wide region, the cell) that holds it.
  std::string Rel() {
    // Must be taken before any fetch below, because fetching moves PC and the displacement counts
    // from where its byte or cell begins.
    uint16_t base = Cpu.PC;
    // An even position is the start of a cell, and the displacement sits in the second byte. At an
    // odd position the next byte is already the right one.
    if (Cpu.PrefetchWide && (Cpu.PrefetchPos & 1) == 0) Byte();
    uint8_t d = Byte();
    // Bit 7 is the sign and the rest the magnitude: from base 0x1000, 0x05 gives 0x1005 and 0x85
    // gives 0x0FFB, while 0x80 gives the base itself. The casts wrap the target within 16 bits.
    uint16_t target = d < 0x80 ? uint16_t(base + d) : uint16_t(base - (d & 0x7F));
    return Hex(target, 4);
  }
  // The jump suffix, present when A bit 7 is set.
  std::string J(uint8_t a) { return (a & 0x80) ? ",jr " + Rel() : std::string(); }

 private:
  static std::string SecondFromSelector(uint8_t a) { return Prefixed('$', SelectorNames[Selector(a)]); }
  uint8_t op_;
};

// The operand text of one form; pieces are read in the form's read order.
std::string FormText(int form, uint8_t op) {
  OperandPieces p(op);
  switch (form) {
    case 1: return "";
    case 2: return p.CC();
    case 3: return p.CC() + "," + p.Rel();
    case 4: return p.CC() + "," + p.Addr();
    case 5: return p.Rel();
    case 6: return p.Addr();
    case 7: {
      uint8_t a = p.Byte();
      // Fetched into a local because C++ leaves the order of operands of + unspecified. An
      // expression here may contain at most one piece that fetches, or the second register and the
      // jump displacement could be swapped.
      std::string r2 = p.R2(a);
      return p.R(a) + "," + r2 + p.J(a);
    }
    case 8: {
      uint8_t a = p.Byte();
      std::string r2 = p.R2(a);
      return p.R(a) + ",(" + r2 + ")" + p.J(a);
    }
    case 9: {
      uint8_t a = p.Byte();
      return p.R(a) + p.J(a);
    }
    case 10: {
      uint8_t a = p.Byte();
      return p.R(a) + "," + p.Index(a) + p.R2(a) + ")";
    }
    case 11: {
      // Declarators in one declaration are evaluated left to right, so a is reliably the first
      // byte and b the second.
      uint8_t a = p.Byte(), b = p.Byte();
      return p.R(a) + "," + p.Index(a) + p.R2Count(a, b) + ")," + p.N(b);
    }
    case 12: return p.R(p.Byte());
    case 13: return Prefixed('(', p.R(p.Byte())) + ")";
    case 14: {
      uint8_t a = p.Byte();
      std::string r2 = p.R2(a);
      return p.Index(a) + r2 + ")," + p.R(a);
    }
    case 15: {
      uint8_t a = p.Byte();
      std::string b8 = p.B8();
      return p.R(a) + "," + b8 + p.J(a);
    }
    case 16: return p.B8();
    // The first byte has served its purpose by selecting the group entry, but it must still be
    // consumed to reach the immediate.
    case 17: p.Byte(); return p.B8();
    case 18: {
      uint8_t a = p.Byte();
      return p.PA(a) + "," + p.B8();
    }
    case 19: {
      uint8_t a = p.Byte();
      return p.R(a) + "," + p.Index(a) + p.B8() + ")";
    }
    case 20: {
      uint8_t a = p.Byte();
      std::string b8 = p.B8();
      return p.Index(a) + b8 + ")," + p.R(a);
    }
    case 21: {
      uint8_t a = p.Byte();
      return p.PA(a) + "," + p.R(a) + p.J(a);
    }
    case 22: {
      uint8_t a = p.Byte();
      return p.PB(a) + "," + p.R(a) + p.J(a);
    }
    case 23: {
      uint8_t a = p.Byte();
      return p.PB(a) + "," + p.W16();
    }
    case 24: {
      uint8_t a = p.Byte();
      return p.B8() + ",($" + p.S(a) + ")";
    }
    case 25: {
      uint8_t a = p.Byte();
      return p.W16() + ",($" + p.S(a) + ")";
    }
    case 26: {
      uint8_t a = p.Byte(), b = p.Byte();
      return p.R(a) + "," + p.R2Count(a, b) + "," + p.N(b) + p.J(a);
    }
    case 27: {
      uint8_t a = p.Byte(), b = p.Byte();
      return p.R(a) + "," + p.I5(b) + "," + p.N(b) + p.J(a);
    }
    case 28: {
      uint8_t a = p.Byte();
      return p.R(a) + "," + p.B8();
    }
    case 29: {
      uint8_t a = p.Byte();
      return p.R(a) + "," + p.W16();
    }
    case 30: {
      uint8_t a = p.Byte(), b = p.Byte();
      return p.R(a) + "," + p.N(b);
    }
    case 31: {
      uint8_t a = p.Byte();
      return p.S(a) + "," + p.R(a) + p.J(a);
    }
    case 32: {
      uint8_t a = p.Byte(), b = p.Byte();
      return p.S(a) + "," + p.R(a) + "," + p.N(b);
    }
    case 33: {
      uint8_t a = p.Byte();
      return p.S(a) + "," + p.D5(a);
    }
    default: return "";  // form 0 ("****") and codes outside the table
  }
}

}  // namespace

constexpr std::array<MnemonicEntry, MnemonicCount> MnemonicTable = BuildMnemonicTable();
static_assert(EveryEntryFilled(MnemonicTable), "every opcode and group entry has a mnemonic");

namespace {

// The MnemonicTable index of the instruction in Prefetch whose first byte
// was fetched. A redirect looks at the operand byte without consuming it.
int PrefetchedIndex(uint8_t b) {
  // Opcode 0x14 followed by 0x45 has selector 2, so group 260 yields entry 262, "pfl". The byte
  // stays unread because the form needs it again for its register, here $5.
  const MnemonicEntry& e = MnemonicTable[b];
  if (e.IsRedirect()) return e.Group() + Selector(Cpu.Prefetch[1]);
  return b;
}

}  // namespace

// Works on the live processor state and leaves it just past the opcode, ready for OperandText.
int LookupInstruction() { return PrefetchedIndex(FetchInstruction()); }

PrefetchedInstruction DisassemblePrefetch(const uint8_t bytes[4], bool wide, uint16_t pc) {
  // Must come before the assignments below, so that it saves the caller's state rather than the
  // temporary one.
  FetchStateGuard guard;
  std::memcpy(Cpu.Prefetch, bytes, sizeof Cpu.Prefetch);
  Cpu.PrefetchWide = wide ? 1 : 0;
  Cpu.PrefetchPos = 0;
  Cpu.PC = pc;
  int index = PrefetchedIndex(FetchByte());
  PrefetchedInstruction d{MnemonicText(index), "", 0};
  d.Operands = OperandText(index);
  // Read after the operands, when the position has passed every byte consumed, including any pad
  // byte of the wide region.
  d.Length = Cpu.PrefetchPos;
  return d;
}

std::string MnemonicText(int index) { return std::string(MnemonicTable[index].Text()); }

std::string OperandText(int index) {
  // The opcode is taken from Prefetch because a group index no longer contains the opcode bits
  // that choose conditions and index registers.
  std::string text = FormText(MnemonicTable[index].Form(), Cpu.Prefetch[0]);
  // An instruction ending inside a cell of the wide region takes the pad
  // byte too, so PC moves to the next cell.
  if (Cpu.PrefetchWide && (Cpu.PrefetchPos & 1)) FetchByte();
  return text;
}

// Any further Cpu field that fetching comes to modify must be added both here and in the
// destructor. Saving StepCycles keeps disassembly from adding to the cycle count of the program.
FetchStateGuard::FetchStateGuard()
    : pc_(Cpu.PC),
      ua_(Cpu.UA),
      uaLatch_(Cpu.UaLatch),
      prefetchPos_(Cpu.PrefetchPos),
      prefetchWide_(Cpu.PrefetchWide),
      lastReadWide_(Cpu.LastReadWide),
      stepCycles_(Cpu.StepCycles) {
  std::copy(std::begin(Cpu.Prefetch), std::end(Cpu.Prefetch), prefetch_);
}

FetchStateGuard::~FetchStateGuard() {
  Cpu.PC = pc_;
  Cpu.UA = ua_;
  Cpu.UaLatch = uaLatch_;
  std::copy(std::begin(prefetch_), std::end(prefetch_), Cpu.Prefetch);
  Cpu.PrefetchPos = prefetchPos_;
  Cpu.PrefetchWide = prefetchWide_;
  Cpu.LastReadWide = lastReadWide_;
  Cpu.StepCycles = stepCycles_;
}

Disassembly Disassemble(int32_t address) {
  FetchStateGuard guard;
  // Address 0x16000 splits into segment 1 and PC 0x6000.
  uint8_t segment = uint8_t(address >> 16);
  Cpu.UA = segment;
  Cpu.UaLatch = segment;
  Cpu.PC = uint16_t(address);
  int index = LookupInstruction();
  Disassembly d;
  d.Mnemonic = MnemonicText(index);
  d.Operands = OperandText(index);
  // Uses the PC that the operand fetches left behind, so it has to be computed while the guard is
  // still alive. The segment stays that of the starting address.
  d.Next = PhysicalAddress(segment, Cpu.PC);
  return d;
}
