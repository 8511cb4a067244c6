#include "peripherals/keyboard.h"

#include <algorithm>

#include "peripherals/input_journal.h"
#include "peripherals/key_map.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

KeyboardState Keyboard;

namespace {

constexpr int WiredLineCount = 9;  // lines 1..9 carry the keys
constexpr int UnionLine = 13;
constexpr int KeysPerLine = 10;
constexpr uint8_t KeyRequestSource = 0x08;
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

int& SourceKey(KeySource source) { return source == KeySource::Mouse ? Keyboard.MouseKey : Keyboard.HostKey; }

KeyLatch& SourceLatch(KeySource source) {
  return source == KeySource::Mouse ? Keyboard.MouseLatch : Keyboard.HostLatch;
}

// Only a release made at once needs no whole tick of its own.
void MakeKeyChange(KeySource source, const KeyChange& change, bool waited) {
  int& key = SourceKey(source);
  if (change.Code != key) {
    key = change.Code;
    SourceLatch(source).Seen = change.Code == NoKey && !waited;
  }
  if (change.InterruptCheck) KeyInterruptCheck();
}

// Makes the waiting changes up to the first that needs a tick of its own.
// A press that follows a key still down is preceded by a tick of no key, so
// the machine sees each of a burst of presses come and go.
void AdvanceLatch(KeySource source) {
  KeyLatch& latch = SourceLatch(source);
  latch.Seen = true;
  int made = 0;
  while (made < latch.Queued && latch.Seen) {
    if (latch.Queue[made].Code != NoKey && SourceKey(source) != NoKey) {
      MakeKeyChange(source, {NoKey, false}, true);
      break;
    }
    MakeKeyChange(source, latch.Queue[made++], true);
  }
  std::copy(latch.Queue.begin() + made, latch.Queue.begin() + latch.Queued, latch.Queue.begin());
  latch.Queued -= made;
}

// Releases between waiting presses are left to AdvanceLatch, so a waiting
// key stroke takes one place; a press of the key that waits last (an
// auto-repeat) and a second release take none.
void QueueKeyChange(KeyLatch& latch, const KeyChange& change) {
  if (latch.Queued > 0) {
    KeyChange& last = latch.Queue[latch.Queued - 1];
    if (last.Code == change.Code) return;
    if (last.Code == NoKey) {
      last = change;
      return;
    }
  }
  if (latch.Queued == KeyQueueSize) --latch.Queued;
  latch.Queue[latch.Queued++] = change;
}

void ChangeSourceKey(KeySource source, int code, bool interruptCheck) {
  KeyLatch& latch = SourceLatch(source);
  const KeyChange change{int16_t(code), interruptCheck};
  if (latch.Queued == 0 && (latch.Seen || code == SourceKey(source)))
    MakeKeyChange(source, change, false);
  else
    QueueKeyChange(latch, change);
}

}  // namespace

constinit const KeyMatrixTable KeyMatrix = BuildKeyMatrix();

uint16_t KeyMatrixRead(uint8_t line) {
  int l = line & (KeyLineCount - 1);
  return KeyBits(l, Keyboard.MouseKey) | KeyBits(l, Keyboard.HostKey);
}

void KeyInterruptCheck() {
  if (!(Cpu.IA & KeyInterruptEnable)) return;
  if (KeyMatrixRead(Cpu.IA & 0x0F) & KeyMasks[(Cpu.IA >> 4) & 3]) RaiseInterrupt(KeyRequestSource);
}

void SetSourceKey(KeySource source, int code, bool interruptCheck) {
  if (ActiveJournal) ActiveJournal->BeforeKeyChange(source, code, interruptCheck);
  ChangeSourceKey(source, code, interruptCheck);
  if (ActiveJournal) ActiveJournal->AfterInput();
}

int PendingSourceKey(KeySource source) {
  const KeyLatch& latch = SourceLatch(source);
  return latch.Queued > 0 ? latch.Queue[latch.Queued - 1].Code : SourceKey(source);
}

void MouseKeyDown(int code) { SetSourceKey(KeySource::Mouse, code, code != NoKey && code <= LastMachineKey); }

void MouseKeyUp() { SetSourceKey(KeySource::Mouse, NoKey, false); }

void KeyTickDone() {
  AdvanceLatch(KeySource::Mouse);
  AdvanceLatch(KeySource::Host);
}

void HostKeyPress(char c) {
  int code = MachineKeyBoundTo(HostBindings, HostKey::Character(c));
  if (code != NoKey) SetSourceKey(KeySource::Host, code, true);
}

WindowAction HostKeyDown(HostKeyId key) {
  if (WindowAction command = CommandBoundTo(HostBindings, HostKey::Key(key)); command != WindowAction::None)
    return command;
  int code = MachineKeyBoundTo(HostBindings, HostKey::Key(key));
  // Auto-repeats of a held key change nothing and raise nothing.
  if (code == NoKey || code == PendingSourceKey(KeySource::Host)) return WindowAction::None;
  SetSourceKey(KeySource::Host, code, true);
  return WindowAction::None;
}

void HostKeyUp() { SetSourceKey(KeySource::Host, NoKey, false); }
