// The debugger window's decisions: views, in-place editing and run control.
#include "debugger/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/asem.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "peripherals/lcd.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// First address of the byte-wide RAM, which is region 2 and runs to 0x1FFFF (0xA000 bytes).
constexpr int32_t RamStart = 0x16000;
// Size of the disassembly view in characters. Rows and columns count from 0, so row 8 and column
// 33 are the first ones outside.
constexpr int ListRows = 8, ListColumns = 33;

// Gives each test a fresh machine with the debugger's state set up on it. The tests look at
// globals such as Cpu, Debug and Driver directly, so TearDown resets them to keep one test from
// leaking into the next.
class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    DebugCreate();
  }
  void TearDown() override { ResetProgramState(); }

  // Puts bytes at a RAM address.
  static void Poke(int32_t address, std::vector<uint8_t> bytes) {
    // One byte per address, which suits byte-wide memory only; in the 16-bit-wide region an
    // address stands for two bytes.
    for (uint8_t b : bytes) *WritePointer(address++) = b;
  }
  static uint8_t Peek(int32_t address) { return *ReadPointer(address); }
  // The cell of the 16-bit-wide region at an address.
  static const uint8_t* Cell(int32_t address) { return ReadPointer(address); }

  // Lets the processor fetch from the RAM segment at offset pc.
  static void RunFromRam(uint16_t pc) {
    // UA and its latch are set together because fetches go by the latch. With segment 1 selected,
    // pc 0x6000 means address 0x16000.
    Cpu.UA = Cpu.UaLatch = 0x05;  // code and stack in segment 1
    Cpu.PC = pc;
    Cpu.SS = 0x8000;
  }

  // Finds a cell by the column where its text begins, so a column in the middle of a text gives
  // "(none)". That marker also tells a missing cell from one with empty text.
  static std::string TextAt(const ViewPicture& picture, int column, int row) {
    for (const TextCell& cell : picture.Cells)
      if (cell.Column == column && cell.Row == row) return cell.Text;
    return "(none)";
  }
  struct Shown {
    int Column, Row;
    std::string Text;
  };
  static void ExpectShown(const ViewPicture& picture, std::initializer_list<Shown> cells) {
    for (const Shown& c : cells)
      EXPECT_EQ(TextAt(picture, c.Column, c.Row), c.Text) << "at column " << c.Column << ", row " << c.Row;
  }

  // Opens the source editor on a row of the disassembly view and enters a line.
  static EnterResult AssembleOnRow(int row, const std::u16string& line) {
    // Column 7 is where the mnemonic starts. The click leaves the row's address in
    // Debug.EditTarget, and ListEditEnter stores there, so the order is fixed. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(ListPaintBoxMouseDown(7, row, ListRows, ListColumns));
    return ListEditEnter(line);
  }
};

// ---- Helpers ----------------------------------------------------------------

TEST_F(DebugTest, DigitValueCoversBothCasesAndNothingElse) {
  // 16 stands for "no digit" and is never below a radix, so a single comparison with 10 or 16
  // rejects it. The last case, U+0660, is a digit in Unicode but not here.
  struct Case { char16_t c; int value; };
  for (Case c : {Case{u'0', 0}, {u'9', 9}, {u'A', 10}, {u'F', 15}, {u'a', 10}, {u'f', 15},
                 {u'G', 16}, {u'g', 16}, {u' ', 16}, {u'$', 16}, {u'\u0660', 16}})
    EXPECT_EQ(DigitValue(c.c), c.value) << char(c.c);
}

TEST_F(DebugTest, FilterDigitsKeepsCaretAndSelectionOnTheSameCharacters) {
  struct Case {
    EditorContents before;
    int radix;
    EditorContents after;
  };
  // Contents are text, caret, selection start and selection length. In "a1b2c3" the selection
  // covers "1b2c"; with radix 10 the a before it goes, so the start moves from 1 to 0, two of four
  // selected characters remain, and the caret goes from 6 to 3.
  const Case cases[] = {
      {{u"1g", 2, 2, 0}, 16, {u"1", 1, 1, 0}},          // typed g at the end
      {{u"1x23", 2, 2, 0}, 16, {u"123", 1, 1, 0}},      // deleted before the caret
      {{u"12x3", 1, 1, 0}, 16, {u"123", 1, 1, 0}},      // deleted after the caret
      {{u"a1b2c3", 6, 1, 4}, 10, {u"123", 3, 0, 2}},    // a before, b and c inside the selection
      {{u"12AB", 4, 4, 0}, 10, {u"12", 2, 2, 0}},       // hexadecimal letters in a decimal field
      {{u"abcdef", 0, 0, 0}, 16, {u"abcdef", 0, 0, 0}}, // nothing to delete
      {{u"z", 1, 0, 1}, 16, {u"", 0, 0, 0}},            // the whole text goes
  };
  for (const Case& c : cases) {
    EditorContents got = FilterDigits(c.before, c.radix);
    EXPECT_EQ(got.Text, c.after.Text);
    EXPECT_EQ(got.Caret, c.after.Caret);
    EXPECT_EQ(got.SelectionStart, c.after.SelectionStart);
    EXPECT_EQ(got.SelectionLength, c.after.SelectionLength);
  }
}

TEST_F(DebugTest, FieldValueReadsTrimmedDigitsAndRefusesWhatDoesNotFit) {
  // An empty field is the value 0, not an error. nullopt is kept for text with a wrong character,
  // including an inner blank, and for values above 2147483647, the largest int32_t.
  EXPECT_EQ(FieldValue(u"", 16), 0);
  EXPECT_EQ(FieldValue(u"  ", 10), 0);
  EXPECT_EQ(FieldValue(u" 1F ", 16), 0x1F);
  EXPECT_EQ(FieldValue(u"16000", 16), 0x16000);
  EXPECT_EQ(FieldValue(u"0123", 10), 123);
  EXPECT_EQ(FieldValue(u"2147483647", 10), 2147483647);
  EXPECT_EQ(FieldValue(u"7FFFFFFF", 16), 0x7FFFFFFF);
  EXPECT_EQ(FieldValue(u"2147483648", 10), std::nullopt);
  EXPECT_EQ(FieldValue(u"80000000", 16), std::nullopt);
  EXPECT_EQ(FieldValue(u"123456789012345678901234567890", 10), std::nullopt);
  EXPECT_EQ(FieldValue(u"1 2", 10), std::nullopt);
  EXPECT_EQ(FieldValue(u"1A", 10), std::nullopt);
}

