// The debugger's tools window and the debug window's new marks, driven as
// the user drives them: buttons, keys, typed fields and double-clicks, on
// programs put together with the project's assembler.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <fstream>
#include <string>

#include "debugger/asem.h"
#include "debugger/engine.h"
#include "debugger/qt/debug_form_fixture.h"
#include "debugger/qt/debug_panels.h"
#include "debugger/qt/debug_tools_form.h"
#include "debugger/stop_changes.h"
#include "debugger/symbols.h"
#include "debugger/tool_views.h"
#include "frontend/history.h"

namespace {

using namespace debug_gui_test;

// These two must equal the colours the window paints with, since the tests compare them exactly.
const QColor BreakpointCell{255, 150, 150};
const QColor ChangedText{220, 0, 0};

// Assembles the lines one after the other from a RAM offset of segment 1.
void Program(uint16_t offset, std::initializer_list<const char*> lines) {
  // The assembler works on the global Asm: source, address and width go in, and the code, its
  // length and an error position come out. They are therefore set again for each line.
  for (const char* line : lines) {
    Asm.AsmSource = line;
    // The address must be the line's own before assembling, because a relative jump such as "jr
    // &H6000" is encoded by its distance.
    Asm.AsmAddress = offset;
    Asm.AsmWide = 0;
    Assemble();
    // A position other than 0 marks an error. The assertion leaves this function but not the
    // calling test, so the line is printed to show where the program went wrong.
    ASSERT_EQ(Asm.AsmPos, 0) << line;
    // The offset moves on with each byte, which puts the next line directly behind this one.
    for (int i = 0; i < Asm.AsmLength; ++i) *WritePointer(0x10000 + offset++) = Asm.AsmCode[i];
  }
}

// A loop at 6000 that calls a routine at 6010 which writes $5 to 16100.
void LoopWithCall() {
  // The nop is at 6000, the call at 6001 takes three bytes, the second nop is at 6004 and the jump
  // at 6005. The tests use these offsets as numbers, so a change here has to be carried over to
  // them.
  Program(0x6000, {"nop", "cal &H6010", "nop", "jr &H6000"});
  Program(0x6010, {"ldw $2,&H6100", "st $5,($2)", "rtn"});
}

// Adds the tools window to the debug window's fixture. Its helpers mirror the inherited ones:
// Tool() finds widgets in the tools window where Child() looks in the debug window, and
// TicksUntilStopped() serves runs that leave the window open.
class DebugToolsTest : public DebugFormTest {
 protected:
  // The base comes first because it sets up the machine and the window. The reset then drops
  // breakpoints, symbols and the like that belong to the whole program and not to a window.
  void SetUp() override {
    DebugFormTest::SetUp();
    ResetDebuggerTools();
  }
  // The reverse of SetUp: the tools are reset while the window still exists, and the base destroys
  // it afterwards.
  void TearDown() override {
    ResetDebuggerTools();
    DebugFormTest::TearDown();
  }

