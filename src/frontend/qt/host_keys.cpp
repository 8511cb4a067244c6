/*
 * Translates Qt keys into the host keys that the key mapping works with, and back into shortcuts
 * for menus. One constant table serves both directions: HostKeyOf searches it by Qt code,
 * CommandShortcut by named key. BindableHostKey tries the typed character first and turns to the
 * table only when that gives no key.
 */
#include "frontend/qt/host_keys.h"

namespace {

struct QtKey {
  int Key;
  HostKeyId Id;
};

// Both searches take the first match, so order matters where two Qt keys share an id: as a
// shortcut, Enter gives Key_Return and Tab gives Key_Tab. Qt reports Shift+Tab as Key_Backtab,
// hence its own entry.
constexpr QtKey QtKeys[] = {
    {Qt::Key_Backspace, HostKeyId::Backspace}, {Qt::Key_Return, HostKeyId::Enter},
    {Qt::Key_Enter, HostKeyId::Enter},         {Qt::Key_Escape, HostKeyId::Esc},
    {Qt::Key_PageUp, HostKeyId::PageUp},       {Qt::Key_PageDown, HostKeyId::PageDown},
    {Qt::Key_Left, HostKeyId::Left},           {Qt::Key_Right, HostKeyId::Right},
    {Qt::Key_Up, HostKeyId::Up},               {Qt::Key_Down, HostKeyId::Down},
    {Qt::Key_Insert, HostKeyId::Insert},       {Qt::Key_Delete, HostKeyId::Delete},
    {Qt::Key_Home, HostKeyId::Home},           {Qt::Key_End, HostKeyId::End},
    {Qt::Key_Tab, HostKeyId::Tab},             {Qt::Key_Backtab, HostKeyId::Tab},
    {Qt::Key_F1, HostKeyId::F1},               {Qt::Key_F2, HostKeyId::F2},
    {Qt::Key_F3, HostKeyId::F3},               {Qt::Key_F4, HostKeyId::F4},
    {Qt::Key_F5, HostKeyId::F5},               {Qt::Key_F6, HostKeyId::F6},
    {Qt::Key_F7, HostKeyId::F7},               {Qt::Key_F8, HostKeyId::F8},
    {Qt::Key_F9, HostKeyId::F9},               {Qt::Key_F10, HostKeyId::F10},
    {Qt::Key_F11, HostKeyId::F11},             {Qt::Key_F12, HostKeyId::F12},
    {Qt::Key_Shift, HostKeyId::Shift},         {Qt::Key_Control, HostKeyId::Control},
    {Qt::Key_Alt, HostKeyId::Alt},
};

}  // namespace

HostKeyId HostKeyOf(int qtKey) {
  for (const QtKey& k : QtKeys)
    if (k.Key == qtKey) return k.Id;
  return HostKeyId::Other;
}

HostKey BindableHostKey(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.size() == 1 && text[0].unicode() < 0x80) {
    HostKey typed = HostKey::Character(char(text[0].unicode()));
    if (!typed.IsNone()) return typed;
  }
  return HostKey::Key(HostKeyOf(event.key()));
}

QKeySequence CommandShortcut(const KeyBindings& bindings, WindowAction command) {
  const HostKey key = bindings.Rows[CommandRow(command)];
  // A key bound by its character (Char not 0) gives an empty sequence, just as an unbound one
  // does.
  for (const QtKey& k : QtKeys)
    if (!key.IsNone() && key.Char == 0 && k.Id == key.Named) return QKeySequence(k.Key);
  return {};
}
