/*
 * Translates between the text of the debugger's tools and its data: typed places, watches, targets
 * and search patterns become structures, and breakpoints, frames and addresses become text.
 * Functions that take an error text return false, 0 or nothing on failure and leave the reason in
 * it. A typed breakpoint goes through ParsePlace, which fills the fields its kind needs, to
 * AddBreakpoint. Watches stay in WatchList with the text last shown, which UpdateWatches compares
 * with a new reading. ContinueRun sets the driver's flags for a free run, and StopRun hands over
 * to DebugShow.
 */
#include "debugger/tool_views.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "debugger/debug.h"
#include "debugger/expr.h"
#include "debugger/symbols.h"
#include "frontend/driver.h"
#include "processor/cpu_state.h"

// Indexed by the value of BreakField, so the order must follow that enum.
const char* const BreakFieldNames[BreakFieldCount] = {"execute", "read",        "write",
                                                       "access",  "device read", "device write"};

namespace {

std::vector<Watch> WatchList;

struct PointerRegister {
  const char* Name;
  uint16_t CpuState::*Offset;
  int SegmentShift;  // of the segment's two bits in UA; -1: the next fetch's
};
// SS and US share one segment, IX and IY another: with UA at 0x24, bits 2-3 put the first two in
// segment 1, bits 4-5 the next two in segment 2, and bits 6-7 put IZ in segment 0.
const PointerRegister PointerRegisters[] = {
    {"pc", &CpuState::PC, -1}, {"ss", &CpuState::SS, 2}, {"us", &CpuState::US, 2},
    {"ix", &CpuState::IX, 4},  {"iy", &CpuState::IY, 4}, {"iz", &CpuState::IZ, 6},
};

constexpr int MaxWatchBytes = 16;

// digits is a minimum: 0x1234 with 2 digits still gives "1234".
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A physical address typed into a field, checked against the address space.
std::optional<int32_t> FieldAddress(std::string_view text, std::string& error) {
  std::optional<int64_t> value = EvaluateAddressText(Trimmed(text), error);
  if (!value) return std::nullopt;
  // Checked at 64 bits, before the cast: 0x100000000 would otherwise become address 0.
  if (*value < 0 || *value >= AddressSpaceEnd) {
    error = "Beyond the 18-bit address space: " + std::string(Trimmed(text));
    return std::nullopt;
  }
  return int32_t(*value);
}

std::optional<Device> DeviceNamed(std::string_view name, std::string& error) {
  for (int d = 0; d < DeviceCount; ++d)
    if (Trimmed(name) == DeviceNames[d]) return Device(d);
  error = "No device: " + std::string(Trimmed(name)) + " (serial, floppy, port, lcd, keys)";
  return std::nullopt;
}

// Fills the place of a memory breakpoint: one address, "FIRST-LAST" or
// "FIRST..LAST".
bool ParseRange(std::string_view place, Breakpoint& point, std::string& error) {
  std::optional<RangeText> range = SplitAddressRange(place, error);
  // No range can mean a single address or a bad text, and only a message in error tells them
  // apart, so error must come in empty.
  if (!range && !error.empty()) return false;
  std::optional<int32_t> first = FieldAddress(range ? range->First : place, error);
  std::optional<int32_t> last = range ? FieldAddress(range->Last, error) : first;
  if (!first || !last) return false;
  // Both ends belong to the range, so equal ends are allowed and mean one address.
  if (*last < *first) {
    error = "The range ends before it begins";
    return false;
  }
  point.First = *first;
  point.Last = *last;
  return true;
}

bool ParsePlace(BreakField kind, std::string_view place, Breakpoint& point, std::string& error) {
  switch (kind) {
    case BreakField::Execute: {
      std::optional<int32_t> address = FieldAddress(place, error);
      if (!address) return false;
      point.Kind = BreakKind::Execute;
      // The address splits at bit 16: 0x21234 becomes Pc 0x1234 in segment 2.
      point.Pc = uint16_t(*address);
      point.Segment = *address >> 16;
      return true;
    }
    case BreakField::Read:
    case BreakField::Write:
    case BreakField::Access:
      point.Kind = BreakKind::Memory;
      point.Access = kind == BreakField::Read ? WatchRead : kind == BreakField::Write ? WatchWrite : WatchRead | WatchWrite;
      return ParseRange(place, point, error);
    case BreakField::DeviceRead:
    case BreakField::DeviceWrite: {
      std::optional<Device> device = DeviceNamed(place, error);
      if (!device) return false;
      point.Kind = BreakKind::Device;
      point.Dev = *device;
      point.Access = kind == BreakField::DeviceRead ? WatchRead : WatchWrite;
      return true;
    }
  }
  return false;
}

// One hexadecimal byte of one or two digits.
std::optional<uint8_t> HexByte(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    int digit = DigitValue(char16_t(c));
    if (digit >= 16) return std::nullopt;
    value = value * 16 + digit;
  }
  return uint8_t(value);
}

