#include "debugger/debug.h"

#include <algorithm>
#include <cstdio>

#include "debugger/asem.h"
#include "debugger/dis.h"
#include "debugger/engine.h"
#include "debugger/stop_changes.h"
#include "debugger/symbols.h"
#include "debugger/tool_views.h"
#include "frontend/driver.h"
#include "processor/bus.h"
#include "processor/cycle.h"

DebugState Debug;

const std::array<RegisterRow, RegisterRowCount> RegisterRows{{
    {"PC:", &CpuState::PC, nullptr, 4, 0xFFFF},
    {"SS:", &CpuState::SS, nullptr, 4, 0xFFFF},
    {"US:", &CpuState::US, nullptr, 4, 0xFFFF},
    {"IX:", &CpuState::IX, nullptr, 4, 0xFFFF},
    {"IY:", &CpuState::IY, nullptr, 4, 0xFFFF},
    {"IZ:", &CpuState::IZ, nullptr, 4, 0xFFFF},
    {"SX:", nullptr, &CpuState::SX, 2, 0x1F},
    {"SY:", nullptr, &CpuState::SY, 2, 0x1F},
    {"SZ:", nullptr, &CpuState::SZ, 2, 0x1F},
    {"UA:", nullptr, &CpuState::UA, 2, 0xFF},
    {"IA:", nullptr, &CpuState::IA, 2, 0xFF},
    {"IB:", nullptr, &CpuState::IB, 2, 0xFF},
    {"IE:", nullptr, &CpuState::IE, 2, 0xFF},
}};

const std::array<FlagCell, FlagCellCount> FlagCells{{
    {"Z ", "NZ", 2, FlagNonZero},
    {"NC", "C ", 4, FlagCarry},
    {"LZ ", "NLZ", 6, FlagLowNibble},
    {"UZ ", "NUZ", 9, FlagHighNibble},
}};

namespace {

constexpr int RamRegion = 2;
constexpr int AddressDigits = 5;  // physical addresses in the views

// Disassembly view columns.
constexpr int MnemonicColumn = 7;
constexpr int OperandColumn = 13;
// Registers view: value column and the most rows it has (flags + 13 registers).
constexpr int RegValueColumn = 4;
constexpr int RegViewRows = RegisterRowCount + 1;
constexpr int FlagRowEnd = 12;  // first column right of the last flag cell
// Main register file view: 16 values a row in four groups of four.
constexpr int MainValueColumn = 10;
constexpr int MainRowLength = 16;
constexpr int MainViewRows = MainRegisterCount / MainRowLength;
constexpr int MainGroupSpan = 13;  // four values of 3 columns and the gap
constexpr int MainValueSpan = 4 * MainGroupSpan - 1;
// Hex editor view.
constexpr int HexByteColumn = 7;
constexpr int HexCharColumn = 55;
constexpr int HexRowLength = 16;

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string AddressLabel(int32_t address) { return Hex(address, AddressDigits) + ":"; }

bool InRegion(int32_t address, int region) {
  return RegionStart(region) <= address && address < RegionEnd(region);
}

// Borrows the fetch state to read instructions in the code segment of a
// view's address, and gives it back when it goes out of scope. While it
// reads, no interrupt is in service: a fetch in service would come from
// segment 0 and show bytes from elsewhere under the view's addresses.
class CodeSegmentWalk {
 public:
  explicit CodeSegmentWalk(int32_t viewAddress)
      : inService_(Cpu.InService), segment_(uint8_t(viewAddress >> 16)) {
    Cpu.InService = 0;
    Cpu.UA = segment_;
    Cpu.UaLatch = segment_;
  }
  ~CodeSegmentWalk() { Cpu.InService = inService_; }
  CodeSegmentWalk(const CodeSegmentWalk&) = delete;
  CodeSegmentWalk& operator=(const CodeSegmentWalk&) = delete;

  // Disassembles the instruction at address; returns where the next begins.
  Disassembly Disassemble(int32_t address) {
    Cpu.PC = uint16_t(address);
    int index = LookupInstruction();
    Disassembly line{MnemonicText(index), OperandText(index), 0};
    line.Next = PhysicalAddress(segment_, Cpu.PC);
    return line;
  }
  // Whether the memory at address is 16 bits wide, as the processor fetches it.
  bool FetchesWide(int32_t address) {
    Cpu.PC = uint16_t(address);
    FetchInstruction();
    return Cpu.PrefetchWide != 0;
  }