TEST_F(DebugTest, ScrollKeyMovesWithinTheRangeOrDeclines) {
  // Minimum, maximum, position, page step and line step. The result is the new position, cut off
  // at the ends (3 - 8 gives 0), or -1 when the key would not move the bar.
  ScrollBarState bar{0, 100, 50, 8, 1};
  struct Case { NavigationKey key; int position; int expected; };
  const Case cases[] = {
      {NavigationKey::PageUp, 50, 42}, {NavigationKey::PageDown, 50, 58},
      {NavigationKey::End, 50, 100},   {NavigationKey::Home, 50, 0},
      {NavigationKey::Up, 50, 49},     {NavigationKey::Down, 50, 51},
      {NavigationKey::PageUp, 3, 0},   {NavigationKey::PageDown, 97, 100},
      {NavigationKey::Up, 0, -1},      {NavigationKey::Down, 100, -1},
      {NavigationKey::Home, 0, -1},    {NavigationKey::End, 100, -1},
      {NavigationKey::None, 50, -1},
  };
  for (const Case& c : cases) {
    bar.Position = c.position;
    EXPECT_EQ(ScrollKey(c.key, bar), c.expected) << int(c.key) << " at " << c.position;
  }
}

TEST_F(DebugTest, SetListAddressFallsBackToTheStartOfRegionZero) {
  struct Case { int32_t address; int region; int32_t shown; };
  // Region 1 begins at 0x00C00 and region 2 at 0x16000. An address outside the regions is not
  // moved to the nearest one but to address 0.
  for (Case c : {Case{0x16000, 2, 0x16000}, {0x00C05, 1, 0x00C05}, {0x00BFF, 0, 0x00BFF},
                 {0x10000, 0, 0}, {0x30000, 0, 0}, {-1, 0, 0}}) {  // 0x10000: between ROM and RAM
    SetListAddress(c.address);
    EXPECT_EQ(Debug.ListRegion, c.region) << std::hex << c.address;
    EXPECT_EQ(Debug.ListAddress, c.shown) << std::hex << c.address;
  }
}

TEST_F(DebugTest, SetHexAddressRoundsDownAndStaysInWritableMemory) {
  struct Case { int32_t address; int32_t shown; };
  // Hex rows begin at multiples of 16, so 0x16005 becomes 0x16000. Addresses outside the RAM,
  // below or above it, go to its start.
  for (Case c : {Case{0x16005, 0x16000}, {0x1FFFF, 0x1FFF0}, {0x16010, 0x16010},
                 {0x00123, 0x16000}, {0x24000, 0x16000}, {0x3FFFF, 0x16000}}) {
    SetHexAddress(c.address);
    EXPECT_EQ(Debug.HexRegion, 2);
    EXPECT_EQ(Debug.HexAddress, c.shown) << std::hex << c.address;
  }
}

// ---- Disassembly view -------------------------------------------------------

TEST_F(DebugTest, ListViewDrawsAddressMnemonicAndOperandsAndRestoresTheProcessor) {
  // Three instructions of two, one and three bytes: ld $5,$sx, then rtn, then jp z,&H1234 with the
  // address low byte first.
  Poke(RamStart, {0x02, 0x05, 0xF7, 0x30, 0x34, 0x12});
  SetListAddress(RamStart);
  Cpu.PC = 0x4321;
  Cpu.UA = 0x02;
  Cpu.UaLatch = 0x03;
  ViewPicture picture = ListPaintBoxPaint(3);
  ExpectShown(picture, {
      {0, 0, "16000:"}, {7, 0, "ld"}, {13, 0, "$5,$sx"}, {0, 1, "16002:"}, {7, 1, "rtn"},
      {0, 2, "16003:"}, {13, 2, "z,&H1234"}});
  // Painting must not disturb the program being debugged; these values were chosen to point away
  // from the listed address, so a forgotten restore would show.
  EXPECT_EQ(Cpu.PC, 0x4321);
  EXPECT_EQ(Cpu.UA, 0x02);
  EXPECT_EQ(Cpu.UaLatch, 0x03);
  // The RAM's length less the rows shown: the bar counts addresses here, not instructions.
  EXPECT_EQ(picture.Bar.Max, 0xA000 - 3);
  EXPECT_EQ(picture.Bar.Position, 0);
  EXPECT_EQ(picture.Bar.LargeChange, 6);  // three instructions, six addresses
}

TEST_F(DebugTest, ListViewShowsItsOwnAddressesWhileAnInterruptIsInService) {
  Poke(RamStart, {0x02, 0x05});  // segment 0 at 0x6000 holds trp
  SetListAddress(RamStart);
  // With an interrupt in service, code is fetched from segment 0. The view must still show the RAM
  // it was asked for, in painting and also when a click works out the address of a row.
  Cpu.InService = 0x10;
  ViewPicture picture = ListPaintBoxPaint(1);
  ExpectShown(picture, {{0, 0, "16000:"}, {7, 0, "ld"}, {13, 0, "$5,$sx"}});
  EXPECT_EQ(Cpu.InService, 0x10);
  EXPECT_TRUE(ListPaintBoxMouseDown(7, 1, ListRows, ListColumns));
  EXPECT_EQ(Debug.EditTarget, RamStart + 2);
  EXPECT_EQ(Cpu.InService, 0x10);
}

