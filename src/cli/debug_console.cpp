/*
 * Turns one typed line into one debugger action and its printed result. RunConsoleCommand splits
 * the line into words, looks the first one up in the Commands table and runs that entry with the
 * words and the raw text behind the name. Fields go through small parsers that throw CommandError
 * by way of Fail, and RunConsoleCommand turns that into an error result. Commands that run the
 * machine arm a stop where they need one, then go through RunFor, and PrintStop tells why the run
 * ended. ConsoleInterrupted and savesImages carry state from one command line to the next.
 */
#include "cli/debug_console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "cli/debug_history.h"
#include "cli/machine_option.h"
#include "cli/machine_run.h"
#include "cli/number_option.h"
#include "debugger/breakpoint_store.h"
#include "debugger/dis.h"
#include "debugger/engine.h"
#include "debugger/expr.h"
#include "debugger/register_names.h"
#include "debugger/symbols.h"
#include "frontend/driver.h"
#include "frontend/history.h"
#include "frontend/snapshot_file.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "processor/bus.h"
#include "processor/cycle.h"

// RunFor hands its address to the engine's run loop, and PrintStop puts it back to 0. It is a
// volatile sig_atomic_t because a signal handler may write it in the middle of a run.
volatile std::sig_atomic_t ConsoleInterrupted = 0;

namespace {

constexpr int DumpRowLength = 16;
constexpr int DefaultDumpBytes = 64;
constexpr int DefaultListRows = 8;
constexpr int DefaultTraceRows = 20;
// In seconds; KeyCommand converts it to ticks with TickAt.
constexpr double DefaultKeyHold = 0.1;
constexpr int64_t UnlimitedTicks = INT64_MAX;
// The highest valid address, since AddressSpaceEnd lies one past it. The parsers use it as an
// upper bound and refuse what is above; they do not mask with it.
constexpr int32_t AddressMask = AddressSpaceEnd - 1;

// Set by each accepted "quit" and read through ConsoleSavesImages once the console has ended.
bool savesImages = false;

// A command's failure, thrown from deep inside its parsing.
struct CommandError {
  std::string Text;
};

// Being noreturn, it can end a function that must return a value, and code after a failed check
// may rely on the check having held.
[[noreturn]] void Fail(const std::string& text) { throw CommandError{text}; }

// The digits are a minimum width: 0x1F with 4 gives "001F", while a value with more digits is
// printed whole. A 32-bit value needs at most 8, so the buffer holds any width up to 15.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for a negative char other than EOF, which a byte above
  // 7F can be where char is signed.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The words of a command line; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // A quote opens a quoted word only at the start of a word; inside one, as in ab"c, it is an
    // ordinary character. There is no escape, so a quoted word cannot hold a quote, and "" gives
    // an empty word.
    if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) Fail("a quoted text has no closing '\"'");
      words.push_back(text.substr(i + 1, end - i - 1));
      // Scanning goes on right behind the closing quote, so "a"b gives the two words a and b even
      // without a blank between them.
      i = end + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// An address or value field: an expression whose digits are hexadecimal.
int64_t Value(const std::string& text) {
  // Filled by the evaluator on failure and joined to the field's text, so that the message names
  // the field that was wrong.
  std::string error;
  std::optional<int64_t> value = EvaluateAddressText(text, error);
  if (!value) Fail("'" + text + "': " + error);
  return *value;
}

// A value field that must fit its place: a value too wide is refused, not cut.
int64_t ValueUpTo(const std::string& text, int64_t highest, const std::string& what) {
  // The comparison is done in 64 bits, before the callers narrow the result. For a byte, 1FF is
  // refused here, where a cast alone would turn it into FF.
  const int64_t value = Value(text);
  if (value < 0 || value > highest) Fail("'" + text + "' is not " + what);
  return value;
}

int32_t Address(const std::string& text) {
  return int32_t(ValueUpTo(text, AddressMask, "an address (00000-3FFFF)"));
}

uint8_t Byte(const std::string& text) { return uint8_t(ValueUpTo(text, 0xFF, "a byte (00-FF)")); }

// An execution place, [SEG:]ADDR. Without a segment, a physical address
// above FFFF (a label of code outside segment 0) names its own segment.
struct CodeAddress {
  // -1 means that no segment was named. BreakCommand and "until" pass it on unchanged, so it must
  // stay distinct from segment 0.
  int Segment = -1;
  uint16_t Pc = 0;
};

