// The demo firmware on the whole machine: dravik-cli run in a fresh machine
// directory with the built ROM images, typing at the prompt and reading
// the LCD, the serial line and the disk.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/machine_directory.h"

namespace fs = std::filesystem;
using namespace firmware_screen;

namespace {

constexpr int LcdWidth = 192, LcdHeight = 32;

class FirmwareTest : public ::testing::Test {
 protected:
  // Runs the tool in the machine's directory and reads its --lcd-text.
  int Run(const std::string& arguments) {
    int code = machine.Run(arguments);
    err = ReadText(dir / "err.txt");
    std::istringstream text(ReadText(dir / "out.txt"));
    lcd.clear();
    for (std::string line; std::getline(text, line);) lcd.push_back(line);
    return code;
  }

  bool Lit(int x, int y) const { return lcd[y][x] == '#'; }

  // The screen after a run: its text from --lcd-chars, the cursor from
  // the pixels of --lcd-text, which come first.
  Screen ScreenAfter(const std::string& arguments) {
    EXPECT_EQ(Run(arguments + " --lcd-text --lcd-chars"), 0) << err;
    const size_t lines = LcdHeight + firmware_screen::Rows;
    EXPECT_EQ(lcd.size(), lines);
    if (lcd.size() != lines) return {};
    std::vector<std::string> text(lcd.begin() + LcdHeight, lcd.end());
    lcd.resize(LcdHeight);
    for (const std::string& line : lcd) EXPECT_EQ(line.size(), size_t(LcdWidth));
    return ReadScreen(std::move(text), [this](int x, int y) { return Lit(x, y); });
  }

  MachineDirectory machine;
  const fs::path& dir = machine.Path;
  std::string err;
  std::vector<std::string> lcd;
};

using Rows = std::vector<std::string>;

struct TypingCase {
  const char* Name;
  const char* Arguments;  // typing starts at 1 s; each key takes 0.1 s
  Rows Expected;          // the screen, trailing blanks removed
  int CursorRow, CursorColumn;
};

const TypingCase TypingCases[] = {
    {"banner and prompt", "--seconds 0.2",
     {"Dravik demo 1.0", "Type DIR, TIME or SEND text", ">", ""}, 2, 2},
    {"echo", "--seconds 1.8 --type \"ABC 1+2\"",
     {"Dravik demo 1.0", "Type DIR, TIME or SEND text", "> ABC 1+2", ""}, 2, 9},
    {"backspace deletes, never the prompt", "--seconds 1.9 --type \"AB\\bC\\b\\b\\bX\"",
     {"Dravik demo 1.0", "Type DIR, TIME or SEND text", "> X", ""}, 2, 3},
    {"unknown command shows the commands", "--seconds 1.6 --type \"HELP\\n\"",
     {"Type DIR, TIME or SEND text", "> HELP", "Commands: DIR TIME SEND RECV", ">"}, 3, 2},
    {"full screen scrolls", "--seconds 1.6 --type \"A\\n\\n\\n\"",
     {"Commands: DIR TIME SEND RECV", ">", ">", ">"}, 3, 2},
    {"a long line stops before the last column", "--seconds 4.5 --type \"0123456789012345678901234567890123\"",
     {"Dravik demo 1.0", "Type DIR, TIME or SEND text", "> 01234567890123456789012345678", ""}, 2, 31},
    {"listing", "--seconds 1.5 --type \"DIR\\n\"",
     {"Type DIR, TIME or SEND text", "> DIR", "NOTES.TXT     21", ">"}, 3, 2},
    {"timer register after a minute", "--seconds 62.1 --type \"TIME\\n@61.5\"",
     {"Type DIR, TIME or SEND text", "> TIME", "TM 1:01", ">"}, 3, 2},
};

TEST_F(FirmwareTest, ScreenAfterTyping) {
  for (const TypingCase& c : TypingCases) {
    SCOPED_TRACE(c.Name);
    Screen s = ScreenAfter(c.Arguments);
    EXPECT_EQ(TrimmedRows(s), c.Expected);
    EXPECT_EQ(s.CursorRow, c.CursorRow);
    EXPECT_EQ(s.CursorColumn, c.CursorColumn);
  }
}

TEST_F(FirmwareTest, ListingShowsEveryFileWithItsSize) {
  std::ofstream(dir / "disk0" / "DATA.BIN", std::ios::binary) << std::string(300, 'x');
  std::ofstream(dir / "disk0" / "empty") << "";
  Rows rows = TrimmedRows(ScreenAfter("--seconds 1.5 --type \"DIR\\n\""));
  ASSERT_EQ(rows.size(), 4u);
  // The drive lists in the host's order; the first rows scrolled away.
  std::vector<std::string> files(rows.begin(), rows.end() - 1);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Rows{"DATA.BIN      300", "EMPTY         0", "NOTES.TXT     21"}));
  EXPECT_EQ(rows.back(), ">");
}

TEST_F(FirmwareTest, ListingOfAnEmptyDisk) {
  fs::remove(dir / "disk0" / SampleFile);
  Rows rows = TrimmedRows(ScreenAfter("--seconds 1.5 --type \"DIR\\n\""));
  EXPECT_EQ(rows, (Rows{"Type DIR, TIME or SEND text", "> DIR", "No files", ">"}));
}

TEST_F(FirmwareTest, SendPutsTheLineOnTheSerialLine) {
  Rows rows = TrimmedRows(ScreenAfter("--seconds 2.6 --type \"SEND HELLO, 42\\n\" --serial-receive line.txt"));
  EXPECT_EQ(rows, (Rows{"Type DIR, TIME or SEND text", "> SEND HELLO, 42", "Sent", ">"}));
  EXPECT_EQ(ReadText(dir / "line.txt"), "HELLO, 42\r\n");
}

