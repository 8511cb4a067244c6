#include "cli/machine_run.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "frontend/machine.h"
#include "frontend/startup.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/lcd_text.h"
#include "processor/cycle.h"

namespace {

constexpr int TicksPerSecTimer = SecTimerInterval / RunTimerInterval;
constexpr int LcdScale = 2;
constexpr int LcdWidth = 192, LcdHeight = 32;
constexpr uint8_t Black = 0x00, White = 0xFF, Silver = 0xC0;

}  // namespace

int64_t TickAt(double seconds) {
  int64_t micros = std::llround(seconds * 1e6);
  return (micros + MicrosPerTick - 1) / MicrosPerTick;
}

void StartMachine(const std::string& programPath) {
  StartupCreate(programPath);
  for (const char* picture : {KeysPicture, FacePicture})
    if (!std::filesystem::exists(picture)) ReportLoadFailure(picture);
  StartupShow();
}

void RunTick() {
  OnRunTimer();
  if (Driver.TickCount % TicksPerSecTimer == 0) OnSecTimer();
}

void MousePress(int code) { MouseKeyDown(code); }

void MouseRelease(int code) {
  if (PendingSourceKey(KeySource::Mouse) != code) return;  // a later press has already released it
  MouseKeyUp();
  if (code == WakeKey) WakeByKey();
}

void PressTypedKey(const TypedKey& key) {
  switch (key.What) {
    case TypedKey::Char: HostKeyPress(key.C); break;
    case TypedKey::Enter: HostKeyDown(HostKeyId::Enter); break;
    case TypedKey::Backspace: HostKeyDown(HostKeyId::Backspace); break;
  }
}

void ReleaseTypedKeys() { HostKeyUp(); }

bool LcdPixelLit(int x, int y) {
  int cell = (x / 96) * LcdChipCells + (y / 8) * LcdRowCells + (x % 96) * 2 + (y % 8) / 4;
  return (Lcd.LcdFrame[cell] >> (3 - y % 4)) & 1;
}

std::vector<uint8_t> LcdPicture() {
  bool running = Lcd.LcdControl & LcdRun;
  std::vector<uint8_t> rgb(size_t(LcdPictureWidth) * LcdPictureHeight * 3, running ? White : Silver);
  if (!running) return rgb;
  for (int y = 0; y < LcdPictureHeight; ++y)
    for (int x = 0; x < LcdPictureWidth; ++x)
      if (LcdPixelLit(x / LcdScale, y / LcdScale)) std::fill_n(&rgb[(size_t(y) * LcdPictureWidth + x) * 3], 3, Black);
  return rgb;
}

void PrintLcdPixels(std::ostream& out) {
  for (int y = 0; y < LcdHeight; ++y) {
    std::string line(LcdWidth, '.');
    for (int x = 0; x < LcdWidth; ++x)
      if (LcdPixelLit(x, y)) line[x] = '#';
    out << line << '\n';
  }
}

void PrintLcdChars(std::ostream& out) {
  for (const std::string& row : ReadLcdText()) out << row << '\n';
}

bool PrintLcd(const LcdOutputs& outputs) {
  LcdRender();
  if (outputs.Text) PrintLcdPixels(std::cout);
  if (outputs.Chars) PrintLcdChars(std::cout);
  return outputs.Png.empty() || WritePng(outputs.Png, LcdPicture(), LcdPictureWidth, LcdPictureHeight);
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
  if (!ok) std::cerr << "error: cannot write " << path << ": " << image.message << '\n';
  png_image_free(&image);
  return ok;
}
