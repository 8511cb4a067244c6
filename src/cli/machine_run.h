// The machine run headless as the main window runs it: start-up from the
// files in the current directory, the run timer's ticks with the second
// timer, keys pressed with the mouse and on the host keyboard, and the LCD
// as the face shows it. Shared by dravik-cli run and dravik-cli test.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/driver.h"

namespace CLI {
class App;
}
#include "peripherals/lcd_picture.h"

inline constexpr int64_t MicrosPerTick = RunTimerInterval * 1000;
inline constexpr int64_t TypeHoldTicks = 5;  // a typed character is held this long
inline constexpr int64_t TypeGapTicks = 5;   // then no key for this long
inline constexpr int WakeKey = 67;           // releasing it wakes a halted processor
inline constexpr int LcdPictureScale = 2;  // --lcd-png draws the LCD at twice its size
inline constexpr int LcdPictureWidth = LcdPixelWidth * LcdPictureScale, LcdPictureHeight = LcdPixelHeight * LcdPictureScale;

// The first tick that starts at or after the given time.
int64_t TickAt(double seconds);

// The main window's creation and showing, without pictures and windows; a
// missing picture is reported as the window would.
void StartMachine(const std::string& programPath);

// One tick of 10 ms of emulated time: the run timer, and the second timer
// after every hundredth tick of the machine's whole run (Driver.TickCount),
// so that a machine restored from a snapshot keeps its phase.
void RunTick();

// The mouse on a key of the face; releasing key 67 wakes the processor.
void MousePress(int code);
void MouseRelease(int code);  // only if the mouse still holds that key

// A key of the host keyboard: a character, Enter or Backspace.
struct TypedKey {
  enum Kind { Char, Enter, Backspace } What;
  char C = 0;
};
// The keys of a text: characters, and \n, \b and \\ for Enter, Backspace
// and a backslash. Nothing, with the reason in error, for another escape.
std::optional<std::vector<TypedKey>> TypedKeysOf(const std::string& text, std::string& error);
// A character of a text as typed: '\n' is Enter, '\b' Backspace.
TypedKey TypedKeyOf(char c);
void PressTypedKey(const TypedKey& key);
void ReleaseTypedKeys();
// Types the keys one after the other, each held TypeHoldTicks, then no key
// for TypeGapTicks; run(ticks) runs the machine and says whether it
// stopped, which ends the typing. True when it stopped.
bool TypeKeys(const std::vector<TypedKey>& keys, const std::function<bool(int64_t ticks)>& run);

// The rendered LCD as --lcd-png writes it: RGB, each pixel a 2 x 2 square.
std::vector<uint8_t> LcdPictureRgb();
// The rendered frame as 32 lines of 192 '#' (lit) and '.'.
void PrintLcdPixels(std::ostream& out);
// The screen text, 4 lines.
void PrintLcdChars(std::ostream& out);
// The final outputs of a run: the LCD as 32 lines of '#' and '.', the
// screen as 4 lines of text, the LCD as a PNG picture (empty: none). False
// when the picture could not be written.
struct LcdOutputs {
  bool Text = false;
  bool Chars = false;
  std::string Png;
};
bool PrintLcd(const LcdOutputs& outputs);
// The options --lcd-text, --lcd-chars and --lcd-png of a sub-command.
void AddLcdOutputOptions(CLI::App* cmd, LcdOutputs& outputs);

// Writes an RGB picture; reports a failure on stderr.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