// Three forms lead to a place: "2:1234" gives segment 2 and PC 1234; "23456" exceeds FFFF, so its
// upper bits give segment 2 and PC 3456; "1234" leaves the segment at -1. An address in segment 0
// therefore needs the "0:" prefix to be tied to that segment.
CodeAddress ExecutionAddress(std::string where) {
  CodeAddress place;
  // The prefix is one digit and a colon with something behind it. Other text goes to the
  // expression evaluator as it stands.
  if (where.size() > 2 && where[1] == ':' && std::isdigit(static_cast<unsigned char>(where[0]))) {
    if (where[0] > '3') Fail("'" + where.substr(0, 1) + "' is no code segment (0-3)");
    place.Segment = where[0] - '0';
    where = where.substr(2);
  }
  if (place.Segment >= 0) {
    place.Pc = uint16_t(ValueUpTo(where, 0xFFFF, "a PC value (0000-FFFF)"));
    return place;
  }
  const int32_t physical = int32_t(ValueUpTo(where, AddressMask, "a PC value (0000-FFFF) or an address (00000-3FFFF)"));
  if (physical > 0xFFFF) place.Segment = physical >> 16;
  place.Pc = uint16_t(physical & 0xFFFF);
  return place;
}

// Reads a decimal number, unlike Value, whose digits are hexadecimal. Both bounds are inclusive.
int64_t Count(const std::string& text, int64_t low, int64_t high) {
  size_t used = 0;
  // Starts at -1 so that an empty text is refused: there the used length and the text length are
  // both 0, and only the lower bound, 0 or 1 in the calls here, catches it.
  long long n = -1;
  try {
    n = std::stoll(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // Comparing the used length refuses trailing characters: for "12x" stoll stops after 2 of 3. A
  // text that is no number or overflows throws, which sets the used length to 0.
  if (used != text.size() || n < low || n > high)
    Fail("'" + text + "' is not a number from " + std::to_string(low) + " to " + std::to_string(high));
  return n;
}

double Seconds(const std::string& text) {
  std::optional<double> s = ParseDecimal(text);
  if (!s || *s > 1e7) Fail("'" + text + "' is not a time in seconds (0 to 1e7)");
  return *s;
}

// While InService is set the segment shows as 0, whatever the latch holds; otherwise it is the
// latch's low two bits. A latch of 36 hex with PC 12 hex prints as "2:0012".
std::string CodePlace() { return std::to_string(Cpu.InService ? 0 : Cpu.UaLatch & 3) + ":" + Hex(Cpu.PC, 4); }

// The text after the first word of the line, and a trailing "if COND".
struct Tail {
  std::string Body;
  std::string Condition;
};

// Looks for the first blank-separated word that is "if" in either case, so a label that merely
// contains those letters does not split the line. For "8000 if a==5" the body is "8000 " and the
// condition " a==5". Without an "if" the condition is empty. Quotes have no effect on this search.
Tail SplitCondition(const std::string& rest) {
  size_t at = std::string::npos;
  for (size_t pos = 0; pos < rest.size();) {
    size_t start = rest.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = rest.find_first_of(" \t", start);
    if (Lower(rest.substr(start, end - start)) == "if") {
      at = start;
      break;
    }
    // When the word was the last one, end is npos, which fails the loop's test against the size
    // and ends the search.
    pos = end;
  }
  if (at == std::string::npos) return {rest, ""};
  std::string condition = rest.substr(at + 2);
  if (condition.find_first_not_of(" \t") == std::string::npos) Fail("'if' needs a condition");
  return {rest.substr(0, at), condition};
}

// ---- Running ----

void PrintStop(std::ostream& out, bool stopped) {
  // A stop by the engine takes precedence over an interrupt that arrived in the same run.
  // "running" is left for a run that used up its ticks.
  if (stopped) out << "stopped: " << DescribeStop() << " at " << CodePlace() << '\n';
  else if (ConsoleInterrupted) out << "interrupted at " << CodePlace() << '\n';
  else out << "running at " << CodePlace() << '\n';
  // Cleared after the report, whatever ended the run; a flag left set would interrupt the next run
  // as well.
  ConsoleInterrupted = 0;
}

// Returns true when the engine stopped the machine, false when the ticks ran out or the interrupt
// flag ended the run. TypeCommand passes this function on as the way to run between keys.
bool RunFor(int64_t ticks) { return RunTicksUntilStop(ticks, &ConsoleInterrupted); }

void RunAndReport(std::ostream& out, int64_t ticks = UnlimitedTicks) { PrintStop(out, RunFor(ticks)); }

// ---- Breakpoints ----

void PrintAdded(std::ostream& out, int id) { out << "added: " << DescribeBreakpoint(*FindBreakpoint(id)) << '\n'; }

// An id of 0 means failure, with the reason in the error text. The returned id can thus be looked
// up at once, as PrintAdded does without a null check.
int AddOrFail(const Breakpoint& point, const std::string& condition) {
  std::string error;
  int id = AddBreakpoint(point, condition, error);
  if (!id) Fail(error);
  return id;
}

void BreakCommand(const std::string& rest, std::ostream& out) {
  Tail tail = SplitCondition(rest);
  std::vector<std::string> words = Words(tail.Body);
  if (words.size() != 1) Fail("usage: break [SEG:]ADDR [if COND]");
  Breakpoint p;
  const CodeAddress place = ExecutionAddress(words[0]);
  p.Segment = place.Segment;
  p.Pc = place.Pc;
  PrintAdded(out, AddOrFail(p, tail.Condition));
}

// The result is a set of access bits, and 0 means the word is no access word. WatchCommand relies
// on that to tell an optional access word from the start of the range.
uint8_t AccessWord(const std::string& word) {
  std::string w = Lower(word);
  if (w == "read") return WatchRead;
  if (w == "write") return WatchWrite;
  if (w == "access") return WatchRead | WatchWrite;
  return 0;
}

// The first c after the start that no parenthesis or bracket encloses: in
// FIRST+LENGTH, "(label+1)" stays one address.
size_t OutsideBrackets(const std::string& text, char c) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' || text[i] == '[') ++depth;
    else if (text[i] == ')' || text[i] == ']') --depth;
    else if (text[i] == c && depth == 0 && i > 0) return i;
  }
  return std::string::npos;
}

void WatchCommand(const std::string& rest, std::ostream& out) {
  Tail tail = SplitCondition(rest);
  std::vector<std::string> words = Words(tail.Body);
  Breakpoint p;
  // The default when no access word is given.
  p.Access = WatchWrite;
  size_t i = 0;
  if (i < words.size() && AccessWord(words[i])) p.Access = AccessWord(words[i++]);
  if (i < words.size() && Lower(words[i]) == "device") {
    if (i + 2 != words.size()) Fail("usage: watch [read|write|access] device NAME [if COND]");
    auto name = std::find(std::begin(DeviceNames), std::end(DeviceNames), Lower(words[i + 1]));
    if (name == std::end(DeviceNames)) Fail("'" + words[i + 1] + "' is no device (serial, floppy, port, lcd, keys)");
    p.Kind = BreakKind::Device;
    // The position in DeviceNames becomes the Device value, so the names must stay in the order of
    // that enumeration.
    p.Dev = Device(name - std::begin(DeviceNames));
  } else {
    if (i + 1 != words.size()) Fail("usage: watch [read|write|access] FIRST[..LAST|-LAST|+LENGTH] [if COND]");
    std::string range = words[i];
    std::string error;
    std::optional<RangeText> split = SplitAddressRange(range, error);
    // An empty split with no error means the text is not a range of two ends, and the forms below
    // are tried. The error has to be checked first to tell the two cases apart.
    if (!error.empty()) Fail(error);
    size_t plus = OutsideBrackets(range, '+');
    p.Kind = BreakKind::Memory;
    if (split) {
      p.First = Address(std::string(split->First));
      p.Last = Address(std::string(split->Last));
    } else if (plus != std::string::npos) {
      p.First = Address(range.substr(0, plus));
      // The length is hexadecimal like the address, and the end is inclusive: 8000+10 watches 8000
      // to 800F.
      p.Last = p.First + int32_t(ValueUpTo(range.substr(plus + 1), AddressSpaceEnd, "a length (1-40000)")) - 1;
    } else {
      p.First = p.Last = Address(range);
    }
  }
  PrintAdded(out, AddOrFail(p, tail.Condition));
}

// Refuses an id with no breakpoint behind it, which lets EnableCommand and ConditionCommand
// dereference FindBreakpoint without a check. Ids are decimal.
int IdOf(const std::string& text) {
  int id = int(Count(text, 1, INT32_MAX));
  if (!FindBreakpoint(id)) Fail("no breakpoint " + text);
  return id;
}

void ListCommand(std::ostream& out) {
  for (const Breakpoint& p : BreakpointList()) out << DescribeBreakpoint(p) << '\n';
}

void EnableCommand(const std::vector<std::string>& words, bool on, std::ostream& out) {
  if (words.size() != 2) Fail(std::string("usage: ") + (on ? "enable" : "disable") + " ID");
  int id = IdOf(words[1]);
  SetBreakpointEnabled(id, on);
  out << DescribeBreakpoint(*FindBreakpoint(id)) << '\n';
}

void DeleteCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 2) Fail("usage: delete ID|all");
  if (Lower(words[1]) == "all") {
    ClearBreakpoints();
    out << "deleted: all\n";
    return;
  }
  DeleteBreakpoint(IdOf(words[1]));
  out << "deleted: " << words[1] << '\n';
}

