// Keyboard matrix: the processor selects a line with IA bits 0-3 and reads
// the keys of that line as bits of KY.
//
// Key codes: 0 no key, 1..81 the machine's keys (numbered along the face
// layout), 82 and 83 the face's minimise and close buttons.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int KeyCodeCount = 84;
inline constexpr int KeyLineCount = 16;
inline constexpr int NoKey = 0;
inline constexpr int LastMachineKey = 81;
inline constexpr int MinimiseKey = 82;
inline constexpr int CloseKey = 83;
inline constexpr int KeyCharCount = 66;

using KeyMatrixTable = std::array<std::array<uint16_t, KeyCodeCount>, KeyLineCount>;

// KY bits a key contributes when its line is selected; line 13 shows every
// key of lines 1-9.
extern const KeyMatrixTable KeyMatrix;
// Key interrupt masks, selected by IA bits 4-5.
inline constexpr std::array<uint16_t, 4> KeyMasks = {0x0000, 0x0080, 0x00C0, 0xF0FF};
// Characters of key codes 14..79 (position p is code p + 13, counted from
// 1); the lower-case 'a' entries are placeholders that never match, since
// typed characters are compared in upper case.
inline constexpr char KeyChars[KeyCharCount + 1] =
    "ASDFGHJKLaQWERTYUIOPaZXCVBNM:, aaaaaaaaaaaaaa()^a789aa456*/123+-0.";

// The two sources of key presses.
enum class KeySource { Mouse, Host };

// A change of a source's key that waits for its turn.
struct KeyChange {
  int16_t Code = NoKey;        // the source's key after the change
  bool InterruptCheck = false;  // KeyInterruptCheck runs when it is made
  bool operator==(const KeyChange&) const = default;
};

// Key strokes that can wait: a typing tool's burst of a line or two.
inline constexpr int KeyQueueSize = 64;

// A key put down stays down in the matrix until a whole run tick has run
// with it, so that the processor sees even the shortest press; changes that
// come sooner wait here and are made one per tick, with a tick of no key
// before each waiting press, so the machine also sees the releases.
struct KeyLatch {
  bool Seen = true;  // the source's key as it is has been down for a whole tick
  std::array<KeyChange, KeyQueueSize> Queue{};
  int Queued = 0;
  bool operator==(const KeyLatch&) const = default;
};

struct KeyboardState {
  int MouseKey = NoKey;  // pressed on the face with the mouse
  int HostKey = NoKey;   // pressed on the host keyboard
  KeyLatch MouseLatch;
  KeyLatch HostLatch;
  bool operator==(const KeyboardState&) const = default;
};

extern KeyboardState Keyboard;

uint16_t KeyMatrixRead(uint8_t line);
// After a key press: requests source 0x08 when IA bit 7 is set and the
// selected line shows a key under the selected mask.
void KeyInterruptCheck();

// The front end's presses and releases (code NoKey) of a source, made at
// once or, while the source's key has not yet been down for a whole tick,
// queued behind it. A full queue replaces its last change.
void SetSourceKey(KeySource source, int code, bool interruptCheck);
// The source's key once every queued change is made.
int PendingSourceKey(KeySource source);
// The mouse on the face: a press of any code (the window buttons and NoKey
// included) replaces the mouse key; only machine keys run KeyInterruptCheck.
void MouseKeyDown(int code);
void MouseKeyUp();
// After a whole run tick: each source's key has been seen, and the next
// queued change of each source is made.
void KeyTickDone();

// Host keys that type no character; the key mapping (key_map.h) can bind
// each of them.
enum class HostKeyId {
  Backspace, Enter, Esc, PageUp, PageDown, Left, Right, Up, Down, Insert,
  Delete, Home, End, Tab,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Shift, Control, Alt,
  Other
};

// What the main window has to do for a command key.
enum class WindowAction { None, ShowDebugger, ShowSerialTransfer, ResetMachine, ToggleKeyHelp };

// A character typed on the host keyboard (auto-repeats included); presses
// the machine key bound to it.
void HostKeyPress(char c);
// A host key going down, before its character (if any) is typed: the
// command bound to it, or else a press of the machine key bound to it.
WindowAction HostKeyDown(HostKeyId key);
// Any host key going up releases the host key code.
void HostKeyUp();