  // Stops in segment 1 for code, stack and pointers, at offset pc.
  void ShowStoppedAt(uint16_t pc) {
    // Read in pairs of bits from the lowest, 0x15 gives segment 1 for the code, the stack and IX.
    // The inherited helper sets 0x05, which leaves out IX.
    Cpu.UA = Cpu.UaLatch = 0x15;
    Cpu.PC = pc;
    Cpu.SS = 0x8000;
    form_->ShowDebugger();
  }
  TDebugToolsForm* Tools() { return form_->Tools(); }
  template <typename T = QWidget>
  T* Tool(const char* name) {
    T* widget = Tools()->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void ClickTool(const char* button) { QTest::mouseClick(Tool<QPushButton>(button), Qt::LeftButton); }
  void TypeTool(const char* edit, const QString& text) {
    // Typed keys are inserted at the caret, so text from an earlier entry would stay in front of
    // them. An empty text just clears the field.
    Tool<QLineEdit>(edit)->clear();
    QTest::keyClicks(Tool<QLineEdit>(edit), text);
  }
  // A key pressed in the debug window; its shortcuts need it active.
  void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
    form_->activateWindow();
    // If the window does not become active, the key is not sent. The assertion ends this helper
    // alone, and the test goes on with its own checks.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(form_.get(), Qt::Key(key), modifiers);
  }
  QString Status() { return Tool<QLabel>("StatusLabel")->text(); }
  // Runs ticks of the driver until a run continued in the window stops.
  int TicksUntilStopped(int limit) {
    for (int tick = 1; tick <= limit; ++tick) {
      OnRunTimer();
      // Visibility cannot tell the end of such a run, since the window stays open throughout. The
      // running flag does, and it is looked at after each tick.
      if (!Debug.Running) return tick;
    }
    return -1;
  }
  // Whether text of the cells is drawn in the red of changed values.
  bool DrawnRed(const char* paintBox, int col, int row, int width) {
    QWidget* box = Child(paintBox);
    box->repaint();
    QImage picture = box->grab().toImage();
    for (int y = row * cell_.height(); y < (row + 1) * cell_.height(); ++y)
      for (int x = col * cell_.width(); x < (col + width) * cell_.width(); ++x) {
        QColor c = picture.pixelColor(x, y);
        // One strongly red pixel is enough. The limits are loose because the edges of glyphs are
        // blended with the background, so not every pixel has the full colour.
        if (c.red() > 150 && c.green() < 80 && c.blue() < 80) return true;
      }
    return false;
  }
  QColor ListPixel(int col, int row) {
    QWidget* list = Child("ListPaintBox");
    list->repaint();
    // Read one pixel below the row's upper edge, where the background shows and not the middle of
    // a character. For column 1, row 2 that is x 12, y 31.
    return list->grab().toImage().pixelColor(CellCentre(col, row).x(), row * cell_.height() + 1);
  }
};


// ---- The window beside the debug window --------------------------------------------

TEST_F(DebugToolsTest, ToolsFollowTheDebugWindowUntilClosedAndF12BringsThemBack) {
  ShowStoppedAt(0x6000);
  EXPECT_TRUE(Tools()->isVisible());
  EXPECT_EQ(Tools()->windowTitle(), "Debugger Tools");
  // The tools must not take the keyboard when they appear, or the keys meant for the debug window
  // would go to them.
  EXPECT_TRUE(Tools()->testAttribute(Qt::WA_ShowWithoutActivating));
  // Beside the debug window where there is room, and always on the screen.
  EXPECT_TRUE(form_->screen()->availableGeometry().contains(Tools()->frameGeometry()));
  QStringList tabs;
  auto* panels = Tool<QTabWidget>("ToolPanels");
  for (int i = 0; i < panels->count(); ++i) tabs << panels->tabText(i);
  // The order counts as well as the names: other tests here pick the call stack as tab 2 and the
  // search as tab 5.
  EXPECT_EQ(tabs, QStringList({"Breakpoints", "Watch", "Call stack", "Trace", "Symbols", "Search"}));
  form_->hide();
  EXPECT_FALSE(Tools()->isVisible());
  form_->ShowDebugger();
  EXPECT_TRUE(Tools()->isVisible());
  // Closing by the user is different from the hiding above. It has to be remembered, so the next
  // showing of the debug window leaves the tools away.
  Tools()->close();
  form_->hide();
  form_->ShowDebugger();
  EXPECT_FALSE(Tools()->isVisible());
  Key(Qt::Key_F12);
  EXPECT_TRUE(Tools()->isVisible());
}

// ---- Run commands ----------------------------------------------------------------------

TEST_F(DebugToolsTest, ContinueRunsWithTheWindowOpenUntilABreakpointOfThePanel) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  // The cast works because the entries of the box stand in the order of the BreakField values.
  Tool<QComboBox>("BreakKindBox")->setCurrentIndex(int(BreakField::Execute));
  TypeTool("BreakPlaceEdit", "16010");
  ClickTool("AddBreakpointButton");
  auto* list = Tool<QTreeWidget>("BreakpointList");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "execute");
  // The typed five-digit address is listed as segment and offset.
  EXPECT_EQ(list->topLevelItem(0)->text(2), "1:6010");
  Key(Qt::Key_F5);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(Debug.Running);
  EXPECT_FALSE(Driver.BreakFlag);
  // The runs that hide the window wait 30 ticks first. This one starts at once, which is why the
  // stop is expected in tick 1.
  EXPECT_EQ(Driver.ResumeDelay, 0);
  EXPECT_EQ(TicksUntilStopped(2), 1);
  EXPECT_TRUE(Driver.BreakFlag);
  // PC is on the breakpoint's own address, so the stop comes before that instruction is executed.
  EXPECT_EQ(Cpu.PC, 0x6010);
  EXPECT_EQ(Debug.ListAddress, 0x16010);
  EXPECT_EQ(Status(), "Stopped: breakpoint 1");
  EXPECT_EQ(list->topLevelItem(0)->text(4), "1");  // its hit count
  // Unchecked, it lets the loop run on until Break.
  list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(BreakpointList()[0].Enabled);
  ClickTool("ContinueButton");
  // The loop has no end of its own, so without the breakpoint it must still be running after three
  // ticks.
  EXPECT_EQ(TicksUntilStopped(3), -1);
  ClickTool("BreakButton");
  EXPECT_FALSE(Debug.Running);
  EXPECT_TRUE(Driver.BreakFlag);
  // Where Break catches the loop depends on the cycles of a tick, so the listing is compared with
  // PC and not with a fixed address.
  EXPECT_EQ(Debug.ListAddress & 0xFFFF, Cpu.PC);
}

