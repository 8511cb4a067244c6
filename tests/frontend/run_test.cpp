// dravik-cli run on a small ROM of its own that writes two words to the LCD.
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/host_files.h"

namespace fs = std::filesystem;

namespace {

using namespace host_files;

constexpr int LcdWidth = 192, LcdHeight = 32;

// Column byte k of character c in the test's character set (bit 7 the top pixel).
uint8_t CharColumn(int c, int k) { return uint8_t(c * 37 + k * 11 + 1); }

// Code at 0x0C00 (byte-wide ROM). Character codes travel low nibble first,
// so a character c is sent as the byte with c's nibbles exchanged.
const std::vector<uint8_t> LcdProgram = {
    0x54, 0x00, 0x87,  // ppo &H87      controllers running, both enables, command
    0x52, 0x14,        // stl &H14      command 4: display on
    0x42, 0x00, 0x83,  // ld $0,&H83    command 3 (draw characters), chip 0, op 4
    0x42, 0x01, 0x00,  // ld $1,&H00    address 0 ...
    0x42, 0x02, 0x00,  // ld $2,&H00    ... row 0
    0xD2, 0x00, 0x40,  // stlm $0,3
    0x54, 0x00, 0x86,  // ppo &H86      data
    0x42, 0x00, 0x84,  // ld $0,&H84    'H'
    0x42, 0x01, 0x54,  // ld $1,&H54    'E'
    0x42, 0x02, 0xC4,  // ld $2,&HC4    'L'
    0x42, 0x03, 0xC4,  // ld $3,&HC4    'L'
    0x42, 0x04, 0xF4,  // ld $4,&HF4    'O'
    0xD2, 0x00, 0x80,  // stlm $0,5
    0x54, 0x00, 0x87,  // ppo &H87      command
    0x42, 0x00, 0x93,  // ld $0,&H93    command 3, chip 1, op 4
    0x42, 0x01, 0x00,  // ld $1,&H00    address 0 ...
    0x42, 0x02, 0x02,  // ld $2,&H02    ... row 2
    0xD2, 0x00, 0x40,  // stlm $0,3
    0x54, 0x00, 0x86,  // ppo &H86      data
    0x42, 0x00, 0x75,  // ld $0,&H75    'W'
    0x42, 0x01, 0xF4,  // ld $1,&HF4    'O'
    0x42, 0x02, 0x25,  // ld $2,&H25    'R'
    0x42, 0x03, 0xC4,  // ld $3,&HC4    'L'
    0x42, 0x04, 0x44,  // ld $4,&H44    'D'
    0xD2, 0x00, 0x80,  // stlm $0,5
    0xB7, 0x81,        // jr (itself)
};

// The LCD the program leaves: text at pixel column x0, pixel row y0.
std::vector<std::string> ExpectedLcd() {
  std::vector<std::string> lines(LcdHeight, std::string(LcdWidth, '.'));
  auto draw = [&](const std::string& text, int x0, int y0) {
    for (size_t j = 0; j < text.size(); ++j)
      for (int k = 0; k < 8; ++k)
        for (int y = 0; y < 8; ++y)
          if (CharColumn(text[j], k) & (0x80 >> y)) lines[y0 + y][x0 + j * 8 + k] = '#';
  };
  draw("HELLO", 0, 0);
  draw("WORLD", 96, 16);
  return lines;
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir("dravik-run");
    ASSERT_FALSE(dir.empty());
    // Started through a link in the machine's directory, the tool saves there.
    fs::create_symlink(DRAVIK_CLI, dir / "dravik-cli");
  }
  void TearDown() override { fs::remove_all(dir); }

  void WriteMachine(const std::vector<uint8_t>& program) {
    std::vector<uint8_t> rom0(6144, 0xFF);
    const uint8_t jump[] = {0x37, 0x00, 0x0C, 0x0C};  // jp &H0C00, in 16-bit cells
    std::copy(std::begin(jump), std::end(jump), rom0.begin());
    WriteFile(dir / "rom0.bin", rom0);
    std::vector<uint8_t> rom1(131072, 0xFF);
    std::copy(program.begin(), program.end(), rom1.begin() + 0x0C00);
    WriteFile(dir / "rom1.bin", rom1);
    std::vector<uint8_t> charset(2048);
    for (int c = 0; c < 256; ++c)
      for (int k = 0; k < 8; ++k) charset[c * 8 + k] = CharColumn(c, k);
    WriteFile(dir / "charset.bin", charset);
  }