 private:
  FetchStateGuard saved_;
  uint8_t inService_;
  uint8_t segment_;
};

// The field's value when it holds one; a field that holds no number stores
// nothing.
std::optional<int32_t> HexField(const EditorText& text) { return FieldValue(text, 16); }

// The typed line as the assembler reads it: one byte per character, so that
// an error position is a character position; characters outside ASCII
// become "?", which no operand accepts.
std::string SourceLine(const EditorText& text) {
  std::string line;
  for (char16_t c : text.substr(0, AsmSourceLimit)) line += c < 0x80 ? char(c) : '?';
  return line;
}

// Writes the assembled code at EditTarget through ReadPointer, which
// reaches ROM as well as RAM. In the wide region the code goes in whole
// cells; the second byte of a last half-filled cell keeps its value, and a
// cell that lands outside the wide region gets only its first byte.
void WriteAssembledCode(bool wide) {
  if (!wide) {
    for (int i = 0; i < Asm.AsmLength; ++i) *ReadPointer(Debug.EditTarget + i) = Asm.AsmCode[i];
  } else {
    for (int i = 0; i < Asm.AsmLength; i += 2) {
      uint8_t* cell = ReadPointer(Debug.EditTarget + i / 2);
      cell[0] = Asm.AsmCode[i];
      if (i + 1 < Asm.AsmLength && Cpu.LastReadWide) cell[1] = Asm.AsmCode[i + 1];
    }
  }
  // A write to an unmapped address lands on the open bus.
  Bus.OpenBus[0] = Bus.OpenBus[1] = 0xFF;
}

EnterResult AssembleAtTarget(const EditorText& text) {
  bool wide = CodeSegmentWalk(Debug.ListAddress).FetchesWide(Debug.ListAddress);
  Asm.AsmSource = SourceLine(text);
  Asm.AsmAddress = uint16_t(Debug.EditTarget);
  Asm.AsmWide = wide ? 1 : 0;
  Assemble();
  if (Asm.AsmPos != 0) return {false, Asm.AsmPos - 1};
  WriteAssembledCode(wide);
  return {};
}

constexpr EnterResult NothingToStore{false, std::nullopt};

uint16_t RegisterValue(const RegisterRow& row) {
  return row.Word ? Cpu.*row.Word : Cpu.*row.Byte;
}

void SetRegister(const RegisterRow& row, uint32_t value) {
  if (row.Word) {
    Cpu.*row.Word = uint16_t(value & row.Mask);
  } else {
    Cpu.*row.Byte = uint8_t(value & row.Mask);
    // A new code segment takes effect at the very next fetch.
    if (row.Byte == &CpuState::UA) Cpu.UaLatch = Cpu.UA;
  }
}

int MainValueColumnOf(int k) { return 3 * k + k / 4 + MainValueColumn; }

std::string MainLabel(int first) {
  char text[32];
  std::snprintf(text, sizeof text, "$%02d..$%02d:", first, first + MainRowLength - 1);
  return text;
}

char HexCharOf(uint8_t byte) { return byte < 32 || byte > 126 ? '.' : char(byte); }

// Opens an editor over a field, starting with the value the field shows.
EditorField OpenEditor(int column, int width, int row, bool upperCase, const std::string& value) {
  EditorField field{column, width, row, upperCase, EditorText(value.begin(), value.end())};
  Debug.OpenText = field.Text;
  return field;
}

// A disassembly row as one source line: the operands start in their
// column, and at least one blank follows a long mnemonic.
std::string SourceText(const Disassembly& line) {
  if (line.Operands.empty()) return line.Mnemonic;
  std::string text = line.Mnemonic;
  text.resize(std::max<size_t>(text.size() + 1, OperandColumn - MnemonicColumn), ' ');
  return text + line.Operands;
}

void ListNextInstruction() { SetListAddress(NextInstructionAddress()); }

// One row of the listing: an instruction, or the label of the instruction
// on the row below it.
struct ListLine {
  int32_t Address;
  std::optional<std::string> Label;
  Disassembly Code;
};

struct ListPage {
  std::vector<ListLine> Lines;
  int32_t Next;  // the address after the last instruction listed
};

// The rows of the listing from ListAddress while they lie in its region.
ListPage ListLines(int rows) {
  ListPage page{{}, Debug.ListAddress};
  CodeSegmentWalk walk(Debug.ListAddress);
  while (int(page.Lines.size()) < rows && InRegion(page.Next, Debug.ListRegion)) {
    int32_t a = page.Next;
    if (std::optional<std::string> label = LabelAt(a)) {
      page.Lines.push_back({a, label, {}});
      if (int(page.Lines.size()) == rows) break;
    }
    Disassembly code = walk.Disassemble(a);
    page.Next = code.Next;
    page.Lines.push_back({a, std::nullopt, std::move(code)});
  }
  return page;
}

// " ;name" after operands that hold a 16-bit address with a label in the
// listing's segment, as jump and call targets do; empty otherwise.
std::string TargetLabel(const std::string& operands) {
  size_t at = operands.find("&H");
  if (at == std::string::npos || operands.size() < at + 6) return {};
  std::string digits = operands.substr(at + 2, 4);
  bool fourDigits = std::all_of(digits.begin(), digits.end(), [](char c) { return DigitValue(char16_t(c)) < 16; }) &&
                    (operands.size() == at + 6 || DigitValue(char16_t(operands[at + 6])) >= 16);
  if (!fourDigits) return {};
  uint16_t offset = uint16_t(std::stoi(digits, nullptr, 16));
  std::optional<std::string> label = LabelAt(PhysicalAddress(uint8_t(Debug.ListAddress >> 16), offset));
  return label ? " ;" + *label : std::string();
}

// Whether a register or flag field shows another value than at the
// previous stop.
bool ChangedSinceStop(const RegisterRow& row) {
  const CpuState* before = PreviousStopCpu();
  if (!before) return false;
  uint16_t old = row.Word ? before->*row.Word : before->*row.Byte;
  return (old & row.Mask) != (RegisterValue(row) & row.Mask);
}

bool FlagChangedSinceStop(uint8_t mask) {
  const CpuState* before = PreviousStopCpu();
  return before && ((before->F ^ Cpu.F) & mask);
}

bool MainChangedSinceStop(int n) {
  const CpuState* before = PreviousStopCpu();
  return before && before->Reg[n] != Cpu.Reg[n];
}

// The hex editor writes RAM through WritePointer; ROM, when the user allows
// patches, at its host location.
uint8_t* HexTarget(int32_t address) {
  bool rom = !Bus.MemoryMap[Debug.HexRegion].Writable;
  return rom && Debug.RomPatches ? ReadPointer(address) : WritePointer(address);
}

// A field of the hex editor that the user may change.
bool HexEditable() { return Bus.MemoryMap[Debug.HexRegion].Writable || Debug.RomPatches; }

}  // namespace

