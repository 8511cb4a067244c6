// The demo firmware in a machine directory, and its screen: the text as
// ReadLcdText reads it, in a character set whose first column holds each
// character's code (so that every character has a pattern of its own), and
// the cursor as the LCD's pixels show it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace firmware_screen {

namespace fs = std::filesystem;

inline constexpr int Rows = 4;
inline constexpr int Columns = 32;
inline constexpr int CharWidth = 6;   // pixel columns of a character on the firmware's screen
inline constexpr int CharHeight = 8;

// Column 0 of character c is c itself (bit 7 the top pixel); the others are blank.
inline std::vector<uint8_t> CodeCharset() {
  std::vector<uint8_t> charset(2048, 0);
  for (int c = 0; c < 256; ++c) charset[c * 8] = uint8_t(c);
  return charset;
}

// Left pixel column of a text column: 16 characters on each chip's half.
inline int CellX(int column) { return (column / 16) * 96 + (column % 16) * CharWidth; }

struct Screen {
  std::vector<std::string> Text;  // the rows as ReadLcdText reads them; blank cells are ' '
  int CursorRow = -1;             // the blinking underline, when it is shown
  int CursorColumn = -1;
};

// The screen of the given rows of text, with the cursor found by a pixel
// test: the cursor is the bottom pixel row xored over the whole cell, so it
// shows in the cell's blank second column.
inline Screen ReadScreen(std::vector<std::string> text, const std::function<bool(int x, int y)>& lit) {
  Screen s{std::move(text)};
  for (int row = 0; row < Rows; ++row)
    for (int column = 0; column < Columns; ++column)
      if (lit(CellX(column) + 1, row * CharHeight + CharHeight - 1)) {
        s.CursorRow = row;
        s.CursorColumn = column;
      }
  return s;
}

// The firmware's rows with their trailing blanks removed.
inline std::vector<std::string> TrimmedRows(const Screen& s) {
  std::vector<std::string> rows;
  for (std::string r : s.Text) rows.push_back(r.erase(r.find_last_not_of(' ') + 1));
  return rows;
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline constexpr const char* SampleFile = "NOTES.TXT";
inline const std::string SampleText = "Notes from the disk\r\n";  // 21 bytes

// The built ROM images, the code character set and a disk with one file.
inline void MakeMachine(const fs::path& dir) {
  for (const char* image : {"rom0.bin", "rom1.bin"})
    fs::copy_file(fs::path(DRAVIK_FIRMWARE_DIR) / image, dir / image, fs::copy_options::overwrite_existing);
  WriteBytes(dir / "charset.bin", CodeCharset());
  fs::create_directories(dir / "disk0");
  std::ofstream(dir / "disk0" / SampleFile, std::ios::binary) << SampleText;
}

}  // namespace firmware_screen