  // Runs the tool in the machine's directory; stdout and stderr into out and err.
  int Run(const std::string& arguments) {
    std::string command = "cd '" + dir.string() + "' && ./dravik-cli run " + arguments + " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    out = ReadText(dir / "out.txt");
    err = ReadText(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir;
  std::string out, err;
};

TEST_F(RunTest, LcdShowsTheTextTheProgramWrote) {
  WriteMachine(LcdProgram);
  ASSERT_EQ(Run("--seconds 0.1 --lcd-text"), 0) << err;
  EXPECT_EQ(err, "warning: Failed to load the file keys.bmp\nwarning: Failed to load the file face.bmp\n");
  std::istringstream lines(out);
  std::vector<std::string> expected = ExpectedLcd();
  std::string line;
  for (int y = 0; y < LcdHeight; ++y) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing line " << y;
    ASSERT_EQ(line.size(), size_t(LcdWidth)) << "line " << y;
    for (int x = 0; x < LcdWidth; ++x) ASSERT_EQ(line[x], expected[y][x]) << "pixel (" << x << ", " << y << ")";
  }
  EXPECT_FALSE(std::getline(lines, line)) << "more than 32 lines";
}

std::vector<uint8_t> ReadPng(const fs::path& path, png_uint_32& width, png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return rgb;
}

TEST_F(RunTest, PictureDrawsEachPixelAsASquare) {
  WriteMachine(LcdProgram);
  ASSERT_EQ(Run("--seconds 0.1 --lcd-png lcd.png"), 0) << err;
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgb = ReadPng(dir / "lcd.png", width, height);
  ASSERT_EQ(width, 384u);
  ASSERT_EQ(height, 64u);
  std::vector<std::string> expected = ExpectedLcd();
  for (png_uint_32 y = 0; y < height; ++y)
    for (png_uint_32 x = 0; x < width; ++x) {
      uint8_t want = expected[y / 2][x / 2] == '#' ? 0x00 : 0xFF;
      const uint8_t* p = &rgb[(y * width + x) * 3];
      ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << "pixel (" << x << ", " << y << ")";
    }
}

// The file itself, byte for byte, as the tool has always written it.
TEST_F(RunTest, PictureFileIsTheSameToTheByte) {
  WriteMachine(LcdProgram);
  ASSERT_EQ(Run("--seconds 0.1 --lcd-png lcd.png"), 0) << err;
  EXPECT_EQ(ReadFile(dir / "lcd.png"), ReadFile(fs::path(DRAVIK_TEST_DATA) / "frontend" / "data" / "hello-world-lcd.png"));
}

TEST_F(RunTest, LcdInResetIsSilver) {
  WriteMachine({0xB7, 0x81});  // jr (itself): LcdControl stays 0
  ASSERT_EQ(Run("--seconds 0.05 --lcd-png lcd.png"), 0) << err;
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgb = ReadPng(dir / "lcd.png", width, height);
  ASSERT_EQ(rgb.size(), 384u * 64u * 3u);
  for (uint8_t v : rgb) ASSERT_EQ(v, 0xC0);
}

TEST_F(RunTest, ImagesAreSavedOnlyWhenAsked) {
  WriteMachine(LcdProgram);
  ASSERT_EQ(Run("--seconds 0.05"), 0) << err;
  EXPECT_FALSE(fs::exists(dir / "ram0.bin"));
  EXPECT_FALSE(fs::exists(dir / "register.bin"));
  ASSERT_EQ(Run("--seconds 0.05 --save"), 0) << err;
  EXPECT_EQ(fs::file_size(dir / "ram0.bin"), 40960u);
  ASSERT_EQ(fs::file_size(dir / "register.bin"), 36u);
  std::vector<uint8_t> image = ReadFile(dir / "register.bin");
  EXPECT_EQ(image[0], 0x75);  // $0 = 'W', nibbles exchanged
  EXPECT_EQ(image[4], 0x44);  // $4 = 'D'
}

TEST_F(RunTest, FailedSaveEndsWithExitStatusOne) {
  WriteMachine(LcdProgram);
  fs::create_directory(dir / "register.bin");  // cannot be replaced by the image
  EXPECT_EQ(Run("--seconds 0.05 --save"), 1);
  EXPECT_NE(err.find("warning: Failed to save the file register.bin\n"), std::string::npos) << err;
  EXPECT_EQ(fs::file_size(dir / "ram0.bin"), 40960u) << "the other image is saved all the same";
  EXPECT_EQ(Run("--seconds 0.05"), 0) << "nothing to save, nothing failed";
}

TEST_F(RunTest, PipeInPlaceOfAnImageIsAFailedLoad) {
  WriteMachine(LcdProgram);
  ASSERT_EQ(mkfifo((dir / "ram0.bin").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "rom0.bin.fifo").c_str(), 0600), 0);
  // timeout(1) ends, with status 124, a start-up that would wait for ever on the pipe.
  const std::string timeout = "cd '" + dir.string() + "' && timeout 20 ./dravik-cli ";
  int status = std::system((timeout + "run --seconds 0.05 --save >out.txt 2>err.txt").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  err = ReadText(dir / "err.txt");
  EXPECT_NE(err.find("warning: Failed to load the file ram0.bin\n"), std::string::npos) << err;
  EXPECT_NE(err.find("warning: Failed to save the file ram0.bin\n"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_fifo(dir / "ram0.bin"));
  fs::rename(dir / "rom0.bin.fifo", dir / "rom0.bin");
  status = std::system((timeout + "disasm --count 1 >out.txt 2>err.txt").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 124) << "disasm waited on the pipe";
  EXPECT_NE(ReadText(dir / "err.txt").find("rom0.bin"), std::string::npos) << "the pipe counts as no image";
}

// Keeps copying the keys of matrix line 4 (key 24, Q, is 0x80 there) into $0.
const std::vector<uint8_t> KeyProgram = {
    0x57, 0x00, 0x04,  // pst ia,&H04
    0x9F, 0x60,        // gre ky,$0
    0xB7, 0x83,        // jr &H0C03
};

struct KeyCase {
  const char* arguments;
  uint8_t line4;  // $0 when the run ends
};

TEST_F(RunTest, KeysAndTypingReachTheMatrixAtTheirTicks) {
  WriteMachine(KeyProgram);
  const KeyCase cases[] = {
      {"--seconds 0.1", 0x00},
      {"--seconds 0.1 --key 24@0.05", 0x80},        // still held: released at 0.15
      {"--seconds 0.1 --key 24@0.05+0.03", 0x00},   // released at tick 8
      {"--seconds 0.1 --key 24@0.05+0.05", 0x80},   // released at tick 10, after the end
      {"--seconds 0.1 --key 24@0.1", 0x00},         // pressed at tick 10, after the end
      {"--seconds 0.1 --key 24@0.091", 0x00},       // the first tick at or after 0.091 is tick 10
      {"--seconds 0.1 --key 24@0.09", 0x80},
      {"--seconds 0.1 --key 35@0.01 --key 24@0.02+1", 0x80},  // a new press releases the old key
      {"--seconds 0.1 --type q@0.05", 0x80},        // held 5 ticks from tick 5
      {"--seconds 0.1 --type q@0.04", 0x00},        // released at tick 9
      {"--seconds 0.2 --type wq@0.05", 0x80},       // q from tick 15
      {"--seconds 0.2 --type qw@0.05", 0x00},       // w is not on line 4 bit 0x80
      {"--seconds 1.1 --type q", 0x00},             // from 1 s on: released at 1.05 s
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(Run(std::string(c.arguments) + " --save"), 0) << err;
    ASSERT_EQ(ReadFile(dir / "register.bin").at(0), c.line4);
  }
}

struct BadArguments {
  const char* arguments;
  const char* message;
};

TEST_F(RunTest, BadArgumentsAreRefusedWithAMessage) {
  WriteMachine(LcdProgram);
  const BadArguments cases[] = {
      {"", "--seconds"},
      {"--seconds abc", "not a time"},
      {"--seconds -1", "not a time"},
      {"--seconds 1 --key 0@1", "key code"},
      {"--seconds 1 --key 82@1", "key code"},
      {"--seconds 1 --key 5", "CODE@T"},
      {"--seconds 1 --key 5@x", "not a time"},
      {"--seconds 1 --key 5@1+y", "not a time"},
      {"--seconds 1 --type 'a\\q'", "escape"},
      {"--seconds 1 --bogus", "bogus"},
  };
  for (const BadArguments& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_NE(Run(c.arguments), 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "register.bin"));
  }
}

}  // namespace
