// The debugger window driven as the user drives it: clicks on character
// cells, typed keys, the run buttons and the title-bar close.
#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "debugger/qt/debug_form_fixture.h"

namespace {

using namespace debug_gui_test;

// ---- Layout -----------------------------------------------------------------

TEST_F(DebugFormTest, WindowHasItsCaptionSizeAndControls) {
  // The title and outer size come first. The geometries below hold for this size, since the hex
  // editor group stretches with the window.
  EXPECT_EQ(form_->windowTitle(), "Debug Window");
  EXPECT_EQ(form_->size(), QSize(625, 410));  // a 633 x 437 window without its frame
  struct Control { const char* name; QRect geometry; };
  const Control controls[] = {
      {"ListGroupBox", {8, 8, 305, 161}},   {"ListPaintBox", {8, 16, 265, 137}},
      {"ListScrollBar", {280, 16, 16, 137}}, {"RegGroupBox", {320, 8, 137, 161}},
      {"RegPaintBox", {8, 16, 97, 137}},     {"RegScrollBar", {112, 16, 16, 137}},
      {"StepGroupBox", {464, 8, 153, 49}},   {"TraceGroupBox", {464, 64, 153, 49}},
      {"BpGroupBox", {464, 120, 153, 49}},   {"MainGroupBox", {8, 176, 609, 57}},
      {"MainPaintBox", {8, 16, 569, 33}},    {"MainScrollBar", {584, 16, 16, 33}},
      {"BinGroupBox", {8, 240, 609, 161}},   {"BinPaintBox", {8, 16, 569, 137}},
      {"BinScrollBar", {585, 16, 16, 137}},  {"StepButton", {104, 16, 41, 25}},
      {"TraceEdit", {8, 16, 92, 21}},        {"TraceButton", {104, 16, 41, 25}},
      {"BpEdit", {8, 16, 92, 21}},           {"BpButton", {104, 16, 41, 25}},
  };
  // Child() searches at every depth, while geometry() is relative to the direct parent. The paint
  // boxes at (8, 16) therefore lie inside their groups, and ListScrollBar at x 280 leaves 7 pixels
  // after a paint box that ends at 8 + 265 = 273.
  for (const Control& c : controls) EXPECT_EQ(Child(c.name)->geometry(), c.geometry) << c.name;
  struct Caption { const char* group; const char* text; };
  for (Caption c : {Caption{"ListGroupBox", " Disassembly "}, {"RegGroupBox", " Registers "},
                    {"StepGroupBox", " Single step "}, {"TraceGroupBox", " Number of steps (decimal) "},
                    {"BpGroupBox", " Breakpoint address (hex) "}, {"MainGroupBox", " Main Register File "},
                    {"BinGroupBox", " Hex Editor "}})
    EXPECT_EQ(Child<QGroupBox>(c.group)->title(), c.text);
  // The three run buttons carry the same text, so tests have to tell them apart by object name.
  for (const char* button : {"StepButton", "TraceButton", "BpButton"})
    EXPECT_EQ(Child<QPushButton>(button)->text(), "Run");
  // The mask picks out the one bit that lets the Tab key reach a widget. A field may still take
  // the focus by a click, which other tests here rely on.
  for (const char* name : {"ListEdit", "RegEdit", "MainEdit", "BinEdit", "TraceEdit", "BpEdit"})
    EXPECT_EQ(Child(name)->focusPolicy() & Qt::TabFocus, 0) << name;
}

// The views are drawn in Liberation Mono, whatever the host's monospace
// font: 8 x 15 pixel cells, so that each paint box holds whole rows.
TEST_F(DebugFormTest, ViewsShowTheRowsTheirPaintBoxesHold) {
  // PaintView() reads the debugger's shared state and not the widgets, so the window has to be
  // shown at a known place before its picture is asked for.
  ShowStoppedInRam(0x6000);
  // Click positions and expected field rectangles in these tests are multiples of this cell, so
  // another font would shift them together. At 15 pixels a row, a box of 137 pixels holds 9 rows
  // with 2 pixels over, and one of 33 holds 2 with 3 over.
  EXPECT_EQ(cell_, QSize(8, 15));
  struct Case { const char* paintBox; DebugView view; int rows; };
  for (Case c : {Case{"ListPaintBox", DebugView::List, 9}, {"RegPaintBox", DebugView::Registers, 9},
                 {"MainPaintBox", DebugView::Main, 2}, {"BinPaintBox", DebugView::Hex, 9}}) {
    QWidget* paintBox = Child(c.paintBox);
    QFontInfo font(paintBox->font());
    EXPECT_EQ(font.family(), "Liberation Mono") << c.paintBox;
    EXPECT_TRUE(font.fixedPitch()) << c.paintBox;
    EXPECT_EQ(Rows(c.paintBox), c.rows) << c.paintBox;
    // Starting at -1 makes a picture without any text fail the row check after the loop.
    int lastRow = -1;
    for (const TextCell& text : PaintView(c.view, c.rows).Cells) {
      lastRow = std::max(lastRow, text.Row);
      // A text of n characters is taken to cover n cells. The disassembly box is 265 pixels wide,
      // which gives 33 whole columns, so a text that runs past column 32 fails here.
      QRect box((text.Column) * cell_.width(), text.Row * cell_.height(),
                int(text.Text.size()) * cell_.width(), cell_.height());
      EXPECT_TRUE(paintBox->rect().contains(box)) << c.paintBox << " row " << text.Row;
    }
    // The box check above catches rows too many; this one catches rows too few, since the last row
    // that fits must have text.
    EXPECT_EQ(lastRow, c.rows - 1) << c.paintBox;
  }
}

TEST_F(DebugFormTest, OnlyTheHexEditorGrowsWithTheWindow) {
  form_->ShowDebugger();
  // The height grows by 100 and the width stays. The hex group goes from 161 to 261, its paint box
  // and scroll bar from 137 to 237, and the two neighbours checked keep their size.
  form_->resize(625, 510);
  EXPECT_EQ(Child("BinGroupBox")->geometry(), QRect(8, 240, 609, 261));
  EXPECT_EQ(Child("BinPaintBox")->geometry(), QRect(8, 16, 569, 237));
  EXPECT_EQ(Child("BinScrollBar")->geometry(), QRect(585, 16, 16, 237));
  EXPECT_EQ(Child("ListGroupBox")->geometry(), QRect(8, 8, 305, 161));
  EXPECT_EQ(Child("MainPaintBox")->geometry(), QRect(8, 16, 569, 33));
}

// ---- Showing ----------------------------------------------------------------

TEST_F(DebugFormTest, ShowingStopsTheRunAndActivatesTheDisassembly) {
  // A count left over from a run. Showing the window has to end that run, which is seen by the
  // count going to -1.
  Driver.StepCount = 7;
  ShowStoppedInRam(0x6123);
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(Driver.StepCount, -1);
  // The view address joins the segment and PC: segment 1 gives 0x10000, plus 0x6123.
  EXPECT_EQ(Debug.ListAddress, 0x16123);
  // focusWidget() names the child that holds the keyboard within the window, so the check does not
  // depend on the window being active on the desktop.
  EXPECT_EQ(form_->focusWidget(), Edit("ListEdit"));
  EXPECT_EQ(CaptionColour("ListGroupBox"), Blue);
  // The blue caption marks a single group, so the other six are checked for its absence.
  for (const char* group : {"RegGroupBox", "StepGroupBox", "TraceGroupBox", "BpGroupBox", "MainGroupBox",
                            "BinGroupBox"})
    EXPECT_NE(CaptionColour(group), Blue) << group;
}

TEST_F(DebugFormTest, ShowingAgainWhileShownOnlyRaisesTheWindow) {
  ShowStoppedInRam(0x6000);
  // Set after the first showing, which itself puts the count to -1. If the second call went
  // through the whole stop again, the 5 would be lost.
  Driver.StepCount = 5;
  form_->ShowDebugger();
  EXPECT_EQ(Driver.StepCount, 5);
}

TEST_F(DebugFormTest, GroupClicksMoveTheKeyboardAndCloseTheField) {
  ShowStoppedInRam(0x6000);
  // In the hex editor the bytes start at column 7 and are three columns apart, so this opens the
  // field of the first byte.
  ClickCell("BinPaintBox", 7, 0);
  // Asserted, because the checks for a closed field would otherwise pass without a field having
  // been open.
  ASSERT_TRUE(IsOpen("BinEdit"));
  // The paint box starts at x 8, so x 2 hits the group box itself. A click on the bare group must
  // still end the edit and hand over the keyboard.
  QTest::mouseClick(Child("RegGroupBox"), Qt::LeftButton, {}, QPoint(2, 100));
  EXPECT_FALSE(IsOpen("BinEdit"));
  EXPECT_EQ(Debug.EditMode, EditNone);
  EXPECT_EQ(form_->focusWidget(), Edit("RegEdit"));
  EXPECT_EQ(CaptionColour("RegGroupBox"), Blue);
  EXPECT_NE(CaptionColour("BinGroupBox"), Blue);

  QTest::mouseClick(Child("StepGroupBox"), Qt::LeftButton, {}, QPoint(4, 30));
  // This group has no edit field to pass the keyboard to, so the group box takes it itself.
  EXPECT_EQ(form_->focusWidget(), Child("StepGroupBox"));
  EXPECT_EQ(CaptionColour("StepGroupBox"), Blue);
  // A click straight into a field has to activate the surrounding group as well, not just focus
  // the field.
  QTest::mouseClick(Edit("BpEdit"), Qt::LeftButton);
  EXPECT_EQ(form_->focusWidget(), Edit("BpEdit"));
  EXPECT_EQ(CaptionColour("BpGroupBox"), Blue);
  EXPECT_NE(CaptionColour("StepGroupBox"), Blue);
}

TEST_F(DebugFormTest, RunFieldFiltersKeepTheCaretOnItsCharacter) {
  ShowStoppedInRam(0x6000);
  Type("TraceEdit", "123");
  Edit("TraceEdit")->setCursorPosition(1);
  // The letter is no decimal digit. A filter that writes the text back and leaves the caret at the
  // end would give position 3 here instead of 1.
  Type("TraceEdit", "a");
  EXPECT_EQ(Edit("TraceEdit")->text(), "123");
  EXPECT_EQ(Edit("TraceEdit")->cursorPosition(), 1);
  Type("BpEdit", "12");
  Edit("BpEdit")->setCursorPosition(1);
  // Typed between 1 and 2: the f is accepted as F and moves the caret to 2, then the z is dropped
  // and the caret must stay there.
  Type("BpEdit", "fz");
  EXPECT_EQ(Edit("BpEdit")->text(), "1F2");
  EXPECT_EQ(Edit("BpEdit")->cursorPosition(), 2);
}

// ---- Disassembly view -------------------------------------------------------

TEST_F(DebugFormTest, AddressEditorFiltersAndMovesTheView) {
  ShowStoppedInRam(0x6000);
  ClickCell("ListPaintBox", 2, 0);
  // The click was on column 2, but the editor covers the whole five-digit address from column 0.
  EXPECT_EQ(Edit("ListEdit")->geometry(), FieldRect("ListPaintBox", 0, 0, 5));
  EXPECT_EQ(Edit("ListEdit")->maxLength(), 5);
  EXPECT_EQ(form_->focusWidget(), Edit("ListEdit"));
  // The field opens with its address selected, so this key first replaces the address. The filter
  // then drops the g, which leaves the field empty.
  Type("ListEdit", "g");
  EXPECT_EQ(Edit("ListEdit")->text(), "");
  // The digits come out in upper case and the g in the middle is dropped without ending the input.
  Type("ListEdit", "c0g5");
  EXPECT_EQ(Edit("ListEdit")->text(), "C05");
  // After typing nothing is selected any more, so the next keys would be added to C05.
  Edit("ListEdit")->clear();
  Type("ListEdit", "16000");
  Press("ListEdit", Qt::Key_Return);
  EXPECT_EQ(Debug.ListRegion, 2);
  EXPECT_EQ(Debug.ListAddress, 0x16000);
  EXPECT_FALSE(IsOpen("ListEdit"));

  ClickCell("ListPaintBox", 2, 0);
  Type("ListEdit", "10000");
  // Return above and Enter here are different key codes, the second being that of the keypad. Both
  // have to commit the field.
  Press("ListEdit", Qt::Key_Enter);
  EXPECT_EQ(Debug.ListRegion, 0);
  // The address 10000 is not taken as it stands: the view goes to region 0 and address 0.
  EXPECT_EQ(Debug.ListAddress, 0);
}

TEST_F(DebugFormTest, FourthRowOpensASourceEditorAtItsAddress) {
  // The first three instructions take six bytes together, so the row with index 3 starts at
  // RamStart + 6, on the 0xF8.
  Poke(RamStart, {0x02, 0x65, 0x0A, 0xF7, 0x02, 0x05, 0xF8});
  ShowStoppedInRam(0x6000);
  // The source editor runs from column 7 to the right edge. With 33 columns that leaves 26 cells.
  int columns = Child("ListPaintBox")->width() / cell_.width();
  // Column 8 lies inside the source text. The field still opens from column 7, the first column of
  // the source.
  ClickCell("ListPaintBox", 8, 3);
  EXPECT_EQ(Debug.EditMode, EditListSource);
  EXPECT_EQ(Debug.EditTarget, RamStart + 6);
  EXPECT_EQ(Edit("ListEdit")->geometry(), FieldRect("ListPaintBox", 7, 3, columns - 7));
  Type("ListEdit", "Nop");
  EXPECT_EQ(Edit("ListEdit")->text(), "Nop");  // the source keeps its case
}

TEST_F(DebugFormTest, NoSourceEditorBelowTheRegionsEnd) {
  ShowStoppedInRam(0xFFFE);  // two rows left in the RAM
  ClickCell("ListPaintBox", 8, 1);
  EXPECT_TRUE(IsOpen("ListEdit"));
  // Row 3 would lie past 0x1FFFF, the last address of the RAM. The click must open nothing there
  // and also close the field the previous click opened.
  ClickCell("ListPaintBox", 8, 3);
  EXPECT_FALSE(IsOpen("ListEdit"));
}

TEST_F(DebugFormTest, PageDownAndDownArrowScrollWhileNoFieldIsOpen) {
  for (int i = 0; i < 64; ++i) Poke(RamStart + 2 * i, {0x02, 0x05});  // two-byte rows
  ShowStoppedInRam(0x6000);
  int rows = Rows("ListPaintBox");
  Press("ListEdit", Qt::Key_PageDown);
  // A page is counted in rows of instructions, not in bytes: nine rows of two bytes move the view
  // by 18.
  EXPECT_EQ(Debug.ListAddress, RamStart + 2 * rows);
  Press("ListEdit", Qt::Key_Down);
  Press("ListEdit", Qt::Key_Down);
  // Two presses move two bytes in total, which is one row here and not two.
  EXPECT_EQ(Debug.ListAddress, RamStart + 2 * rows + 2);
  // The scroll bar counts from the start of the region. With nine rows the view is 18 + 2 = 20
  // bytes past RamStart, and the bar shows 20.
  EXPECT_EQ(Child<QScrollBar>("ListScrollBar")->value(), 2 * rows + 2);

  ClickCell("ListPaintBox", 2, 0);  // a field is open: the keys move the caret
  Press("ListEdit", Qt::Key_PageDown);
  // The address is still that of the last scroll, so the key was left to the open field.
  EXPECT_EQ(Debug.ListAddress, RamStart + 2 * rows + 2);
}

TEST_F(DebugFormTest, ScrollBarMovesTheView) {
  ShowStoppedInRam(0x6000);
  // A single step of the bar is one address, whatever the length of the instruction in the top
  // row.
  Child<QScrollBar>("ListScrollBar")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Debug.ListAddress, RamStart + 1);
  EXPECT_EQ(Child<QScrollBar>("ListScrollBar")->value(), 1);
  Child<QScrollBar>("BinScrollBar")->triggerAction(QAbstractSlider::SliderToMaximum);
  // The furthest position puts the last row at the very end of the RAM: 0x20000 less 9 rows of 16
  // bytes is 0x1FF70.
  EXPECT_EQ(Debug.HexAddress, 0x20000 - 16 * Rows("BinPaintBox"));
  // Moving a view's scroll bar makes its group the active one, as a click into it does.
  EXPECT_EQ(CaptionColour("BinGroupBox"), Blue);
}