TEST_F(DebugToolsTest, StepOverRunsTheWholeCallAndStepOutLeavesTheRoutine) {
  LoopWithCall();
  ShowStoppedAt(0x6001);  // on the call
  Key(Qt::Key_F10);
  EXPECT_EQ(TicksUntilStopped(2), 1);
  EXPECT_EQ(Cpu.PC, 0x6004);
  // The routine stores $5 there, which shows that the call was executed and not skipped.
  EXPECT_EQ(Peek(0x16100), Reg(5));
  // Put back on the call by hand, so the same instruction can now be entered instead of stepped
  // over.
  Cpu.PC = 0x6001;
  Key(Qt::Key_F11);  // into the routine
  EXPECT_EQ(Cpu.PC, 0x6010);
  // A step into is finished within the key press, so no ticks are run for it, unlike stepping over
  // or out.
  EXPECT_FALSE(Debug.Running);
  Key(Qt::Key_F11, Qt::ShiftModifier);
  EXPECT_EQ(TicksUntilStopped(2), 1);
  EXPECT_EQ(Cpu.PC, 0x6004);
  EXPECT_EQ(Status(), "Stopped: done");
  // A run from the window's own groups says only what the engine knows.
  Type("TraceEdit", "1");
  Click("TraceButton");
  EXPECT_EQ(TicksUntilShown(31), 31);
  // The run from this group has no reason to report, and the "done" of the previous command must
  // not remain in the status.
  EXPECT_EQ(Status(), "Stopped");
}

TEST_F(DebugToolsTest, StepOutWithCallsFollowedAndNoneRecordedSaysSoAndStaysStopped) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  Tool<QCheckBox>("CallTrackingBox")->setChecked(true);
  // With calls followed, stepping out depends on a recorded call, and none has been made since the
  // box was checked.
  Key(Qt::Key_F11, Qt::ShiftModifier);
  EXPECT_FALSE(Debug.Running);
  // A goal left behind by the refused command could end a later run at the wrong place.
  EXPECT_FALSE(RunGoalArmed());
  EXPECT_EQ(Status(), "No call to step out of");
}

