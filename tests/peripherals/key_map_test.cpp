/*
 * Checks the table that ties host keys to machine key codes and window commands. Some tests change
 * the global HostBindings with BindKey, press keys through HostKeyDown or HostKeyPress, and read
 * the result from Keyboard.HostKey or the returned WindowAction. Others use local KeyBindings
 * values to try the rules for moving a key between rows, or to take the table to text and back.
 */
#include "peripherals/key_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/machine.h"

namespace {

class KeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterBaseState(); }
  // HostBindings is global, so the changes a test makes are undone here and do not carry over into
  // the next test.
  void TearDown() override { HostBindings = DefaultKeyBindings(); }

  // The host key code a named key leaves after a whole tick with none held.
  static int PressNamed(HostKeyId key, WindowAction& action) {
    // With no key held for a whole tick the next press takes effect at once; without the tick it
    // could be queued, and HostKey would not show it yet.
    Keyboard.HostKey = NoKey;
    KeyTickDone();
    action = HostKeyDown(key);
    return Keyboard.HostKey;
  }
};

TEST_F(KeyMapTest, NewNamedKeysDoNothingByDefaultAndF1ShowsTheKeyHelp) {
  const HostKeyId quiet[] = {HostKeyId::Delete, HostKeyId::Home, HostKeyId::End, HostKeyId::Tab,
                             HostKeyId::F2,     HostKeyId::F5,   HostKeyId::F6,  HostKeyId::F7,
                             HostKeyId::F8,     HostKeyId::F10,  HostKeyId::F11, HostKeyId::F12,
                             HostKeyId::Shift,  HostKeyId::Control, HostKeyId::Alt, HostKeyId::Other};
  for (HostKeyId key : quiet) {
    WindowAction action;
    EXPECT_EQ(PressNamed(key, action), NoKey) << int(key);
    EXPECT_EQ(action, WindowAction::None) << int(key);
  }
  WindowAction action;
  EXPECT_EQ(PressNamed(HostKeyId::F1, action), NoKey);
  EXPECT_EQ(action, WindowAction::ToggleKeyHelp);
}

TEST_F(KeyMapTest, HostKeyPathFollowsTheBindings) {
  ASSERT_TRUE(BindKey(HostBindings, 51, HostKey::Key(HostKeyId::F5)).Bound);    // SHIFT
  ASSERT_TRUE(BindKey(HostBindings, 23, HostKey::Key(HostKeyId::Home)).Bound);  // CLS
  ASSERT_TRUE(BindKey(HostBindings, 62, HostKey::Character('=')).Bound);
  ASSERT_TRUE(BindKey(HostBindings, 24, HostKey::Character('a')).Bound);  // Q now on A
  WindowAction action;
  EXPECT_EQ(PressNamed(HostKeyId::F5, action), 51);
  EXPECT_EQ(PressNamed(HostKeyId::Home, action), 23);
  // Letters match in either case, so 'a' and 'A' both give 24. Binding A to row 24 replaced its Q,
  // which leaves 'q' on no row.
  for (auto [typed, code] : std::vector<std::pair<char, int>>{{'=', 62}, {'a', 24}, {'A', 24}, {'q', NoKey}}) {
    Keyboard.HostKey = NoKey;
    KeyTickDone();
    HostKeyPress(typed);
    EXPECT_EQ(Keyboard.HostKey, code) << typed;
  }
}

TEST_F(KeyMapTest, CommandKeysAreTakenOnlyOnceTheCommandHasMoved) {
  const int debugger = CommandRow(WindowAction::ShowDebugger);
  // F3 opens the debugger by default, and a key row cannot take a key that a command holds. The
  // refusal names the command and changes nothing, so the command has to move to F10 first.
  BindOutcome refused = BindKey(HostBindings, 45, HostKey::Key(HostKeyId::F3));
  EXPECT_FALSE(refused.Bound);
  EXPECT_NE(refused.Refusal.find("Debugger"), std::string::npos) << refused.Refusal;
  EXPECT_EQ(HostBindings, DefaultKeyBindings());

  ASSERT_TRUE(BindKey(HostBindings, debugger, HostKey::Key(HostKeyId::F10)).Bound);
  ASSERT_TRUE(BindKey(HostBindings, 45, HostKey::Key(HostKeyId::F3)).Bound);
  WindowAction action;
  EXPECT_EQ(PressNamed(HostKeyId::F3, action), 45);
  EXPECT_EQ(action, WindowAction::None);
  EXPECT_EQ(PressNamed(HostKeyId::F10, action), NoKey);
  EXPECT_EQ(action, WindowAction::ShowDebugger);
}

