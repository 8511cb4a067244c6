/*
 * Checks the character set packer in two ways: through PackCharsetSource on text held in memory,
 * and through the packer program on files in a temporary directory. The source has a header line
 * per glyph followed by eight rows of '#' and '.', and the packed image holds eight column bytes
 * per code. The in-memory tests cover pixel placement, blank codes and error texts. The program
 * tests cover exit status, image size and what becomes of an existing image on failure.
 */
#include "charset_source.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

CharsetImage Pack(const std::string& text) {
  std::istringstream in(text);
  return PackCharsetSource(in, "test.txt");
}

// Cuts out the bytes of one code: 0x41 starts at byte 65 * 8 = 520.
std::array<uint8_t, CharsetColumns> Columns(const CharsetImage& image, int code) {
  std::array<uint8_t, CharsetColumns> columns;
  std::copy_n(&image[code * CharsetColumns], CharsetColumns, columns.begin());
  return columns;
}

const std::string LetterA =
    "0x41 A\n"
    ".....\n"
    ".##..\n"
    "#..#.\n"
    "#..#.\n"
    "####.\n"
    "#..#.\n"
    "#..#.\n"
    ".....\n";

const std::string Block =
    "0x7F\n#####\n#####\n#####\n#####\n#####\n#####\n#####\n#####\n";

TEST(CharsetSource, PacksColumnsTopPixelInBit7) {
  CharsetImage image = Pack("# a comment\n\n" + LetterA + "\n" + Block);
  // Column 0 of the A is lit in rows 2 to 6: 0x20 + 0x10 + 0x08 + 0x04 + 0x02 = 0x3E. Column 1 is
  // lit in rows 1 and 4: 0x40 + 0x08 = 0x48.
  EXPECT_EQ(Columns(image, 0x41), (std::array<uint8_t, 8>{0x3E, 0x48, 0x48, 0x3E, 0, 0, 0, 0}));
  EXPECT_EQ(Columns(image, 0x7F), (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
}

TEST(CharsetSource, CodesNotListedAreBlank) {
  CharsetImage image = Pack(LetterA);
  for (int code = 0; code < CharsetCodes; ++code)
    if (code != 0x41) {
      EXPECT_EQ(Columns(image, code), (std::array<uint8_t, 8>{})) << code;
    }
}

TEST(CharsetSource, SinglePixelsLandInTheirColumnAndBit) {
  // One lit pixel per row, walking down the diagonal and back: row y, column y mod 5.
  std::string source = "0xff\n";
  for (int y = 0; y < GlyphHeight; ++y) {
    std::string row(GlyphWidth, '.');
    row[y % GlyphWidth] = '#';
    source += row + "\r\n";  // a source saved with CR LF line ends
  }
  CharsetImage image = Pack(source);
  // Rows 0 and 5 both fall in column 0, hence 0x80 + 0x04 = 0x84; column 3 has row 3 alone, 0x10.
  EXPECT_EQ(Columns(image, 0xFF), (std::array<uint8_t, 8>{0x84, 0x42, 0x21, 0x10, 0x08, 0, 0, 0}));
}

struct BadSource {
  std::string Text;
  std::string Message;  // expected part of the error, with the line
};

TEST(CharsetSource, FaultsAreReportedWithTheirLine) {
  const BadSource cases[] = {
      {"41 A\n", "test.txt:1: expected a glyph header"},
      {"0xG1\n", "test.txt:1: expected a glyph header"},
      {"0x411\n", "test.txt:1: expected a glyph header"},
      {"0x41 A\n.....\n####\n", "test.txt:3: a glyph row is five of '#' and '.', not \"####\""},
      {"0x41 A\n.....\n##x##\n", "test.txt:3: a glyph row"},
      {"0x41 A\n.....\n......\n", "test.txt:3: a glyph row"},
      {"0x41 A\n.....\n.....\n\n", "test.txt:4: a glyph row"},
      {"0x41 A\n.....\n.....\n.....\n", "test.txt:4: the glyph ends after 3 of 8 rows"},
      {LetterA + "\n" + LetterA, "test.txt:11: code 0x41 is defined twice"},
      {LetterA + ".....\n", "test.txt:10: expected a glyph header"},
  };
  for (const BadSource& c : cases) {
    try {
      Pack(c.Text);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const CharsetSourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST(CharsetSource, ProjectCharacterSetHasPrintableCharacters) {
  std::ifstream in(DRAVIK_CHARSET_SOURCE);
  ASSERT_TRUE(in);
  CharsetImage image = PackCharsetSource(in, "charset.txt");
  EXPECT_EQ(Columns(image, 'A'), (std::array<uint8_t, 8>{0x3E, 0x48, 0x48, 0x3E, 0, 0, 0, 0}));
  EXPECT_EQ(Columns(image, 0x7F), (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
  EXPECT_EQ(Columns(image, ' '), (std::array<uint8_t, 8>{}));
  for (int code = '!'; code <= '~'; ++code) {
    std::array<uint8_t, 8> columns = Columns(image, code);
    EXPECT_NE(columns, (std::array<uint8_t, 8>{})) << "blank: " << char(code);
    // Glyphs are five pixels wide, so the last three column bytes stay 0.
    EXPECT_EQ(columns[5] | columns[6] | columns[7], 0) << char(code);
  }
}

// The packer program, run on a source in a fresh directory.
class MakeCharset : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of one another's directory.
    dir_ = fs::temp_directory_path() / ("dravik-charset-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the program's exit status, or -1 if it did not exit normally, and appends its stdout
  // and stderr to output.
  int Run(const std::string& source, std::string& output) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(dir_ / "charset.txt") << source;
    std::string command = std::string(MAKE_CHARSET) + " " + (dir_ / "charset.txt").string() + " " +
                          Image().string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Image() const { return dir_ / "charset.bin"; }

  fs::path dir_;
};

TEST_F(MakeCharset, WritesTheWholeImage) {
  std::string output;
  EXPECT_EQ(Run(LetterA, output), 0) << output;
  ASSERT_EQ(fs::file_size(Image()), 2048u);
  std::ifstream in(Image(), std::ios::binary);
  std::vector<char> bytes(2048);
  in.read(bytes.data(), 2048);
  EXPECT_EQ(uint8_t(bytes[0x41 * 8]), 0x3E);
  EXPECT_EQ(uint8_t(bytes[0x41 * 8 + 1]), 0x48);
}

TEST_F(MakeCharset, BadSourceFailsAndLeavesTheOldImage) {
  std::ofstream(Image()) << "old";
  std::string output;
  EXPECT_EQ(Run("0x41 A\n.....\n", output), 1);
  EXPECT_NE(output.find("charset.txt:2: the glyph ends after 1 of 8 rows"), std::string::npos) << output;
  // Still the three bytes of "old": a faulty source must not touch the existing image.
  EXPECT_EQ(fs::file_size(Image()), 3u);
}

}  // namespace
