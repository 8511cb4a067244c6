/*
 * Drives the machine without a window: it starts it, advances it tick by tick, feeds it mouse and
 * host keys, and writes out the LCD. Text to be typed goes through TypedKeysOf into a list of
 * keys, which TypeKeys presses and releases while the caller's run function advances time.
 * PrintLcd renders the frame first, and the printing and picture functions then read that rendered
 * result.
 */
#include "cli/machine_run.h"

#include <CLI/CLI.hpp>

#include <png.h>
#include <unistd.h>

#include <cmath>
#include <iostream>

#include "cli/machine_option.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "peripherals/host_file.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/lcd_text.h"
#include "processor/cycle.h"

namespace {

constexpr int TicksPerSecTimer = SecTimerInterval / RunTimerInterval;

// Whether the window could read the picture: a regular file (a pipe or
// device there is not waited on).
bool PictureReadable(const char* name) {
  OpenedFile file = OpenForReading(name);
  if (file.Result != HostOpen::Opened) return false;
  ::close(file.Fd);
  return true;
}

}  // namespace

int64_t TickAt(double seconds) {
  // Rounds to whole microseconds first, so tiny floating-point errors do not add a tick, then
  // rounds up to a tick. With 10 ms ticks, 0.025 s gives (25000 + 9999) / 10000 = 3, while 0.02 s
  // gives exactly 2.
  int64_t micros = std::llround(seconds * 1e6);
  return (micros + MicrosPerTick - 1) / MicrosPerTick;
}

void StartMachine(const std::string& programPath) {
  StartupCreate(programPath);
  // Picture failures are reported between creation and showing; they do not stop the start.
  for (const char* picture : {KeysPicture, FacePicture})
    if (!PictureReadable(picture)) ReportLoadFailure(picture);
  StartupShow();
}

void RunTick() {
  OnRunTimer();
  if (Driver.TickCount % TicksPerSecTimer == 0) OnSecTimer();
}

void MousePress(int code) { MouseKeyDown(code); }

void MouseRelease(int code) {
  // Returning here also skips the wake-up, so a late release of WakeKey has no effect once another
  // key has taken over the mouse.
  if (PendingSourceKey(KeySource::Mouse) != code) return;  // a later press has already released it
  MouseKeyUp();
  if (code == WakeKey) WakeByKey();
}

std::optional<std::vector<TypedKey>> TypedKeysOf(const std::string& text, std::string& error) {
  std::vector<TypedKey> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      keys.push_back({TypedKey::Char, text[i]});
      continue;
    }
    // Consumes the character after the backslash. A backslash at the end of the text yields '\0',
    // which matches no escape and so becomes an error.
    char escape = i + 1 < text.size() ? text[++i] : '\0';
    if (escape == 'n') keys.push_back({TypedKey::Enter});
    else if (escape == 'b') keys.push_back({TypedKey::Backspace});
    else if (escape == '\\') keys.push_back({TypedKey::Char, '\\'});
    else {
      error = "unknown escape in \"" + text + "\" (use \\n, \\b or \\\\)";
      return std::nullopt;
    }
  }
  return keys;
}

void PressTypedKey(const TypedKey& key) {
  switch (key.What) {
    case TypedKey::Char: HostKeyPress(key.C); break;
    case TypedKey::Enter: HostKeyDown(HostKeyId::Enter); break;
    case TypedKey::Backspace: HostKeyDown(HostKeyId::Backspace); break;
  }
}

void ReleaseTypedKeys() { HostKeyUp(); }

TypedKey TypedKeyOf(char c) {
  return c == '\n' ? TypedKey{TypedKey::Enter} : c == '\b' ? TypedKey{TypedKey::Backspace} : TypedKey{TypedKey::Char, c};
}

bool TypeKeys(const std::vector<TypedKey>& keys, const std::function<bool(int64_t ticks)>& run) {
  for (const TypedKey& key : keys) {
    PressTypedKey(key);
    // The key is released before the result is looked at, so a stop during the hold leaves no key
    // down. The gap is then skipped. Three keys that run through take 3 * (5 + 5) = 30 ticks.
    bool stopped = run(TypeHoldTicks);
    ReleaseTypedKeys();
    if (stopped || run(TypeGapTicks)) return true;
  }
  return false;
}

// Does not render; LcdRender must have run for the current frame, as PrintLcd sees to.
std::vector<uint8_t> LcdPictureRgb() { return ScaledLcdPicture(CurrentLcdPicture(), LcdPictureScale, true); }

void PrintLcdPixels(std::ostream& out) {
  for (const std::string& line : LcdPixelLines()) out << line << '\n';
}

void PrintLcdChars(std::ostream& out) {
  for (const std::string& row : ReadLcdText()) out << row << '\n';
}

bool PrintLcd(const LcdOutputs& outputs) {
  LcdRender();
  if (outputs.Text) PrintLcdPixels(std::cout);
  if (outputs.Chars) PrintLcdChars(std::cout);
  // With no picture asked for, this counts as success.
  return outputs.Png.empty() || WritePng(outputs.Png, LcdPictureRgb(), LcdPictureWidth, LcdPictureHeight);
}

void AddLcdOutputOptions(CLI::App* cmd, LcdOutputs& outputs) {
  // The path is made absolute during parsing, before --machine can change the directory.
  cmd->add_option("--lcd-png", outputs.Png, "write the final LCD as a 384 x 64 PNG picture")
      ->transform(FromStartDirectory);
  cmd->add_flag("--lcd-text", outputs.Text, "print the final LCD as 32 lines of 192 '#' and '.'");
  cmd->add_flag("--lcd-chars", outputs.Chars, "print the final screen as 4 lines of text read through the character set");
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  png_image image{};
  // libpng's simplified interface requires a zeroed structure with the version set.
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  // Rows are packed at width * 3 bytes, so rgb must hold at least width * height * 3 bytes.
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
  if (!ok) std::cerr << "error: cannot write " << path << ": " << image.message << '\n';
  png_image_free(&image);
  return ok;
}