void ConditionCommand(const std::string& rest, std::ostream& out) {
  std::vector<std::string> words = Words(rest);
  if (words.empty()) Fail("usage: condition ID [COND]");
  int id = IdOf(words[0]);
  // The condition is cut from the raw text, not rebuilt from the words, so its blanks and quotes
  // reach the parser as typed. From " 3 a == 5" it takes " a == 5"; with nothing behind the id, an
  // empty text is passed on.
  std::string condition = rest.substr(rest.find(words[0]) + words[0].size());
  std::string error;
  if (!SetBreakpointCondition(id, condition, error)) Fail(error);
  out << DescribeBreakpoint(*FindBreakpoint(id)) << '\n';
}

// ---- Registers ----

// A flag as the debug window shows it: the text when its bit is clear and set.
struct ShownFlag {
  const char* Name;
  uint8_t Mask;
  const char* Clear;
  const char* Set;
};
// RegistersCommand prints these in order and ends the line at the entry with FlagHighNibble, so
// that entry has to stay last. SetCommand matches the lower-case names.
constexpr std::array<ShownFlag, 4> ShownFlags{{
    {"z", FlagNonZero, "Z", "NZ"},
    {"c", FlagCarry, "NC", "C"},
    {"lz", FlagLowNibble, "LZ", "NLZ"},
    {"uz", FlagHighNibble, "UZ", "NUZ"},
}};