// ---- Shared helpers --------------------------------------------------------

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 16;
}

EditorContents FilterDigits(const EditorContents& editor, int radix) {
  EditorContents kept{u"", editor.Caret, editor.SelectionStart, editor.SelectionLength};
  int selectionEnd = editor.SelectionStart + editor.SelectionLength;
  for (int i = 0; i < int(editor.Text.size()); ++i) {
    char16_t c = editor.Text[i];
    if (DigitValue(c) < radix) {
      kept.Text += c;
      continue;
    }
    if (i < editor.Caret) --kept.Caret;
    if (i < editor.SelectionStart)
      --kept.SelectionStart;
    else if (i < selectionEnd)
      --kept.SelectionLength;
  }
  return kept;
}

std::optional<int32_t> FieldValue(const EditorText& text, int radix) {
  auto blank = [](char16_t c) { return c <= u' '; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  int64_t value = 0;
  for (auto it = first; it < last; ++it) {
    int digit = DigitValue(*it);
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > INT32_MAX) return std::nullopt;
  }
  return int32_t(value);
}

int ScrollKey(NavigationKey key, const ScrollBarState& bar) {
  int position;
  switch (key) {
    case NavigationKey::PageUp: position = bar.Position - bar.LargeChange; break;
    case NavigationKey::PageDown: position = bar.Position + bar.LargeChange; break;
    case NavigationKey::End: position = bar.Max; break;
    case NavigationKey::Home: position = bar.Min; break;
    case NavigationKey::Up: position = bar.Position - bar.SmallChange; break;
    case NavigationKey::Down: position = bar.Position + bar.SmallChange; break;
    default: return -1;
  }
  position = std::clamp(position, bar.Min, std::max(bar.Min, bar.Max));
  return position == bar.Position ? -1 : position;
}