// The reverse buttons bring back the machine the forward steps had, and
// the views show it; without an earlier step the status says so.
TEST_F(DebugToolsTest, StepBackButtonsRetraceTheStepsAndShowTheMachineThen) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  // Recording has to start before the first step, as the reverse commands can go back no further
  // than the history reaches.
  StartHistory();
  std::vector<MachineSnapshot> before;
  for (int i = 0; i < 5; ++i) {
    // Entry i holds the machine just before step i. The five steps are the nop, the call, the two
    // instructions of the routine and its return, so before[1] stands on the call and before[4] on
    // the rtn.
    before.push_back(CaptureMachine());
    ClickTool("StepIntoButton");
  }
  const MachineSnapshot after = CaptureMachine();
  EXPECT_EQ(Cpu.PC, 0x6004);  // the routine has returned
  ClickTool("StepBackButton");
  // Whole snapshots are compared, so memory and registers must come back too, not just PC.
  EXPECT_EQ(CaptureMachine(), before[4]);
  EXPECT_EQ(Debug.ListAddress, 0x10000 + Cpu.PC);
  EXPECT_EQ(Status(), "Back: 1 step");
  ClickTool("StepIntoButton");  // forward again, live from here
  // Executing the rtn again from the restored state must give the same machine as the first time.
  EXPECT_EQ(CaptureMachine(), after);
  ClickTool("StepBackOverButton");  // over the whole call: back on it
  // From 6004 a plain step back would land on the rtn inside the routine. Going back over passes
  // the whole call and lands on its first state, before[1].
  EXPECT_EQ(CaptureMachine(), before[1]);
  EXPECT_EQ(Cpu.PC, 0x6001);
  EXPECT_EQ(Status(), "Back: over");
  ClickTool("StepBackButton");
  EXPECT_EQ(CaptureMachine(), before[0]);
  // The machine is already at the first recorded state. The command must say so in the status.
  ClickTool("StepBackButton");
  EXPECT_EQ(Status(), "the history does not reach back that far");
  ClickTool("ReverseContinueButton");
  EXPECT_EQ(Status(), "no earlier breakpoint or watchpoint hit in the history");
  // The history belongs to the program and not to this window, so it is ended here before another
  // test runs.
  StopHistory();
}

// Reverse continue lands on the earlier hit and the status names it.
TEST_F(DebugToolsTest, ReverseContinueNamesTheBreakpointItWentBackTo) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  StartHistory();
  ToggleBreakpointAt(0x16001);  // the call
  // Read from the list instead of assuming a number, as the status below names the breakpoint by
  // this value.
  const int id = BreakpointList().front().Id;
  ClickTool("StepIntoButton");
  // Taken with PC on the marked call, before it is executed. This is the state the reverse run has
  // to find again.
  const MachineSnapshot atCall = CaptureMachine();
  // The call, the ldw and the st are executed, so the machine is inside the routine with nothing
  // between it and the breakpoint that would stop it earlier.
  for (int i = 0; i < 3; ++i) ClickTool("StepIntoButton");
  ClickTool("ReverseContinueButton");
  EXPECT_EQ(CaptureMachine(), atCall);
  EXPECT_EQ(Status(), QString("Back: breakpoint %1").arg(id));
  StopHistory();
}

TEST_F(DebugToolsTest, F9MarksTheClickedRowAndRunToCursorStopsThere) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  // There is no cursor until a row has been clicked.
  EXPECT_EQ(Debug.CursorAddress, -1);
  // Rows 0 and 1 are the nop and the call, so row 2 is the instruction after the call.
  ClickCell("ListPaintBox", 2, 2);  // the row of 16004
  EXPECT_EQ(Debug.CursorAddress, 0x16004);
  Key(Qt::Key_F9);
  EXPECT_TRUE(ExecutionBreakpointAt(0x16004));
  // Column 1 lies in the address, so this is the background of the address cells.
  EXPECT_EQ(ListPixel(1, 2), BreakpointCell);
  EXPECT_EQ(Tool<QTreeWidget>("BreakpointList")->topLevelItemCount(), 1);
  Key(Qt::Key_F9);
  EXPECT_FALSE(ExecutionBreakpointAt(0x16004));
  EXPECT_NE(ListPixel(1, 2), BreakpointCell);

  Key(Qt::Key_F10, Qt::ControlModifier);  // run to the cursor
  // The run starts at 6000 and goes through the call and back before it reaches the cursor, still
  // within one tick.
  EXPECT_EQ(TicksUntilStopped(2), 1);
  EXPECT_EQ(Cpu.PC, 0x6004);
  ViewPicture listing = PaintView(DebugView::List, Rows("ListPaintBox"));
  bool pcMarked = false;
  // The mark stands in column 6, between the address and the source text. It is on row 0 because
  // the listing moved to the new PC.
  for (const TextCell& text : listing.Cells) pcMarked |= text.Column == 6 && text.Row == 0 && text.Text == ">";
  EXPECT_TRUE(pcMarked);
}