TEST_F(DebugFormTest, EnterAssemblesTheLineIntoByteWideRam) {
  // Filled with one-byte instructions, so that row 1 is at RamStart + 1 and a byte written too far
  // shows up as a changed 0xF8.
  Poke(RamStart, {0xF8, 0xF8, 0xF8, 0xF8, 0xF8});
  ShowStoppedInRam(0x6000);
  ClickCell("ListPaintBox", 7, 1);
  Type("ListEdit", "ld $1,&H7F");
  Press("ListEdit", Qt::Key_Return);
  EXPECT_FALSE(IsOpen("ListEdit"));
  EXPECT_EQ(Peek(RamStart + 1), 0x42);
  EXPECT_EQ(Peek(RamStart + 2), 0x01);
  EXPECT_EQ(Peek(RamStart + 3), 0x7F);
  // The instruction takes three bytes, so the byte after it must be untouched.
  EXPECT_EQ(Peek(RamStart + 4), 0xF8);
}

TEST_F(DebugFormTest, EnterAssemblesTheLineIntoWholeCellsOfTheWideRegion) {
  // Segment 0 for the code brings the listing to a region where one address holds two bytes. The
  // helper for RAM cannot be used here, as it sets segment 1.
  Cpu.UA = Cpu.UaLatch = 0;
  Cpu.PC = 0x0100;
  form_->ShowDebugger();
  ClickCell("ListPaintBox", 10, 0);
  Type("ListEdit", "ld $1,&H7F");
  Press("ListEdit", Qt::Key_Return);
  // Each pointer gives the pair of bytes at one address, so the three-byte instruction spreads
  // over 0x100 and 0x101.
  const uint8_t* first = ReadPointer(0x100);
  const uint8_t* second = ReadPointer(0x101);
  EXPECT_EQ(first[0], 0x42);
  EXPECT_EQ(first[1], 0x01);
  EXPECT_EQ(second[0], 0x7F);
  // Three bytes do not fill two cells. The spare half of the second cell has to read 0xFF.
  EXPECT_EQ(second[1], 0xFF);
}

