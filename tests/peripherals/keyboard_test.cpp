#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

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

// The wiring of lines 1 to 9, line by line: key code and its bit.
struct WiredLine {
  int Line;
  std::vector<std::pair<int, uint16_t>> Keys;
};
const WiredLine Wiring[] = {
    {1, {{67, 0x0080}}},
    {2, {{2, 0x0080}, {5, 0x0040}, {7, 0x0020}, {9, 0x0010}, {11, 0x0008}, {13, 0x0004}, {45, 0x0002}, {46, 0x0001}, {47, 0x8000}, {49, 0x4000}}},
    {3, {{4, 0x0080}, {6, 0x0040}, {8, 0x0020}, {10, 0x0010}, {12, 0x0008}, {63, 0x0004}, {51, 0x0002}, {52, 0x0001}, {48, 0x8000}, {50, 0x4000}}},
    {4, {{24, 0x0080}, {26, 0x0040}, {28, 0x0020}, {30, 0x0010}, {32, 0x0008}, {34, 0x0004}, {57, 0x0002}, {53, 0x0001}, {54, 0x8000}, {55, 0x4000}}},
    {5, {{25, 0x0080}, {27, 0x0040}, {29, 0x0020}, {31, 0x0010}, {33, 0x0008}, {68, 0x0004}, {58, 0x0002}, {59, 0x0001}, {60, 0x8000}, {56, 0x4000}}},
    {6, {{1, 0x0080}, {15, 0x0040}, {17, 0x0020}, {19, 0x0010}, {21, 0x0008}, {23, 0x0004}, {64, 0x0002}, {65, 0x0001}, {61, 0x8000}, {62, 0x4000}}},
    {7, {{14, 0x0080}, {16, 0x0040}, {18, 0x0020}, {20, 0x0010}, {22, 0x0008}, {73, 0x0004}, {69, 0x0002}, {70, 0x0001}, {66, 0x8000}, {72, 0x4000}}},
    {8, {{3, 0x0080}, {36, 0x0040}, {38, 0x0020}, {40, 0x0010}, {42, 0x0008}, {44, 0x0004}, {74, 0x0002}, {75, 0x0001}, {71, 0x8000}, {77, 0x4000}}},
    {9, {{35, 0x0080}, {37, 0x0040}, {39, 0x0020}, {41, 0x0010}, {43, 0x0008}, {78, 0x0004}, {79, 0x0002}, {80, 0x0001}, {76, 0x8000}, {81, 0x4000}}},
};

TEST_F(KeyboardTest, WiringNamesEveryMachineKeyOnce) {
  std::multiset<int> codes;
  for (const WiredLine& w : Wiring)
    for (auto [code, bit] : w.Keys) codes.insert(code);
  ASSERT_EQ(codes.size(), size_t(LastMachineKey));
  for (int code = 1; code <= LastMachineKey; ++code) EXPECT_EQ(codes.count(code), 1u) << code;
}