TEST_F(DebugToolsTest, WrongBreakpointFieldsAreSaidAndAddNothing) {
  ShowStoppedAt(0x6000);
  struct Case { BreakField kind; const char* place; const char* condition; QString said; };
  const Case cases[] = {
      {BreakField::Execute, "nolabel", "", "nolabel"},
      {BreakField::Write, "16010-16000", "", "The range ends before it begins"},
      {BreakField::DeviceRead, "printer", "", "No device: printer"},
      {BreakField::Execute, "16000", "ix >", "column 5"},
  };
  // Both fields are typed anew in each round, so a condition from an earlier case cannot cause the
  // error expected here.
  for (const Case& c : cases) {
    Tool<QComboBox>("BreakKindBox")->setCurrentIndex(int(c.kind));
    TypeTool("BreakPlaceEdit", c.place);
    TypeTool("BreakConditionEdit", c.condition);
    ClickTool("AddBreakpointButton");
    // A part of the message is looked for. In the last case the place is right and the condition
    // breaks off after four characters, so the missing value is reported at column 5.
    EXPECT_TRUE(Status().contains(c.said)) << c.place << ": " << Status().toStdString();
    EXPECT_TRUE(BreakpointList().empty()) << c.place;
  }
}

TEST_F(DebugToolsTest, ConditionsAndWatchpointsStopOnlyWhenTheyHold) {
  LoopWithCall();
  // The loop stores $5 each round, so this register decides what the watched write puts into
  // memory.
  Reg(5) = 0x21;
  ShowStoppedAt(0x6000);
  Tool<QComboBox>("BreakKindBox")->setCurrentIndex(int(BreakField::Write));
  TypeTool("BreakPlaceEdit", "16100");
  TypeTool("BreakConditionEdit", "[0x16100] == 0x22");
  ClickTool("AddBreakpointButton");
  ClickTool("ContinueButton");
  // The write happens in each round, but the byte is 21 and the condition asks for 22, so the run
  // goes on.
  EXPECT_EQ(TicksUntilStopped(3), -1);  // writes 21 every round
  ClickTool("BreakButton");
  Reg(5) = 0x22;
  // The condition button works on the selected breakpoint, so the row has to be made current
  // first. The removal further down uses the same selection.
  Tool<QTreeWidget>("BreakpointList")->setCurrentItem(Tool<QTreeWidget>("BreakpointList")->topLevelItem(0));
  // An empty text takes the condition away. After that any write to the address stops the run.
  TypeTool("BreakConditionEdit", "");
  ClickTool("SetConditionButton");
  EXPECT_FALSE(BreakpointList()[0].Condition);
  ClickTool("ContinueButton");
  EXPECT_EQ(TicksUntilStopped(2), 1);
  EXPECT_EQ(Status(), "Stopped: watchpoint 1: write 16100");
  ClickTool("RemoveBreakpointButton");
  EXPECT_TRUE(BreakpointList().empty());
}

// ---- Watches, changes, the call stack, the trace ---------------------------------------