TEST_F(DebugFormTest, AssemblerErrorLeavesTheCaretAtTheCharacter) {
  Poke(RamStart, {0xF8, 0xF8});
  ShowStoppedInRam(0x6000);
  ClickCell("ListPaintBox", 7, 0);
  Type("ListEdit", "nop x");
  Press("ListEdit", Qt::Key_Return);
  EXPECT_TRUE(IsOpen("ListEdit"));
  EXPECT_EQ(Edit("ListEdit")->text(), "nop x");
  // The caret position counts from 0, so 4 is the x after "nop ". The typed line stays in the
  // field for correction.
  EXPECT_EQ(Edit("ListEdit")->cursorPosition(), 4);
  EXPECT_EQ(Peek(RamStart), 0xF8);
  Press("ListEdit", Qt::Key_Escape);
  EXPECT_FALSE(IsOpen("ListEdit"));
  EXPECT_EQ(Peek(RamStart), 0xF8);
}

// ---- Registers view ---------------------------------------------------------

TEST_F(DebugFormTest, RegisterFieldsAreMaskedAndTheListDoesNotMove) {
  ShowStoppedInRam(0x6000);
  ClickCell("RegPaintBox", 5, 7);  // "SX:"
  // The field covers two digits from column 4, although the click was on the second of them.
  EXPECT_EQ(Edit("RegEdit")->geometry(), FieldRect("RegPaintBox", 4, 7, 2));
  Type("RegEdit", "fF");
  EXPECT_EQ(Edit("RegEdit")->text(), "FF");
  Press("RegEdit", Qt::Key_Return);
  // Both digits are accepted in the field, but the register keeps five bits when the value is
  // stored: 0xFF becomes 0x1F.
  EXPECT_EQ(Cpu.SX, 0x1F);

  ClickCell("RegPaintBox", 4, 1);  // "PC:"
  Type("RegEdit", "12345");
  // The field takes four digits, so the fifth key has no effect.
  EXPECT_EQ(Edit("RegEdit")->text(), "1234");
  Press("RegEdit", Qt::Key_Return);
  EXPECT_EQ(Cpu.PC, 0x1234);
  // Editing PC does not move the listing, which stays where the program stopped.
  EXPECT_EQ(Debug.ListAddress, 0x16000);
}