// Every entry of the 16 x 84 table: the wired bit on its line and on line
// 13, 0 everywhere else (lines 0, 10-12, 14, 15, codes 0, 82, 83).
TEST_F(KeyboardTest, MatrixIsTheWiringWithLineThirteenAsItsUnion) {
  KeyMatrixTable expected{};
  for (const WiredLine& w : Wiring) {
    for (auto [code, bit] : w.Keys) {
      expected[w.Line][code] = bit;
      expected[13][code] = bit;
    }
  }
  for (int line = 0; line < KeyLineCount; ++line)
    for (int code = 0; code < KeyCodeCount; ++code)
      EXPECT_EQ(KeyMatrix[line][code], expected[line][code]) << "line " << line << " code " << code;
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

// Every character value: the mapped ones press their key, lower-case
// letters as their capitals; all others leave the host key as it was.
TEST_F(KeyboardTest, TypedCharactersMapToKeyCodes) {
  const std::pair<std::string_view, int> groups[] = {
      {"ASDFGHJKL", 14}, {"QWERTYUIOP", 24}, {"ZXCVBNM", 35}, {":", 42}, {",", 43}, {" ", 44},
      {"(", 59},         {")", 60},          {"^", 61},      {"789", 63}, {"456", 68}, {"*", 71},
      {"/", 72},         {"123", 73},        {"+", 76},      {"-", 77},  {"0", 78},   {".", 79},
  };
  std::map<char, int> codes;
  for (auto [chars, first] : groups)
    for (size_t i = 0; i < chars.size(); ++i) codes[chars[i]] = first + int(i);
  for (int value = 0; value < 256; ++value) {
    const char c = char(value);
    const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    const int expected = codes.count(upper) ? codes[upper] : 22;
    Keyboard.HostKey = 22;
    KeyTickDone();  // held for a whole tick
    HostKeyPress(c);
    EXPECT_EQ(Keyboard.HostKey, expected) << "character " << value;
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
    KeyTickDone();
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
  KeyTickDone();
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
  EXPECT_EQ(KeyMasks, (std::array<uint16_t, 4>{0x0000, 0x0080, 0x00C0, 0xF0FF}));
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
  KeyTickDone();
  HostKeyUp();
  EXPECT_TRUE(Requests([] { HostKeyDown(HostKeyId::Enter); }));
  EXPECT_FALSE(Requests([] { HostKeyDown(HostKeyId::Enter); }));
  EXPECT_FALSE(Requests([] { HostKeyPress('\r'); }));
}

// A press that maps to no key code, a function key and a release check
// nothing, even while the mouse holds a key that would request.
TEST_F(KeyboardTest, OnlyAPressThatSetsAKeyCodeChecksTheKeyInterrupt) {
  Cpu.IA = 0xBD;  // key interrupt on, line 13, mask 0xF0FF
  Keyboard.MouseKey = 67;
  EXPECT_FALSE(Requests([] { HostKeyPress('#'); }));
  EXPECT_FALSE(Requests([] { HostKeyDown(HostKeyId::F3); }));
  EXPECT_FALSE(Requests([] { HostKeyDown(HostKeyId::Other); }));
  EXPECT_FALSE(Requests(HostKeyUp));
  EXPECT_TRUE(Requests([] { HostKeyDown(HostKeyId::Up); }));
}

// ---- Short presses ------------------------------------------------------------

// The host key the matrix shows at the start of each of the next ticks.
std::vector<int> HostKeyPerTick(int ticks) {
  std::vector<int> keys;
  for (int i = 0; i < ticks; ++i) {
    keys.push_back(Keyboard.HostKey);
    KeyTickDone();
  }
  return keys;
}

TEST_F(KeyboardTest, PressReleasedBeforeATickStaysDownForOneTick) {
  HostKeyPress('q');
  HostKeyUp();
  EXPECT_EQ(Keyboard.HostKey, 24);
  EXPECT_EQ(HostKeyPerTick(3), (std::vector<int>{24, 0, 0}));
}

// Each press gets a tick of its own and so does each release before the
// next press, in the order they came; the key interrupt is checked when a
// press reaches the matrix.
TEST_F(KeyboardTest, PressesWithinOneTickReachTheMatrixOneAfterTheOther) {
  Cpu.IA = 0xBD;  // key interrupt on, line 13, mask 0xF0FF
  EXPECT_TRUE(Requests([] {
    HostKeyPress('a');
    HostKeyUp();
  }));
  EXPECT_FALSE(Requests([] {
    HostKeyPress('s');
    HostKeyUp();
    HostKeyDown(HostKeyId::Enter);
  }));
  EXPECT_EQ(PendingSourceKey(KeySource::Host), 81);
  EXPECT_FALSE(Requests(KeyTickDone));  // a's release
  EXPECT_TRUE(Requests(KeyTickDone));   // s
  EXPECT_EQ(Keyboard.HostKey, 15);
  EXPECT_EQ(HostKeyPerTick(3), (std::vector<int>{15, 0, 81}));
}

// A key held for a whole tick is released at once, and a press after such a
// release is made at once: presses of a normal length change nothing.
TEST_F(KeyboardTest, KeysHeldForATickChangeAtOnce) {
  HostKeyPress('q');
  KeyTickDone();
  HostKeyUp();
  EXPECT_EQ(Keyboard.HostKey, 0);
  HostKeyPress('a');
  EXPECT_EQ(Keyboard.HostKey, 14);
  KeyTickDone();
  HostKeyPress('s');  // rolled over from a to s
  EXPECT_EQ(Keyboard.HostKey, 15);
}

TEST_F(KeyboardTest, MouseAndHostKeysWaitEachOnItsOwn) {
  MouseKeyDown(24);
  MouseKeyUp();
  KeyTickDone();
  HostKeyPress('z');
  MouseKeyDown(26);
  EXPECT_EQ(Keyboard.HostKey, 35);  // the host key had nothing waiting
  EXPECT_EQ(Keyboard.MouseKey, 0);  // after a release that waited, a press waits a tick
  KeyTickDone();
  EXPECT_EQ(Keyboard.MouseKey, 26);
}

// Only machine keys request; the window buttons wait like any key.
TEST_F(KeyboardTest, MousePressesChecksOnlyMachineKeys) {
  Cpu.IA = 0xBD;
  EXPECT_TRUE(Requests([] { MouseKeyDown(67); }));
  KeyTickDone();
  EXPECT_FALSE(Requests([] { MouseKeyDown(CloseKey); }));
  EXPECT_FALSE(Requests([] { MouseKeyDown(NoKey); }));
  EXPECT_EQ(Keyboard.MouseKey, CloseKey);
  KeyTickDone();
  EXPECT_EQ(Keyboard.MouseKey, NoKey);
}

// A typing tool's burst, all of it before the next tick: every key stroke
// reaches the matrix in its order, each down for a tick after a tick of no
// key; auto-repeats of the key that waits last add nothing.
TEST_F(KeyboardTest, BurstOfKeyStrokesIsTypedInFull) {
  const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789.";  // 55 strokes
  for (char c : text) {
    HostKeyPress(c);
    HostKeyPress(c);  // an auto-repeat
    HostKeyUp();
  }
  auto code = [](char c) { return int(std::string_view(KeyChars).find(c)) + 14; };
  std::vector<int> expected = {code(text[0])};  // made at once
  for (char c : text.substr(1)) {
    expected.push_back(NoKey);
    expected.push_back(code(c));
  }
  expected.push_back(NoKey);
  EXPECT_EQ(HostKeyPerTick(int(expected.size())), expected);
  EXPECT_EQ(Keyboard.HostLatch.Queued, 0);
}

// A burst longer than the queue loses key strokes in its middle, never its
// end: no key is left down.
TEST_F(KeyboardTest, FullQueueKeepsTheLastChange) {
  for (int i = 0; i < KeyQueueSize * 2; ++i) {
    HostKeyPress(i % 2 ? 'a' : 's');
    HostKeyUp();
  }
  EXPECT_EQ(Keyboard.HostLatch.Queued, KeyQueueSize);
  std::vector<int> keys = HostKeyPerTick(2 * KeyQueueSize + 2);
  EXPECT_EQ(keys.back(), NoKey);
  EXPECT_EQ(Keyboard.HostLatch.Queued, 0);
}

}  // namespace