TEST_F(DebugTest, ListViewStopsAtTheEndOfItsRegion) {
  SetListAddress(0x1FFFE);  // two one-byte "trp" rows are left
  ViewPicture picture = ListPaintBoxPaint(ListRows);
  ExpectShown(picture, {{0, 1, "1FFFF:"}, {0, 2, "(none)"}});
  EXPECT_FALSE(picture.Bar.LargeChange);  // the page runs past the region
}

TEST_F(DebugTest, ListViewPagesByTheAddressesOnThePageAndStepsByOne) {
  for (int i = 0; i < 16; ++i) Poke(RamStart + 2 * i, {0x02, 0x05});  // two-byte rows
  SetListAddress(RamStart);
  ViewPicture picture = ListPaintBoxPaint(ListRows);
  // Built from the painted picture the way a scroll bar would be: the page step is the 16
  // addresses that the eight rows cover.
  ScrollBarState bar{picture.Bar.Min, picture.Bar.Max, picture.Bar.Position, *picture.Bar.LargeChange, 1};
  ListBoxScroll(ScrollKey(NavigationKey::PageDown, bar));
  EXPECT_EQ(Debug.ListAddress, RamStart + 16);
  bar.Position = Debug.ListAddress - RamStart;
  ListBoxScroll(ScrollKey(NavigationKey::Down, bar));
  EXPECT_EQ(Debug.ListAddress, RamStart + 17);  // into the middle of an instruction
}

TEST_F(DebugTest, ClickOnTheFirstRowsAddressOpensTheAddressEditor) {
  std::optional<EditorField> field = ListPaintBoxMouseDown(2, 0, ListRows, ListColumns);
  ASSERT_TRUE(field);
  EXPECT_EQ(Debug.EditMode, EditListAddress);
  EXPECT_EQ(field->Column, 0);
  // Five hexadecimal digits; the colon after them is not part of the field.
  EXPECT_EQ(field->Width, 5);
  EXPECT_TRUE(field->UpperCase);
  EXPECT_EQ(EditorRadix(DebugView::List), 16);
  EXPECT_TRUE(ListEditEnter(u"16000").Close);
  EXPECT_EQ(Debug.ListRegion, 2);
  EXPECT_EQ(Debug.ListAddress, 0x16000);

  ListPaintBoxMouseDown(0, 0, ListRows, ListColumns);
  // 0x10000 belongs to no region, so the entry is accepted and the view goes to address 0.
  ListEditEnter(u"10000");
  EXPECT_EQ(Debug.ListRegion, 0);
  EXPECT_EQ(Debug.ListAddress, 0);
}

TEST_F(DebugTest, ClicksBesideTheFieldsOpenNothing) {
  struct Case { int col, row; };
  // The address can be edited in the top row only, so (2, 1) is refused. Column 5 is the colon,
  // column 6 the gap, and the last two cases lie just outside the view.
  for (Case c : {Case{2, 1}, {5, 0}, {6, 3}, {33, 0}, {8, ListRows}}) {
    CloseEditorsState();
    EXPECT_FALSE(ListPaintBoxMouseDown(c.col, c.row, ListRows, ListColumns)) << c.col << "," << c.row;
    EXPECT_NE(Debug.EditMode, EditListAddress);
  }
}

TEST_F(DebugTest, ClickOnTheFourthRowEditsTheAddressThreeInstructionsOn) {
  Poke(RamStart, {0x02, 0x65, 0x0A, 0xF7, 0x02, 0x05, 0xF8});  // 3 + 1 + 2 bytes, then nop
  SetListAddress(RamStart);
  std::optional<EditorField> field = ListPaintBoxMouseDown(9, 3, ListRows, ListColumns);
  ASSERT_TRUE(field);
  EXPECT_EQ(Debug.EditMode, EditListSource);
  EXPECT_EQ(Debug.EditTarget, RamStart + 6);
  EXPECT_EQ(field->Column, 7);
  // The source field runs from the mnemonic to the right edge of the view.
  EXPECT_EQ(field->Width, ListColumns - 7);
  EXPECT_EQ(field->Row, 3);
  EXPECT_FALSE(field->UpperCase);
  // Radix 0 marks a field that takes free text, where no digits are filtered.
  EXPECT_EQ(EditorRadix(DebugView::List), 0);
}

TEST_F(DebugTest, NoSourceEditorOpensBelowTheEndOfTheRegion) {
  SetListAddress(0x1FFFE);
  EXPECT_TRUE(ListPaintBoxMouseDown(7, 1, ListRows, ListColumns));
  EXPECT_FALSE(ListPaintBoxMouseDown(7, 2, ListRows, ListColumns));  // the row at 0x20000
  EXPECT_FALSE(ListPaintBoxMouseDown(7, 3, ListRows, ListColumns));
  EXPECT_EQ(Debug.EditMode, EditListSource);  // the mode stays, with no editor
}

TEST_F(DebugTest, AssembledLineGoesIntoByteWideRam) {
  // With one-byte nops in place, row 1 is exactly address 0x16001. The nop at RamStart + 4 stays
  // as proof that three bytes were written and no more.
  Poke(RamStart, {0xF8, 0xF8, 0xF8, 0xF8, 0xF8});
  SetListAddress(RamStart);
  EnterResult result = AssembleOnRow(1, u"ld $1,&H7F");
  EXPECT_TRUE(result.Close);
  EXPECT_EQ(Peek(RamStart + 1), 0x42);
  EXPECT_EQ(Peek(RamStart + 2), 0x01);
  EXPECT_EQ(Peek(RamStart + 3), 0x7F);
  EXPECT_EQ(Peek(RamStart + 4), 0xF8);
  // The assembler works with the 16-bit offset in the segment, not with the full address 0x16001.
  EXPECT_EQ(Asm.AsmAddress, 0x6001);
  EXPECT_EQ(Asm.AsmWide, 0);
}

