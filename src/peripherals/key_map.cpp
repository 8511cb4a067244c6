/*
 * Keeps a table of rows, each with the host key bound to it, and searches it in both directions.
 * Machine keys and window commands share the row numbers, 1 to 81 and 82 to 85, so RowBoundTo
 * serves both and its callers sort out which kind they got. BindKey and ParseKeyBindings both keep
 * a host key on one row at most: the first moves the key from a machine key's row, the second
 * refuses the text. KeyBindingsText writes what ParseKeyBindings reads.
 */
#include "peripherals/key_map.h"

#include <algorithm>

namespace {

constexpr int FirstCharKey = 14;  // KeyChars[0] is key code 14
constexpr char PlaceholderChar = 'a';
constexpr char FirstPrintable = '!', LastPrintable = '~';

struct NamedKey {
  HostKeyId Id;
  const char* Name;
};

constexpr NamedKey NamedKeys[] = {
    {HostKeyId::Backspace, "Backspace"}, {HostKeyId::Enter, "Enter"}, {HostKeyId::Esc, "Esc"},
    {HostKeyId::PageUp, "PgUp"},         {HostKeyId::PageDown, "PgDn"}, {HostKeyId::Left, "Left"},
    {HostKeyId::Right, "Right"},         {HostKeyId::Up, "Up"},       {HostKeyId::Down, "Down"},
    {HostKeyId::Insert, "Ins"},          {HostKeyId::Delete, "Del"},  {HostKeyId::Home, "Home"},
    {HostKeyId::End, "End"},             {HostKeyId::Tab, "Tab"},     {HostKeyId::F1, "F1"},
    {HostKeyId::F2, "F2"},               {HostKeyId::F3, "F3"},       {HostKeyId::F4, "F4"},
    {HostKeyId::F5, "F5"},               {HostKeyId::F6, "F6"},       {HostKeyId::F7, "F7"},
    {HostKeyId::F8, "F8"},               {HostKeyId::F9, "F9"},       {HostKeyId::F10, "F10"},
    {HostKeyId::F11, "F11"},             {HostKeyId::F12, "F12"},     {HostKeyId::Shift, "Shift"},
    {HostKeyId::Control, "Ctrl"},        {HostKeyId::Alt, "Alt"},
};
constexpr const char* SpaceName = "Space";

struct KeyOfCode {
  int Code;
  HostKeyId Key;
};

// The named keys of the original mapping.
constexpr KeyOfCode DefaultNamedKeys[] = {
    {66, HostKeyId::Backspace}, {81, HostKeyId::Enter}, {67, HostKeyId::Esc},  {13, HostKeyId::PageUp},
    {3, HostKeyId::PageDown},   {10, HostKeyId::Left},  {8, HostKeyId::Up},    {11, HostKeyId::Right},
    {9, HostKeyId::Down},       {12, HostKeyId::Insert},
};

struct Command {
  WindowAction Action;
  const char* Id;       // in the stored text
  const char* Caption;  // in the dialog
  HostKeyId DefaultKey;
};

// CommandOfRow indexes this table by row while CommandRow counts through BoundCommands, so both
// must list the commands in the same order. The assertion below compares only their lengths.
constexpr Command Commands[] = {
    {WindowAction::ShowDebugger, "debugger", "Debugger", HostKeyId::F3},
    {WindowAction::ShowSerialTransfer, "transfer", "Serial transfer", HostKeyId::F4},
    {WindowAction::ResetMachine, "reset", "Reset", HostKeyId::F9},
    {WindowAction::ToggleKeyHelp, "keyhelp", "Key help", HostKeyId::F1},
};
static_assert(std::size(Commands) == BoundCommands.size());

// Legends of the machine keys that type no character of their own.
struct KeyLegend {
  int Code;
  const char* Legend;
};

constexpr KeyLegend NamedLegends[] = {
    {1, "HOLD"},   {2, "OFF"},    {3, "PgDn"},   {4, "TAB"},   {5, "CAPS"},  {6, "HOME"},
    {7, "END"},    {8, "\u25B2"}, {9, "\u25BC"}, {10, "\u25C0"}, {11, "\u25B6"}, {12, "INS"},
    {13, "PgUp"},  {23, "CLS"},   {34, "DEL"},   {44, "SPC"},  {45, "F1"},   {46, "F2"},
    {47, "F3"},    {48, "F4"},    {49, "F5"},    {50, "F6"},   {51, "SHIFT"}, {52, "CTRL"},
    {53, "MODE"},  {54, "MENU"},  {55, "HELP"},  {56, "ANS"},  {57, "SQR"},  {58, "EXP"},
    {62, "="},     {66, "BS"},    {67, "BRK/ON"}, {80, "\u00B1"}, {81, "ENTER"},
};

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Character keys come from KeyChars, where index 0 belongs to row 14 and placeholder entries are
// passed over. Rows that none of the three sources names, such as 1 (HOLD), stay unbound.
KeyBindings BuildDefault() {
  KeyBindings b;
  for (int p = 0; p < KeyCharCount; ++p)
    if (KeyChars[p] != PlaceholderChar) b.Rows[FirstCharKey + p] = HostKey::Character(KeyChars[p]);
  for (const KeyOfCode& k : DefaultNamedKeys) b.Rows[k.Code] = HostKey::Key(k.Key);
  for (const Command& c : Commands) b.Rows[CommandRow(c.Action)] = HostKey::Key(c.DefaultKey);
  return b;
}

// Gives null for row 0 as well, so the result of RowBoundTo can be passed in without a check.
const Command* CommandOfRow(int row) {
  return IsCommandRow(row) ? &Commands[row - FirstCommandRow] : nullptr;
}

std::optional<int> RowFromId(std::string_view id) {
  for (int r = FirstCommandRow; r < BindingRowCount; ++r)
    if (id == CommandOfRow(r)->Id) return r;
  int code = 0;
  for (char c : id) {
    // Testing code before the multiplication bounds it: it is at most 81 here, so it cannot pass
    // 819 below, however long the text. "999" stops at its third digit, with code at 99.
    if (c < '0' || c > '9' || code > LastMachineKey) return std::nullopt;
    code = code * 10 + (c - '0');
  }
  // Refusing a leading zero leaves each row a single spelling, so "07" is not taken for 7, and it
  // rules out row 0.
  if (id.empty() || id.front() == '0' || code > LastMachineKey) return std::nullopt;
  return code;
}

std::string RowId(int row) {
  if (const Command* c = CommandOfRow(row)) return c->Id;
  return std::to_string(row);
}

std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

KeyBindings HostBindings = BuildDefault();

// Space is handled first because it lies below '!', the start of the accepted range. 'a' and 'A'
// both become 'A', so either finds the same row.
HostKey HostKey::Character(char c) {
  if (c == ' ') return {' ', HostKeyId::Other};
  if (c < FirstPrintable || c > LastPrintable) return {};
  return {UpperCase(c), HostKeyId::Other};
}

HostKey HostKey::Key(HostKeyId id) { return {0, id}; }

int CommandRow(WindowAction command) {
  for (size_t i = 0; i < BoundCommands.size(); ++i)
    if (BoundCommands[i] == command) return FirstCommandRow + int(i);
  return 0;
}

const KeyBindings& DefaultKeyBindings() {
  static const KeyBindings defaults = BuildDefault();
  return defaults;
}

int RowBoundTo(const KeyBindings& bindings, const HostKey& key) {
  // Unbound rows equal the empty key, so without this check it would match the first of them.
  if (key.IsNone()) return 0;
  for (int r = 1; r < BindingRowCount; ++r)
    if (bindings.Rows[r] == key) return r;
  return 0;
}

int MachineKeyBoundTo(const KeyBindings& bindings, const HostKey& key) {
  int row = RowBoundTo(bindings, key);
  // Row 0, for no binding, is returned as it is, which relies on NoKey being 0.
  return IsCommandRow(row) ? NoKey : row;
}

WindowAction CommandBoundTo(const KeyBindings& bindings, const HostKey& key) {
  const Command* c = CommandOfRow(RowBoundTo(bindings, key));
  return c ? c->Action : WindowAction::None;
}

// All refusals come before the first write, so a refused call leaves bindings unchanged. From the
// defaults, binding Enter to row 66 empties row 81, reports MovedFrom as 81 and leaves Backspace,
// the former key of row 66, unbound.
BindOutcome BindKey(KeyBindings& bindings, int row, const HostKey& key) {
  if (row < 1 || row >= BindingRowCount || key.IsNone()) return {false, 0, "That key cannot be bound."};
  if (IsCommandRow(row) && key.Char != 0)
    return {false, 0, "A command takes a key that types no character."};
  int holder = RowBoundTo(bindings, key);
  if (holder == row) return {true, 0, {}};
  if (IsCommandRow(holder))
    return {false, 0,
            HostKeyName(key) + " is the key of \"" + BindingRowCaption(holder) +
                "\": give that command another key first."};
  if (holder != 0) bindings.Rows[holder] = {};
  bindings.Rows[row] = key;
  return {true, holder, {}};
}

void ClearKey(KeyBindings& bindings, int row) {
  if (row >= 1 && row < BindingRowCount) bindings.Rows[row] = {};
}

std::string HostKeyName(const HostKey& key) {
  if (key.Char == ' ') return SpaceName;
  if (key.Char != 0) return std::string(1, key.Char);
  for (const NamedKey& k : NamedKeys)
    if (k.Id == key.Named) return k.Name;
  return {};
}

// An empty name succeeds with the empty key, while nullopt means the name is unknown. A single
// character must already be in upper case: "A" is accepted and "a" is not.
std::optional<HostKey> HostKeyFromName(std::string_view name) {
  if (name.empty()) return HostKey{};
  if (name == SpaceName) return HostKey::Character(' ');
  for (const NamedKey& k : NamedKeys)
    if (name == k.Name) return HostKey::Key(k.Id);
  if (name.size() == 1 && !HostKey::Character(name[0]).IsNone() && UpperCase(name[0]) == name[0])
    return HostKey::Character(name[0]);
  return std::nullopt;
}

std::string BindingRowCaption(int row) {
  if (const Command* c = CommandOfRow(row)) return c->Caption;
  // The legends are searched before KeyChars because some of their codes, such as 23 (CLS), also
  // fall in the range of the character keys.
  for (const KeyLegend& k : NamedLegends)
    if (k.Code == row) return k.Legend;
  if (row >= FirstCharKey && row < FirstCharKey + KeyCharCount) return std::string(1, KeyChars[row - FirstCharKey]);
  return {};
}

std::string KeyBindingsText(const KeyBindings& bindings) {
  std::string text;
  // Unbound rows are written too, as "12=", because ParseKeyBindings would give a row left out its
  // default key again.
  for (int r = 1; r < BindingRowCount; ++r) text += RowId(r) + "=" + HostKeyName(bindings.Rows[r]) + "\n";
  return text;
}

std::optional<KeyBindings> ParseKeyBindings(std::string_view text, std::string& error) {
  KeyBindings result;
  std::array<bool, BindingRowCount> named{};
  int lineNumber = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = WithoutLineEnd(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty()) continue;
    // The first '=' is the separator, so "62==" binds the key "=" to row 62.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("not ROW=KEY");
    std::optional<int> row = RowFromId(line.substr(0, equals));
    if (!row) return fail("no key or command \"" + std::string(line.substr(0, equals)) + "\"");
    if (named[*row]) return fail(RowId(*row) + " is given twice");
    // The row is marked even when its key turns out empty, which keeps the defaults below from
    // filling a row meant to be unbound.
    named[*row] = true;
    std::optional<HostKey> key = HostKeyFromName(line.substr(equals + 1));
    if (!key) return fail("no host key \"" + std::string(line.substr(equals + 1)) + "\"");
    if (key->IsNone()) continue;
    if (RowBoundTo(result, *key) != 0) return fail(HostKeyName(*key) + " is bound twice");
    if (IsCommandRow(*row) && key->Char != 0) return fail("a command takes a key that types no character");
    result.Rows[*row] = *key;
  }
  const KeyBindings& defaults = DefaultKeyBindings();
  // Defaults come last so that keys named in the text win. With only "81=F3", row 81 gets F3, the
  // debugger command goes without a key because its default is taken, and Enter is bound to
  // nothing.
  for (int r = 1; r < BindingRowCount; ++r)
    if (!named[r] && RowBoundTo(result, defaults.Rows[r]) == 0) result.Rows[r] = defaults.Rows[r];
  return result;
}