TEST_F(KeyMapTest, BindingRules) {
  struct Case {
    int Row;
    HostKey Key;
    bool Bound;
    // The row that loses the key, or 0 when none does; 0 can stand for none because row 0 cannot
    // be bound.
    int MovedFrom;
  };
  const int reset = CommandRow(WindowAction::ResetMachine);
  const Case cases[] = {
      {15, HostKey::Character('A'), true, 14},          // A moves from key A to key S
      {14, HostKey::Character('A'), true, 0},           // already its own
      {81, HostKey::Key(HostKeyId::Esc), true, 67},     // Esc moves from BRK/ON to ENTER
      {reset, HostKey::Character('R'), false, 0},       // a command takes no character
      {reset, HostKey::Key(HostKeyId::F4), false, 0},   // F4 belongs to the transfer window
      {reset, HostKey::Key(HostKeyId::Insert), true, 12},
      {0, HostKey::Character('A'), false, 0},
      {BindingRowCount, HostKey::Character('A'), false, 0},
      {14, HostKey{}, false, 0},
      {14, HostKey::Character('\t'), false, 0},         // no printable character: no key
  };
  for (const Case& c : cases) {
    KeyBindings b = DefaultKeyBindings();
    BindOutcome outcome = BindKey(b, c.Row, c.Key);
    EXPECT_EQ(outcome.Bound, c.Bound) << c.Row << " " << HostKeyName(c.Key);
    EXPECT_EQ(outcome.MovedFrom, c.MovedFrom) << c.Row;
    if (!c.Bound) {
      EXPECT_EQ(b, DefaultKeyBindings()) << c.Row;
      EXPECT_FALSE(outcome.Refusal.empty()) << c.Row;
      continue;
    }
    EXPECT_EQ(b.Rows[c.Row], c.Key);
    // For 'A' bound to row 15, row 14 ends up empty. Binding 'A' to row 14, its own row, reports 0
    // and must not clear it.
    if (c.MovedFrom) {
      EXPECT_TRUE(b.Rows[c.MovedFrom].IsNone());
    }
    EXPECT_EQ(RowBoundTo(b, c.Key), c.Row);
  }
}

TEST_F(KeyMapTest, TextRoundTripAndDefaultsForRowsNotNamed) {
  // Key rows are written by number and command rows by a word; an unbound row such as 62 has
  // nothing after the equals sign.
  const std::string defaults = KeyBindingsText(DefaultKeyBindings());
  for (const char* line : {"14=A\n", "44=Space\n", "62=\n", "66=Backspace\n", "81=Enter\n", "debugger=F3\n",
                           "keyhelp=F1\n"})
    EXPECT_NE(defaults.find(line), std::string::npos) << line;
  std::string error;
  EXPECT_EQ(ParseKeyBindings(defaults, error), DefaultKeyBindings()) << error;

  KeyBindings changed = DefaultKeyBindings();
  // The cleared row must be written out as empty: a row the text does not name would get its
  // default A back when read.
  ClearKey(changed, 14);
  ASSERT_TRUE(BindKey(changed, CommandRow(WindowAction::ToggleKeyHelp), HostKey::Key(HostKeyId::F12)).Bound);
  ASSERT_TRUE(BindKey(changed, 45, HostKey::Key(HostKeyId::F1)).Bound);
  ASSERT_TRUE(BindKey(changed, 62, HostKey::Character('=')).Bound);
  EXPECT_EQ(ParseKeyBindings(KeyBindingsText(changed), error), changed) << error;

  // A short text: the rows it names, and the defaults where still free.
  std::optional<KeyBindings> partial = ParseKeyBindings("debugger=\r\n47=F3\n\n23=A\n", error);
  ASSERT_TRUE(partial) << error;
  EXPECT_TRUE(partial->Rows[CommandRow(WindowAction::ShowDebugger)].IsNone());
  EXPECT_EQ(partial->Rows[47], HostKey::Key(HostKeyId::F3));
  EXPECT_EQ(partial->Rows[23], HostKey::Character('A'));
  EXPECT_TRUE(partial->Rows[14].IsNone());  // its A went to CLS
  EXPECT_EQ(partial->Rows[15], HostKey::Character('S'));
}

TEST_F(KeyMapTest, BadTextIsRefusedWithTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"14", "line 1"},          {"14=A\n99=B", "line 2"}, {"0=A", "line 1"},
      {"014=A", "line 1"},       {"14=AA", "line 1"},      {"14=a", "line 1"},
      {"14=A\n14=B", "line 2"},  {"14=Q\n24=Q", "line 2"}, {"debugger=Q", "line 1"},
      {"menu=F2", "line 1"},     {"=F2", "line 1"},        {"14=Enter\n\n81=Enter", "line 3"},
  };
  for (auto [text, where] : cases) {
    std::string error;
    EXPECT_FALSE(ParseKeyBindings(text, error)) << text;
    EXPECT_NE(error.find(where), std::string::npos) << text << ": " << error;
  }
}

TEST_F(KeyMapTest, NamesReadBackAndCaptionsNameEveryRow) {
  for (int row = 1; row < BindingRowCount; ++row) {
    EXPECT_FALSE(BindingRowCaption(row).empty()) << row;
    const HostKey key = DefaultKeyBindings().Rows[row];
    // Rows without a default key, such as 62, are included, so the name for no key must also read
    // back as no key.
    EXPECT_EQ(HostKeyFromName(HostKeyName(key)), key) << row;
  }
  EXPECT_EQ(BindingRowCaption(67), "BRK/ON");
  EXPECT_EQ(BindingRowCaption(14), "A");
  EXPECT_EQ(BindingRowCaption(CommandRow(WindowAction::ShowSerialTransfer)), "Serial transfer");
}

}  // namespace