TEST_F(DebugTest, AssembledLineIsRelativeToItsRowsOffset) {
  Poke(0x17000, {0xF8});
  SetListAddress(0x17000);
  Cpu.PC = 0x1234;
  // The displacement counts from its own byte at 0x7001, and 0x7001 + 0x0F is 0x7010. Counting
  // from PC, set to 0x1234 above, would put the target out of reach.
  EXPECT_TRUE(AssembleOnRow(0, u"jr nz,&H7010").Close);  // a jump from 0x7000
  EXPECT_EQ(Peek(0x17000), 0xB4);
  EXPECT_EQ(Peek(0x17001), 0x0F);
  EXPECT_EQ(Cpu.PC, 0x1234);
}

TEST_F(DebugTest, AssembledLinePatchesTheWideRegionInWholeCells) {
  SetListAddress(0x00100);
  EXPECT_TRUE(AssembleOnRow(0, u"ld $1,&H7F").Close);  // three bytes: two cells
  EXPECT_EQ(Asm.AsmWide, 1);
  EXPECT_EQ(Cell(0x100)[0], 0x42);
  EXPECT_EQ(Cell(0x100)[1], 0x01);
  EXPECT_EQ(Cell(0x101)[0], 0x7F);
  EXPECT_EQ(Cell(0x101)[1], 0xFF);  // the pad byte keeps its value
  EXPECT_EQ(Cell(0x102)[0], 0xFF);

  SetListAddress(0x00100);
  EXPECT_TRUE(AssembleOnRow(1, u"nop").Close);  // the row after the two-cell line
  EXPECT_EQ(Cell(0x102)[0], 0xF8);
  EXPECT_EQ(Cell(0x102)[1], 0xFF);
}

TEST_F(DebugTest, CellsBeyondTheWideRegionGetOnlyTheirFirstByte) {
  SetListAddress(0x00BFF);  // the last cell of the wide region
  // Region 1 starts at 0x00C00, right after the last wide cell. Known values in its first two
  // bytes show what a write across the border touches.
  Bus.MemoryMap[1].Host[0] = 0x11;
  Bus.MemoryMap[1].Host[1] = 0x22;
  EXPECT_TRUE(AssembleOnRow(0, u"ldw $5,&H1234").Close);  // four bytes: D1 05 34 12
  EXPECT_EQ(Cell(0xBFF)[0], 0xD1);
  EXPECT_EQ(Cell(0xBFF)[1], 0x05);
  // The code is cut into pairs, D1 05 and 34 12. The second pair falls to address 0x00C00, where
  // memory is byte-wide, so 34 is stored there and 12 is dropped.
  EXPECT_EQ(Peek(0x00C00), 0x34);
  EXPECT_EQ(Peek(0x00C01), 0x22);  // the byte beside it is not the cell's second half
}

TEST_F(DebugTest, CodeRunningPastTheRomEndLeavesTheOpenBusAsItWas) {
  SetListAddress(0x0FFFE);  // the last two bytes before the unmapped 0x10000
  EXPECT_TRUE(AssembleOnRow(0, u"ldw $5,&H1234").Close);  // D1 05 34 12
  EXPECT_EQ(Peek(0x0FFFE), 0xD1);
  EXPECT_EQ(Peek(0x0FFFF), 0x05);
  // The last two bytes would fall on 0x10000, where nothing is mapped. Reads there return the open
  // bus bytes, so storing into them would change what unmapped addresses show.
  EXPECT_EQ(Bus.OpenBus[0], 0xFF);
  EXPECT_EQ(Bus.OpenBus[1], 0xFF);
}

TEST_F(DebugTest, AssemblerErrorKeepsTheEditorOpenAtTheCharacterAndWritesNothing) {
  Poke(RamStart, {0xF8, 0xF8});
  SetListAddress(RamStart);
  struct Case { std::u16string line; int caret; };
  // The caret index counts from 0: in "nop x" the x is at 4. The third line has a character
  // outside ASCII, and the error must point at it although it has no place in the assembler's
  // text.
  for (const Case& c : {Case{u"nop x", 4}, {u"xyz", 0}, {u"ld $1,\u00e9", 6}}) {
    EnterResult result = AssembleOnRow(0, c.line);
    EXPECT_FALSE(result.Close);
    EXPECT_EQ(result.CaretIndex, c.caret);
    EXPECT_EQ(Debug.EditMode, EditListSource);
    EXPECT_EQ(Peek(RamStart), 0xF8);
    EXPECT_EQ(Peek(RamStart + 1), 0xF8);
  }
}

TEST_F(DebugTest, OnlyTheFirst64CharactersAreAssembled) {
  SetListAddress(RamStart);
  // Three letters and 61 blanks make 64 characters. Were the x passed on, the line would fail as
  // "nop x" does.
  std::u16string line = u"nop" + std::u16string(61, u' ') + u"x";  // x is character 65
  EXPECT_TRUE(AssembleOnRow(0, line).Close);
  EXPECT_EQ(Peek(RamStart), 0xF8);
}

TEST_F(DebugTest, EnterWithoutAnOpenFieldStoresNothing) {
  // Without an edit mode there is no target to store to. The result then has neither Close nor a
  // caret position, so the caller has nothing to act on.
  Debug.EditMode = EditNone;
  for (DebugView view : {DebugView::List, DebugView::Registers, DebugView::Main, DebugView::Hex}) {
    EnterResult result = EnterView(view, u"12");
    EXPECT_FALSE(result.Close);
    EXPECT_FALSE(result.CaretIndex);
  }
  EXPECT_EQ(Cpu.PC, 0);
}

// ---- Registers view ---------------------------------------------------------