// A negative Segment matches the same Pc in any segment. The enabled state and the condition are
// not looked at.
bool HoldsAt(const Breakpoint& point, int32_t address) {
  return point.Kind == BreakKind::Execute && point.Pc == uint16_t(address) &&
         (point.Segment < 0 || point.Segment == address >> 16);
}

std::string WatchText(const Watch& watch) {
  if (watch.Value) {
    // The hexadecimal part shows the low 32 bits: -1 gives "FFFFFFFF (-1)", and 10 gives "0A
    // (10)".
    int64_t value = watch.Value->Evaluate();
    return Hex(uint32_t(value), 2) + " (" + std::to_string(value) + ")";
  }
  std::string bytes;
  for (int i = 0; i < watch.Count; ++i) {
    if (i) bytes += ' ';
    bytes += Hex(PeekMemory(watch.Address + i), 2);
  }
  return bytes;
}

void AddWatch(Watch watch) {
  // Without a first text to compare with, the next UpdateWatches would mark the new watch as
  // changed.
  watch.Shown = WatchText(watch);
  WatchList.push_back(std::move(watch));
}

}  // namespace

int AddBreakpointFromFields(BreakField kind, std::string_view place, std::string_view condition,
                            std::string& error) {
  Breakpoint point;
  if (!ParsePlace(kind, place, point, error)) return 0;
  return AddBreakpoint(point, Trimmed(condition), error);
}

std::string BreakpointKindText(const Breakpoint& point) {
  bool read = point.Access & WatchRead, write = point.Access & WatchWrite;
  switch (point.Kind) {
    case BreakKind::Execute: return BreakFieldNames[int(BreakField::Execute)];
    case BreakKind::Memory: return read && write ? "access" : read ? "read" : "write";
    case BreakKind::Device: return read && write ? "device access" : read ? "device read" : "device write";
  }
  return {};
}

std::string BreakpointPlaceText(const Breakpoint& point) {
  switch (point.Kind) {
    case BreakKind::Execute: {
      std::string segment = point.Segment < 0 ? "*" : std::to_string(point.Segment);
      // Without a fixed segment there is no single address to look a label up for.
      std::optional<std::string> label =
          point.Segment < 0 ? std::nullopt : LabelAt((point.Segment << 16) | point.Pc);
      return segment + ":" + Hex(point.Pc, 4) + (label ? " " + *label : "");
    }
    case BreakKind::Memory:
      return point.Last == point.First ? AddressWithLabel(point.First)
                                       : Hex(point.First, 5) + "-" + Hex(point.Last, 5);
    case BreakKind::Device: return DeviceNames[int(point.Dev)];
  }
  return {};
}

bool ExecutionBreakpointAt(int32_t address) {
  const std::vector<Breakpoint>& points = BreakpointList();
  return std::any_of(points.begin(), points.end(),
                     [address](const Breakpoint& p) { return p.Enabled && HoldsAt(p, address); });
}

void ToggleBreakpointAt(int32_t address) {
  // The ids are gathered first, as deleting would change the list being looped over. Disabled
  // breakpoints count too, so toggling at one removes it instead of adding a second.
  std::vector<int> there;
  for (const Breakpoint& point : BreakpointList())
    if (HoldsAt(point, address)) there.push_back(point.Id);
  for (int id : there) DeleteBreakpoint(id);
  if (!there.empty()) return;
  Breakpoint point;
  point.Pc = uint16_t(address);
  point.Segment = address >> 16;
  std::string unused;
  AddBreakpoint(point, "", unused);
}

const std::vector<Watch>& Watches() { return WatchList; }

bool AddExpressionWatch(std::string_view text, std::string& error) {
  ExprError fault;
  std::optional<Expression> value = Expression::Parse(Trimmed(text), fault);
  if (!value) {
    // The column counts in the trimmed text, without the blanks typed before it.
    error = "column " + std::to_string(fault.Column) + ": " + fault.Message;
    return false;
  }
  Watch watch;
  watch.Text = Trimmed(text);
  watch.Value = std::move(value);
  AddWatch(std::move(watch));
  return true;
}