void SetListAddress(int32_t address) {
  int region = RegionOf(address);
  if (region < 0) {
    Debug.ListRegion = 0;
    Debug.ListAddress = RegionStart(0);
  } else {
    Debug.ListRegion = region;
    Debug.ListAddress = address;
  }
}

void SetHexAddress(int32_t address) {
  int region = RegionOf(address);
  if (region < 0 || !Bus.MemoryMap[region].Writable) {
    Debug.HexRegion = RamRegion;
    Debug.HexAddress = RegionStart(RamRegion);
  } else {
    Debug.HexRegion = region;
    Debug.HexAddress = address & 0x3FFF0;
  }
}

void ShowHexAt(int32_t address) {
  int region = RegionOf(address);
  if (region < 0) return SetHexAddress(address);
  Debug.HexRegion = region;
  Debug.HexAddress = address & 0x3FFF0;
}

// The segment of the next fetch is segment 0 while an interrupt is in service.
int32_t NextInstructionAddress() { return PhysicalAddress(Cpu.InService ? 0 : Cpu.UaLatch, Cpu.PC); }

void DebugCreate() {
  ForgetStops();
  CloseEditorsState();
  Debug.RegTop = 0;
  Debug.MainTop = 0;
  Debug.HexRegion = RamRegion;
  Debug.HexAddress = RegionStart(RamRegion);
  Debug.ListRegion = 0;
  Debug.ListAddress = RegionStart(0);
}

// ---- Disassembly view ------------------------------------------------------

ViewPicture ListPaintBoxPaint(int rows) {
  ViewPicture picture;
  int32_t next = NextInstructionAddress();
  ListPage page = ListLines(rows);
  for (int r = 0; r < int(page.Lines.size()); ++r) {
    const ListLine& line = page.Lines[r];
    if (line.Label) {
      picture.Cells.push_back({0, r, *line.Label + ":"});
      continue;
    }
    CellColour mark = ExecutionBreakpointAt(line.Address) ? CellColour::Breakpoint
                      : line.Address == Debug.CursorAddress ? CellColour::Cursor
                                                            : CellColour::View;
    picture.Cells.push_back({0, r, AddressLabel(line.Address), mark});
    if (line.Address == next) picture.Cells.push_back({AddressDigits + 1, r, ">"});
    picture.Cells.push_back({MnemonicColumn, r, line.Code.Mnemonic});
    picture.Cells.push_back({OperandColumn, r, line.Code.Operands + TargetLabel(line.Code.Operands)});
  }
  int32_t start = RegionStart(Debug.ListRegion);
  picture.Bar.Max = RegionEnd(Debug.ListRegion) - start - rows;
  picture.Bar.Position = Debug.ListAddress - start;
  // One scroll unit is one address; a page is the addresses the rows show.
  if (InRegion(page.Next, Debug.ListRegion)) picture.Bar.LargeChange = (page.Next - Debug.ListAddress) & 0xFFFF;
  return picture;
}

void ListBoxScroll(int position) { Debug.ListAddress = RegionStart(Debug.ListRegion) + position; }

