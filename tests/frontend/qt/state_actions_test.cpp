// Machine states saved and loaded from the main window: the quick slots by
// their keys, the file dialogs, the questions and the warnings.
#include "frontend/qt/state_actions.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "debugger/debug.h"
#include "debugger/qt/debug_form.h"
#include "frontend/driver.h"
#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/snapshot.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace gui_test {
namespace {

constexpr int32_t RamByte = 0x16010;

class StateActionsTest : public MachineDirTest {
 protected:
  void SetUp() override {
    MachineDirTest::SetUp();
    TMainForm& form = ShowForm();
    form.SetCompanionWindows([this] { ++debuggerShown_; }, nullptr);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    states_ = &form.States();
  }

  // A machine to tell apart from others.
  static void MarkMachine(uint8_t mark) {
    Cpu.Reg[5] = mark;
    Cpu.PC = 0x0C00 + mark;
    *WritePointer(RamByte) = mark;
  }
  static bool HasMark(uint8_t mark) { return Cpu.Reg[5] == mark && Cpu.PC == 0x0C00 + mark && *ReadPointer(RamByte) == mark; }

  void Keys(Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(form_.get(), key, modifiers); }

  StateActions* states_ = nullptr;
  int debuggerShown_ = 0;
};

// Shift+F3 saves slot 3 and Ctrl+Shift+F3 loads it, with a notice that is no
// box; the keys neither open the debugger (F3) nor reach the machine.
TEST_F(StateActionsTest, SlotKeysSaveAndLoadWithANotice) {
  MarkMachine(0x33);
  Keys(Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_TRUE(fs::exists(dir_ / "states" / "slot3.dstate"));
  EXPECT_EQ(states_->Notice(), "State saved to slot 3");
  EXPECT_TRUE(states_->NoticeShown());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  MarkMachine(0x44);
  Keys(Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(HasMark(0x33));
  EXPECT_EQ(states_->Notice(), "State loaded from slot 3");
  EXPECT_EQ(debuggerShown_, 0);
  EXPECT_EQ(Keyboard.HostKey, NoKey);
  EXPECT_TRUE(Reports.empty());
}

TEST_F(StateActionsTest, EverySlotHasItsFileAndActions) {
  for (int slot = 1; slot <= StateSlotCount; ++slot) {
    EXPECT_EQ(StateActions::SlotFile(slot), dir_ / "states" / ("slot" + std::to_string(slot) + ".dstate"));
    EXPECT_EQ(states_->SaveSlotAction(slot)->shortcut(), QKeySequence(QString("Shift+F%1").arg(slot)));
    EXPECT_EQ(states_->LoadSlotAction(slot)->shortcut(), QKeySequence(QString("Ctrl+Shift+F%1").arg(slot)));
    EXPECT_EQ(form_->findChild<QAction*>(QString("loadSlot%1").arg(slot)), states_->LoadSlotAction(slot));
  }
  EXPECT_EQ(states_->SaveAsAction()->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(states_->LoadAction()->shortcut(), QKeySequence("Ctrl+O"));
  // The window's menu has them too, and its entries act as the keys do.
  auto* menu = form_->Menu().findChild<QMenu*>("stateMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions().contains(states_->SaveAsAction()));
  MarkMachine(0x12);
  states_->SaveSlotAction(7)->trigger();
  MarkMachine(0x13);
  states_->LoadSlotAction(7)->trigger();
  EXPECT_TRUE(HasMark(0x12));
}

// Ctrl+S and Ctrl+O go through the file dialogs; a name without extension
// gets .dstate, and the next dialog starts where the last file was.
TEST_F(StateActionsTest, DialogsSaveAndLoadChosenFiles) {
  fs::create_directories(dir_ / "mine");
  std::vector<QString> directories;
  QString answer = QString::fromStdString((dir_ / "mine" / "before").string());
  states_->ChooseFile = [&](bool, const QString& directory) {
    directories.push_back(directory);
    return answer;
  };
  MarkMachine(0x21);
  Keys(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(fs::exists(dir_ / "mine" / "before.dstate"));
  EXPECT_EQ(states_->Notice(), "State saved to before.dstate");
  MarkMachine(0x22);
  answer += ".dstate";
  Keys(Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(HasMark(0x21));
  EXPECT_EQ(states_->Notice(), "State loaded from before.dstate");
  ASSERT_EQ(directories.size(), 2u);
  EXPECT_EQ(directories[0], QString::fromStdString((dir_ / "states").string()));
  EXPECT_EQ(directories[1], QString::fromStdString((dir_ / "mine").string()));

  answer.clear();  // cancelled
  MarkMachine(0x23);
  EXPECT_FALSE(states_->LoadState());
  EXPECT_FALSE(states_->SaveStateAs());
  EXPECT_TRUE(HasMark(0x23));
  EXPECT_TRUE(Reports.empty());
}

// A bad file is a warning, and the machine and the notice stay as they were.
TEST_F(StateActionsTest, BadStatesAreWarningsAndChangeNothing) {
  ASSERT_TRUE(states_->SaveSlot(1));
  std::vector<uint8_t> good = ReadBytes(StateActions::SlotFile(1));
  const std::vector<std::vector<uint8_t>> bad = {
      {}, {'D', 'R', 'V', 'S', 'T', 'A', 'T', 'E'}, std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
      std::vector<uint8_t>(200, 0xA5)};
  MarkMachine(0x55);
  MachineSnapshot before = CaptureMachine();
  for (size_t i = 0; i < bad.size(); ++i) {
    WriteBytes("states/slot2.dstate", bad[i]);
    Reports.clear();
    EXPECT_FALSE(states_->LoadSlot(2)) << i;
    EXPECT_EQ(Reports.size(), 1u) << i;
    EXPECT_TRUE(CaptureMachine() == before) << i;
  }
  Reports.clear();
  EXPECT_FALSE(states_->LoadSlot(9));  // never saved
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("Slot 9 holds no state"), std::string::npos);
  EXPECT_TRUE(CaptureMachine() == before);
  EXPECT_EQ(states_->Notice(), "State saved to slot 1");
}

TEST_F(StateActionsTest, SaveThatFailsIsAWarning) {
  WriteBytes("states", {'x'});  // a file where the folder would be
  EXPECT_FALSE(states_->SaveSlot(4));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("slot4.dstate"), std::string::npos);
  EXPECT_FALSE(states_->NoticeShown());
}

// A state of other ROM images loads only when the user says so.
TEST_F(StateActionsTest, OtherRomImagesAskFirst) {
  MarkMachine(0x61);
  ASSERT_TRUE(states_->SaveSlot(5));
  *ReadPointer(0x00000) ^= 0xFF;  // a patched ROM image
  std::vector<QString> questions;
  bool yes = false;
  states_->AskLoadDespiteRoms = [&](const QString& question) {
    questions.push_back(question);
    return yes;
  };
  MarkMachine(0x62);
  EXPECT_FALSE(states_->LoadSlot(5));
  EXPECT_TRUE(HasMark(0x62));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].contains("rom0.bin")) << questions[0].toStdString();
  yes = true;
  EXPECT_TRUE(states_->LoadSlot(5));
  EXPECT_TRUE(HasMark(0x61));
  EXPECT_TRUE(Reports.empty());
}

// Loading while the debug window is open keeps the machine stopped and
// moves its disassembly to the loaded PC; with the window closed, a state
// taken under the debugger runs on.
TEST_F(StateActionsTest, DebugWindowFollowsALoad) {
  TDebugForm debug;
  states_->AfterLoad = [&debug] { debug.MachineRestored(); };
  debug.ShowDebugger();
  ASSERT_TRUE(Driver.BreakFlag);
  MarkMachine(0x70);
  ASSERT_TRUE(states_->SaveSlot(6));
  MarkMachine(0x71);
  Debug.ListAddress = 0x01000;
  ASSERT_TRUE(states_->LoadSlot(6));
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(Debug.ListAddress, PhysicalAddress(Cpu.UaLatch, 0x0C70));

  debug.hide();
  ASSERT_FALSE(Driver.BreakFlag);
  ASSERT_TRUE(states_->LoadSlot(6));  // taken with the machine stopped
  EXPECT_FALSE(Driver.BreakFlag);
}

}  // namespace
}  // namespace gui_test