TEST_F(DebugTest, RegistersViewShowsFlagsAndMaskedValues) {
  Cpu.PC = 0xBEEF;
  Cpu.SX = 0xFF;  // more than five bits: the view shows its register number
  // 0x80 and 0x10 are set, 0x40 and 0x20 are clear, which gives NZ, NC, LZ and NUZ.
  Cpu.F = 0x90;
  ViewPicture picture = RegPaintBoxPaint(9);
  ExpectShown(picture, {
      {0, 0, "F:"}, {0, 1, "PC:"}, {4, 1, "BEEF"}, {0, 7, "SX:"}, {4, 7, "1F"}, {0, 8, "SY:"},
      {2, 0, "NZ"}, {4, 0, "NC"}, {6, 0, "LZ "}, {9, 0, "NUZ"}});
  // The backgrounds alternate by column and do not show the flag's state: NZ is set and LZ is
  // clear, yet both are white. The text alone tells set from clear.
  std::vector<CellColour> colours;
  for (const TextCell& cell : picture.Cells)
    if (cell.Row == 0 && cell.Column > 0) colours.push_back(cell.Background);
  EXPECT_EQ(colours, (std::vector<CellColour>{CellColour::White, CellColour::Silver, CellColour::White,
                                              CellColour::Silver}));
  // There are fourteen rows with the flags included, so nine visible rows leave five to scroll,
  // and the last one is then "IE:".
  EXPECT_EQ(picture.Bar.Max, 5);
  EXPECT_EQ(picture.Bar.LargeChange, 8);

  RegBoxScroll(5);
  picture = RegPaintBoxPaint(9);
  ExpectShown(picture, {{0, 8, "IE:"}});
}

TEST_F(DebugTest, RegisterEntryIsMaskedToTheRegister) {
  ASSERT_TRUE(RegPaintBoxMouseDown(5, 7, 9));  // "SX:"
  // Targets leave out the flag row: displayed row 7 without scrolling is target 6.
  EXPECT_EQ(Debug.EditTarget, 6);
  EXPECT_TRUE(RegEditEnter(u"FF").Close);
  // SX has five bits, so FF is cut down to 1F and not refused.
  EXPECT_EQ(Cpu.SX, 0x1F);

  std::optional<EditorField> field = RegPaintBoxMouseDown(4, 1, 9);  // "PC:"
  ASSERT_TRUE(field);
  EXPECT_EQ(field->Column, 4);
  EXPECT_EQ(field->Width, 4);
  SetListAddress(RamStart);
  EXPECT_TRUE(RegEditEnter(u"1234").Close);
  EXPECT_EQ(Cpu.PC, 0x1234);
  EXPECT_EQ(Debug.ListAddress, RamStart);  // the view does not follow PC
}

TEST_F(DebugTest, RegisterClicksOnlyOpenOnTheValue) {
  // The width of the clickable area follows the register: SX covers columns 4 and 5, PC columns 4
  // to 7.
  EXPECT_FALSE(RegPaintBoxMouseDown(6, 7, 9));  // right of a two-digit value
  EXPECT_FALSE(RegPaintBoxMouseDown(8, 1, 9));  // right of a four-digit value
  EXPECT_FALSE(RegPaintBoxMouseDown(3, 1, 9));  // on the label
  EXPECT_FALSE(RegPaintBoxMouseDown(4, 9, 9));  // below the last row
  EXPECT_NE(Debug.EditMode, EditRegister);
}

// Each field opens with the value it shows; Enter on that text stores
// nothing, so an unchanged UA leaves the fetch latch where it is.
TEST_F(DebugTest, FieldsOpenWithTheirValueAndEnterOnItKeepsEverything) {
  RunFromRam(0x6000);
  Poke(RamStart, {0x42, 0x01, 0x7F});
  SetListAddress(RamStart);
  // UA and the latch are made different on purpose. If Enter stored the unchanged 12, the latch
  // would become 12 as well and the next fetch would come from another segment.
  Cpu.UA = 0x12;
  Cpu.UaLatch = 0x05;
  RegBoxScroll(5);
  std::optional<EditorField> field = RegPaintBoxMouseDown(4, 5, 9);  // "UA:"
  ASSERT_TRUE(field);
  EXPECT_EQ(field->Text, u"12");
  EXPECT_TRUE(EnterView(DebugView::Registers, u"12").Close);
  EXPECT_EQ(Cpu.UaLatch, 0x05);
  EXPECT_EQ(Debug.EditMode, EditRegister);  // the window closes the editors

  field = ListPaintBoxMouseDown(7, 0, ListRows, ListColumns);
  ASSERT_TRUE(field);
  // The mnemonic is padded to six characters, the same layout as in the view, where operands start
  // at column 13.
  EXPECT_EQ(field->Text, u"ld    $1,&H7F");
  *WritePointer(0x16001) = 0x60;
  // Characters begin at column 55, so column 56 is the byte at 0x16001, and 0x60 is the backquote.
  field = BinPaintBoxMouseDown(56, 0, 8);
  EXPECT_EQ(field->Text, u"`");
  Reg(17) = 0xA7;
  field = MainPaintBoxMouseDown(13, 1, 2);  // $17
  EXPECT_EQ(field->Text, u"A7");
  // A different text is stored as before.
  RegBoxScroll(5);
  // An empty text differs from the shown 12, so it is stored as 0, and the latch follows this
  // time.
  RegPaintBoxMouseDown(4, 5, 9);
  EXPECT_TRUE(EnterView(DebugView::Registers, u"").Close);
  EXPECT_EQ(Cpu.UA, 0x00);
  EXPECT_EQ(Cpu.UaLatch, 0x00);
}

TEST_F(DebugTest, ChangingUaAlsoSetsTheFetchLatch) {
  RegBoxScroll(5);
  ASSERT_TRUE(RegPaintBoxMouseDown(4, 5, 9));  // "UA:" is row 9, shown fifth
  // Five rows scrolled plus displayed row 5, less one for the flag row, give target 9.
  EXPECT_EQ(Debug.EditTarget, 9);
  RegEditEnter(u"A5");
  EXPECT_EQ(Cpu.UA, 0xA5);
  EXPECT_EQ(Cpu.UaLatch, 0xA5);

  ASSERT_TRUE(RegPaintBoxMouseDown(4, 6, 9));  // "IA:" leaves the latch alone
  RegEditEnter(u"12");
  EXPECT_EQ(Cpu.IA, 0x12);
  EXPECT_EQ(Cpu.UaLatch, 0xA5);
}

