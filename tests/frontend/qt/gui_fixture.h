// A machine directory for the window tests: image files, pictures with
// recognisable pixels, the process's current directory and the program's
// directory both pointing at it. Reports are collected instead of shown.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/face_layout.h"
#include "frontend/machine.h"
#include "frontend/qt/main_form.h"
#include "frontend/qt/panel_settings.h"
#include "peripherals/host_report.h"

namespace gui_test {

namespace fs = std::filesystem;

inline std::vector<std::string> Reports;

inline void CollectReport(ReportKind, const std::string& text) { Reports.push_back(text); }

// The face: every pixel a different colour, so moved areas can be traced.
inline QRgb FaceColour(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, (x >> 8) * 0x40 + 0x20); }

inline constexpr QRgb PressedMark = qRgb(0, 0, 0);      // at (1, 1) of each pressed sprite
inline constexpr QRgb ReleasedMark = qRgb(255, 0, 0);  // at (2, 2) of each released sprite

inline QImage TestFace() {
  QImage face(TMainForm::FaceWidth, TMainForm::FaceHeight, QImage::Format_RGB32);
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x) face.setPixel(x, y, FaceColour(x, y));
  return face;
}

// White key sprites, each with one mark pixel.
inline QImage TestKeys() {
  QImage keys(202, 54, QImage::Format_RGB32);
  keys.fill(Qt::white);
  for (const KeyGroup& g : FaceLayout) {
    if (!HasSprite(g)) continue;
    keys.setPixel(g.SpriteX + 1, g.SpriteY + 1, PressedMark);
    keys.setPixel(g.SpriteX + g.Width + 2, g.SpriteY + 2, ReleasedMark);
  }
  return keys;
}

class MachineDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("dravik_gui_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    WriteBytes("rom0.bin", std::vector<uint8_t>(6144, 0xFF));
    WriteBytes("rom1.bin", std::vector<uint8_t>(131072, 0xFF));
    WriteBytes("charset.bin", std::vector<uint8_t>(2048, 0));
    TestFace().save("face.bmp", "BMP");
    TestKeys().save("keys.bmp", "BMP");
    ResetProgramState();
    PanelSettings::Store().clear();
    Reports.clear();
    SetReportHandler(CollectReport);
  }

  void TearDown() override {
    DestroyForm();
    ResetProgramState();
    SetReportHandler(nullptr);
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  // Creates and shows the main window; the tests then drive its handlers
  // themselves, so its timers are stopped.
  TMainForm& ShowForm() {
    form_ = std::make_unique<TMainForm>((dir_ / "dravik").string());
    form_->show();
    form_->RunTimer.stop();
    form_->SecTimer.stop();
    form_->RefreshTimer.stop();
    return *form_;
  }

  void DestroyForm() { form_.reset(); }

  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
  fs::path old_dir_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace gui_test