struct ReceiveCase {
  const char* Name;
  std::string Sent;  // the file the transfer window sends, Append EOF on
  const char* Arguments;
  Rows Expected;
};

// RECV shows what the serial line brings: a line longer than a row goes on
// in the next, LF starts a row, CR is dropped, and the screen scrolls
// without losing a byte. It ends at the end-of-file byte or at a key,
// which types nothing.
const ReceiveCase ReceiveCases[] = {
    {"a text with a long line", "Hello, machine\r\nfrom the host: 0123456789 ABCDEFGHIJ\n", "--seconds 3",
     {"from the host: 0123456789 ABCDEF", "GHIJ", "Done", ">"}},
    {"the end-of-file byte ends it", std::string("AB\x1A" "CD"), "--seconds 3",
     {"Receiving, any key stops", "AB", "Done", ">"}},
    {"a key ends it", "", "--seconds 2.5 --type Q@2",
     {"> RECV", "Receiving, any key stops", "Done", ">"}},
};

TEST_F(FirmwareTest, RecvShowsWhatTheSerialLineBrings) {
  for (const ReceiveCase& c : ReceiveCases) {
    std::string arguments = std::string(c.Arguments) + " --type \"RECV\\n\"";
    if (!c.Sent.empty()) {
      std::ofstream(dir / "sent.txt", std::ios::binary) << c.Sent;
      arguments += " --serial-send sent.txt";
    }
    EXPECT_EQ(TrimmedRows(ScreenAfter(arguments)), c.Expected) << c.Name;
  }
}

TEST_F(FirmwareTest, OffKeyBlanksTheScreenAndKey67BringsItBack) {
  const std::string typed = "--type \"AB\"";
  Screen off = ScreenAfter("--seconds 1.6 " + typed + " --key 2@1.4");
  EXPECT_EQ(TrimmedRows(off), (Rows{"", "", "", ""}));
  Screen woken = ScreenAfter("--seconds 2.1 " + typed + " --key 2@1.4 --key 67@1.7+0.2");
  EXPECT_EQ(TrimmedRows(woken), (Rows{"Dravik demo 1.0", "Type DIR, TIME or SEND text", "> AB", ""}));
  EXPECT_EQ(woken.CursorColumn, 4);
  // Awake again, it takes keys as before.
  Screen typing = ScreenAfter("--seconds 2.3 " + typed + " --key 2@1.4 --key 67@1.7+0.2 --type C@2.1");
  EXPECT_EQ(TrimmedRows(typing)[2], "> ABC");
}

// The banner in the machine's own character set, pixel for pixel.
TEST_F(FirmwareTest, BannerInTheBuiltCharacterSet) {
  fs::copy_file(fs::path(DRAVIK_DATA_DIR) / "charset.bin", dir / "charset.bin", fs::copy_options::overwrite_existing);
  std::ifstream in(dir / "charset.bin", std::ios::binary);
  std::vector<uint8_t> charset{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(charset.size(), 2048u);
  ASSERT_EQ(Run("--seconds 0.2 --lcd-text"), 0) << err;  // before the cursor first blinks
  ASSERT_EQ(lcd.size(), size_t(LcdHeight));
  const Rows text = {"Dravik demo 1.0", "Type DIR, TIME or SEND text", "> "};
  for (int row = 0; row < int(text.size()); ++row)
    for (int column = 0; column < Columns; ++column) {
      uint8_t c = column < int(text[row].size()) ? uint8_t(text[row][column]) : 0;
      for (int k = 0; k < CharWidth; ++k)
        for (int y = 0; y < CharHeight; ++y) {
          bool want = c && (charset[c * 8 + k] & (0x80 >> y));
          if (row == 2 && column == 2 && y == CharHeight - 1) want = true;  // the cursor
          ASSERT_EQ(Lit(CellX(column) + k, row * CharHeight + y), want)
              << "row " << row << " column " << column << " pixel " << k << "," << y;
        }
    }
}

// The screen read back through the machine's own character set, with the
// cursor shown after the typed text.
TEST_F(FirmwareTest, ScreenTextInTheBuiltCharacterSet) {
  fs::copy_file(fs::path(DRAVIK_DATA_DIR) / "charset.bin", dir / "charset.bin", fs::copy_options::overwrite_existing);
  ASSERT_EQ(Run("--seconds 1.6 --type \"Ab9:(\" --lcd-chars"), 0) << err;
  const std::string blank(Columns, ' ');
  auto padded = [&](const std::string& s) { return s + blank.substr(s.size()); };
  EXPECT_EQ(lcd, (Rows{padded("Dravik demo 1.0"), padded("Type DIR, TIME or SEND text"), padded("> AB9:("), blank}));
}

// The console debugger reads the same screen text as run --lcd-chars.
TEST_F(FirmwareTest, ConsoleDebuggerPrintsTheScreenText) {
  fs::copy_file(fs::path(DRAVIK_DATA_DIR) / "charset.bin", dir / "charset.bin", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "script.txt") << "continue 1\ntype \"Ab9\"\nlcd chars\nquit\n";
  ASSERT_EQ(machine.Run("--script script.txt", "debug"), 0) << ReadText(dir / "err.txt");
  std::string out = ReadText(dir / "out.txt");
  EXPECT_NE(out.find("\nDravik demo 1.0 "), std::string::npos) << out;
  EXPECT_NE(out.find("\n> AB9 "), std::string::npos) << out;
}

}  // namespace