void RegistersCommand(std::ostream& out) {
  // A newline follows the sixth register instead of a blank, so a change in the order of
  // RegisterNames moves the line break to another register.
  constexpr size_t PointerCount = 6;  // PC to IZ on the first line
  for (size_t i = 0; i < RegisterNames.size(); ++i) {
    const RegisterName& r = RegisterNames[i];
    out << r.Name << '=' << Hex(RegisterValue(Cpu, r), RegisterDigits(r)) << (i + 1 == PointerCount ? '\n' : ' ');
  }
  for (const ShownFlag& f : ShownFlags) out << ((Cpu.F & f.Mask) ? f.Set : f.Clear) << (f.Mask == FlagHighNibble ? '\n' : ' ');
  // Row labels are decimal while the values are hexadecimal: the first two rows are "$00-$15:" and
  // "$16-$31:".
  for (int row = 0; row < MainRegisterCount; row += 16) {
    out << '$' << (row < 10 ? "0" : "") << row << "-$" << row + 15 << ':';
    for (int n = row; n < row + 16; ++n) out << ' ' << Hex(Cpu.Reg[n], 2);
    out << '\n';
  }
}

// Tries three kinds of name in turn: $N, then the registers, then the flags. A register would
// therefore win over a flag of the same name. The new value is read back from the CPU state for
// the printed line.
void SetCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 3) Fail("usage: set REGISTER|$N|FLAG VALUE");
  const std::string name = Lower(words[1]);
  if (name.size() > 1 && name[0] == '$') {
    // The number after '$' is decimal, as in the output of regs, while the value is hexadecimal:
    // "set $10 10" puts 16 into the register printed under $00-$15.
    int n = int(Count(name.substr(1), 0, MainRegisterCount - 1));
    Cpu.Reg[n] = Byte(words[2]);
    out << '$' << n << '=' << Hex(Cpu.Reg[n], 2) << '\n';
    return;
  }
  for (const RegisterName& r : RegisterNames) {
    if (name != Lower(r.Name)) continue;
    // The register's own mask serves as the upper bound, so a value too wide for it is refused
    // before anything is stored.
    const int64_t value = ValueUpTo(words[2], r.Mask, "a value of " + std::string(r.Name) + " (0-" + Hex(r.Mask, RegisterDigits(r)) + ")");
    if (r.Word) Cpu.*r.Word = uint16_t(value);
    else Cpu.*r.Byte = uint8_t(value);
    // Moving PC also resets the prefetch position, which otherwise would carry over from the old
    // execution place.
    if (r.Word == &CpuState::PC) Cpu.PrefetchPos = 0;
    out << r.Name << '=' << Hex(RegisterValue(Cpu, r), RegisterDigits(r)) << '\n';
    return;
  }
  for (const ShownFlag& f : ShownFlags) {
    if (name != f.Name) continue;
    const int64_t value = Value(words[2]);
    if (value != 0 && value != 1) Fail("a flag is set to 0 or 1");
    // The value is that of the bit itself, not of the name's meaning: "set z 1" sets the
    // FlagNonZero bit and prints NZ, and "set z 0" prints Z. The same holds for lz and uz.
    Cpu.F = value ? (Cpu.F | f.Mask) : (Cpu.F & ~f.Mask);
    out << "F=" << Hex(Cpu.F, 2) << ' ' << ((Cpu.F & f.Mask) ? f.Set : f.Clear) << '\n';
    return;
  }
  Fail("'" + words[1] + "' is no register or flag");
}

// ---- Memory ----

void DumpCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() < 2 || words.size() > 3) Fail("usage: dump ADDR [LENGTH]");
  const int32_t first = Address(words[1]);
  // The length is read as hexadecimal: "dump 8000 20" shows 32 bytes in two rows. The default of
  // 64 gives four.
  const int64_t length = words.size() == 3 ? Value(words[2]) : DefaultDumpBytes;
  if (length < 1 || first + length > AddressSpaceEnd) Fail("the bytes must lie within 00000-3FFFF");
  // Rows begin at the given address and are not aligned to 16, so a dump from 8005 has its second
  // row at 8015.
  for (int32_t row = first; row < first + length; row += DumpRowLength) {
    const int32_t end = int32_t(std::min<int64_t>(row + DumpRowLength, first + length));
    std::string bytes, text;
    for (int32_t a = row; a < end; ++a) {
      uint8_t b = PeekMemory(a);
      bytes += " " + Hex(b, 2);
      // Only printable ASCII is shown as itself; other bytes become a dot, which keeps control
      // characters out of the output.
      text += (b >= 0x20 && b < 0x7F) ? char(b) : '.';
    }
    // Each byte takes three characters, so a short last row is padded to 48 and its text column
    // still lines up.
    bytes.resize(3 * DumpRowLength, ' ');
    out << Hex(row, 5) << ':' << bytes << "  " << text << '\n';
  }
}

// Edits go where the debug window's hex editor writes: the host byte of
// the region, ROM included; device windows and unmapped addresses refuse.
void EditCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() < 3) Fail("usage: edit ADDR BYTE...");
  const int32_t first = Address(words[1]);
  std::vector<uint8_t> bytes;
  for (size_t i = 2; i < words.size(); ++i) bytes.push_back(Byte(words[i]));
  // The whole range is checked before the first byte is written. With one loop for both, an edit
  // that runs into a refused address would leave its first bytes changed.
  for (size_t i = 0; i < bytes.size(); ++i) {
    int r = RegionOf(first + int32_t(i));
    if (r < 0 || !Bus.MemoryMap[r].Host) Fail(Hex(first + int32_t(i), 5) + " is no memory");
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int32_t a = first + int32_t(i);
    const MemoryRegion& m = Bus.MemoryMap[RegionOf(a)];
    // The region's shift scales the offset into the host memory: with a shift of 1, the third
    // address of a region is at host index 4.
    m.Host[(a - m.Start) << m.Shift] = bytes[i];
  }
  out << "edited: " << Hex(first, 5) << ' ' << bytes.size() << '\n';
}

void DisassembleCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() > 3) Fail("usage: disasm [ADDR [COUNT]]");
  // Without an address the listing starts at the current execution place, with the segment worked
  // out as in CodePlace and moved above the 16-bit PC.
  int32_t address = words.size() >= 2 ? Address(words[1]) : ((Cpu.InService ? 0 : Cpu.UaLatch & 3) << 16) | Cpu.PC;
  const int64_t rows = words.size() == 3 ? Count(words[2], 1, 10000) : DefaultListRows;
  for (int64_t n = 0; n < rows; ++n) {
    if (std::optional<std::string> label = LabelAt(address)) out << *label << ":\n";
    Disassembly d = Disassemble(address);
    std::string bytes;
    // The difference is taken in 16 bits because code can wrap inside its segment: from 1FFFF to a
    // next address of 10001 it gives 2. The clamp keeps the byte column at one to four bytes.
    const int32_t span = std::clamp((d.Next - address) & 0xFFFF, 1, 4);
    // The offset wraps within the low 16 bits while the segment bits stay, so the byte after 1FFFF
    // is read from 10000.
    for (int32_t i = 0; i < span; ++i) bytes += Hex(PeekMemory((address & ~0xFFFF) | ((address + i) & 0xFFFF)), 2) + " ";
    // Four bytes take 12 characters, and one more blank separates them from the mnemonic.
    bytes.resize(13, ' ');
    std::string operands = LabelledOperands(d, address);
    out << Hex(address, 5) << "  " << bytes << d.Mnemonic << (operands.empty() ? "" : " " + operands) << '\n';
    address = d.Next;
  }
}

void SearchCommand(const std::vector<std::string>& words, std::ostream& out) {
  // search [in REGION] [from ADDR] (text "TEXT" | BYTE...)
  int region = -1;
  int32_t from = 0;
  size_t i = 1;
  std::vector<uint8_t> bytes;
  // The options may come in either order, and a repeated one overrides the earlier. The region
  // number is decimal, the address hexadecimal. Each needs a word behind it, so a lone "in" at the
  // end is read as a byte and refused.
  while (i + 1 < words.size() && (Lower(words[i]) == "in" || Lower(words[i]) == "from")) {
    if (Lower(words[i]) == "in") region = int(Count(words[i + 1], 0, RegionCount - 1));
    else from = Address(words[i + 1]);
    i += 2;
  }
  if (i < words.size() && Lower(words[i]) == "text") {
    if (i + 2 != words.size()) Fail("usage: search ... text \"TEXT\"");
    bytes.assign(words[i + 1].begin(), words[i + 1].end());
  } else {
    for (; i < words.size(); ++i) bytes.push_back(Byte(words[i]));
  }
  // Also reached by an empty quoted text, so SearchMemory gets at least one byte.
  if (bytes.empty()) Fail("usage: search [in REGION] [from ADDR] BYTE... | text \"TEXT\"");
  std::optional<int32_t> found = SearchMemory(bytes, from, region);
  if (!found) {
    out << "found: none\n";
    return;
  }
  out << "found: " << Hex(*found, 5);
  if (std::optional<std::string> label = LabelAt(*found)) out << ' ' << *label;
  out << '\n';
}

