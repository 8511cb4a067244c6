// Symbol files of any text: a file with a bad line adds nothing, and every
// name a good file adds is a label the assembler accepts, found again at
// its address.
#include <string>

#include "debugger/symbols.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearSymbols();
  AddSymbol("start", 0x00C00);
  const SymbolTable before = Symbols;
  if (std::optional<std::string> error = ParseSymbols(fuzz::AsText(data, size))) {
    fuzz::Check(Symbols.ByName == before.ByName && Symbols.ByAddress == before.ByAddress,
                "a refused symbol file changed the table: " + *error);
    return 0;
  }
  for (const auto& [name, address] : Symbols.ByName) {
    fuzz::Check(IsSymbolName(name), "a symbol that is no label: " + name);
    fuzz::Check(AddressOfLabel(name) == address, "a symbol not found at its address: " + name);
    fuzz::Check(LabelAt(address).has_value(), "an address without its symbol: " + name);
  }
  return 0;
}
