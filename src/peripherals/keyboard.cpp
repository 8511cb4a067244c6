#include "peripherals/keyboard.h"

#include "processor/cpu_state.h"
#include "processor/cycle.h"

KeyboardState Keyboard;

namespace {

constexpr int WiredLineCount = 9;  // lines 1..9 carry the keys
constexpr int UnionLine = 13;
constexpr int KeysPerLine = 10;
constexpr uint8_t KeySource = 0x08;
constexpr uint8_t KeyInterruptEnable = 0x80;  // IA bit 7

// The bit of each key position on a line, and the keys of lines 1..9 in
// that order (0: no key in that position).
constexpr uint16_t LinePositionBits[KeysPerLine] = {0x0080, 0x0040, 0x0020, 0x0010, 0x0008,
                                                    0x0004, 0x0002, 0x0001, 0x8000, 0x4000};
constexpr uint8_t LineKeys[WiredLineCount][KeysPerLine] = {
    {67},
    {2, 5, 7, 9, 11, 13, 45, 46, 47, 49},
    {4, 6, 8, 10, 12, 63, 51, 52, 48, 50},
    {24, 26, 28, 30, 32, 34, 57, 53, 54, 55},
    {25, 27, 29, 31, 33, 68, 58, 59, 60, 56},
    {1, 15, 17, 19, 21, 23, 64, 65, 61, 62},
    {14, 16, 18, 20, 22, 73, 69, 70, 66, 72},
    {3, 36, 38, 40, 42, 44, 74, 75, 71, 77},
    {35, 37, 39, 41, 43, 78, 79, 80, 76, 81},
};

constexpr KeyMatrixTable BuildKeyMatrix() {
  KeyMatrixTable m{};
  for (int line = 1; line <= WiredLineCount; ++line) {
    for (int i = 0; i < KeysPerLine; ++i) {
      int code = LineKeys[line - 1][i];
      if (code == NoKey) continue;
      m[line][code] |= LinePositionBits[i];
      m[UnionLine][code] |= LinePositionBits[i];
    }
  }
  return m;
}

uint16_t KeyBits(int line, int code) {
  return (code >= 0 && code < KeyCodeCount) ? KeyMatrix[line][code] : 0;
}

struct HostKeyCode {
  HostKeyId Key;
  int Code;
};

constexpr HostKeyCode HostKeyCodes[] = {
    {HostKeyId::Backspace, 66}, {HostKeyId::Enter, 81}, {HostKeyId::Esc, 67},
    {HostKeyId::PageUp, 13},    {HostKeyId::PageDown, 3}, {HostKeyId::Left, 10},
    {HostKeyId::Up, 8},         {HostKeyId::Right, 11}, {HostKeyId::Down, 9},
    {HostKeyId::Insert, 12},
};

// The key code a non-character host key stands for; NoKey for the others.
int MachineKeyOf(HostKeyId key) {
  for (const HostKeyCode& k : HostKeyCodes)
    if (k.Key == key) return k.Code;
  return NoKey;
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

constinit const KeyMatrixTable KeyMatrix = BuildKeyMatrix();

uint16_t KeyMatrixRead(uint8_t line) {
  int l = line & (KeyLineCount - 1);
  return KeyBits(l, Keyboard.MouseKey) | KeyBits(l, Keyboard.HostKey);
}

void KeyInterruptCheck() {
  if (!(Cpu.IA & KeyInterruptEnable)) return;
  if (KeyMatrixRead(Cpu.IA & 0x0F) & KeyMasks[(Cpu.IA >> 4) & 3]) RaiseInterrupt(KeySource);
}

void HostKeyPress(char c) {
  char upper = UpperCase(c);
  for (int p = 1; p <= KeyCharCount; ++p) {
    if (KeyChars[p - 1] != upper) continue;
    Keyboard.HostKey = p + 13;
    KeyInterruptCheck();
    return;
  }
}

WindowAction HostKeyDown(HostKeyId key) {
  switch (key) {
    case HostKeyId::F3: return WindowAction::ShowDebugger;
    case HostKeyId::F4: return WindowAction::ShowSerialTransfer;
    case HostKeyId::F9: return WindowAction::ResetMachine;
    default: break;
  }
  int code = MachineKeyOf(key);
  // Auto-repeats of a held key change nothing and raise nothing.
  if (code == NoKey || code == Keyboard.HostKey) return WindowAction::None;
  Keyboard.HostKey = code;
  KeyInterruptCheck();
  return WindowAction::None;
}

void HostKeyUp() { Keyboard.HostKey = NoKey; }