TEST_F(DebugTest, FlagCellsToggleByColumn) {
  struct Case { int col; uint8_t mask; };
  // NZ and NC take two columns each, LZ and NUZ three. Mask 0 marks a column beside the flags.
  for (Case c : {Case{2, 0x80}, {3, 0x80}, {4, 0x40}, {5, 0x40}, {6, 0x20}, {8, 0x20},
                 {9, 0x10}, {11, 0x10}, {1, 0}, {12, 0}}) {
    // Begins with the four flags clear and an unrelated bit set, so that a toggle has to show as
    // one added bit and must leave 0x08 alone.
    Cpu.F = 0x08;
    CloseEditorsState();
    // A flag changes on the click itself, so no editor opens and the mode is the only trace.
    EXPECT_FALSE(RegPaintBoxMouseDown(c.col, 0, 9));
    EXPECT_EQ(Cpu.F, 0x08 | c.mask) << "column " << c.col;
    EXPECT_EQ(Debug.EditMode, c.mask ? EditFlag : EditNone);
  }
  Cpu.F = 0;
  RegPaintBoxMouseDown(9, 0, 9);
  EXPECT_EQ(TextAt(RegPaintBoxPaint(9), 9, 0), "NUZ");
  RegPaintBoxMouseDown(9, 0, 9);
  EXPECT_EQ(TextAt(RegPaintBoxPaint(9), 9, 0), "UZ ");
}

// ---- Main register file view -----------------------------------------------

TEST_F(DebugTest, MainFileShowsTwoRowsInGroupsOfFour) {
  // Each register holds its own number, so the text shown tells which register was drawn.
  for (int i = 0; i < MainRegisterCount; ++i) Reg(i) = uint8_t(i);
  ViewPicture picture = MainPaintBoxPaint(2);
  ExpectShown(picture, {
      {0, 0, "$00..$15:"}, {0, 1, "$16..$31:"}, {10, 0, "00"}, {19, 0, "03"}, {23, 0, "04"},
      {58, 1, "1F"}});
  EXPECT_EQ(picture.Bar.Max, 0);

  MainBoxScroll(1);
  picture = MainPaintBoxPaint(1);
  ExpectShown(picture, {{0, 0, "$16..$31:"}, {10, 0, "10"}});
}

TEST_F(DebugTest, MainFileClicksOpenOnlyOnADigit) {
  struct Case { int col, row; int target; int column; };
  // A value takes two digits and a blank, with one more blank after each four: $3 is at 10 + 3 * 3
  // = 19, but $4 at 23. A target of -1 means that the click opens nothing. Clicking the second
  // digit still opens the field at the first.
  const Case cases[] = {
      {10, 0, 0, 10}, {11, 0, 0, 10}, {12, 0, -1, 0}, {13, 0, 1, 13}, {22, 0, -1, 0},
      {23, 0, 4, 23}, {23, 1, 20, 23}, {59, 1, 31, 58}, {60, 1, -1, 0}, {61, 0, -1, 0}, {9, 0, -1, 0},
      {10, 2, -1, 0},
  };
  for (const Case& c : cases) {
    CloseEditorsState();
    std::optional<EditorField> field = MainPaintBoxMouseDown(c.col, c.row, 2);
    ASSERT_EQ(field.has_value(), c.target >= 0) << c.col << "," << c.row;
    if (!field) continue;
    EXPECT_EQ(Debug.EditTarget, c.target);
    EXPECT_EQ(field->Column, c.column);
    EXPECT_EQ(field->Width, 2);
  }
  MainPaintBoxMouseDown(23, 1, 2);
  MainEditEnter(u"AB");
  EXPECT_EQ(Reg(20), 0xAB);
  MainPaintBoxMouseDown(23, 1, 2);
  MainEditEnter(u"");
  EXPECT_EQ(Reg(20), 0x00);  // an empty field stores 0
}

// ---- Hex editor view --------------------------------------------------------

TEST_F(DebugTest, HexEditorShowsBytesAndCharacters) {
  // Printable codes stand for themselves, up to 0x7E. 0x00, 0x7F and the untouched 0xFF bytes
  // appear as dots.
  Poke(RamStart, {'H', 'i', 0x00, 0x7F, 0x7E});
  ViewPicture picture = BinPaintBoxPaint(8);
  ExpectShown(picture, {
      {0, 0, "16000:"}, {7, 0, "48 69 00 7F 7E FF FF FF FF FF FF FF FF FF FF FF"},
      {55, 0, "Hi..~..........."}, {0, 7, "16070:"}});
  // The bar counts rows of 16 bytes: 0xA000 / 16 - 8 = 2552, at which the last row of RAM is at
  // the bottom.
  EXPECT_EQ(picture.Bar.Max, 0xA000 / 16 - 8);
  EXPECT_EQ(picture.Bar.LargeChange, 8);
  BinBoxScroll(picture.Bar.Max);
  picture = BinPaintBoxPaint(8);
  ExpectShown(picture, {{0, 7, "1FFF0:"}});
  BinBoxScroll(picture.Bar.Max + 4);  // beyond the end: the rows stop with the region
  picture = BinPaintBoxPaint(8);
  ExpectShown(picture, {{0, 3, "1FFF0:"}, {0, 4, "(none)"}});
}

TEST_F(DebugTest, HexEditorAddressFieldRoundsAndKeepsToRam) {
  struct Case { std::u16string typed; int32_t shown; };
  // The editor closes whatever was typed. An empty text counts as 0, which is outside the RAM and
  // so leads to its start.
  for (const Case& c : {Case{u"00123", 0x16000}, {u"16005", 0x16000}, {u"1abcd", 0x1ABC0}, {u"", 0x16000}}) {
    std::optional<EditorField> field = BinPaintBoxMouseDown(4, 0, 8);
    ASSERT_TRUE(field);
    EXPECT_EQ(Debug.EditMode, EditHexAddress);
    EXPECT_EQ(field->Width, 5);
    EXPECT_TRUE(BinEditEnter(c.typed).Close);
    EXPECT_EQ(Debug.HexAddress, c.shown);
  }
}