std::optional<EditorField> ListPaintBoxMouseDown(int col, int row, int rows, int columns) {
  Debug.EditTarget = Debug.ListAddress;
  if (row < 0 || row >= rows || col < 0) return std::nullopt;
  // The rows above the clicked one lead to its address; a row past the end
  // of the region shows nothing to edit, nor does a label's row.
  ListPage page = ListLines(row + 1);
  bool onRow = row < int(page.Lines.size());
  if (onRow) Debug.CursorAddress = page.Lines[row].Address;
  if (row == 0 && col < AddressDigits) {
    Debug.EditMode = EditListAddress;
    return OpenEditor(0, AddressDigits, 0, true, Hex(Debug.ListAddress, AddressDigits));
  }
  if (col < MnemonicColumn || col >= columns) return std::nullopt;
  Debug.EditMode = EditListSource;
  if (!onRow || page.Lines[row].Label) return std::nullopt;
  Debug.EditTarget = page.Lines[row].Address;
  return OpenEditor(MnemonicColumn, columns - MnemonicColumn, row, false, SourceText(page.Lines[row].Code));
}

EnterResult ListEditEnter(const EditorText& text) {
  switch (Debug.EditMode) {
    case EditListAddress:
      if (auto address = HexField(text)) SetListAddress(*address);
      return {};
    case EditListSource: return AssembleAtTarget(text);
    default: return NothingToStore;
  }
}

// ---- Registers view --------------------------------------------------------

ViewPicture RegPaintBoxPaint(int rows) {
  rows = std::min(rows, RegViewRows);
  ViewPicture picture;
  for (int k = 0; k < rows - 1 && Debug.RegTop + k < RegisterRowCount; ++k) {
    const RegisterRow& reg = RegisterRows[Debug.RegTop + k];
    picture.Cells.push_back({0, k + 1, reg.Label});
    picture.Cells.push_back({RegValueColumn, k + 1, Hex(RegisterValue(reg) & reg.Mask, reg.Digits),
                             CellColour::View, ChangedSinceStop(reg)});
  }
  picture.Cells.push_back({0, 0, "F:"});
  for (int i = 0; i < FlagCellCount; ++i) {
    const FlagCell& flag = FlagCells[i];
    picture.Cells.push_back({flag.Column, 0, (Cpu.F & flag.Mask) ? flag.SetText : flag.ClearText,
                             i % 2 == 0 ? CellColour::White : CellColour::Silver,
                             FlagChangedSinceStop(flag.Mask)});
  }
  picture.Bar.Max = RegViewRows - rows;
  picture.Bar.Position = Debug.RegTop;
  picture.Bar.LargeChange = rows - 1;
  return picture;
}

void RegBoxScroll(int position) { Debug.RegTop = position; }

std::optional<EditorField> RegPaintBoxMouseDown(int col, int row, int rows) {
  rows = std::min(rows, RegViewRows);
  if (0 < row && row < rows && col >= RegValueColumn) {
    Debug.EditTarget = Debug.RegTop + row - 1;
    if (Debug.EditTarget >= RegisterRowCount) return std::nullopt;
    int digits = RegisterRows[Debug.EditTarget].Digits;
    if (col >= RegValueColumn + digits) return std::nullopt;
    Debug.EditMode = EditRegister;
    const RegisterRow& reg = RegisterRows[Debug.EditTarget];
    return OpenEditor(RegValueColumn, digits, row, true, Hex(RegisterValue(reg) & reg.Mask, digits));
  }
  if (row == 0 && FlagCells[0].Column <= col && col < FlagRowEnd) {
    Debug.EditMode = EditFlag;
    int i = 0;
    while (i < FlagCellCount - 1 && col >= FlagCells[i + 1].Column) ++i;
    Cpu.F ^= FlagCells[i].Mask;
  }
  return std::nullopt;
}

EnterResult RegEditEnter(const EditorText& text) {
  if (Debug.EditMode != EditRegister) return NothingToStore;
  if (auto value = HexField(text)) SetRegister(RegisterRows[Debug.EditTarget], uint32_t(*value));
  return {};
}

// ---- Main register file view -----------------------------------------------

ViewPicture MainPaintBoxPaint(int rows) {
  rows = std::min(rows, MainViewRows);
  ViewPicture picture;
  for (int i = 0; i < rows; ++i) {
    int first = (Debug.MainTop + MainRowLength * i) % MainRegisterCount;
    picture.Cells.push_back({0, i, MainLabel(first)});
    for (int j = 0; j < MainRowLength; ++j)
      picture.Cells.push_back({MainValueColumnOf(j), i, Hex(Reg(first + j), 2), CellColour::View,
                               MainChangedSinceStop(first + j)});
  }
  picture.Bar.Max = MainViewRows - rows;
  picture.Bar.Position = Debug.MainTop / MainRowLength;
  picture.Bar.LargeChange = rows;
  return picture;
}

