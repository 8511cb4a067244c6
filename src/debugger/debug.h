// The debugger window's views, in-place editing and run control, without
// the window toolkit: what each view draws at which character cell, what a
// click at a cell opens, what Enter stores, and how the run is stopped and
// resumed. The window (debugger/qt) measures its cells, forwards its events
// here and draws and places what these routines decide.
//
// Legend: col/row are character cells of a view (the width and height of
// "0" in its fixed-pitch font); rows/columns are how many whole cells its
// paint box holds.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processor/cpu_state.h"

// Which field of which view is open.
enum EditModes : uint8_t {
  EditNone = 0,
  EditListAddress = 1,
  EditListSource = 2,
  EditRegister = 3,
  EditFlag = 4,  // a flag was toggled; no editor
  EditMain = 5,
  EditHexAddress = 6,
  EditHexByte = 7,
  EditHexChar = 8,
};

struct DebugState {
  int32_t ListAddress = 0x00000;  // first disassembly row; start of region 0
  int ListRegion = 0;
  int RegTop = 0;                 // RegisterRows index of the first register row
  int MainTop = 0;                // first main register shown: 0 or 16
  int32_t HexAddress = 0x16000;   // first hex-editor row; start of the RAM region
  int HexRegion = 2;
  uint8_t EditMode = EditNone;
  int32_t EditTarget = 0;         // address, RegisterRows index or main register
  std::u16string OpenText;        // the value the open editor started with
  int32_t CursorAddress = -1;     // the disassembly row last clicked; -1 none
  bool RomPatches = false;        // the hex editor may write into ROM
  bool Running = false;           // the machine runs with the window open
};

extern DebugState Debug;

// ---- Tables ----------------------------------------------------------------

struct RegisterRow {
  const char* Label;
  uint16_t CpuState::*Word;  // the 16-bit register, or null
  uint8_t CpuState::*Byte;   // the 8-bit register, or null
  int Digits;
  uint16_t Mask;
};
inline constexpr int RegisterRowCount = 13;
extern const std::array<RegisterRow, RegisterRowCount> RegisterRows;

struct FlagCell {
  const char* ClearText;
  const char* SetText;
  int Column;
  uint8_t Mask;
};
inline constexpr int FlagCellCount = 4;
extern const std::array<FlagCell, FlagCellCount> FlagCells;

// ---- What the window draws and places --------------------------------------

// Backgrounds: the view's, the flag cells' white and silver, and the
// listing's marks of a breakpoint row and of the row last clicked.
enum class CellColour { View, White, Silver, Breakpoint, Cursor };

struct TextCell {
  int Column;
  int Row;
  std::string Text;
  CellColour Background = CellColour::View;
  bool Changed = false;  // the value differs from the previous stop's
};

struct ScrollSettings {
  int Min = 0;
  int Max = 0;
  int Position = 0;
  std::optional<int> LargeChange;  // empty: the bar keeps its large change
};

struct ViewPicture {
  std::vector<TextCell> Cells;
  ScrollSettings Bar;
};

// Where an in-place editor opens: cells, whether typed letters are turned
// to upper case, and the field's current value, which the editor opens
// with, all selected. Its maximum length is its width, or the value's
// length when that is longer.
struct EditorField {
  int Column;
  int Width;
  int Row;
  bool UpperCase;
  std::u16string Text;
};

// What Enter in an editor leads to: the editors close; or they stay as they
// are, with the caret put before character CaretIndex (0-based) when the
// typed line has an error there.
struct EnterResult {
  bool Close = true;
  std::optional<int> CaretIndex;
};

// The scroll bar as ScrollKey sees it.
struct ScrollBarState {
  int Min = 0;
  int Max = 0;
  int Position = 0;
  int LargeChange = 1;
  int SmallChange = 1;
};

enum class NavigationKey { None, PageUp, PageDown, End, Home, Up, Down };

// Editor text in the toolkit's 16-bit units, so that caret and selection
// positions mean the same on both sides.
using EditorText = std::u16string;

struct EditorContents {
  EditorText Text;
  int Caret = 0;           // caret index
  int SelectionStart = 0;  // first selected character
  int SelectionLength = 0;
};

// ---- Shared helpers --------------------------------------------------------

// Digit value of c in "0123456789ABCDEFabcdef", 16 for any other character.
int DigitValue(char16_t c);

// Deletes every character whose digit value is not below radix; the caret
// and the selection stay on the same remaining characters.
EditorContents FilterDigits(const EditorContents& editor, int radix);

// The number in a field, in the given radix; blanks around it are ignored
// and an empty field is 0. Empty when a character is no digit of the radix
// or the value does not fit a signed 32-bit integer.
std::optional<int32_t> FieldValue(const EditorText& text, int radix);

// The position a navigation key asks for, clamped to the bar's range;
// -1 when that is the current position or the key does not navigate.
int ScrollKey(NavigationKey key, const ScrollBarState& bar);

void SetListAddress(int32_t address);
void SetHexAddress(int32_t address);
// Shows the hex editor at an address of any region, ROM included; an
// address in no region shows the RAM.
void ShowHexAt(int32_t address);

// The physical address of the instruction the processor executes next.
int32_t NextInstructionAddress();

// The model side of closing all editors.
inline void CloseEditorsState() {
  Debug.EditMode = EditNone;
  Debug.OpenText.clear();
}

// The view state of a freshly created window.
void DebugCreate();

// ---- Views -----------------------------------------------------------------

enum class DebugView { List, Registers, Main, Hex };
inline constexpr int DebugViewCount = 4;

// Disassembly view.
ViewPicture ListPaintBoxPaint(int rows);
void ListBoxScroll(int position);
std::optional<EditorField> ListPaintBoxMouseDown(int col, int row, int rows, int columns);
EnterResult ListEditEnter(const EditorText& text);

// Registers view (the flag row and RegisterRows).
ViewPicture RegPaintBoxPaint(int rows);
void RegBoxScroll(int position);
std::optional<EditorField> RegPaintBoxMouseDown(int col, int row, int rows);
EnterResult RegEditEnter(const EditorText& text);

// Main register file view.
ViewPicture MainPaintBoxPaint(int rows);
void MainBoxScroll(int position);
std::optional<EditorField> MainPaintBoxMouseDown(int col, int row, int rows);
EnterResult MainEditEnter(const EditorText& text);

// Hex editor view.
ViewPicture BinPaintBoxPaint(int rows);
void BinBoxScroll(int position);
std::optional<EditorField> BinPaintBoxMouseDown(int col, int row, int rows);
EnterResult BinEditEnter(const EditorText& text);

// The same routines by view, for a window that wires its four views alike.
ViewPicture PaintView(DebugView view, int rows);
void ScrollView(DebugView view, int position);
std::optional<EditorField> MouseDownView(DebugView view, int col, int row, int rows, int columns);
// Enter on a field whose text is still the value it opened with stores
// nothing and closes the editors.
EnterResult EnterView(DebugView view, const EditorText& text);
// The radix its editor's text is filtered to in the current field; 0: none.
int EditorRadix(DebugView view);

// ---- Run control -----------------------------------------------------------

// Stops the machine and lists the code it executes next.
void DebugShow();
// Lets the machine run again after the resume delay.
void DebugHide();
// Executes one step and lists the code that follows it.
void StepButtonClick();
// Sets the step limit from the field; true when the run starts (the window
// hides). A count of 0, or one beyond 32 bits, starts nothing.
bool TraceButtonClick(const EditorText& text);
// Sets the breakpoint from the field; true when the run starts. An address
// beyond 32 bits starts nothing.
bool BpButtonClick(const EditorText& text);