TEST_F(DebugToolsTest, WatchesAndChangedValuesAreMarkedAtEveryStop) {
  LoopWithCall();
  Reg(5) = 0x5A;
  ShowStoppedAt(0x6010);
  // Stops before the store, so that the watches first show the old bytes and the next step changes
  // them.
  Key(Qt::Key_F11);  // ldw $2,&H6100
  TypeTool("WatchEdit", "[0x16100] + 1");
  ClickTool("AddWatchButton");
  // A memory watch takes an address and a number of bytes, here two from 16100.
  TypeTool("WatchEdit", "16100,2");
  ClickTool("AddMemoryWatchButton");
  TypeTool("WatchEdit", "ix +");
  ClickTool("AddWatchButton");
  EXPECT_EQ(Status(), "column 5: expected a value");
  auto* watches = Tool<QTreeWidget>("WatchList");
  // The faulty expression added nothing, so the two good ones are the whole list.
  ASSERT_EQ(watches->topLevelItemCount(), 2);
  // The byte is still FF, and the sum is not cut to eight bits: FF + 1 gives 100, or 256.
  EXPECT_EQ(watches->topLevelItem(0)->text(1), "100 (256)");
  EXPECT_EQ(watches->topLevelItem(1)->text(1), "FF FF");
  Key(Qt::Key_F11);  // st $5,($2)
  // The store put 5A there, so the expression becomes 5B, or 91. The second watch shows that the
  // byte after it stayed FF.
  EXPECT_EQ(watches->topLevelItem(0)->text(1), "5B (91)");
  EXPECT_EQ(watches->topLevelItem(1)->text(1), "5A FF");
  EXPECT_EQ(watches->topLevelItem(1)->foreground(1).color(), ChangedText);
  // The hex editor marks the byte, the registers view PC.
  form_->ShowInHex(0x16100);
  ViewPicture hex = PaintView(DebugView::Hex, Rows("BinPaintBox"));
  int changed = 0;
  // Each matching cell adds 1. A result of exactly 1 means the changed byte is marked, and marked
  // once.
  for (const TextCell& text : hex.Cells) changed += text.Changed && text.Text == "5A";
  EXPECT_EQ(changed, 1);
  ViewPicture regs = PaintView(DebugView::Registers, Rows("RegPaintBox"));
  for (const TextCell& text : regs.Cells)
    if (text.Column == 4) {
      // Column 4 holds the values, and PC is on row 1. The store alters no other register, so a
      // mark on another row would be wrong.
      EXPECT_EQ(text.Changed, text.Row == 1) << text.Text;  // PC only
    }
  EXPECT_TRUE(DrawnRed("RegPaintBox", 4, 1, 4));   // PC
  EXPECT_FALSE(DrawnRed("RegPaintBox", 4, 2, 4));  // SS
  Key(Qt::Key_F11);  // rtn
  // The rtn leaves the watched bytes alone, so the red must go away at this stop. The first
  // column's colour serves as the ordinary one.
  EXPECT_EQ(watches->topLevelItem(1)->foreground(1).color(), watches->topLevelItem(0)->foreground(0).color());
}

TEST_F(DebugToolsTest, CallStackFollowsCallsAndADoubleClickShowsTheCaller) {
  LoopWithCall();
  ShowStoppedAt(0x6001);
  AddSymbol("print", 0x16010);
  // The symbol was put straight into the table and not through the panel, so the tools are told to
  // read it again.
  Tools()->Refresh();
  // The list has to be on the visible tab, since the mouse clicks below need a row that is laid
  // out.
  Tool<QTabWidget>("ToolPanels")->setCurrentIndex(2);
  Tool<QCheckBox>("CallTrackingBox")->setChecked(true);
  Key(Qt::Key_F11);
  auto* stack = Tool<QListWidget>("CallStackList");
  ASSERT_EQ(stack->count(), 1);
  // The line gives the kind of call, the address of the call, its target and the target's symbol.
  EXPECT_EQ(stack->item(0)->text(), "cal  16001 -> 16010 print");
  QTest::qWait(0);  // the tab's layout
  // An empty rectangle would send the clicks to a wrong point, so it is asserted before they are
  // made.
  QRect row = stack->visualItemRect(stack->item(0));
  ASSERT_FALSE(row.isEmpty());
  QTest::mouseClick(stack->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(stack->viewport(), Qt::LeftButton, {}, row.center());
  // The view goes to the call itself, not to the address it returns to.
  EXPECT_EQ(Debug.ListAddress, 0x16001);
  // Three steps for the ldw, the st and the rtn. The return takes the entry off the stack again.
  Key(Qt::Key_F11);
  Key(Qt::Key_F11);
  Key(Qt::Key_F11);  // rtn
  EXPECT_EQ(stack->count(), 0);
}

TEST_F(DebugToolsTest, TraceRecordsTheStepsWhileSwitchedOn) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  Tool<QCheckBox>("TraceBox")->setChecked(true);
  Key(Qt::Key_F11);
  Key(Qt::Key_F11);
  auto* trace = Tool<QListWidget>("TraceList");
  // One line for each step, oldest first: the nop at 6000, then the call.
  ASSERT_EQ(trace->count(), 2);
  EXPECT_TRUE(trace->item(0)->text().startsWith("1:6000")) << trace->item(0)->text().toStdString();
  EXPECT_TRUE(trace->item(1)->text().contains("cal")) << trace->item(1)->text().toStdString();
  ClickTool("ClearTraceButton");
  EXPECT_EQ(trace->count(), 0);
  Tool<QCheckBox>("TraceBox")->setChecked(false);
  // A step after switching off must add nothing to the emptied list.
  Key(Qt::Key_F11);
  EXPECT_EQ(trace->count(), 0);
}