TEST_F(DebugTest, HexEditorByteAndCharacterFields) {
  SetHexAddress(0x16100);
  std::optional<EditorField> field = BinPaintBoxMouseDown(11, 2, 8);  // second digit of byte 1
  ASSERT_TRUE(field);
  EXPECT_EQ(Debug.EditMode, EditHexByte);
  // Row 2 starts at 0x16120. Bytes take three columns from column 7, so columns 10 and 11 belong
  // to byte 1.
  EXPECT_EQ(Debug.EditTarget, 0x16121);
  EXPECT_EQ(field->Column, 10);
  EXPECT_EQ(EditorRadix(DebugView::Hex), 16);
  BinEditEnter(u"5a");
  EXPECT_EQ(Peek(0x16121), 0x5A);

  field = BinPaintBoxMouseDown(57, 1, 8);
  ASSERT_TRUE(field);
  EXPECT_EQ(Debug.EditMode, EditHexChar);
  // Row 1 starts at 0x16110, and column 57 is two past the first character.
  EXPECT_EQ(Debug.EditTarget, 0x16112);
  EXPECT_EQ(field->Column, 57);
  EXPECT_EQ(field->Width, 1);
  EXPECT_FALSE(field->UpperCase);
  EXPECT_EQ(EditorRadix(DebugView::Hex), 0);
  BinEditEnter(u"A");
  EXPECT_EQ(Peek(0x16112), 0x41);
  BinPaintBoxMouseDown(57, 1, 8);
  // Upper and lower case are different bytes here, 0x41 and 0x61, which is why this field must not
  // turn its input into capitals.
  BinEditEnter(u"a");
  EXPECT_EQ(Peek(0x16112), 0x61);
}

TEST_F(DebugTest, EmptyOrWideCharacterFieldStoresNothing) {
  Poke(RamStart, {0x33});
  BinPaintBoxMouseDown(55, 0, 8);
  // Unlike a number field, where empty means 0, a character field has no value for an empty text,
  // so the byte stays.
  EXPECT_TRUE(BinEditEnter(u"").Close);
  EXPECT_EQ(Peek(RamStart), 0x33);
  BinPaintBoxMouseDown(55, 0, 8);
  EXPECT_TRUE(BinEditEnter(u"\u20AC").Close);  // no 8-bit code
  EXPECT_EQ(Peek(RamStart), 0x33);
}

TEST_F(DebugTest, HexEditorClicksBesideTheFieldsOrPastTheRegionOpenNothing) {
  struct Case { int col, row; };
  // In this order: the blank between two bytes, the colon, the gap before the bytes, an address
  // below the top row, the column after the sixteenth character, and the row below the view.
  for (Case c : {Case{9, 0}, {5, 0}, {6, 1}, {2, 1}, {71, 0}, {7, 8}}) {
    CloseEditorsState();
    EXPECT_FALSE(BinPaintBoxMouseDown(c.col, c.row, 8)) << c.col << "," << c.row;
  }
  SetHexAddress(0x1FFF0);
  EXPECT_TRUE(BinPaintBoxMouseDown(7, 0, 8));
  EXPECT_FALSE(BinPaintBoxMouseDown(7, 1, 8));   // 0x20000 is past the RAM
  EXPECT_FALSE(BinPaintBoxMouseDown(55, 1, 8));
}

// ---- Run control ------------------------------------------------------------

TEST_F(DebugTest, ShowingStopsTheMachineClearsTheLimitsAndListsTheNextInstruction) {
  // Both limits start with values left from an earlier run; -1 afterwards means that no limit is
  // set.
  Driver.StepCount = 5;
  Driver.BreakAddress = 0x1234;
  RunFromRam(0x6010);
  Cpu.UA = 0x00;  // UA has changed, the next fetch still uses the latch
  DebugShow();
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(Driver.StepCount, -1);
  EXPECT_EQ(Driver.BreakAddress, -1);
  EXPECT_EQ(Debug.ListRegion, 2);
  EXPECT_EQ(Debug.ListAddress, 0x16010);
}

TEST_F(DebugTest, HidingClosesTheFieldAndResumesAfterThirtyTicks) {
  DebugShow();
  // A field is left open so that hiding has something to close.
  Debug.EditMode = EditHexByte;
  DebugHide();
  EXPECT_EQ(Debug.EditMode, EditNone);
  EXPECT_FALSE(Driver.BreakFlag);
  EXPECT_EQ(Driver.ResumeDelay, 30);
}

TEST_F(DebugTest, SingleStepRunsOneInstructionAndFollowsPc) {
  Poke(RamStart, {0xF8, 0xF8});
  RunFromRam(0x6000);
  // These values are sentinels: a step that went through the normal run loop would count them
  // down, stop on them or use them up.
  Driver.StepCount = 3;
  Driver.BreakAddress = 0x6001;
  Cycle.TickBudget = 77;
  Driver.ClockCounter = 1234;
  Lcd.LcdControl = LcdRun | LcdTimerEnable;
  Lcd.LcdTimerCounter = 4321;
  Debug.EditMode = EditMain;
  StepButtonClick();
  EXPECT_EQ(Cpu.PC, 0x6001);
  EXPECT_EQ(Debug.ListAddress, 0x16001);
  EXPECT_EQ(Debug.EditMode, EditNone);
  EXPECT_EQ(Driver.StepCount, 3);  // the run limits are not consulted
  EXPECT_EQ(Cycle.TickBudget, 77);
  EXPECT_EQ(Driver.ClockCounter, 1234);  // the timed sources stand still
  EXPECT_EQ(Lcd.LcdTimerCounter, 4321);
}

