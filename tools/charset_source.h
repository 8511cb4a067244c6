// The character-set source: a text file of 5 x 8 glyphs, packed into the
// 2048-byte character-set image that the emulator loads ("charset.bin").
//
// Source format, one glyph per code, codes not listed left blank:
//   # comment (outside a glyph)
//   0x41 A        header: the code in two hex digits, then an optional label
//   .###.         eight rows of five pixels, '#' lit and '.' dark, top row first
//   ...
// Image layout: byte c * 8 + k is pixel column k of code c, bit 7 the top
// pixel; the glyph fills columns 0-4, columns 5-7 stay blank.
#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

inline constexpr int CharsetCodes = 256;
inline constexpr int CharsetColumns = 8;  // column bytes per code in the image
inline constexpr int GlyphWidth = 5;
inline constexpr int GlyphHeight = 8;

using CharsetImage = std::array<uint8_t, CharsetCodes * CharsetColumns>;

// A fault in the source, with the place ("name:line: ") in its message.
class CharsetSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Packs the whole source; throws CharsetSourceError at the first fault.
CharsetImage PackCharsetSource(std::istream& source, const std::string& name);
