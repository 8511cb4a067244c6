/*
 * Turns a text description of glyphs into the packed character set image. The main loop skips
 * blank lines and comments, reads a header code and hands the rows after it to ReadGlyph, which
 * sets bits in that code's column bytes. All reading goes through one SourceReader, so the line
 * number in error messages stays right in both places.
 */
#include "charset_source.h"

#include <bitset>
#include <cctype>

namespace {

class SourceReader {
 public:
  SourceReader(std::istream& in, const std::string& name) : in_(in), name_(name) {}

  bool Next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // sources edited on other systems
    return true;
  }

  // Names the last line read, so at end of input the error points to the final line.
  [[noreturn]] void Fail(const std::string& what) const {
    throw CharsetSourceError(name_ + ":" + std::to_string(number_) + ": " + what);
  }

 private:
  std::istream& in_;
  // Held by reference, so the name must outlive the reader.
  const std::string& name_;
  int number_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::toupper(static_cast<unsigned char>(c)));
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "0xHH" optionally followed by a space and a label; -1 if the line is no header.
int HeaderCode(const std::string& line) {
  if (line.size() < 4 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) return -1;
  int high = HexDigit(line[2]), low = HexDigit(line[3]);
  if (high < 0 || low < 0 || (line.size() > 4 && line[4] != ' ')) return -1;
  return high * 16 + low;
}

bool IsGlyphRow(const std::string& line) {
  return line.size() == GlyphWidth && line.find_first_not_of("#.") == std::string::npos;
}

// Reads the eight rows after a header into the code's column bytes.
void ReadGlyph(SourceReader& reader, uint8_t* columns) {
  std::string row;
  for (int y = 0; y < GlyphHeight; ++y) {
    if (!reader.Next(row)) reader.Fail("the glyph ends after " + std::to_string(y) + " of 8 rows");
    if (!IsGlyphRow(row)) reader.Fail("a glyph row is five of '#' and '.', not \"" + row + "\"");
    // Row 0 is bit 7, so a '#' in row 2 sets 0x20. Bits are added to what is there, so the columns
    // must start at 0.
    for (int x = 0; x < GlyphWidth; ++x)
      if (row[x] == '#') columns[x] |= uint8_t(0x80 >> y);
  }
}

}  // namespace

CharsetImage PackCharsetSource(std::istream& source, const std::string& name) {
  CharsetImage image{};
  std::bitset<CharsetCodes> seen;
  SourceReader reader(source, name);
  std::string line;
  while (reader.Next(line)) {
    // A glyph's own rows that start with '#' are not lost here, because ReadGlyph has already
    // consumed them.
    if (line.empty() || line[0] == '#') continue;
    int code = HeaderCode(line);
    if (code < 0) reader.Fail("expected a glyph header such as \"0x41 A\", not \"" + line + "\"");
    if (seen[code]) reader.Fail("code " + line.substr(0, 4) + " is defined twice");
    seen[code] = true;
    ReadGlyph(reader, &image[code * CharsetColumns]);
  }
  // The loop ends on a read failure as well as at end of input; without this test a partial image
  // would be returned.
  if (source.bad()) throw CharsetSourceError(name + ": read error");
  return image;
}