// ---- Call stack, trace, symbols, stopwatch ----

std::string Place(int32_t address) {
  std::string text = Hex(address, 5);
  if (std::optional<std::string> label = LabelAt(address)) text += " (" + *label + ")";
  return text;
}

void StackCommand(std::ostream& out) {
  static const char* const Kinds[] = {"call", "trap", "interrupt"};
  const std::vector<CallFrame>& frames = CallStack();
  // Walks from the last entry of the call stack to the first, numbering from 0: of three frames,
  // index 2 prints as #0 and index 0 as #2. The decrement inside the test lets the unsigned index
  // end at 0 without wrapping.
  for (size_t i = frames.size(); i-- > 0;) {
    const CallFrame& f = frames[i];
    out << '#' << frames.size() - 1 - i << ' ' << Kinds[int(f.Kind)] << " from " << Place(f.Caller) << " to "
        << Place(f.Target) << " returns to " << Hex(FrameReturnAddress(f), 4) << '\n';
  }
  if (frames.empty()) out << "no frames\n";
}

void TraceCommand(const std::vector<std::string>& words, std::ostream& out) {
  const std::string what = words.size() > 1 ? Lower(words[1]) : "show";
  if (what == "on" || what == "off") {
    if (words.size() != 2) Fail("usage: trace on|off");
    SetTracing(what == "on");
    out << "trace: " << what << '\n';
  } else if (what == "clear") {
    ClearTrace();
    out << "trace: cleared\n";
  } else if (what == "save") {
    if (words.size() != 3) Fail("usage: trace save FILE");
    if (!SaveTrace(FromStartDirectoryPath(words[2]))) Fail(words[2] + ": cannot write the file");
    out << "trace: saved " << TraceEntries().size() << '\n';
  } else if (what == "show") {
    const int64_t rows = words.size() == 3 ? Count(words[2], 1, INT32_MAX) : DefaultTraceRows;
    std::vector<TraceEntry> entries = TraceEntries();
    // The smaller of the two counts is subtracted, so asking for 20 of 5 entries starts at index 0
    // and does not wrap below it.
    for (size_t i = entries.size() - std::min<size_t>(entries.size(), size_t(rows)); i < entries.size(); ++i)
      out << FormatTraceEntry(entries[i]) << '\n';
  } else {
    Fail("usage: trace [on|off|show [N]|save FILE|clear]");
  }
}

void SymbolsCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 2) Fail("usage: symbols FILE");
  if (std::optional<std::string> error = LoadSymbolFile(FromStartDirectoryPath(words[1]))) Fail(*error);
  out << "symbols: " << Symbols.ByName.size() << '\n';
}

void StopwatchCommand(const std::vector<std::string>& words, std::ostream& out) {
  // Zeroing falls through to the report below, which then shows the counts after the reset.
  if (words.size() == 2 && Lower(words[1]) == "zero") ZeroStopwatch();
  else if (words.size() != 1) Fail("usage: stopwatch [zero]");
  char seconds[32];
  // OscFreq is taken in thousands of cycles per second: at a value of 1000, 500000 cycles print as
  // 0.500000 s.
  std::snprintf(seconds, sizeof seconds, "%.6f", double(StopwatchCycles()) / (double(Driver.OscFreq) * 1000));
  out << "stopwatch: " << StopwatchCycles() << " cycles " << StopwatchInstructions() << " instructions " << seconds
      << " s\n";
}

// ---- Keys and LCD ----

void KeyCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() < 2 || words.size() > 3) Fail("usage: key CODE [HOLD]");
  const int code = int(Count(words[1], 1, LastMachineKey));
  const double hold = words.size() == 3 ? Seconds(words[2]) : DefaultKeyHold;
  // Code and hold time are both parsed before the press, since a failure between press and release
  // would leave the key down.
  MousePress(code);
  bool stopped = RunFor(TickAt(hold));
  // The key is released even when a breakpoint ended the run before the hold time was over, and
  // before the stop is reported.
  MouseRelease(code);
  PrintStop(out, stopped);
}

std::vector<TypedKey> TypedKeys(const std::string& text) {
  std::string error;
  std::optional<std::vector<TypedKey>> keys = TypedKeysOf(text, error);
  if (!keys) Fail(error);
  return *keys;
}

void TypeCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 2) Fail("usage: type \"TEXT\"");
  // The text is translated into keys in full before the first one is pressed, so a character that
  // has no key fails the command with the machine untouched.
  PrintStop(out, TypeKeys(TypedKeys(words[1]), RunFor));
}