void MainBoxScroll(int position) { Debug.MainTop = position * MainRowLength; }

std::optional<EditorField> MainPaintBoxMouseDown(int col, int row, int rows) {
  rows = std::min(rows, MainViewRows);
  int c = col - MainValueColumn;
  // Only the two digits of a value open it.
  bool onDigit = 0 <= row && row < rows && 0 <= c && c < MainValueSpan &&
                 c % MainGroupSpan < MainGroupSpan - 2 && (c % MainGroupSpan) % 3 < 2;
  if (!onDigit) return std::nullopt;
  int k = (c - c / MainGroupSpan) / 3;
  Debug.EditTarget = (MainRowLength * row + Debug.MainTop + k) % MainRegisterCount;
  Debug.EditMode = EditMain;
  return OpenEditor(MainValueColumnOf(k), 2, row, true, Hex(Reg(Debug.EditTarget), 2));
}

EnterResult MainEditEnter(const EditorText& text) {
  if (Debug.EditMode != EditMain) return NothingToStore;
  if (auto value = HexField(text)) Reg(Debug.EditTarget) = uint8_t(*value);
  return {};
}

// ---- Hex editor view -------------------------------------------------------

ViewPicture BinPaintBoxPaint(int rows) {
  ViewPicture picture;
  int32_t off = Debug.HexAddress;
  for (int r = 0; r < rows && off < RegionEnd(Debug.HexRegion); ++r, off += HexRowLength) {
    std::string bytes, chars;
    for (int i = 0; i < HexRowLength; ++i) {
      uint8_t byte = *ReadPointer(off + i);
      if (i) bytes += ' ';
      bytes += Hex(byte, 2);
      chars += HexCharOf(byte);
    }
    picture.Cells.push_back({0, r, AddressLabel(off)});
    picture.Cells.push_back({HexByteColumn, r, bytes});
    picture.Cells.push_back({HexCharColumn, r, chars});
    // Changed bytes are drawn once more, over the row, as changed.
    for (int i = 0; i < HexRowLength; ++i)
      if (ByteChangedSinceStop(off + i))
        picture.Cells.push_back({HexByteColumn + 3 * i, r, bytes.substr(3 * i, 2), CellColour::View, true});
  }
  int32_t start = RegionStart(Debug.HexRegion);
  picture.Bar.Max = (RegionEnd(Debug.HexRegion) - start) / HexRowLength - rows;
  picture.Bar.Position = (Debug.HexAddress - start) / HexRowLength;
  picture.Bar.LargeChange = rows;
  return picture;
}

void BinBoxScroll(int position) {
  Debug.HexAddress = RegionStart(Debug.HexRegion) + position * HexRowLength;
}

std::optional<EditorField> BinPaintBoxMouseDown(int col, int row, int rows) {
  if (row < 0 || row >= rows || col < 0) return std::nullopt;
  if (row == 0 && col < AddressDigits) {
    Debug.EditMode = EditHexAddress;
    Debug.EditTarget = 0;
    return OpenEditor(0, AddressDigits, 0, true, Hex(Debug.HexAddress, AddressDigits));
  }
  int32_t rowAddress = HexRowLength * row + Debug.HexAddress;
  if (HexByteColumn <= col && col < HexCharColumn && (col - HexByteColumn) % 3 < 2) {
    int k = (col - HexByteColumn) / 3;
    Debug.EditTarget = rowAddress + k;
    if (Debug.EditTarget >= RegionEnd(Debug.HexRegion) || !HexEditable()) return std::nullopt;
    Debug.EditMode = EditHexByte;
    return OpenEditor(3 * k + HexByteColumn, 2, row, true, Hex(*ReadPointer(Debug.EditTarget), 2));
  }
  if (HexCharColumn <= col && col < HexCharColumn + HexRowLength) {
    Debug.EditTarget = rowAddress + col - HexCharColumn;
    if (Debug.EditTarget >= RegionEnd(Debug.HexRegion) || !HexEditable()) return std::nullopt;
    Debug.EditMode = EditHexChar;
    return OpenEditor(col, 1, row, false, std::string(1, HexCharOf(*ReadPointer(Debug.EditTarget))));
  }
  return std::nullopt;
}

