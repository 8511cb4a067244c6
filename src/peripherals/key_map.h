// The host keyboard's key mapping: which host key presses which machine
// key, and which host key gives which window command. A host key is either
// a typed character (compared in upper case) or one of the named keys of
// HostKeyId; each host key is bound to one row at most, and each row (a
// machine key or a command) has one host key at most.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "peripherals/keyboard.h"

struct HostKey {
  char Char = 0;                       // a typed character, upper case; 0 for a named key
  HostKeyId Named = HostKeyId::Other;  // Other with no character: no key at all

  static HostKey Character(char c);  // printable ASCII only; anything else is no key
  static HostKey Key(HostKeyId id);
  bool IsNone() const { return Char == 0 && Named == HostKeyId::Other; }
  bool operator==(const HostKey&) const = default;
};

// The commands a host key can give, in the order the mapping lists them.
inline constexpr std::array<WindowAction, 4> BoundCommands = {
    WindowAction::ShowDebugger, WindowAction::ShowSerialTransfer, WindowAction::ResetMachine,
    WindowAction::ToggleKeyHelp};

// Rows 1..81 are the machine keys by code; the commands follow.
inline constexpr int FirstCommandRow = LastMachineKey + 1;
inline constexpr int BindingRowCount = FirstCommandRow + int(BoundCommands.size());  // row 0 unused

inline bool IsCommandRow(int row) { return row >= FirstCommandRow && row < BindingRowCount; }
int CommandRow(WindowAction command);

struct KeyBindings {
  std::array<HostKey, BindingRowCount> Rows{};
  bool operator==(const KeyBindings&) const = default;
};

// The mapping the program has always had: the typed characters of the
// letter, digit and sign keys, Enter, Backspace, Esc, the cursor keys,
// Insert, Page Up and Page Down; F3, F4 and F9 for the debugger, the
// serial transfer window and the reset, and F1 for the key help.
const KeyBindings& DefaultKeyBindings();

// The mapping the host-key path uses.
extern KeyBindings HostBindings;

// The machine key bound to a host key, NoKey if none.
int MachineKeyBoundTo(const KeyBindings& bindings, const HostKey& key);
// The command bound to a host key, WindowAction::None if none.
WindowAction CommandBoundTo(const KeyBindings& bindings, const HostKey& key);
// The row holding a host key, 0 if none.
int RowBoundTo(const KeyBindings& bindings, const HostKey& key);

struct BindOutcome {
  bool Bound = false;
  int MovedFrom = 0;    // the machine key row that lost the host key, 0 if none
  std::string Refusal;  // why nothing was bound
};

// Gives a row a host key. A key that a machine key had moves to the row; a
// key that a command has is never taken (the command has to get another
// key first), and a command takes no typed character.
BindOutcome BindKey(KeyBindings& bindings, int row, const HostKey& key);
void ClearKey(KeyBindings& bindings, int row);

// Names as the mapping shows and stores them: "A", ":", "Space", "Enter",
// "PgUp", "F5", "Ctrl"...; the empty name is no key.
std::string HostKeyName(const HostKey& key);
std::optional<HostKey> HostKeyFromName(std::string_view name);
// The legend of a machine key ("A", "BRK/ON", "F1"...) or a command's name.
std::string BindingRowCaption(int row);

// The mapping as text, one "ROW=KEY" line per row: the key code or the
// command's name, then the host key's name (empty: unbound).
std::string KeyBindingsText(const KeyBindings& bindings);
// Reads such text. Rows it does not name keep their default key where that
// key is still free. Unknown rows or keys, a row or a key given twice, and
// a command given a typed character are errors: the result is empty and
// error says where.
std::optional<KeyBindings> ParseKeyBindings(std::string_view text, std::string& error);
