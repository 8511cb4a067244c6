// The debug window under test: a fresh machine, the real window, and the
// user's ways of driving it (clicks on character cells, typed keys, buttons).
#pragma once
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "debugger/debug.h"
#include "debugger/qt/debug_form.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace debug_gui_test {

constexpr int32_t RamStart = 0x16000;
const QColor Blue{0, 0, 255};

class DebugFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Driver.CyclesPerTick = 9100;
    Driver.TicksPerSecond = 100;
    form_ = std::make_unique<TDebugForm>();
    SetDebuggerShowHandler([this] { form_->ShowDebugger(); });
    QFontMetrics metrics(Child("ListPaintBox")->font());
    cell_ = {metrics.horizontalAdvance('0'), metrics.height()};
  }
  void TearDown() override {
    SetDebuggerShowHandler(nullptr);
    form_.reset();
    ResetProgramState();
  }

  template <typename T = QWidget>
  T* Child(const char* name) {
    T* widget = form_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(name); }

  // Stops in the RAM segment at offset pc and shows the window.
  void ShowStoppedInRam(uint16_t pc) {
    Cpu.UA = Cpu.UaLatch = 0x05;  // code and stack in segment 1
    Cpu.PC = pc;
    Cpu.SS = 0x8000;
    form_->ShowDebugger();
  }
  static void Poke(int32_t address, std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) *WritePointer(address++) = b;
  }
  static uint8_t Peek(int32_t address) { return *ReadPointer(address); }

  QPoint CellCentre(int col, int row) const {
    return {col * cell_.width() + cell_.width() / 2, row * cell_.height() + cell_.height() / 2};
  }
  void ClickCell(const char* paintBox, int col, int row) {
    QTest::mouseClick(Child(paintBox), Qt::LeftButton, {}, CellCentre(col, row));
  }
  void Type(const char* edit, const QString& text) { QTest::keyClicks(Edit(edit), text); }
  void Press(const char* edit, Qt::Key key) { QTest::keyClick(Edit(edit), key); }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }

  // Where an editor opened over cells of its view's paint box.
  QRect FieldRect(const char* paintBox, int col, int row, int width) {
    QPoint origin = Child(paintBox)->pos();
    return {origin.x() + col * cell_.width(), origin.y() + row * cell_.height(), width * cell_.width(),
            cell_.height()};
  }
  bool IsOpen(const char* edit) { return Edit(edit)->width() > 0; }
  QColor CaptionColour(const char* group) {
    return Child<QGroupBox>(group)->palette().color(QPalette::WindowText);
  }
  int Rows(const char* paintBox) { return Child(paintBox)->height() / cell_.height(); }
  // Runs ticks of the driver until the window shows; the ticks taken, or -1.
  int TicksUntilShown(int limit) {
    for (int tick = 1; tick <= limit; ++tick) {
      OnRunTimer();
      if (form_->isVisible()) return tick;
    }
    return -1;
  }

  std::unique_ptr<TDebugForm> form_;
  QSize cell_;
};

}  // namespace debug_gui_test