bool AddMemoryWatch(std::string_view text, std::string& error) {
  size_t comma = text.find(',');
  // Without a comma, substr(0, npos) takes the whole text and the count stays 1.
  std::optional<int32_t> address = FieldAddress(text.substr(0, comma), error);
  if (!address) return false;
  int count = 1;
  if (comma != std::string_view::npos) {
    std::optional<int64_t> n = EvaluateAddressText(Trimmed(text.substr(comma + 1)), error);
    if (!n) return false;
    if (*n < 1 || *n > MaxWatchBytes) {
      error = "Watch 1 to 16 bytes";
      return false;
    }
    count = int(*n);
  }
  Watch watch;
  watch.Text = Trimmed(text);
  watch.Address = *address;
  watch.Count = count;
  AddWatch(std::move(watch));
  return true;
}

void RemoveWatch(size_t index) {
  if (index < WatchList.size()) WatchList.erase(WatchList.begin() + index);
}

void ClearWatches() { WatchList.clear(); }

void ResetDebuggerTools() {
  ResetEngine();
  ClearSymbols();
  ClearWatches();
}

// Call once for each stop: a second call with the machine unchanged finds the same texts and
// clears the Changed marks.
void UpdateWatches() {
  for (Watch& watch : WatchList) {
    std::string shown = WatchText(watch);
    watch.Changed = shown != watch.Shown;
    watch.Shown = std::move(shown);
  }
}

std::string AddressWithLabel(int32_t address) {
  std::optional<std::string> label = LabelAt(address);
  return Hex(address, 5) + (label ? " " + *label : "");
}

std::string DescribeFrame(const CallFrame& frame) {
  static const char* const Kinds[] = {"cal ", "trp ", "int "};
  return std::string(Kinds[int(frame.Kind)]) + " " + AddressWithLabel(frame.Caller) + " -> " +
         AddressWithLabel(frame.Target);
}

std::optional<std::vector<uint8_t>> SearchPattern(std::string_view text, std::string& error) {
  text = Trimmed(text);
  std::vector<uint8_t> bytes;
  // The length check keeps a lone quote from serving as both the opening and the closing one.
  // Between quotes each character is one byte, with no escapes.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    for (char c : text.substr(1, text.size() - 2)) bytes.push_back(uint8_t(c));
  } else {
    // Each pass trims, cuts the digits up to the next blank and steps past them: "3E 0 7F" gives
    // 3E, 00 and 7F, while "3E00" is refused for its four digits.
    for (std::string_view rest = text; !(rest = Trimmed(rest)).empty();) {
      std::string_view digits = rest.substr(0, rest.find(' '));
      std::optional<uint8_t> byte = HexByte(digits);
      if (!byte) {
        error = "Not a byte: " + std::string(digits);
        return std::nullopt;
      }
      bytes.push_back(*byte);
      rest.remove_prefix(digits.size());
    }
  }
  // Reached with an empty text, with blanks alone, or with a pair of quotes around nothing.
  if (bytes.empty()) {
    error = "Nothing to search for";
    return std::nullopt;
  }
  return bytes;
}

// ---- Go to and runs with the window open -----------------------------------

std::optional<int32_t> RegisterTarget(std::string_view name) {
  std::string lower = Lower(Trimmed(name));
  for (const PointerRegister& reg : PointerRegisters) {
    if (lower != reg.Name) continue;
    // PC has no segment bits in this table, so its address comes from NextInstructionAddress
    // instead of UA.
    if (reg.SegmentShift < 0) return NextInstructionAddress();
    return PhysicalAddress(uint8_t(Cpu.UA >> reg.SegmentShift), Cpu.*reg.Offset);
  }
  return std::nullopt;
}

std::optional<int32_t> GoToTarget(std::string_view text, std::string& error) {
  // The whole text must be a register's name, so "ix" hides a label of that name, while "ix+2"
  // goes on to FieldAddress.
  if (auto reg = RegisterTarget(text)) return reg;
  return FieldAddress(text, error);
}

void ContinueRun() {
  CloseEditorsState();
  // A step count or break address left from an earlier command is dropped, so that it cannot end
  // this run.
  Driver.StepCount = -1;
  Driver.BreakAddress = -1;
  Driver.ResumeDelay = 0;
  Driver.BreakFlag = false;
  Debug.Running = true;
  // The next stop must not be described with the reason of the last one.
  ClearLastStop();
}

void StopRun() { DebugShow(); }