TEST_F(DebugTest, SingleStepOverAnInterruptEntryShowsTheHandler) {
  Poke(RamStart, {0xF8});
  RunFromRam(0x6000);
  // The step takes the interrupt and stops at the first instruction of the handler, before that
  // has run.
  Cpu.IB = 0x10;  // source 0x10 requested
  StepButtonClick();
  EXPECT_EQ(Cpu.InService, 0x10);
  EXPECT_EQ(Cpu.PC, 0x0072);
  // The handler runs from segment 0 although the latch still holds segment 1.
  EXPECT_EQ(Debug.ListRegion, 0);
  EXPECT_EQ(Debug.ListAddress, 0x00072);
}

TEST_F(DebugTest, HaltedSingleStepExecutesNothing) {
  RunFromRam(0x6000);
  Cpu.Halted = true;
  StepButtonClick();
  EXPECT_EQ(Cpu.PC, 0x6000);
  EXPECT_EQ(Debug.ListAddress, 0x16000);
}

TEST_F(DebugTest, TraceCountSetsTheStepLimit) {
  struct Case { std::u16string typed; bool runs; int32_t count; };
  const Case cases[] = {
      {u"", false, -1}, {u"0", false, -1}, {u"000", false, -1}, {u"1", true, 1},
      {u" 25 ", true, 25}, {u"2147483647", true, 2147483647},
      {u"2147483648", false, -1}, {u"99999999999999999999", false, -1},
  };
  for (const Case& c : cases) {
    // Showing resets the limits to -1, so a refused entry is seen to leave them so. The open field
    // is closed in either case.
    DebugShow();
    Debug.EditMode = EditRegister;
    EXPECT_EQ(TraceButtonClick(c.typed), c.runs);
    EXPECT_EQ(Driver.StepCount, c.count);
    EXPECT_EQ(Driver.BreakAddress, -1);
    EXPECT_EQ(Debug.EditMode, EditNone);
  }
}

TEST_F(DebugTest, BreakpointSetsTheAddressWhateverItsValue) {
  struct Case { std::u16string typed; bool runs; int32_t address; };
  const Case cases[] = {
      {u"", true, 0}, {u"6000", true, 0x6000}, {u"12345", true, 0x12345},
      {u"7FFFFFFF", true, 0x7FFFFFFF}, {u"80000000", false, -1}, {u"123456789", false, -1},
  };
  for (const Case& c : cases) {
    DebugShow();
    // An accepted breakpoint replaces a step limit, while a refused one leaves the 9 in place.
    Driver.StepCount = 9;
    EXPECT_EQ(BpButtonClick(c.typed), c.runs);
    EXPECT_EQ(Driver.BreakAddress, c.address);
    EXPECT_EQ(Driver.StepCount, c.runs ? -1 : 9);
  }
}

// The driver's loop with the debugger's show as its stop.
class DebugRunTest : public DebugTest {
 protected:
  void SetUp() override {
    DebugTest::SetUp();
    Driver.CyclesPerTick = 9100;
    Driver.TicksPerSecond = 100;
    // The handler holds a pointer to this fixture, so TearDown must remove it before the fixture
    // is gone; a later stop would otherwise call into a destroyed object.
    SetDebuggerShowHandler([this] {
      ++shows_;
      DebugShow();
    });
  }
  void TearDown() override {
    SetDebuggerShowHandler(nullptr);
    DebugTest::TearDown();
  }
  // Runs ticks until the debugger shows again; returns how many it took.
  int TicksUntilShown(int limit) {
    int before = shows_;
    for (int tick = 1; tick <= limit; ++tick) {
      OnRunTimer();
      if (shows_ > before) return tick;
    }
    // The show handler may run inside OnRunTimer, so the count is compared after each tick. -1
    // says that it did not run within the limit.
    return -1;
  }
  int shows_ = 0;
};

TEST_F(DebugRunTest, StepCountRunStopsAfterExactlyThatManyStepsAfterTheDelay) {
  for (int i = 0; i < 32; ++i) Poke(RamStart + i, {0xF8});
  RunFromRam(0x6000);
  DebugShow();
  ASSERT_TRUE(TraceButtonClick(u"3"));
  DebugHide();
  // Hiding sets a delay of 30 ticks, during which nothing may execute. The 31st tick then runs
  // three nops and stops within its cycle budget.
  for (int tick = 0; tick < 30; ++tick) {
    OnRunTimer();
    EXPECT_EQ(Cpu.PC, 0x6000) << "tick " << tick;
  }
  EXPECT_EQ(TicksUntilShown(1), 1);
  EXPECT_EQ(Cpu.PC, 0x6003);
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(Driver.StepCount, -1);
  EXPECT_EQ(Debug.ListAddress, 0x16003);
}

TEST_F(DebugRunTest, BreakpointAtTheCurrentPcStopsOnlyWhenItIsReachedAgain) {
  // The displacement byte 0x84 is at 0x6004 and means four back, so the loop closes at 0x6000.
  Poke(RamStart, {0xF8, 0xF8, 0xF8, 0xB7, 0x84});  // three nops, jr back to the start
  RunFromRam(0x6000);
  DebugShow();
  ASSERT_TRUE(BpButtonClick(u"6000"));
  DebugHide();
  EXPECT_EQ(TicksUntilShown(31), 31);
  EXPECT_EQ(Cpu.PC, 0x6000);
  EXPECT_EQ(Driver.BreakAddress, -1);
  EXPECT_EQ(Debug.ListAddress, 0x16000);
}

TEST_F(DebugRunTest, BreakpointAboveSixteenBitsIsNeverHit) {
  Poke(RamStart, {0xF8, 0xF8, 0xF8, 0xB7, 0x84});
  RunFromRam(0x6000);
  DebugShow();
  ASSERT_TRUE(BpButtonClick(u"16000"));
  DebugHide();
  // PC has 16 bits and never equals 0x16000, although the code does run at that full address. Of
  // the 40 ticks, 30 are the delay and ten go round the loop.
  EXPECT_EQ(TicksUntilShown(40), -1);
  EXPECT_FALSE(Driver.BreakFlag);
}

}  // namespace