TEST_F(DebugFormTest, FlagCellsToggleByColumnAndShowTheirColours) {
  ShowStoppedInRam(0x6000);
  // Cleared after showing, so that the first click starts from no flags.
  Cpu.F = 0;
  struct Case { int col; uint8_t f; };
  // The clicks build on each other. Columns 9 and 10 belong to one flag, so the second click takes
  // back 0x10. Column 12 is no flag and changes nothing. Column 2 then sets 0x80, and column 5
  // adds 0x40 to give 0xC0.
  for (Case c : {Case{9, 0x10}, {10, 0x00}, {12, 0x00}, {2, 0x80}, {5, 0xC0}}) {
    ClickCell("RegPaintBox", c.col, 0);
    EXPECT_EQ(Cpu.F, c.f) << "column " << c.col;
    EXPECT_FALSE(IsOpen("RegEdit"));
  }
  // "Z" cell set shows "NZ" on white; "C " on silver, whose blank shows the colour.
  QImage picture = Child("RegPaintBox")->grab().toImage();
  // The colour is read in a cell without a glyph, where the centre pixel is background.
  QPoint blankOfCarry = CellCentre(5, 0);
  EXPECT_EQ(picture.pixelColor(blankOfCarry), QColor(192, 192, 192));
  Cpu.F = 0;
  // F was changed behind the window's back, so the view is painted anew before the next picture is
  // taken.
  Child("RegPaintBox")->repaint();
  picture = Child("RegPaintBox")->grab().toImage();
  EXPECT_EQ(picture.pixelColor(CellCentre(3, 0)), QColor(255, 255, 255));  // the blank of "Z "
}

