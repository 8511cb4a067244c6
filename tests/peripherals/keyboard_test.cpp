#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "frontend/machine.h"
#include "peripherals/keyboard.h"
#include "processor/cpu_state.h"

namespace {

constexpr uint8_t KeyRequest = 0x08;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Cpu.IE = 0x40;  // source 0x08 enabled, so that requests reach IB
  }

  // Runs a key action and reports whether it requested source 0x08.
  template <typename Action>
  bool Requests(Action action) {
    Cpu.IB = 0;
    action();
    return Cpu.IB & KeyRequest;
  }
};

TEST_F(KeyboardTest, NoKeyReadsZeroOnEveryLine) {
  for (int line = 0; line < KeyLineCount; ++line) EXPECT_EQ(KeyMatrixRead(line), 0) << line;
}

TEST_F(KeyboardTest, EveryMachineKeySitsOnOneLineWithOneBit) {
  std::set<std::pair<int, uint16_t>> used;
  for (int code = 1; code <= LastMachineKey; ++code) {
    int lines = 0;
    uint16_t unionBits = 0;
    for (int line = 1; line <= 9; ++line) {
      uint16_t bits = KeyMatrix[line][code];
      if (!bits) continue;
      ++lines;
      unionBits |= bits;
      EXPECT_EQ(bits & (bits - 1), 0) << "code " << code << " has more than one bit";
      EXPECT_TRUE((bits & 0x3F00) == 0) << "code " << code;
      EXPECT_TRUE(used.insert({line, bits}).second) << "line " << line << " bit shared";
    }
    EXPECT_EQ(lines, 1) << "code " << code;
    EXPECT_EQ(KeyMatrix[13][code], unionBits) << "code " << code;
  }
}

TEST_F(KeyboardTest, EmptyLinesAndButtonsContributeNothing) {
  for (int code = 0; code < KeyCodeCount; ++code) {
    for (int line : {0, 10, 11, 12, 14, 15}) EXPECT_EQ(KeyMatrix[line][code], 0) << line << "/" << code;
  }
  for (int line = 0; line < KeyLineCount; ++line) {
    for (int code : {NoKey, MinimiseKey, CloseKey}) EXPECT_EQ(KeyMatrix[line][code], 0);
  }
}

TEST_F(KeyboardTest, SampleKeysOfEveryLine) {
  struct Case {
    int Code, Line;
    uint16_t Bit;
  };
  const Case cases[] = {
      {67, 1, 0x0080}, {49, 2, 0x4000}, {63, 3, 0x0004}, {53, 4, 0x0001}, {68, 5, 0x0004},
      {1, 6, 0x0080},  {66, 7, 0x8000}, {77, 8, 0x4000}, {81, 9, 0x4000}, {2, 2, 0x0080},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyMatrix[c.Line][c.Code], c.Bit) << c.Code;
}

TEST_F(KeyboardTest, MouseAndHostKeysCombine) {
  Keyboard.MouseKey = 24;
  Keyboard.HostKey = 35;
  EXPECT_EQ(KeyMatrixRead(4), 0x0080);
  EXPECT_EQ(KeyMatrixRead(9), 0x0080);
  EXPECT_EQ(KeyMatrixRead(13), 0x0080);
  Keyboard.HostKey = 26;
  EXPECT_EQ(KeyMatrixRead(4), 0x00C0);
}

TEST_F(KeyboardTest, KeyFortySevenShowsOnLinesTwoAndThirteen) {
  Keyboard.MouseKey = 47;
  EXPECT_EQ(KeyMatrixRead(13), 0x8000);
  EXPECT_EQ(KeyMatrixRead(2), 0x8000);
  EXPECT_EQ(KeyMatrixRead(3), 0);
}

TEST_F(KeyboardTest, KeyCodeOutsideTheTableReadsNothing) {
  Keyboard.MouseKey = 200;
  Keyboard.HostKey = -3;
  for (int line = 0; line < KeyLineCount; ++line) EXPECT_EQ(KeyMatrixRead(line), 0);
}

TEST_F(KeyboardTest, TypedCharactersMapToKeyCodes) {
  const std::pair<char, int> cases[] = {
      {'A', 14}, {'L', 22}, {'Q', 24}, {'P', 33}, {'Z', 35}, {'M', 41}, {':', 42}, {',', 43},
      {' ', 44}, {'(', 59}, {')', 60}, {'^', 61}, {'7', 63}, {'9', 65}, {'4', 68}, {'6', 70},
      {'*', 71}, {'/', 72}, {'1', 73}, {'3', 75}, {'+', 76}, {'-', 77}, {'0', 78}, {'.', 79},
      {'q', 24}, {'a', 14}, {'z', 35},
  };
  for (auto [c, code] : cases) {
    Keyboard.HostKey = 0;
    HostKeyPress(c);
    EXPECT_EQ(Keyboard.HostKey, code) << c;
  }
}