TEST_F(DebugToolsTest, StopwatchCountsTheStepsUntilZeroed) {
  LoopWithCall();
  ShowStoppedAt(0x6000);
  ClickTool("ZeroStopwatchButton");
  EXPECT_EQ(Tool<QLabel>("StopwatchLabel")->text(), "Stopwatch: 0 cycles, 0 instructions");
  Key(Qt::Key_F11);
  Key(Qt::Key_F11);
  // The number of instructions is fixed by the two steps. The cycles depend on the instructions,
  // so the test asks just that they are not 0.
  EXPECT_TRUE(Tool<QLabel>("StopwatchLabel")->text().endsWith("cycles, 2 instructions"))
      << Tool<QLabel>("StopwatchLabel")->text().toStdString();
  EXPECT_NE(StopwatchCycles(), 0u);
  ClickTool("ZeroStopwatchButton");
  EXPECT_EQ(Tool<QLabel>("StopwatchLabel")->text(), "Stopwatch: 0 cycles, 0 instructions");
}

// ---- Symbols, go to, search, the hex editor over ROM ------------------------------------

TEST_F(DebugToolsTest, SymbolsGiveLabelRowsJumpTargetsAndGoTo) {
  LoopWithCall();
  QTemporaryDir dir;
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before it is loaded. Each line gives a hexadecimal address and a name.
  std::ofstream(dir.filePath("demo.sym").toStdString()) << "16000 main\n16010 print\n";
  ShowStoppedAt(0x6000);
  Tools()->Symbols()->Load(dir.filePath("demo.sym"));
  EXPECT_EQ(Status(), "2 symbols");
  EXPECT_EQ(Tool<QTreeWidget>("SymbolList")->topLevelItemCount(), 2);
  ViewPicture listing = PaintView(DebugView::List, Rows("ListPaintBox"));
  // Looks up the text that starts in exactly this cell. A cell where none starts gives an empty
  // string.
  auto text = [&](int col, int row) {
    for (const TextCell& cell : listing.Cells)
      if (cell.Column == col && cell.Row == row) return cell.Text;
    return std::string();
  };
  EXPECT_EQ(text(0, 0), "main:");
  // The label has a row of its own, which moves the nop to row 1 and the call to row 2.
  EXPECT_EQ(text(0, 1), "16000:");
  EXPECT_EQ(text(13, 2), "&H6010 ;print");
  // A label row opens no source editor; the row under it opens its line.
  ClickCell("ListPaintBox", 8, 0);
  EXPECT_FALSE(IsOpen("ListEdit"));
  ClickCell("ListPaintBox", 8, 2);
  // The symbol's name is shown in the listing as a remark and is not part of the line to edit.
  EXPECT_EQ(Edit("ListEdit")->text(), "cal   &H6010");

  // Names are found in either case, and an address may be given with or without its &H.
  for (const char* target : {"print", "PRINT", "16010", "&H16010"}) {
    TypeTool("GoToEdit", target);
    ClickTool("GoToListButton");
    EXPECT_EQ(Debug.ListAddress, 0x16010) << target;
  }
  TypeTool("GoToEdit", "nowhere");
  ClickTool("GoToListButton");
  EXPECT_FALSE(Status().isEmpty());
  // An unknown target leaves the view where it was.
  EXPECT_EQ(Debug.ListAddress, 0x16010);
}