TEST_F(DebugFormTest, UaEntryAlsoSetsTheFetchLatch) {
  ShowStoppedInRam(0x6000);
  // With RegTop at 0 the row wanted would be view row 10, while the box holds rows 0 to 8. It has
  // to be scrolled into sight first.
  Press("RegEdit", Qt::Key_End);  // scrolls the register rows to the last
  // The flags occupy view row 0, hence the 1 added to the distance from the first register row
  // shown.
  int row = 9 - Debug.RegTop + 1;  // "UA:" is register row 9
  // The click would hit the flags on row 0 and miss the box beyond its last row, so both limits
  // are asserted first.
  ASSERT_GT(row, 0);
  ASSERT_LT(row, Rows("RegPaintBox"));
  ClickCell("RegPaintBox", 4, row);
  Type("RegEdit", "02");
  Press("RegEdit", Qt::Key_Return);
  EXPECT_EQ(Cpu.UA, 0x02);
  // Cpu.UA and the latch are kept apart in the CPU state, so an edit that stored the register
  // alone would leave the old fetch value in place.
  EXPECT_EQ(Cpu.UaLatch, 0x02);
}

// ---- Main register file -----------------------------------------------------

TEST_F(DebugFormTest, MainFileGapOpensNothingAndTheNextColumnEditsRegisterFour) {
  ShowStoppedInRam(0x6000);
  ClickCell("MainPaintBox", 22, 0);
  EXPECT_FALSE(IsOpen("MainEdit"));
  ClickCell("MainPaintBox", 23, 1);
  // Row 0 of this column is register 4 and the next row is 16 further on, so the target is 16 + 4
  // = 20.
  EXPECT_EQ(Debug.EditTarget, 20);
  EXPECT_EQ(Edit("MainEdit")->geometry(), FieldRect("MainPaintBox", 23, 1, 2));
  Type("MainEdit", "ab");
  EXPECT_EQ(Edit("MainEdit")->text(), "AB");
  Press("MainEdit", Qt::Key_Return);
  EXPECT_EQ(Reg(20), 0xAB);
}

// ---- Hex editor -------------------------------------------------------------