// lcd [chars]: the pixels as run --lcd-text prints them, or the screen text.
void LcdCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() > 2 || (words.size() == 2 && Lower(words[1]) != "chars")) Fail("usage: lcd [chars]");
  if (words.size() == 2) {
    PrintLcdChars(out);
    return;
  }
  // Brings the pixels up to date before they are printed; the chars form above returns without it.
  LcdRender();
  PrintLcdPixels(out);
}

// ---- Snapshots ----

// state save FILE; state load FILE [breakpoints] [force]
void StateCommand(const std::vector<std::string>& words, std::ostream& out) {
  const std::string usage = "usage: state save FILE | state load FILE [breakpoints] [force]";
  if (words.size() < 3) Fail(usage);
  const std::string what = Lower(words[1]);
  if (what == "save" && words.size() == 3) {
    // The breakpoints go into the file's extra metadata with every save, so that a later load can
    // ask for them.
    StateFileResult r = SaveStateFile(FromStartDirectoryPath(words[2]), "", {{BreakpointStoreKey, StoredBreakpoints()}});
    if (!r.Ok) Fail(r.Error);
    out << "state: saved " << words[2] << '\n';
    return;
  }
  if (what != "load") Fail(usage);
  bool withBreakpoints = false, force = false;
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string option = Lower(words[i]);
    if (option == "breakpoints") withBreakpoints = true;
    else if (option == "force") force = true;
    else Fail(usage);
  }
  std::string error;
  std::optional<SnapshotFile> file = ReadStateFile(FromStartDirectoryPath(words[2]), error);
  if (!file) Fail(error);
  // A reference into the file read above, which stays alive to the end of the function. The
  // breakpoints restored after the load come from this copy.
  const nlohmann::json& extra = file->Metadata.Extra;
  if (withBreakpoints && !extra.contains(BreakpointStoreKey)) Fail(words[2] + ": holds no breakpoints");
  // Checked before the machine changes, applied once it has.
  if (withBreakpoints)
    if (std::optional<std::string> bad = CheckStoredBreakpoints(extra[BreakpointStoreKey]))
      Fail(words[2] + ": " + *bad);
  StateFileResult r = LoadStateFile(FromStartDirectoryPath(words[2]), force ? RomCheck::Force : RomCheck::Refuse);
  if (!r.Ok) Fail(r.Error);
  // The recorded frames belong to the machine as it was before the load, so they are dropped once
  // the load has succeeded.
  ClearCallStack();
  HistorySync();  // the loaded machine begins the history anew
  out << "state: loaded " << words[2] << '\n';
  if (withBreakpoints) {
    RestoreBreakpoints(extra[BreakpointStoreKey]);
    out << "breakpoints: " << BreakpointList().size() << '\n';
  }
}

// ---- The table ----

struct Command {
  const char* Name;
  const char* Usage;
  // Gets the raw text behind the command's name as well as the words, in which words[0] is the
  // name itself. break, watch and condition use the raw text because their conditions must keep it
  // unsplit.
  std::function<void(const std::string& rest, const std::vector<std::string>& words, std::ostream& out)> Run;
};

void HelpCommand(std::ostream& out);

// The history's commands (cli/debug_history) report their errors as values.
template <class F>
auto HistoryEntry(F command) {
  // Turns a returned error into the CommandError that RunConsoleCommand expects, so these commands
  // fail in the same way as the others.
  return [command](auto&, auto& w, auto& out) {
    if (std::optional<std::string> error = command(w, out)) Fail(*error);
  };
}