TEST_F(DebugToolsTest, GoToARegisterUsesTheSegmentOfItsAccesses) {
  ShowStoppedAt(0x6000);
  Cpu.UA = 0x15;  // fetch 1, stack 1, IX 1, IZ 0
  Cpu.IX = 0x7010;
  Cpu.IZ = 0x4020;
  Cpu.US = 0x8000;
  struct Case { const char* name; int32_t hex; };
  // Each register is joined with the segment of its own accesses: IX with 1 gives 0x17010, IZ with
  // 0 gives 0x04020, and the stack pointer with the stack's 1 gives 0x18000.
  for (Case c : {Case{"ix", 0x17010}, {"IZ", 0x04020}, {"us", 0x18000}}) {
    TypeTool("GoToEdit", c.name);
    ClickTool("GoToHexButton");
    // The mask clears the low four bits, because the hex editor starts its rows at multiples of
    // 16.
    EXPECT_EQ(Debug.HexAddress, c.hex & 0x3FFF0) << c.name;
  }
  TypeTool("GoToEdit", "pc");
  ClickTool("GoToListButton");
  EXPECT_EQ(Debug.ListAddress, 0x16000);
}

TEST_F(DebugToolsTest, HexEditorShowsRomReadOnlyUnlessPatchesAreAllowed) {
  ShowStoppedAt(0x6000);
  TypeTool("GoToEdit", "20100");
  ClickTool("GoToHexButton");
  EXPECT_EQ(Debug.HexRegion, 3);
  EXPECT_EQ(Debug.HexAddress, 0x20100);
  // The contents of the ROM are not assumed. The old byte is kept so that a different one can be
  // typed and the change seen.
  uint8_t before = Peek(0x20100);
  ClickCell("BinPaintBox", 7, 0);
  // The click is the same as the one after the box is checked, so the permission alone makes the
  // difference.
  EXPECT_FALSE(IsOpen("BinEdit"));
  Tool<QCheckBox>("RomPatchBox")->setChecked(true);
  ClickCell("BinPaintBox", 7, 0);
  ASSERT_TRUE(IsOpen("BinEdit"));
  Type("BinEdit", before == 0x5A ? "A5" : "5A");
  Press("BinEdit", Qt::Key_Return);
  EXPECT_EQ(Peek(0x20100), before == 0x5A ? 0xA5 : 0x5A);
  // The typed address keeps its rule: the hex editor goes back to RAM.
  ClickCell("BinPaintBox", 1, 0);
  Type("BinEdit", "20110");
  Press("BinEdit", Qt::Key_Return);
  EXPECT_EQ(Debug.HexAddress, 0x16000);
}

TEST_F(DebugToolsTest, SearchFindsBytesAndTextAndShowsThemInTheHexEditor) {
  const char text[] = "HELLO";
  // The loop ends at the terminating zero, so just the five letters are stored.
  for (int i = 0; text[i]; ++i) *WritePointer(0x16234 + i) = uint8_t(text[i]);
  *WritePointer(0x17000) = 'H';
  *WritePointer(0x17001) = 'E';
  ShowStoppedAt(0x6000);
  Tools()->findChild<QTabWidget*>("ToolPanels")->setCurrentIndex(5);
  TypeTool("SearchEdit", "\"HELLO\"");
  TypeTool("SearchFromEdit", "16000");
  ClickTool("FindButton");
  EXPECT_EQ(Tool<QLabel>("SearchResultLabel")->text(), "Found at 16234");
  // The hit is at 16234, and the view starts at the row that contains it.
  EXPECT_EQ(Debug.HexAddress, 0x16230);
  TypeTool("SearchEdit", "48 45");
  ClickTool("FindNextButton");
  // 48 45 is "HE", which also begins the HELLO already found. The next search must go on behind
  // that hit and find the second place.
  EXPECT_EQ(Tool<QLabel>("SearchResultLabel")->text(), "Found at 17000");
  TypeTool("SearchEdit", "48 4G");
  ClickTool("FindButton");
  // The message names the faulty pair alone, not the whole entry.
  EXPECT_EQ(Tool<QLabel>("SearchResultLabel")->text(), "Not a byte: 4G");
}

}  // namespace