TEST_F(DebugFormTest, HexAddressIsRoundedAndKeptInRam) {
  ShowStoppedInRam(0x6000);
  struct Case { const char* typed; int32_t shown; };
  // 16015 is rounded down to a multiple of 16. 00123 lies below the RAM and is raised to its
  // start. 16005 is rounded down to exactly that start.
  for (Case c : {Case{"16015", 0x16010}, {"00123", 0x16000}, {"16005", 0x16000}}) {
    ClickCell("BinPaintBox", 1, 0);
    Type("BinEdit", c.typed);
    Press("BinEdit", Qt::Key_Return);
    EXPECT_EQ(Debug.HexAddress, c.shown) << c.typed;
  }
}

TEST_F(DebugFormTest, HexBytesAndCharactersAreStored) {
  ShowStoppedInRam(0x6000);
  ClickCell("BinPaintBox", 11, 2);
  // Columns 10 and 11 are the two digits of the second byte. In row 2 its address is 0x16000 + 2 *
  // 16 + 1 = 0x16021.
  EXPECT_EQ(Edit("BinEdit")->geometry(), FieldRect("BinPaintBox", 10, 2, 2));
  Type("BinEdit", "x5a");
  EXPECT_EQ(Edit("BinEdit")->text(), "5A");
  Press("BinEdit", Qt::Key_Return);
  EXPECT_EQ(Peek(0x16021), 0x5A);

  // The character column starts at 55, so 56 is the second byte of the row.
  ClickCell("BinPaintBox", 56, 0);
  EXPECT_EQ(Edit("BinEdit")->maxLength(), 1);
  Type("BinEdit", "a");
  // Unlike the hex digits, a typed character keeps its case, since the letter itself is what gets
  // stored.
  EXPECT_EQ(Edit("BinEdit")->text(), "a");
  Press("BinEdit", Qt::Key_Return);
  EXPECT_EQ(Peek(0x16001), 'a');
  ClickCell("BinPaintBox", 55, 0);
  Type("BinEdit", "A");
  Press("BinEdit", Qt::Key_Return);
  EXPECT_EQ(Peek(0x16000), 0x41);
  ClickCell("BinPaintBox", 55, 0);
  // The field opened with the current character in it, so it has to be emptied by hand to test an
  // empty entry.
  Edit("BinEdit")->clear();
  Press("BinEdit", Qt::Key_Return);  // empty: nothing stored
  EXPECT_EQ(Peek(0x16000), 0x41);
}

// ---- Editors open with the value they edit -----------------------------------

TEST_F(DebugFormTest, EditorsOpenWithTheCurrentValueAllSelected) {
  Poke(RamStart, {0x42, 0x01, 0x7F});  // ld $1,&H7F
  ShowStoppedInRam(0x6000);
  // Set after the window was shown: the editor must read the register when it opens, not when the
  // window last stopped.
  Cpu.IX = 0x7F12;
  Reg(4) = 0x3C;
  struct Case { const char* paintBox; int col, row; const char* edit; QString value; };
  // Each click lands somewhere inside its field, not necessarily on the first column. The mnemonic
  // is padded to six columns, which explains the four blanks after "ld".
  const Case cases[] = {
      {"ListPaintBox", 1, 0, "ListEdit", "16000"},
      {"ListPaintBox", 9, 0, "ListEdit", "ld    $1,&H7F"},
      {"RegPaintBox", 5, 4, "RegEdit", "7F12"},
      {"MainPaintBox", 23, 0, "MainEdit", "3C"},
      {"BinPaintBox", 2, 0, "BinEdit", "16000"},
      {"BinPaintBox", 8, 0, "BinEdit", "42"},
      {"BinPaintBox", 56, 0, "BinEdit", "."},  // 0x01
      {"BinPaintBox", 57, 0, "BinEdit", "."},  // 0x7F
  };
  for (const Case& c : cases) {
    ClickCell(c.paintBox, c.col, c.row);
    EXPECT_EQ(Edit(c.edit)->text(), c.value) << c.paintBox << " " << c.col;
    EXPECT_EQ(Edit(c.edit)->selectedText(), c.value) << c.paintBox << " " << c.col;
    // Enter without typing keeps the value, even where storing what is
    // shown would change it ("." over a byte that is no character).
    Press(c.edit, Qt::Key_Return);
    EXPECT_FALSE(IsOpen(c.edit));
    // The whole set of values is checked after each case, so that an Enter in one view that writes
    // to another is noticed. Storing the shown "." would turn 0x01 into 0x2E.
    EXPECT_EQ(Cpu.IX, 0x7F12);
    EXPECT_EQ(Reg(4), 0x3C);
    EXPECT_EQ(Peek(RamStart + 1), 0x01);
    EXPECT_EQ(Peek(RamStart + 2), 0x7F);
    EXPECT_EQ(Debug.ListAddress, RamStart);
  }
}

