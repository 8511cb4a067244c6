// Symbols: names of physical addresses, from the assembler's symbol files
// or typed by the user. A symbol file holds one "ADDRESS NAME" per line:
// the address in hexadecimal (five digits as written by dravik-cli asm
// --symbols), blanks, the name; blank lines and lines starting with ';' or
// '#' are skipped. Names are matched without regard to case.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SymbolTable {
  std::map<int32_t, std::string> ByAddress;     // the first name given to an address
  std::map<std::string, int32_t> ByName;        // lower-case name
  std::multimap<int32_t, std::string> Names;    // every name of an address, in the order given
};

extern SymbolTable Symbols;

void ClearSymbols();
// Adds or moves a name; false for a name that is no identifier.
bool AddSymbol(std::string_view name, int32_t address);
// The name of an address, if one is known.
std::optional<std::string> LabelAt(int32_t address);
// The address of a name, if known.
std::optional<int32_t> AddressOfLabel(std::string_view name);

// The lines of a symbol file, as written by WriteSymbols.
std::string FormatSymbols(const std::vector<std::pair<std::string, int32_t>>& symbols);
// Reads a symbol file's text into the table. On a bad line nothing is added
// and the result is "LINE: message".
std::optional<std::string> ParseSymbols(std::string_view text);
// Loads a symbol file; an error text on failure, the table unchanged.
std::optional<std::string> LoadSymbolFile(const std::string& path);

// Whether the text is a name the assembler accepts as a label.
bool IsSymbolName(std::string_view name);
