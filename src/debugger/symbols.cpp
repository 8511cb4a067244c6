/*
 * Stores names for addresses in three maps that must agree: AddSymbol fills them, and RemoveName
 * takes a moved name out of the two keyed by address before it is entered again. Lookups by name
 * go through Lower, so any case finds a name while its given spelling stays for display.
 * LoadSymbolFile passes a file's text to ParseSymbols, which checks every line before adding the
 * first name.
 */
#include "debugger/symbols.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "peripherals/host_file.h"

SymbolTable Symbols;

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr int32_t AddressLimit = 0x40000;
constexpr uint64_t MaxSymbolFileSize = 64 << 20;  // far above the labels of all memory

// Takes a name off an address; if it was the address's label, the next
// name given to the address becomes the label.
void RemoveName(int32_t address, const std::string& key) {
  auto [first, last] = Symbols.Names.equal_range(address);
  for (auto it = first; it != last; ++it) {
    if (Lower(it->second) != key) continue;
    Symbols.Names.erase(it);
    break;
  }
  // The name has left Names by now, so the search below cannot choose it as the label again.
  auto named = Symbols.ByAddress.find(address);
  if (named == Symbols.ByAddress.end() || Lower(named->second) != key) return;
  auto next = Symbols.Names.find(address);
  if (next == Symbols.Names.end()) Symbols.ByAddress.erase(named);
  else named->second = next->second;
}

}  // namespace

bool IsSymbolName(std::string_view name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

void ClearSymbols() { Symbols = SymbolTable{}; }

bool AddSymbol(std::string_view name, int32_t address) {
  if (!IsSymbolName(name) || address < 0 || address >= AddressLimit) return false;
  std::string key = Lower(name);
  if (auto old = Symbols.ByName.find(key); old != Symbols.ByName.end()) {
    // The same name at the same address changes nothing, which keeps it from being listed twice in
    // Names.
    if (old->second == address) return true;
    RemoveName(old->second, key);
  }
  Symbols.ByName[key] = address;
  // emplace keeps a label that is already there: after START and then BEGIN at 01000, LabelAt
  // gives START, though both names lead to the address.
  Symbols.ByAddress.emplace(address, std::string(name));
  Symbols.Names.emplace(address, std::string(name));
  return true;
}

std::optional<std::string> LabelAt(int32_t address) {
  auto it = Symbols.ByAddress.find(address);
  if (it == Symbols.ByAddress.end()) return std::nullopt;
  return it->second;
}

std::optional<int32_t> AddressOfLabel(std::string_view name) {
  auto it = Symbols.ByName.find(Lower(name));
  if (it == Symbols.ByName.end()) return std::nullopt;
  return it->second;
}

std::string FormatSymbols(const std::vector<std::pair<std::string, int32_t>>& symbols) {
  std::string out;
  char line[16];
  for (const auto& [name, address] : symbols) {
    std::snprintf(line, sizeof line, "%05X ", unsigned(address));
    out += line + name + "\n";
  }
  return out;
}

std::optional<std::string> ParseSymbols(std::string_view text) {
  std::vector<std::pair<std::string, int32_t>> found;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string address, name, rest;
    if (!(fields >> address) || address[0] == ';' || address[0] == '#') continue;
    auto bad = [number](const std::string& message) { return std::to_string(number) + ": " + message; };
    // A third field is refused, so a comment cannot follow the name on its line.
    if (!(fields >> name) || (fields >> rest)) return bad("expected ADDRESS NAME");
    size_t used = 0;
    long value = -1;
    try {
      value = std::stol(address, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    // stol stops at the first character that is no hexadecimal digit: "12G4" uses 2 of 4
    // characters and is refused. After an exception used is 0, which never equals the length of a
    // field that was read.
    if (used != address.size() || value < 0 || value >= AddressLimit)
      return bad("'" + address + "' is not a hexadecimal address below 40000");
    if (!IsSymbolName(name)) return bad("'" + name + "' is not a name");
    found.emplace_back(name, int32_t(value));
  }
  // Names and addresses have passed the checks AddSymbol makes, so none is refused here; a name
  // given twice ends at its later address.
  for (const auto& [name, address] : found) AddSymbol(name, address);
  return std::nullopt;
}

std::optional<std::string> LoadSymbolFile(const std::string& path) {
  std::string reason;
  std::optional<std::vector<uint8_t>> text = ReadWholeFile(path, MaxSymbolFileSize, reason);
  if (!text) return path + ": cannot read the file";
  if (auto error = ParseSymbols(std::string_view(reinterpret_cast<const char*>(text->data()), text->size())))
    return path + ":" + *error;
  return std::nullopt;
}
