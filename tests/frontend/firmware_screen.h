// The demo firmware in a machine directory, and its screen read back as
// text: with a character set whose first column holds each character's
// code, the LCD pixels give the four rows of 32 characters it shows.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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
  std::vector<std::string> Text;  // blank and never-drawn cells read as ' ', other codes below 32 as '?'
  int CursorRow = -1;             // the blinking underline, when it is shown
  int CursorColumn = -1;
};

// Reads the screen from a pixel test. The cursor is the bottom pixel row
// xored over the whole cell, so it shows in the cell's blank columns.
inline Screen ReadScreen(const std::function<bool(int x, int y)>& lit) {
  Screen s;
  for (int row = 0; row < Rows; ++row) {
    std::string text;
    for (int column = 0; column < Columns; ++column) {
      int x = CellX(column), y0 = row * CharHeight;
      uint8_t code = 0;
      for (int y = 0; y < CharHeight; ++y)
        if (lit(x, y0 + y)) code |= uint8_t(0x80 >> y);
      if (lit(x + 1, y0 + CharHeight - 1)) {
        s.CursorRow = row;
        s.CursorColumn = column;
        code ^= 0x01;
      }
      text += code == 0 ? ' ' : code < 0x20 ? '?' : char(code);
    }
    s.Text.push_back(text);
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