TEST_F(DebugFormTest, TypingReplacesTheSelectedValue) {
  ShowStoppedInRam(0x6000);
  Cpu.IX = 0x7F12;
  ClickCell("RegPaintBox", 4, 4);  // "IX:"
  Type("RegEdit", "12");
  EXPECT_EQ(Edit("RegEdit")->text(), "12");
  Press("RegEdit", Qt::Key_Return);
  // Fewer digits than the field holds are read as a number, not as leading digits: "12" gives
  // 0x0012 and not 0x1200.
  EXPECT_EQ(Cpu.IX, 0x0012);
  ClickCell("RegPaintBox", 4, 4);
  Edit("RegEdit")->clear();  // an emptied field stores 0, as before
  Press("RegEdit", Qt::Key_Return);
  EXPECT_EQ(Cpu.IX, 0x0000);
}

TEST_F(DebugFormTest, ChangingOneOperandOfTheRowAssemblesTheEditedLine) {
  Poke(RamStart, {0x42, 0x01, 0x7F, 0xF8});
  ShowStoppedInRam(0x6000);
  ClickCell("ListPaintBox", 7, 0);
  QLineEdit* edit = Edit("ListEdit");
  // Placing the caret drops the selection. Without this the first Backspace would delete the whole
  // line.
  edit->setCursorPosition(edit->text().size());
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  Type("ListEdit", "05");
  // The padding blanks are still in the line, so the assembler has to accept the text in the form
  // the listing shows it.
  EXPECT_EQ(edit->text(), "ld    $1,&H05");
  Press("ListEdit", Qt::Key_Return);
  EXPECT_EQ(Peek(RamStart + 2), 0x05);
  // The new instruction is as long as the old one, so the following byte stays.
  EXPECT_EQ(Peek(RamStart + 3), 0xF8);
}

TEST_F(DebugFormTest, AssemblerErrorIsSaidInTheWindowUntilTheEditorCloses) {
  Poke(RamStart, {0xF8, 0xF8});
  ShowStoppedInRam(0x6000);
  QWidget* message = Child("ListErrorLabel");
  EXPECT_FALSE(message->isVisible());
  ClickCell("ListPaintBox", 7, 0);
  Type("ListEdit", "nop x");
  Press("ListEdit", Qt::Key_Return);
  ASSERT_TRUE(message->isVisible());
  // The message counts characters from 1, so the caret position 4 is said as character 5.
  EXPECT_EQ(Child<QLabel>("ListErrorLabel")->text(), "Not assembled: error at character 5");
  // Beside the editor, inside the listing.
  EXPECT_EQ(message->y(), Edit("ListEdit")->y() + cell_.height());
  EXPECT_TRUE(Child("ListGroupBox")->rect().contains(message->geometry()));
  Press("ListEdit", Qt::Key_Escape);
  EXPECT_FALSE(message->isVisible());

  // Below the last row there is no room left inside the listing, so the message must switch to the
  // row above the editor.
  ClickCell("ListPaintBox", 7, Rows("ListPaintBox") - 1);  // the last row: said above it
  Type("ListEdit", "ld x");
  Press("ListEdit", Qt::Key_Return);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->y(), Edit("ListEdit")->y() - cell_.height());
}

TEST_F(DebugFormTest, StepCountFieldShowsTenDigits) {
  ShowStoppedInRam(0x6000);
  QLineEdit* edit = Edit("TraceEdit");
  // The largest signed 32-bit number, and so the longest count that such an integer can hold.
  Type("TraceEdit", "2147483647");
  EXPECT_EQ(edit->text(), "2147483647");
  QStyleOptionFrame frame;
  frame.initFrom(edit);
  // initFrom() copies the widget's general state but not its frame width, which the style needs to
  // work out the inner area.
  frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
  QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit);
  constexpr int TextInset = 2, Caret = 1;  // a line edit's own margins
  // The ten digits need their own width plus 2 * 2 + 1 = 5 pixels. If that exceeds the inner area,
  // the field scrolls and hides a digit.
  EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(edit->text()) + 2 * TextInset + Caret,
            contents.width());
}

TEST_F(DebugFormTest, EscapeDropsTheTypedValue) {
  ShowStoppedInRam(0x6000);
  ClickCell("BinPaintBox", 7, 0);
  Type("BinEdit", "12");
  Press("BinEdit", Qt::Key_Escape);
  EXPECT_FALSE(IsOpen("BinEdit"));
  // Fresh RAM reads 0xFF here, so this shows that the typed 12 was not stored.
  EXPECT_EQ(Peek(0x16000), 0xFF);
  EXPECT_EQ(Debug.EditMode, EditNone);
}

// ---- Run control ------------------------------------------------------------

TEST_F(DebugFormTest, SingleStepOverAnInterruptEntryListsTheHandler) {
  Poke(RamStart, {0xF8});
  ShowStoppedInRam(0x6000);
  // Set after showing, so that the interrupt is pending when the one step is taken.
  Cpu.IB = 0x10;
  Click("StepButton");
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(Cpu.PC, 0x0072);
  // The stop was in segment 1, but the handler is listed in segment 0: the view has to follow the
  // fetch segment after the step and not keep the old one.
  EXPECT_EQ(Debug.ListAddress, 0x00072);
  // An ordinary showing activates the disassembly. After a single step the step group stays active
  // instead, ready for the next one.
  EXPECT_EQ(CaptionColour("StepGroupBox"), Blue);
  EXPECT_NE(CaptionColour("ListGroupBox"), Blue);
}

