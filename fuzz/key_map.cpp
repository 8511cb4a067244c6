// Key-mapping settings of any text: a refused text says where, and a
// mapping that is read is written back as text that reads as the same
// mapping, each host key bound to one row at most.
#include <set>
#include <string>

#include "fuzz_support.h"
#include "peripherals/key_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<KeyBindings> bindings = ParseKeyBindings(fuzz::AsText(data, size), error);
  if (!bindings) {
    fuzz::Check(!error.empty(), "a refused mapping without a reason");
    return 0;
  }
  std::set<std::string> keys;
  for (int row = 1; row < BindingRowCount; ++row) {
    const HostKey& key = bindings->Rows[row];
    if (key.IsNone()) continue;
    fuzz::Check(keys.insert(HostKeyName(key)).second, "a host key bound twice: " + HostKeyName(key));
    fuzz::Check(HostKeyFromName(HostKeyName(key)) == key, "a host key's name does not name it");
  }
  const std::string text = KeyBindingsText(*bindings);
  std::optional<KeyBindings> again = ParseKeyBindings(text, error);
  fuzz::Check(again.has_value(), "a mapping's own text is refused: " + error);
  fuzz::Check(*again == *bindings, "a mapping's own text reads as another mapping");
  return 0;
}