const std::vector<Command>& Commands() {
  // Built on the first call and kept. Names are compared in lower case, so an entry with a capital
  // letter could not be reached.
  static const std::vector<Command> commands = {
      {"break", "break [SEG:]ADDR [if COND]", [](auto& rest, auto&, auto& out) { BreakCommand(rest, out); }},
      {"watch", "watch [read|write|access] FIRST[..LAST|-LAST|+LENGTH] | device NAME [if COND]",
       [](auto& rest, auto&, auto& out) { WatchCommand(rest, out); }},
      {"list", "list", [](auto&, auto&, auto& out) { ListCommand(out); }},
      {"enable", "enable ID", [](auto&, auto& w, auto& out) { EnableCommand(w, true, out); }},
      {"disable", "disable ID", [](auto&, auto& w, auto& out) { EnableCommand(w, false, out); }},
      {"delete", "delete ID|all", [](auto&, auto& w, auto& out) { DeleteCommand(w, out); }},
      {"condition", "condition ID [COND]", [](auto& rest, auto&, auto& out) { ConditionCommand(rest, out); }},
      {"continue", "continue [SECONDS]",
       [](auto&, auto& w, auto& out) {
         if (w.size() > 2) Fail("usage: continue [SECONDS]");
         RunAndReport(out, w.size() == 2 ? TickAt(Seconds(w[1])) : UnlimitedTicks);
       }},
      {"step", "step [N]",
       [](auto&, auto& w, auto& out) {
         const int64_t n = w.size() == 2 ? Count(w[1], 1, INT32_MAX) : 1;
         if (w.size() > 2) Fail("usage: step [N]");
         if (n == 1) {
           // A single step is done directly and reported as a stop. Larger counts arm a counter
           // and go through the run loop, where an interrupt can end them early.
           StepInto();
           PrintStop(out, true);
           return;
         }
         ArmSteps(int32_t(n));
         RunAndReport(out);
       }},
      {"next", "next",
       [](auto&, auto&, auto& out) {
         ArmStepOver();
         RunAndReport(out);
       }},
      {"finish", "finish",
       [](auto&, auto&, auto& out) {
         // Must be checked before running: with no frame nothing is armed, and the run would have
         // no limit of its own.
         if (!ArmStepOut()) Fail("no call to step out of (the call stack is empty)");
         RunAndReport(out);
       }},
      {"until", "until [SEG:]ADDR",
       [](auto&, auto& w, auto& out) {
         if (w.size() != 2) Fail("usage: until [SEG:]ADDR");
         const CodeAddress place = ExecutionAddress(w[1]);
         ArmRunUntil(place.Pc, place.Segment);
         RunAndReport(out);
       }},
      {"regs", "regs", [](auto&, auto&, auto& out) { RegistersCommand(out); }},
      {"set", "set REGISTER|$N|FLAG VALUE", [](auto&, auto& w, auto& out) { SetCommand(w, out); }},
      {"dump", "dump ADDR [LENGTH]", [](auto&, auto& w, auto& out) { DumpCommand(w, out); }},
      {"edit", "edit ADDR BYTE...", [](auto&, auto& w, auto& out) { EditCommand(w, out); }},
      {"disasm", "disasm [ADDR [COUNT]]", [](auto&, auto& w, auto& out) { DisassembleCommand(w, out); }},
      {"stack", "stack", [](auto&, auto&, auto& out) { StackCommand(out); }},
      {"trace", "trace [on|off|show [N]|save FILE|clear]", [](auto&, auto& w, auto& out) { TraceCommand(w, out); }},
      {"symbols", "symbols FILE", [](auto&, auto& w, auto& out) { SymbolsCommand(w, out); }},
      {"search", "search [in REGION] [from ADDR] BYTE... | text \"TEXT\"",
       [](auto&, auto& w, auto& out) { SearchCommand(w, out); }},
      {"stopwatch", "stopwatch [zero]", [](auto&, auto& w, auto& out) { StopwatchCommand(w, out); }},
      {"key", "key CODE [HOLD]", [](auto&, auto& w, auto& out) { KeyCommand(w, out); }},
      {"type", "type \"TEXT\"", [](auto&, auto& w, auto& out) { TypeCommand(w, out); }},
      {"lcd", "lcd [chars]", [](auto&, auto& w, auto& out) { LcdCommand(w, out); }},
      {"state", "state save FILE | state load FILE [breakpoints] [force]",
       [](auto&, auto& w, auto& out) { StateCommand(w, out); }},
      {"reverse-step", "reverse-step [N]", HistoryEntry(ReverseStepCommand)},
      {"reverse-next", "reverse-next", HistoryEntry(ReverseNextCommand)},
      {"reverse-continue", "reverse-continue", HistoryEntry(ReverseContinueCommand)},
      {"history", "history", HistoryEntry(HistoryCommand)},
      {"help", "help", [](auto&, auto&, auto& out) { HelpCommand(out); }},
  };
  return commands;
}

void HelpCommand(std::ostream& out) {
  for (const Command& c : Commands()) out << c.Usage << '\n';
  // quit is not in the table because RunConsoleCommand handles it itself, so its line is added
  // here.
  out << "quit [save]\n";
}

}  // namespace

ConsoleResult RunConsoleCommand(const std::string& line, std::ostream& out) {
  try {
    std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#') return {};
    const std::string name = Lower(words[0]);
    if (name == "quit") {
      if (words.size() > 2 || (words.size() == 2 && Lower(words[1]) != "save")) Fail("usage: quit [save]");
      // Assigned on a plain "quit" too, so the flag reflects the last accepted quit.
      savesImages = words.size() == 2;
      return {true, "", true};
    }
    const std::string rest = line.substr(line.find(words[0]) + words[0].size());
    for (const Command& c : Commands()) {
      if (name != c.Name) continue;
      // Only the output is held back. Changes a command made to the machine before it failed stay
      // in place, which is why the commands check their arguments first.
      std::ostringstream buffer;  // a failing command prints nothing
      c.Run(rest, words, buffer);
      out << buffer.str();
      return {};
    }
    Fail("unknown command '" + words[0] + "' (help lists them)");
  } catch (const CommandError& e) {
    return {false, e.Text, false};
  }
}

bool ConsoleSavesImages() { return savesImages; }