EnterResult BinEditEnter(const EditorText& text) {
  switch (Debug.EditMode) {
    case EditHexAddress:
      if (auto address = HexField(text)) SetHexAddress(*address);
      return {};
    case EditHexByte:
      if (auto value = HexField(text)) *HexTarget(Debug.EditTarget) = uint8_t(*value);
      return {};
    case EditHexChar:
      // An empty field, or a character without an 8-bit code, stores nothing.
      if (!text.empty() && text[0] <= 0xFF) *HexTarget(Debug.EditTarget) = uint8_t(text[0]);
      return {};
    default: return NothingToStore;
  }
}

// ---- Views by kind ---------------------------------------------------------

ViewPicture PaintView(DebugView view, int rows) {
  switch (view) {
    case DebugView::List: return ListPaintBoxPaint(rows);
    case DebugView::Registers: return RegPaintBoxPaint(rows);
    case DebugView::Main: return MainPaintBoxPaint(rows);
    case DebugView::Hex: return BinPaintBoxPaint(rows);
  }
  return {};
}

void ScrollView(DebugView view, int position) {
  switch (view) {
    case DebugView::List: ListBoxScroll(position); break;
    case DebugView::Registers: RegBoxScroll(position); break;
    case DebugView::Main: MainBoxScroll(position); break;
    case DebugView::Hex: BinBoxScroll(position); break;
  }
}

std::optional<EditorField> MouseDownView(DebugView view, int col, int row, int rows, int columns) {
  switch (view) {
    case DebugView::List: return ListPaintBoxMouseDown(col, row, rows, columns);
    case DebugView::Registers: return RegPaintBoxMouseDown(col, row, rows);
    case DebugView::Main: return MainPaintBoxMouseDown(col, row, rows);
    case DebugView::Hex: return BinPaintBoxMouseDown(col, row, rows);
  }
  return std::nullopt;
}

EnterResult EnterView(DebugView view, const EditorText& text) {
  // Every field shows something, so only an open editor has a text to keep.
  if (!Debug.OpenText.empty() && text == Debug.OpenText) return {};
  switch (view) {
    case DebugView::List: return ListEditEnter(text);
    case DebugView::Registers: return RegEditEnter(text);
    case DebugView::Main: return MainEditEnter(text);
    case DebugView::Hex: return BinEditEnter(text);
  }
  return NothingToStore;
}

int EditorRadix(DebugView view) {
  switch (view) {
    case DebugView::List: return Debug.EditMode == EditListAddress ? 16 : 0;
    case DebugView::Hex:
      return Debug.EditMode == EditHexAddress || Debug.EditMode == EditHexByte ? 16 : 0;
    default: return 16;
  }
}

// ---- Run control -----------------------------------------------------------

void DebugShow() {
  Debug.Running = false;
  Driver.BreakFlag = true;
  Driver.StepCount = -1;
  Driver.BreakAddress = -1;
  CancelRunGoal();  // a goal, like the limits, holds for one run
  ListNextInstruction();
  RecordStop();
}

void DebugHide() {
  CloseEditorsState();
  Debug.Running = false;
  ClearLastStop();  // the run that follows stops for reasons of its own
  Driver.ResumeDelay = DebuggerResumeDelay;
  Driver.BreakFlag = false;
}

void StepButtonClick() {
  Debug.EditMode = EditNone;
  StepInto();  // the timed sources and the run limits are not advanced
  RecordStop();
  ListNextInstruction();
}

bool TraceButtonClick(const EditorText& text) {
  CloseEditorsState();
  std::optional<int32_t> count = FieldValue(text, 10);
  if (!count || *count <= 0) return false;
  Driver.StepCount = *count;
  Driver.BreakAddress = -1;
  return true;
}

bool BpButtonClick(const EditorText& text) {
  CloseEditorsState();
  std::optional<int32_t> address = FieldValue(text, 16);
  if (!address) return false;
  Driver.BreakAddress = *address;
  Driver.StepCount = -1;
  return true;
}