TEST_F(DebugFormTest, NumberOfStepsRunsAfterThirtyTicksAndStopsAtTheNewPc) {
  for (int i = 0; i < 16; ++i) Poke(RamStart + i, {0xF8});
  ShowStoppedInRam(0x6000);
  Type("TraceEdit", "1a");
  EXPECT_EQ(Edit("TraceEdit")->text(), "1");
  Click("TraceButton");
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(Driver.BreakFlag);
  EXPECT_EQ(Driver.ResumeDelay, 30);
  // The run waits 30 ticks and executes in the next, so the window returns in tick 31. The one
  // instruction is a one-byte nop, which takes PC from 0x6000 to 0x6001.
  EXPECT_EQ(TicksUntilShown(31), 31);
  EXPECT_EQ(Cpu.PC, 0x6001);
  EXPECT_EQ(Debug.ListAddress, 0x16001);
  EXPECT_EQ(Edit("TraceEdit")->text(), "1");  // kept for the next run
}

TEST_F(DebugFormTest, EmptyOrZeroStepsOnlyActivateTheGroup) {
  ShowStoppedInRam(0x6000);
  for (const char* typed : {"", "0"}) {
    // Set directly and not typed, so that each round starts with exactly this text.
    Edit("TraceEdit")->setText(typed);
    Click("TraceButton");
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(Driver.BreakFlag);
    EXPECT_EQ(CaptionColour("TraceGroupBox"), Blue);
    EXPECT_EQ(form_->focusWidget(), Edit("TraceEdit"));
  }
}

TEST_F(DebugFormTest, TooLargeACountIsIgnored) {
  ShowStoppedInRam(0x6000);
  // Even the first ten of these digits are above 2147483647, so the count does not fit a signed
  // 32-bit number.
  Type("TraceEdit", "99999999999");
  Click("TraceButton");
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(Driver.StepCount, -1);
}

TEST_F(DebugFormTest, BreakpointRunStopsWhenPcReachesItAgain) {
  Poke(RamStart, {0xF8, 0xF8, 0xF8, 0xB7, 0x84});  // three nops, jr back to the start
  ShowStoppedInRam(0x6000);
  Type("BpEdit", "6g000");
  EXPECT_EQ(Edit("BpEdit")->text(), "6000");
  Click("BpButton");
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(Driver.BreakAddress, 0x6000);
  // PC is on the breakpoint from the start, yet the run must not end before the loop has come
  // round. That takes a few instructions and fits into the first running tick after the 30 of
  // waiting.
  EXPECT_EQ(TicksUntilShown(31), 31);
  EXPECT_EQ(Cpu.PC, 0x6000);
  // A breakpoint from this field serves one run and is cleared once it is hit.
  EXPECT_EQ(Driver.BreakAddress, -1);
}

TEST_F(DebugFormTest, EmptyBreakpointRunsToAddressZero) {
  ShowStoppedInRam(0x6000);
  Click("BpButton");
  EXPECT_FALSE(form_->isVisible());
  // An empty field is a valid address 0 here, while an empty step count starts no run.
  EXPECT_EQ(Driver.BreakAddress, 0);
}

TEST_F(DebugFormTest, F3BeforeTheBreakpointIsHitClearsIt) {
  Poke(RamStart, {0xF8, 0xF8, 0xF8, 0xB7, 0x84});
  ShowStoppedInRam(0x6000);
  // The loop stays between 0x6000 and 0x6004, so this address is not reached.
  Type("BpEdit", "7000");
  Click("BpButton");
  // The limit covers the 30 ticks of waiting and five in which the program really runs.
  EXPECT_EQ(TicksUntilShown(35), -1);
  form_->ShowDebugger();
  EXPECT_EQ(Driver.BreakAddress, -1);
  EXPECT_TRUE(Driver.BreakFlag);
}

TEST_F(DebugFormTest, TitleBarCloseOnlyHidesAndResumesWithoutLimits) {
  ShowStoppedInRam(0x6000);
  // A field is left open on purpose, to see that closing the window also ends the edit.
  ClickCell("BinPaintBox", 7, 0);
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(Debug.EditMode, EditNone);
  EXPECT_FALSE(Driver.BreakFlag);
  EXPECT_EQ(Driver.ResumeDelay, 30);
  // With neither a step count nor a breakpoint set, nothing is left that would stop the resumed
  // program on its own.
  EXPECT_EQ(Driver.StepCount, -1);
  EXPECT_EQ(Driver.BreakAddress, -1);
  // PC is checked after each waiting tick, so an instruction executed too early is caught at the
  // tick where it happens.
  for (int tick = 0; tick < 30; ++tick) {
    OnRunTimer();
    EXPECT_EQ(Cpu.PC, 0x6000);
  }
  OnRunTimer();
  EXPECT_NE(Cpu.PC, 0x6000);
}

}  // namespace