TEST_F(KeyboardTest, UnmappedCharactersChangeNothing) {
  for (char c : {'#', '\r', '\b', '\x1B', '\0', char(0xE4)}) {
    Keyboard.HostKey = 22;
    HostKeyPress(c);
    EXPECT_EQ(Keyboard.HostKey, 22) << int(c);
  }
}

TEST_F(KeyboardTest, HostKeysMapToKeyCodes) {
  const std::pair<HostKeyId, int> cases[] = {
      {HostKeyId::Backspace, 66}, {HostKeyId::Enter, 81}, {HostKeyId::Esc, 67},
      {HostKeyId::PageUp, 13},    {HostKeyId::PageDown, 3}, {HostKeyId::Left, 10},
      {HostKeyId::Up, 8},         {HostKeyId::Right, 11}, {HostKeyId::Down, 9},
      {HostKeyId::Insert, 12},
  };
  for (auto [key, code] : cases) {
    Keyboard.HostKey = 0;
    EXPECT_EQ(HostKeyDown(key), WindowAction::None);
    EXPECT_EQ(Keyboard.HostKey, code) << code;
  }
}

TEST_F(KeyboardTest, FunctionKeysAreWindowActionsAndKeepTheHostKey) {
  Keyboard.HostKey = 14;
  EXPECT_EQ(HostKeyDown(HostKeyId::F3), WindowAction::ShowDebugger);
  EXPECT_EQ(HostKeyDown(HostKeyId::F4), WindowAction::ShowSerialTransfer);
  EXPECT_EQ(HostKeyDown(HostKeyId::F9), WindowAction::ResetMachine);
  EXPECT_EQ(HostKeyDown(HostKeyId::Other), WindowAction::None);
  EXPECT_EQ(Keyboard.HostKey, 14);
}

TEST_F(KeyboardTest, ReleaseOfAnyHostKeyReleasesTheHostKeyCode) {
  HostKeyDown(HostKeyId::Enter);
  Keyboard.MouseKey = 5;
  HostKeyUp();
  EXPECT_EQ(Keyboard.HostKey, 0);
  EXPECT_EQ(Keyboard.MouseKey, 5);
}

TEST_F(KeyboardTest, KeyInterruptNeedsIaBitSevenAndTheMaskedLine) {
  Cpu.IA = 0x91;  // key interrupt on, line 1, mask 0x0080
  Keyboard.MouseKey = 67;
  EXPECT_TRUE(Requests(KeyInterruptCheck));
  for (int code : {1, 24, 81, 82}) {
    Keyboard.MouseKey = code;
    EXPECT_FALSE(Requests(KeyInterruptCheck)) << code;
  }
  Cpu.IA = 0x11;
  Keyboard.MouseKey = 67;
  EXPECT_FALSE(Requests(KeyInterruptCheck));
}

TEST_F(KeyboardTest, KeyMaskSelectsWhichBitsRequest) {
  Keyboard.HostKey = 26;  // line 4, bit 0x0040
  const std::pair<uint8_t, bool> cases[] = {{0x84, false}, {0x94, false}, {0xA4, true}, {0xB4, true}};
  for (auto [ia, requests] : cases) {
    Cpu.IA = ia;
    EXPECT_EQ(Requests(KeyInterruptCheck), requests) << int(ia);
  }
  Keyboard.HostKey = 54;  // line 4, bit 0x8000: only the widest mask covers it
  Cpu.IA = 0xB4;
  EXPECT_TRUE(Requests(KeyInterruptCheck));
  Cpu.IA = 0xA4;
  EXPECT_FALSE(Requests(KeyInterruptCheck));
}

TEST_F(KeyboardTest, CharacterAutoRepeatChecksEveryTimeEnterOnlyOnce) {
  Cpu.IA = 0xBD;  // key interrupt on, line 13, mask 0xF0FF
  EXPECT_TRUE(Requests([] { HostKeyPress('q'); }));
  EXPECT_TRUE(Requests([] { HostKeyPress('q'); }));
  HostKeyUp();
  EXPECT_TRUE(Requests([] { HostKeyDown(HostKeyId::Enter); }));
  EXPECT_FALSE(Requests([] { HostKeyDown(HostKeyId::Enter); }));
  EXPECT_FALSE(Requests([] { HostKeyPress('\r'); }));
}

}  // namespace
