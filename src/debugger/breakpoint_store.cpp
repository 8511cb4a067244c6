/*
 * Turns the engine's breakpoint list into JSON and back. Saving writes just the fields that a
 * breakpoint's kind uses, and loading asks for the same fields again. The helpers report a bad
 * entry by throwing StoreError, which ParseAll catches and hands back as text. Checking and
 * restoring share ParseAll, so they accept the same objects, and the engine's list is touched
 * after that pass has succeeded.
 */
#include "debugger/breakpoint_store.h"

#include <algorithm>
#include <array>
#include <vector>

#include "debugger/engine.h"

namespace {

using nlohmann::json;

// Indexed by BreakKind in both directions, so the order here must follow the enum.
constexpr std::array<const char*, 3> KindNames = {"exec", "memory", "device"};
constexpr std::array<std::pair<const char*, uint8_t>, 3> AccessNames{
    {{"read", WatchRead}, {"write", WatchWrite}, {"access", WatchRead | WatchWrite}}};

const char* AccessName(uint8_t access) {
  for (const auto& [name, bits] : AccessNames)
    if (bits == access) return name;
  // A mask that equals no table entry still gets a name that Parse accepts.
  return "write";
}

struct StoreError {
  std::string Text;
};

// Messages count from 1: index 0 gives "breakpoint 1: ...".
[[noreturn]] void Bad(size_t index, const std::string& what) {
  throw StoreError{"breakpoint " + std::to_string(index + 1) + ": " + what};
}

int64_t Integer(const json& entry, const char* key, size_t index, int64_t low, int64_t high) {
  auto it = entry.find(key);
  // A number written as 3.0 is a float to the JSON library and is refused too.
  if (it == entry.end() || !it->is_number_integer()) Bad(index, std::string(key) + " is missing or no integer");
  const int64_t v = it->get<int64_t>();
  // Both bounds are inclusive, and the test comes before callers narrow the value: a pc of 65536
  // is refused instead of becoming 0.
  if (v < low || v > high) Bad(index, std::string(key) + " is out of range");
  return v;
}

std::string Text(const json& entry, const char* key, size_t index, bool optional = false) {
  auto it = entry.find(key);
  // Optional covers absence alone; a field that is present but not a string still fails below.
  if (it == entry.end() && optional) return "";
  if (it == entry.end() || !it->is_string()) Bad(index, std::string(key) + " is missing or no text");
  return it->get<std::string>();
}

// The breakpoint an entry describes, with its condition text.
std::pair<Breakpoint, std::string> Parse(const json& entry, size_t index) {
  if (!entry.is_object()) Bad(index, "not a group of fields");
  Breakpoint p;
  const std::string kind = Text(entry, "kind", index);
  auto k = std::find(KindNames.begin(), KindNames.end(), kind);
  if (k == KindNames.end()) Bad(index, "unknown kind '" + kind + "'");
  p.Kind = BreakKind(k - KindNames.begin());
  // Without this field the breakpoint keeps the default of a new Breakpoint.
  if (auto it = entry.find("enabled"); it != entry.end()) {
    if (!it->is_boolean()) Bad(index, "enabled is no true or false");
    p.Enabled = it->get<bool>();
  }
  if (p.Kind == BreakKind::Execute) {
    p.Pc = uint16_t(Integer(entry, "pc", index, 0, 0xFFFF));
    p.Segment = int(Integer(entry, "segment", index, -1, 3));
  } else {
    const std::string access = Text(entry, "access", index);
    auto a = std::find_if(AccessNames.begin(), AccessNames.end(), [&](auto& n) { return access == n.first; });
    if (a == AccessNames.end()) Bad(index, "unknown access '" + access + "'");
    p.Access = a->second;
  }
  if (p.Kind == BreakKind::Memory) {
    p.First = int32_t(Integer(entry, "first", index, 0, AddressSpaceEnd - 1));
    // The lower bound is the first address just read, so first 10 with last 9 is refused, while
    // equal values give a range of one address.
    p.Last = int32_t(Integer(entry, "last", index, p.First, AddressSpaceEnd - 1));
  }
  if (p.Kind == BreakKind::Device) {
    const std::string device = Text(entry, "device", index);
    auto d = std::find(std::begin(DeviceNames), std::end(DeviceNames), device);
    if (d == std::end(DeviceNames)) Bad(index, "unknown device '" + device + "'");
    p.Dev = Device(d - std::begin(DeviceNames));
  }
  return {p, Text(entry, "condition", index, true)};
}

}  // namespace

json StoredBreakpoints() {
  json list = json::array();
  for (const Breakpoint& p : BreakpointList()) {
    json entry = {{"kind", KindNames[int(p.Kind)]}, {"enabled", p.Enabled}};
    if (p.Kind == BreakKind::Execute) {
      entry["pc"] = p.Pc;
      entry["segment"] = p.Segment;
    } else {
      entry["access"] = AccessName(p.Access);
    }
    if (p.Kind == BreakKind::Memory) {
      entry["first"] = p.First;
      entry["last"] = p.Last;
    }
    if (p.Kind == BreakKind::Device) entry["device"] = DeviceNames[int(p.Dev)];
    // A missing condition reads back as an empty text, which ParseAll does not try to parse.
    if (p.Condition) entry["condition"] = p.Condition->Text();
    list.push_back(entry);
  }
  return {{"breakpoints", list}};
}

namespace {

// Every entry with its condition checked; an error text on the first bad one.
std::optional<std::string> ParseAll(const json& stored, std::vector<std::pair<Breakpoint, std::string>>& parsed) {
  try {
    auto list = stored.is_object() ? stored.find("breakpoints") : stored.end();
    if (!stored.is_object() || list == stored.end() || !list->is_array()) return "no list of breakpoints";
    for (size_t i = 0; i < list->size(); ++i) parsed.push_back(Parse((*list)[i], i));
    // Conditions wait until every entry's fields have passed, so a bad field in entry 5 is
    // reported before a bad condition in entry 2.
    for (size_t i = 0; i < parsed.size(); ++i) {
      ExprError e;
      if (!parsed[i].second.empty() && !Expression::Parse(parsed[i].second, e))
        Bad(i, "condition, column " + std::to_string(e.Column) + ": " + e.Message);
    }
  } catch (const StoreError& e) {
    return e.Text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckStoredBreakpoints(const json& stored) {
  std::vector<std::pair<Breakpoint, std::string>> parsed;
  return ParseAll(stored, parsed);
}

std::optional<std::string> RestoreBreakpoints(const json& stored) {
  std::vector<std::pair<Breakpoint, std::string>> parsed;
  if (std::optional<std::string> error = ParseAll(stored, parsed)) return error;
  // Clearing must follow the parse, or a bad list would cost the user the current breakpoints.
  ClearBreakpoints();
  std::string error;
  // The error text is not read, since ParseAll has already parsed each condition.
  for (const auto& [point, condition] : parsed) AddBreakpoint(point, condition, error);
  return std::nullopt;
}
