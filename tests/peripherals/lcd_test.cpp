/*
 * Drives the LCD controller nibble by nibble and compares its registers, memories, rendered frame
 * and timer with worked-out values. Command selects what the controller does and where; Data then
 * sends or fetches bytes under the command last given, and LcdRender builds LcdFrame from display
 * memory and the cursors. Everything acts on the global Lcd, and on Cpu for interrupt requests and
 * the tests that run machine instructions. Several tests set Lcd fields directly, which has to
 * happen after the commands that would overwrite them.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frontend/machine.h"
#include "peripherals/lcd.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// Bit 7 is run, bits 1 and 2 are the enable lines and bit 0 picks command over data, so the two
// values differ in bit 0 alone.
constexpr uint8_t RunCommand = 0x87;  // running, both enable lines, command transfers
constexpr uint8_t RunData = 0x86;     // running, both enable lines, data transfers

// One instruction's worth of command nibbles.
void Command(const std::vector<uint8_t>& nibbles) {
  // The control byte comes first because each transfer looks at it. LcdBeginTransfer restarts the
  // nibble count, so the first nibble is taken as the command number.
  Lcd.LcdControl = RunCommand;
  LcdBeginTransfer();
  for (uint8_t n : nibbles) LcdTransfer(n);
}

// One instruction's worth of data bytes; returns what the controller answered.
std::vector<uint8_t> Data(const std::vector<uint8_t>& bytes) {
  Lcd.LcdControl = RunData;
  // This restarts the nibble count but keeps CommandBuffer, so the data goes to the command sent
  // last.
  LcdBeginTransfer();
  std::vector<uint8_t> out;
  for (uint8_t b : bytes) out.push_back(LcdTransferByte(b));
  return out;
}

// Chip-and-operation nibble of commands 1-3, 6, 7, 14.
constexpr uint8_t ChipOp(int chip, int op) { return uint8_t(chip | op << 1); }

// A character set in the file layout whose every byte differs from its
// neighbours, so that a swapped nibble or column shows.
std::array<uint8_t, CharsetFileSize> TestCharset() {
  std::array<uint8_t, CharsetFileSize> file{};
  // Bytes 0, 1 and 2 are 3, 10 and 17. Codes with exchanged nibbles differ too: the pattern of
  // 0x41 starts with 59, that of 0x14 with 99.
  for (int i = 0; i < CharsetFileSize; ++i) file[i] = uint8_t(i * 7 + 3);
  return file;
}

// The 16 cells of character c as the file describes them: column k's high
// nibble (top pixels) then its low nibble.
std::array<uint8_t, 16> CharCellsOf(const std::array<uint8_t, CharsetFileSize>& file, int c) {
  std::array<uint8_t, 16> cells{};
  for (int k = 0; k < 8; ++k) {
    cells[2 * k] = file[c * 8 + k] >> 4;
    cells[2 * k + 1] = file[c * 8 + k] & 0x0F;
  }
  return cells;
}

// Places a machine program in byte-wide ROM at 0x1000 and runs the given
// number of steps.
void RunProgram(const std::vector<uint8_t>& program, int steps) {
  int32_t address = 0x01000;
  for (uint8_t b : program) *ReadPointer(address++) = b;
  Cpu.PC = 0x1000;
  for (int i = 0; i < steps; ++i) CpuStep();
  // The program counter must stand just past the program, which shows that the step count matches
  // the number of instructions. A failed ASSERT_EQ leaves only this helper, and the calling test
  // goes on.
  ASSERT_EQ(Cpu.PC, 0x1000 + program.size());
}

// The controller as it stands, without the fields every transfer touches.
LcdState ControllerWithoutSequence() {
  LcdState s = Lcd;
  s.LcdControl = 0;
  s.CommandBuffer = {};
  s.NibbleCount = 0;
  return s;
}

class LcdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    ExpandCharset(TestCharset());
  }
};

TEST_F(LcdTest, ExpandCharsetPutsTheTopPixelsFirst) {
  std::array<uint8_t, CharsetFileSize> file{};
  file[0x41 * 8 + 0] = 0x9C;
  file[0x41 * 8 + 7] = 0x03;
  ExpandCharset(file);
  // A character is 8 bytes in the file but 16 cells in CharGen, so byte 0 fills cells 0 and 1 and
  // byte 7 fills cells 14 and 15.
  EXPECT_EQ(Lcd.CharGen[0x41 * 16 + 0], 0x9);
  EXPECT_EQ(Lcd.CharGen[0x41 * 16 + 1], 0xC);
  EXPECT_EQ(Lcd.CharGen[0x41 * 16 + 14], 0x0);
  EXPECT_EQ(Lcd.CharGen[0x41 * 16 + 15], 0x3);
}

TEST_F(LcdTest, ResetRestoresTheControllerAndKeepsFrameCharGenAndTimerCounter) {
  // These commands move the settings away from their reset values, so that the reset shows. The
  // write command comes last because Data acts on the latest command.
  Command({4, 1});
  Command({8, 2});
  Command({9, 3});
  Command({13, 1});
  Command({14, 1, 5});
  Command({2, ChipOp(0, 4)});
  Data({0x12});
  LcdRender();
  Lcd.LcdTimerCounter = 77;
  Lcd.CodeLatch = 0x42;
  uint8_t charCell = Lcd.CharGen[100];
  auto frame = Lcd.LcdFrame;

  Lcd.LcdControl = 0x41;
  LcdReset();
  EXPECT_EQ(Lcd.LcdControl, 0x41);
  EXPECT_EQ(Lcd.DisplayRam, (std::array<uint8_t, LcdCells>{}));
  EXPECT_EQ(Lcd.CommandBuffer, (std::array<uint8_t, CommandNibbles>{}));
  EXPECT_EQ(Lcd.NibbleCount, 0);
  EXPECT_EQ(Lcd.LcdAddress, 0u);
  EXPECT_EQ(Lcd.CharWidth, 8);
  EXPECT_FALSE(Lcd.DisplayOn);
  EXPECT_EQ(Lcd.CursorMode, 0);
  EXPECT_EQ(Lcd.Cursors[1].Column, 0);
  EXPECT_EQ(Lcd.LcdTimerPeriod, 8192);
  EXPECT_EQ(Lcd.LcdFrame, frame);
  EXPECT_EQ(Lcd.CharGen[100], charCell);
  EXPECT_EQ(Lcd.CodeLatch, 0x42);
  EXPECT_EQ(Lcd.LcdTimerCounter, 77);
}

TEST_F(LcdTest, TransferHeldInResetResetsTheController) {
  Command({4, 1});
  ASSERT_TRUE(Lcd.DisplayOn);
  Lcd.LcdControl = 0x07;  // bit 7 clear
  // The transfer itself performs the reset when it finds bit 7 clear; it answers 0x0F and its
  // nibble is not counted.
  EXPECT_EQ(LcdTransfer(4), 0x0F);
  EXPECT_FALSE(Lcd.DisplayOn);
  EXPECT_EQ(Lcd.NibbleCount, 0);
}

TEST_F(LcdTest, TransferWithoutEnableLinesChangesNothing) {
  Lcd.LcdControl = 0x81;  // running, command mode, bits 1 and 2 clear
  LcdBeginTransfer();
  // With an enable line set, nibbles 4 and 1 would turn the display on.
  EXPECT_EQ(LcdTransfer(4), 0x0F);
  EXPECT_EQ(LcdTransfer(1), 0x0F);
  EXPECT_EQ(Lcd.NibbleCount, 0);
  EXPECT_FALSE(Lcd.DisplayOn);
}

TEST_F(LcdTest, EitherEnableLineSuffices) {
  for (uint8_t control : {0x83, 0x85}) {
    // Without this reset the display would still be on from the first round, and the second would
    // prove nothing.
    LcdReset();
    Lcd.LcdControl = control;
    LcdBeginTransfer();
    LcdTransfer(4);
    LcdTransfer(1);
    EXPECT_TRUE(Lcd.DisplayOn) << int(control);
  }
}

TEST_F(LcdTest, AddressSettingFoldsColumnsSixAndSeven) {
  struct Case {
    std::vector<uint8_t> Nibbles;
    unsigned Address;
  };
  // Nibble 2 is the low part of the column and the low three bits of nibble 3 add 16 each. A sum
  // of 96 or more loses 32, so 96 to 127 land on 64 to 95. Bit 3 of nibble 3 then adds 96 for the
  // right half, and nibble 4 adds 192 per row.
  const Case cases[] = {
      {{1, 0, 5}, 5},
      {{1, 0, 5, 6}, 69},         // 5 + 96 - 32
      {{1, 0, 5, 6, 2}, 453},     // + 384
      {{1, 0, 5, 14, 2}, 549},    // 69 + 96 + 384
      {{1, 0, 5, 4, 0}, 69},      // column 4 needs no folding
      {{1, 0, 15, 5}, 95},        // 15 + 80 stays below 96
      {{1, 0, 0, 6}, 64},         // 96 is folded
      {{1, 0, 0, 7, 3}, 656},     // 112 - 32 + 576
  };
  for (const Case& c : cases) {
    Lcd.LcdAddress = 999;
    Command(c.Nibbles);
    EXPECT_EQ(Lcd.LcdAddress, c.Address) << c.Nibbles.size();
  }
  Lcd.LcdAddress = 321;
  Command({2, 0});  // two nibbles keep the old address
  EXPECT_EQ(Lcd.LcdAddress, 321u);
}

TEST_F(LcdTest, CommandNibblesBeyondTheSixthAreDropped) {
  Command({1, ChipOp(1, 4), 1, 2, 3, 9, 8});
  // The sixth nibble, 9, is stored without affecting the address; the seventh, 8, is not stored
  // and the count stays at 6.
  EXPECT_EQ(Lcd.NibbleCount, 6);
  EXPECT_EQ(Lcd.CommandBuffer, (std::array<uint8_t, 6>{1, ChipOp(1, 4), 1, 2, 3, 9}));
  EXPECT_EQ(Lcd.LcdAddress, 1u + 32 + 576);
}

TEST_F(LcdTest, ShortCommandKeepsTheLaterNibblesOfAnEarlierOne) {
  Command({1, ChipOp(1, 7), 3, 4, 1});
  // Only nibble 0 is replaced, so a short command works with whatever the buffer still holds in
  // the later places.
  Command({2});
  EXPECT_EQ(Lcd.CommandBuffer, (std::array<uint8_t, 6>{2, ChipOp(1, 7), 3, 4, 1, 0}));
}

TEST_F(LcdTest, WrittenByteReadsBackWithItsNibblesExchanged) {
  Command({2, ChipOp(0, 4), 4});  // address 4
  EXPECT_EQ(Data({0x12}), std::vector<uint8_t>{0xFF});
  // The low nibble travels first and a write goes to the address XOR 1: 2 is sent at address 4 and
  // lands in cell 5, then 1 is sent at 5 and lands in cell 4.
  EXPECT_EQ(Lcd.DisplayRam[4], 0x1);
  EXPECT_EQ(Lcd.DisplayRam[5], 0x2);
  EXPECT_EQ(Lcd.LcdAddress, 6u);
  Command({1, ChipOp(0, 7), 4});
  // Reading does not exchange: cell 4 gives the low nibble 1 and cell 5 the high nibble 2, hence
  // 0x21.
  EXPECT_EQ(Data({0}), std::vector<uint8_t>{0x21});
  EXPECT_EQ(Lcd.LcdAddress, 6u);
}

TEST_F(LcdTest, ReadWithoutOperationSevenGivesNoDataButAdvances) {
  Lcd.DisplayRam[4] = 0x3;
  Lcd.DisplayRam[5] = 0x0;
  for (int op = 0; op < 7; ++op) {
    Command({1, ChipOp(0, op), 4});
    EXPECT_EQ(Data({0, 0}), (std::vector<uint8_t>{0xFF, 0xFF})) << op;
    // Two bytes are four nibbles, and each moves the address on by one, from 4 to 8, even though
    // no data comes back.
    EXPECT_EQ(Lcd.LcdAddress, 8u);
  }
}

TEST_F(LcdTest, DataWritesReachTheSelectedChipAndWrapWithinIt) {
  Command({2, ChipOp(1, 4), 14, 15, 3});  // 14 + 112 - 32 + 96 + 576 = 766
  ASSERT_EQ(Lcd.LcdAddress, 766u);
  Data({0x65, 0x87});
  // The low nibble 5 is sent at address 766 and stored at 766 XOR 1 = 767. The next byte wraps to
  // the start of chip 1, not into chip 0.
  EXPECT_EQ(Lcd.DisplayRam[768 + 767], 0x5);
  EXPECT_EQ(Lcd.DisplayRam[768 + 766], 0x6);
  EXPECT_EQ(Lcd.DisplayRam[768 + 1], 0x7);  // address 768 is reduced to 0, stored at 0 XOR 1
  EXPECT_EQ(Lcd.DisplayRam[768 + 0], 0x8);
  EXPECT_EQ(Lcd.DisplayRam[0], 0x0);
  EXPECT_EQ(Lcd.DisplayRam[1], 0x0);
}

TEST_F(LcdTest, ReadHeldInResetGivesAllOnes) {
  Lcd.DisplayRam[0] = 0x3;
  Command({1, ChipOp(0, 7), 0});
  // Starts at 0 so that the 0xFF found later must have come from the load.
  Cpu.Reg[3] = 0x00;
  RunProgram({0x54, 0x00, 0x06,   // ppo &H06: held in reset, enable lines, data
              0x13, 0x03},        // ldl $3
             2);
  EXPECT_EQ(Cpu.Reg[3], 0xFF);
  // The read found the controller held in reset and so cleared it, display memory and command
  // buffer included.
  EXPECT_EQ(Lcd.DisplayRam[0], 0);
  EXPECT_EQ(Lcd.CommandBuffer[0], 0);
}

TEST_F(LcdTest, OnlyTheLowFourBitsOfATransferCount) {
  Lcd.LcdControl = RunCommand;
  LcdBeginTransfer();
  for (uint8_t n : {0xF2, 0x38, 0x45}) LcdTransfer(n);  // command 2, chip 0, op 4, address 5
  EXPECT_EQ(Lcd.CommandBuffer[0], 2);
  EXPECT_EQ(Lcd.CommandBuffer[1], 8);
  EXPECT_EQ(Lcd.LcdAddress, 5u);
  Lcd.LcdControl = RunData;
  LcdBeginTransfer();
  LcdTransfer(0xA7);
  // A single nibble sent at address 5 is stored at 5 XOR 1 = 4.
  EXPECT_EQ(Lcd.DisplayRam[4], 0x7);
}

TEST_F(LcdTest, CommandsWithoutActionIgnoreAllTheirTransfers) {
  // Gives the address and the cursor mode values other than their reset ones, so that an unwanted
  // reset or write would show in the comparison.
  Command({2, ChipOp(1, 4), 3, 9, 1});
  Command({9, 1});
  for (uint8_t command : {0, 5, 10, 12, 15}) {
    const LcdState before = ControllerWithoutSequence();
    Command({command, 15, 15, 15, 15, 15, 15});
    EXPECT_EQ(Data({0x00, 0xFF, 0x5A}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF})) << int(command);
    EXPECT_TRUE(ControllerWithoutSequence() == before) << int(command);
  }
}

TEST_F(LcdTest, CommandOnlySettingsIgnoreDataTransfers) {
  for (uint8_t command : {4, 8, 9, 13, 14}) {
    Command({command});
    // Taken after the command nibble, so that the comparison covers the data transfers alone.
    const LcdState before = ControllerWithoutSequence();
    EXPECT_EQ(Data({0x00, 0xFF, 0x5A}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF})) << int(command);
    EXPECT_TRUE(ControllerWithoutSequence() == before) << int(command);
  }
}

TEST_F(LcdTest, SettingsTakeTheirFieldFromNibbleOne) {
  Command({4, 3});
  EXPECT_TRUE(Lcd.DisplayOn);
  Command({4, 2});
  EXPECT_FALSE(Lcd.DisplayOn);
  Command({4, 1, 0});  // later nibbles are ignored
  EXPECT_TRUE(Lcd.DisplayOn);
  // The width is 8 minus the low two bits: 6 gives 8 - 2 = 6, 0xB gives 8 - 3 = 5 and 4 gives 8 -
  // 0 = 8.
  Command({8, 6});
  EXPECT_EQ(Lcd.CharWidth, 6);
  Command({8, 0xB});
  EXPECT_EQ(Lcd.CharWidth, 5);
  Command({8, 4, 3});
  EXPECT_EQ(Lcd.CharWidth, 8);
  Command({9, 0xB, 0});
  EXPECT_EQ(Lcd.CursorMode, 0xB);
  Command({13, 1, 0});
  EXPECT_EQ(Lcd.LcdTimerPeriod, 4);
}

TEST_F(LcdTest, CursorPositionHasNoFoldingAndKeepsTheOtherChip) {
  Lcd.LcdAddress = 33;
  Command({14, ChipOp(1, 0), 15, 7, 3});
  EXPECT_EQ(Lcd.Cursors[1].Column, 127);
  EXPECT_EQ(Lcd.Cursors[1].HalfOffset, 0);
  EXPECT_EQ(Lcd.Cursors[1].RowOffset, 576);
  Command({14, ChipOp(1, 0), 2, 14, 5});
  EXPECT_EQ(Lcd.Cursors[1].Column, 98);  // 2 + 96, not folded
  EXPECT_EQ(Lcd.Cursors[1].HalfOffset, 96);
  EXPECT_EQ(Lcd.Cursors[1].RowOffset, 192);
  // Nibble 2 replaces the whole column, so 98 becomes 9 and not 105. The half and the row come
  // with nibbles 3 and 4 and stay as they were.
  Command({14, ChipOp(1, 0), 9});  // only the column's low part
  EXPECT_EQ(Lcd.Cursors[1].Column, 9);
  EXPECT_EQ(Lcd.Cursors[1].HalfOffset, 96);
  EXPECT_EQ(Lcd.Cursors[1].RowOffset, 192);
  Command({14, ChipOp(1, 0), 0, 1});  // back to the left half
  EXPECT_EQ(Lcd.Cursors[1].Column, 16);
  EXPECT_EQ(Lcd.Cursors[1].HalfOffset, 0);
  EXPECT_EQ(Lcd.Cursors[1].RowOffset, 192);
  EXPECT_EQ(Lcd.Cursors[0], LcdCursor{});
  EXPECT_EQ(Lcd.LcdAddress, 33u);
}

TEST_F(LcdTest, CursorAndUserCharacterCommandsClearTheAddressOnEveryNibble) {
  for (uint8_t command : {6, 7, 11}) {
    Lcd.LcdControl = RunCommand;
    LcdBeginTransfer();
    for (uint8_t n : {command, ChipOp(1, 0), uint8_t(4), uint8_t(9), uint8_t(9), uint8_t(9), uint8_t(9)}) {
      // Set again before each nibble, so that every one of them has to clear it, including the
      // seventh, which no longer fits the buffer.
      Lcd.LcdAddress = 50;
      LcdTransfer(n);
      EXPECT_EQ(Lcd.LcdAddress, 0u) << int(command) << " nibble " << int(n);
    }
  }
  // The origin comes from nibble 2 alone; the 9s after it do not change it, and command 11, which
  // runs last, leaves it in place.
  EXPECT_EQ(Lcd.Cursors[1].Origin, 4);  // set by commands 6 and 7
  EXPECT_EQ(Lcd.Cursors[0].Origin, 0);
}

TEST_F(LcdTest, UserCharacterEntryFromTheLowBitsOfNibbleTwo) {
  for (uint8_t choice = 0; choice < 8; ++choice) {
    // Each round overwrites two cells of a user character, so the full set is loaded again before
    // the next.
    ExpandCharset(TestCharset());
    const auto before = Lcd.CharGen;
    Command({11, 0, choice});
    Data({0x5A});
    const int entry = 252 + (choice & 3);
    for (int cell = 0; cell < CharGenCells; ++cell) {
      uint8_t expected = before[cell];
      if (cell == entry * 16) expected = 0x5;
      if (cell == entry * 16 + 1) expected = 0xA;
      ASSERT_EQ(Lcd.CharGen[cell], expected) << int(choice) << " cell " << cell;
    }
  }
}

TEST_F(LcdTest, UserCharacterAddressWrapsOnlyInUse) {
  Command({11, 0, 1});
  // Eight bytes are sixteen nibbles and clear the entry, so the C and D found afterwards can only
  // come from the write that wrapped.
  Data(std::vector<uint8_t>(8, 0x00));  // cells 0..15 of entry 253
  Data({0xCD});                          // addresses 16 and 17
  EXPECT_EQ(Lcd.CharGen[253 * 16 + 1], 0xD);
  EXPECT_EQ(Lcd.CharGen[253 * 16 + 0], 0xC);
  EXPECT_EQ(Lcd.CharGen[253 * 16 + 2], 0x0);
  EXPECT_EQ(Lcd.LcdAddress, 18u);  // kept unreduced, unlike the cursor pattern's
}

TEST_F(LcdTest, UserCharacterCommandWithoutNibbleTwoKeepsTheEarlierOne) {
  // Leaves 7 as nibble 2 in the buffer, from which command 11 picks entry 252 + (7 AND 3) = 255.
  Command({1, 0, 7});
  Command({11});
  Data({0x21});
  EXPECT_EQ(Lcd.CharGen[255 * 16 + 0], 2);
  EXPECT_EQ(Lcd.CharGen[255 * 16 + 1], 1);
}

TEST_F(LcdTest, HalfCodeRestartsWithEveryInstruction) {
  Command({3, ChipOp(0, 4), 0});
  Lcd.LcdControl = RunData;
  LcdBeginTransfer();
  LcdTransfer(0x4);  // a first half, then the instruction ends
  LcdBeginTransfer();
  // The first nibble of a code is its high half, so 1 and 4 draw entry 0x14. Had the earlier 4
  // been kept, it would have paired with the 1 and drawn 0x41.
  LcdTransfer(0x1);
  LcdTransfer(0x4);
  const auto cells = CharCellsOf(TestCharset(), 0x14);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Lcd.DisplayRam[i], cells[i]) << i;
  EXPECT_EQ(Lcd.LcdAddress, 16u);

  // Leaves a half code pending, so that the reset has something to clear.
  LcdTransfer(0x4);
  ASSERT_TRUE(Lcd.HalfCode);
  LcdReset();
  EXPECT_FALSE(Lcd.HalfCode);
}

TEST_F(LcdTest, EachByteOfOneInstructionIsOneCursorCharacter) {
  Command({7, ChipOp(1, 0)});
  // Each byte gives a complete code and replaces the whole pattern, so only the second character
  // remains.
  Data({0x25, 0x63});  // entries 0x52, then 0x36
  const auto cells = CharCellsOf(TestCharset(), 0x36);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), Lcd.Cursors[1].Pattern.begin()));
}

TEST_F(LcdTest, ReadFromChipOneWrapsWithinIt) {
  // The cells at the same places in chip 0 get other values, so that a read from the wrong chip
  // would show. The 9 is read first, as the low nibble, then the address wraps to 0 for the 4.
  Lcd.DisplayRam[768 + 767] = 0x9;
  Lcd.DisplayRam[768 + 0] = 0x4;
  Lcd.DisplayRam[767] = 0x1;
  Lcd.DisplayRam[0] = 0x2;
  Command({1, ChipOp(1, 7), 15, 15, 3});  // 15 + 112 - 32 + 96 + 576 = 767
  ASSERT_EQ(Lcd.LcdAddress, 767u);
  EXPECT_EQ(Data({0}), std::vector<uint8_t>{0x49});
  EXPECT_EQ(Lcd.LcdAddress, 1u);
}

TEST_F(LcdTest, CombineOperations) {
  // The bits of these two values cover all four pairs of old and new bit, so each result is the
  // complete truth table of its operation.
  const uint8_t v = 0xC, a = 0xA;  // 1100 and 1010
  const uint8_t expected[8] = {0x2, 0x6, 0x0, 0x4, 0xA, 0xE, 0x0, 0xC};
  for (int op = 0; op < 8; ++op) EXPECT_EQ(CombineNibble(v, a, op), expected[op]) << op;
}

TEST_F(LcdTest, DataWriteCombinesWithTheOldCell) {
  Lcd.DisplayRam[0] = 0xC;
  Lcd.DisplayRam[1] = 0xC;
  Command({2, ChipOp(0, 1)});  // xor; the address stays 0
  Data({0xAA});
  EXPECT_EQ(Lcd.DisplayRam[0], 0x6);
  EXPECT_EQ(Lcd.DisplayRam[1], 0x6);
}

TEST_F(LcdTest, CharacterCodeByteTravelsLowNibbleFirst) {
  const auto file = TestCharset();
  // Byte 0x14 goes out as 4 and then 1, and the first nibble is the high half of the code, which
  // gives 0x41.
  Command({3, ChipOp(0, 4), 0, 0, 0});
  Data({0x14});  // entry 0x41
  const auto cells = CharCellsOf(file, 0x41);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Lcd.DisplayRam[i], cells[i]) << i;
  EXPECT_EQ(Lcd.DisplayRam[16], 0);
  EXPECT_EQ(Lcd.LcdAddress, 16u);
}

TEST_F(LcdTest, CharacterWidthSetsTheCellsPerCharacter) {
  for (int field : {0, 1, 2, 3}) {
    // Clears display memory and the address, so that the cells counted below start at 0 and the
    // one past the end must stay 0.
    LcdReset();
    Command({8, uint8_t(field)});
    int width = 8 - field;
    EXPECT_EQ(Lcd.CharWidth, width);
    Command({3, ChipOp(0, 4), 0});
    Data({0xFF, 0xFF});  // two characters of entry 0xFF
    // A pixel column takes two cells, so two characters of width 5 move the address by 20.
    EXPECT_EQ(Lcd.LcdAddress, unsigned(4 * width));
    const auto cells = CharCellsOf(TestCharset(), 0xFF);
    for (int i = 0; i < 2 * width; ++i) {
      EXPECT_EQ(Lcd.DisplayRam[i], cells[i]);
      EXPECT_EQ(Lcd.DisplayRam[2 * width + i], cells[i]);
    }
    EXPECT_EQ(Lcd.DisplayRam[4 * width], 0);
  }
}

TEST_F(LcdTest, CharacterDrawingCombinesWithoutTheAddressExchange) {
  Lcd.DisplayRam.fill(0xF);
  Command({3, ChipOp(0, 3)});  // v AND NOT a
  // Memory is full of ones, so this operation clears exactly the bits that are set in the pattern.
  // Cell i of the character goes to cell i, not to i XOR 1 as with written data.
  Data({0x00});
  const auto cells = CharCellsOf(TestCharset(), 0x00);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Lcd.DisplayRam[i], 0xF & ~cells[i]) << i;
}

// Character drawing against its cell-by-cell rule: every operation, chip
// and width, addresses across each chip's end (where drawing wraps) and far
// past it, cells and patterns with bits above the nibble set.
TEST_F(LcdTest, CharacterDrawingMatchesTheCellRuleEverywhere) {
  uint32_t seed = 99;
  // The fixed seed gives the same values on every run; the unsigned product wraps, and bits 16 to
  // 23 are returned.
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  // 752 is the last start at which 16 cells still fit into a chip, and 753 the first that wraps.
  // 0xFFFFFFF8 is reduced to 248 before the first cell, so counting on from it cannot overflow.
  const unsigned addresses[] = {0, 1, 17, 250, 751, 752, 753, 760, 767, 768, 770, 1000, 0xFFFFFFF8u};
  for (int op = 0; op < 8; ++op)
    for (int chip = 0; chip < 2; ++chip)
      for (int width = 5; width <= 8; ++width)
        for (unsigned address : addresses) {
          SCOPED_TRACE(testing::Message() << "op " << op << " chip " << chip << " width " << width << " address "
                                          << address);
          for (uint8_t& c : Lcd.DisplayRam) c = (next() & 1) ? next() : next() & 0x0F;
          for (uint8_t& c : Lcd.CharGen) c = (next() & 1) ? next() : next() & 0x0F;
          Lcd.CharWidth = width;
          Command({3, ChipOp(chip, op)});
          Lcd.LcdAddress = address;
          const uint8_t code = next();
          LcdState expected = Lcd;
          unsigned a = address;
          for (int i = 0; i < 2 * width; ++i, ++a) {
            // The reduction comes before a cell and not after the last one: a character of width 8
            // drawn from 752 leaves the address at 768, while one from 753 leaves it at 1.
            if (a >= LcdChipCells) a %= LcdChipCells;
            uint8_t& cell = expected.DisplayRam[chip * LcdChipCells + a];
            cell = CombineNibble(cell, Lcd.CharGen[code * CharCells + i], op);
          }
          expected.LcdAddress = a;
          expected.LcdControl = RunData;
          expected.CodeLatch = code;
          expected.NibbleCount = 0;  // the data instruction restarts the sequence
          // The nibbles are exchanged here because the low one is sent first and becomes the high
          // half of the code.
          Data({uint8_t(code << 4 | code >> 4)});
          EXPECT_TRUE(Lcd == expected);
          EXPECT_EQ(Lcd.LcdAddress, expected.LcdAddress);
          for (int i = 0; i < LcdCells; ++i) ASSERT_EQ(Lcd.DisplayRam[i], expected.DisplayRam[i]) << "cell " << i;
        }
}

TEST_F(LcdTest, CursorPatternWrittenCellByCellWithTheExchange) {
  Command({6, ChipOp(1, 0), 9});
  EXPECT_EQ(Lcd.Cursors[1].Origin, 9);
  EXPECT_EQ(Lcd.LcdAddress, 0u);
  Data({0x21, 0x43});
  const std::array<uint8_t, 16> expected = {2, 1, 4, 3};
  EXPECT_EQ(Lcd.Cursors[1].Pattern, expected);
  EXPECT_EQ(Lcd.Cursors[0].Pattern, (std::array<uint8_t, 16>{}));
}

TEST_F(LcdTest, CursorPatternAddressKeepsItsLowFourBits) {
  Command({6, ChipOp(0, 0)});
  Lcd.LcdControl = RunData;
  // Set after the command, since command 6 clears the address with each of its nibbles.
  Lcd.LcdAddress = 0x1F;  // reduced to 15
  LcdBeginTransfer();
  LcdTransfer(0x7);
  EXPECT_EQ(Lcd.Cursors[0].Pattern[14], 0x7);
  // The reduced address is what gets stored and counted on, 15 + 1 = 16, while the nibble itself
  // went to 15 XOR 1 = 14.
  EXPECT_EQ(Lcd.LcdAddress, 16u);
}

TEST_F(LcdTest, CursorPatternFromCharacter) {
  Command({7, ChipOp(0, 0), 2});
  Data({0x25});  // entry 0x52
  const auto cells = CharCellsOf(TestCharset(), 0x52);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), Lcd.Cursors[0].Pattern.begin()));
  EXPECT_EQ(Lcd.Cursors[0].Origin, 2);
}

TEST_F(LcdTest, UserCharacterGoesToEntryTwoFiftyTwoPlusNibbleTwo) {
  Command({11, 0, 6});  // 252 + (6 AND 3)
  Data({0x21, 0x43});
  EXPECT_EQ(Lcd.CharGen[254 * 16 + 0], 2);
  EXPECT_EQ(Lcd.CharGen[254 * 16 + 1], 1);
  EXPECT_EQ(Lcd.CharGen[254 * 16 + 2], 4);
  EXPECT_EQ(Lcd.CharGen[254 * 16 + 3], 3);
  EXPECT_EQ(Lcd.LcdAddress, 4u);
}

TEST_F(LcdTest, TimerPeriodTable) {
  // Entry 0 is the period after a reset. Entries 1 to 10 double from 4 to 2048; 11 repeats 2048,
  // and 12 to 15 share 4096.
  const int32_t periods[16] = {8192, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 2048, 4096, 4096, 4096, 4096};
  for (uint8_t n = 0; n < 16; ++n) {
    Command({13, n});
    EXPECT_EQ(Lcd.LcdTimerPeriod, periods[n]) << int(n);
  }
}

TEST_F(LcdTest, DisplayOffBlanksTheFrameAndOnShowsMemoryAgain) {
  Lcd.DisplayRam[10] = 0x9;
  Command({4, 1});
  LcdRender();
  EXPECT_EQ(Lcd.LcdFrame[10], 0x9);
  Command({4, 0});
  // Only the frame is blanked. Display memory keeps the 9, which is why it returns with the next
  // render after switching on.
  LcdRender();
  EXPECT_EQ(Lcd.LcdFrame, (std::array<uint8_t, LcdCells>{}));
  Command({4, 1});
  LcdRender();
  EXPECT_EQ(Lcd.LcdFrame[10], 0x9);
}

// Cursor at the given position on chip 1 with an all-ones pattern, xor'ed.
int CursorCellsDrawn(std::vector<uint8_t> positionNibbles, int widthField) {
  LcdReset();
  Command({4, 1});
  Command({8, uint8_t(widthField)});
  Command({9, 0x3});  // shown, xor
  std::vector<uint8_t> nibbles = {14, ChipOp(1, 0)};
  nibbles.insert(nibbles.end(), positionNibbles.begin(), positionNibbles.end());
  Command(nibbles);
  Lcd.Cursors[1].Pattern.fill(0xF);
  LcdRender();
  int drawn = 0;
  // Memory is 0 after the reset, so xor with the all-ones pattern leaves 0xF in exactly the cells
  // that the cursor covers. Chip 0's pattern is blank and adds none.
  for (uint8_t cell : Lcd.LcdFrame) drawn += cell == 0xF;
  return drawn;
}

TEST_F(LcdTest, CursorStopsAtTheEndOfTheHalfRow) {
  // A cursor covers two cells per pixel column, 16 at width 8, and is cut off at cell 96 of its
  // half row instead of running on into the next half.
  EXPECT_EQ(CursorCellsDrawn({10, 5}, 0), 6);   // column 90: cells 90..95
  EXPECT_EQ(CursorCellsDrawn({4, 6}, 0), 0);    // column 100: nothing
  EXPECT_EQ(CursorCellsDrawn({0, 0}, 0), 16);
  EXPECT_EQ(CursorCellsDrawn({0, 0}, 3), 10);   // width 5
  EXPECT_EQ(CursorCellsDrawn({15, 15, 3}, 0), 0);  // column 127
}

TEST_F(LcdTest, CursorDrawsItsPatternFromTheOrigin) {
  Command({4, 1});
  Command({9, 0x9});  // shown, operation 4 (replace)
  Command({6, ChipOp(1, 0), 3});  // origin 3
  for (int i = 0; i < 16; ++i) Lcd.Cursors[1].Pattern[i] = uint8_t(i);
  Command({14, ChipOp(1, 0), 5, 8, 2});  // column 5, right half, row 2
  Lcd.DisplayRam.fill(0x5);
  LcdRender();
  const int base = 768 + 384 + 96 + 5;
  // Each pattern cell holds its own index, so the frame shows which one was used. The index is
  // origin minus column plus j, modulo 16: it starts at 14, goes to 15 and continues from 0.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(Lcd.LcdFrame[base + j], (3 - 5 + j) & 15) << j;
  EXPECT_EQ(Lcd.LcdFrame[base - 1], 0x5);
  EXPECT_EQ(Lcd.LcdFrame[base + 16], 0x5);
  EXPECT_EQ(Lcd.LcdFrame[base - 768], 0x5);  // chip 0's cursor sits at 0 with a blank pattern
  EXPECT_EQ(Lcd.LcdFrame[0], 0x0);
  EXPECT_EQ(Lcd.DisplayRam[base], 0x5);  // display memory is left alone
}

TEST_F(LcdTest, HiddenCursorIsNotDrawn) {
  Command({4, 1});
  // The operation is still replace, so the full pattern would appear in cell 0 if the cursor were
  // drawn.
  Command({9, 0x8});  // bit 0 clear
  Lcd.Cursors[0].Pattern.fill(0xF);
  LcdRender();
  EXPECT_EQ(Lcd.LcdFrame[0], 0);
}

TEST_F(LcdTest, TimerOnlyRunsWithBothControlBits) {
  for (uint8_t control : {0x00, 0x80, 0x40, 0x87}) {
    Lcd.LcdControl = control;
    Lcd.LcdTimerCounter = 100;
    Cpu.KY = 0x0C00;
    // The step is far longer than the 100 cycles left, so a running timer would have changed both
    // the counter and KY.
    LcdTimerStep(1000);
    EXPECT_EQ(Lcd.LcdTimerCounter, 100) << int(control);
    EXPECT_EQ(Cpu.KY, 0x0C00);
  }
}

TEST_F(LcdTest, TimerFallingEdgeRequestsSourceOne) {
  Lcd.LcdControl = 0xC0;
  Cpu.IE = 0x08;
  Cpu.KY = 0x0C00;
  Lcd.LcdTimerCounter = 0;
  LcdTimerStep(1);
  // The timer toggles bit 0x0200 of KY. This first toggle raises it and requests nothing; the
  // second lowers it and sets bit 0x01 of IB. The overshoot is carried into the next period: -1 +
  // 8192 = 8191.
  EXPECT_EQ(Cpu.KY, 0x0E00);
  EXPECT_EQ(Cpu.IB & 0x01, 0);
  EXPECT_EQ(Lcd.LcdTimerCounter, 8191);
  Lcd.LcdTimerCounter = 0;
  LcdTimerStep(1);
  EXPECT_EQ(Cpu.KY, 0x0C00);
  EXPECT_EQ(Cpu.IB & 0x01, 0x01);
}

TEST_F(LcdTest, TimerTogglesAtExactPeriodsAndRequestsOnEveryFallingEdge) {
  Lcd.LcdControl = 0xC0;
  Cpu.IE = 0x08;
  Cpu.KY = 0x0C00;
  // Starting from the full period, the first toggle takes 8193 cycles, as the counter has to pass
  // 0. It then continues from 8191, so the later toggles are 8192 apart.
  Lcd.LcdTimerCounter = 8192;
  std::vector<int> toggles, requests;
  for (int cycle = 1; cycle <= 4 * 8192 + 100; ++cycle) {
    const uint16_t ky = Cpu.KY;
    // Cleared before every step, so that a request is recorded only for the cycle that made it.
    Cpu.IB = 0;
    LcdTimerStep(1);
    if (Cpu.KY != ky) toggles.push_back(cycle);
    if (Cpu.IB & 0x01) requests.push_back(cycle);
  }
  // The counter reaching 0 is not yet a toggle; going below it is.
  EXPECT_EQ(toggles, (std::vector<int>{8193, 16385, 24577, 32769}));
  EXPECT_EQ(requests, (std::vector<int>{16385, 32769}));
  EXPECT_EQ(Cpu.KY, 0x0C00);
}

TEST_F(LcdTest, StepLongerThanThePeriodTogglesOnce) {
  Lcd.LcdControl = 0xC0;
  Command({13, 1});  // period 4
  // Command left the control byte at 0x87, where bit 6 is clear and the timer stands still.
  Lcd.LcdControl = 0xC0;
  Lcd.LcdTimerCounter = 0;
  Cpu.KY = 0x0C00;
  LcdTimerStep(100);
  // One period added to -100 is still below zero; the counter then ends at the full period of 4,
  // and KY changes once rather than 25 times.
  EXPECT_EQ(Lcd.LcdTimerCounter, 4);
  EXPECT_EQ(Cpu.KY, 0x0E00);
}

// A small machine program in byte-wide ROM that sets the controller up and
// draws three characters with ppo, stl and stlm alone.
TEST_F(LcdTest, ProgramDrawsCharactersThroughInstructions) {
  const std::vector<uint8_t> program = {
      0x54, 0x00, 0x87,  // ppo &H87: running, enable lines, command transfers
      0x52, 0x14,        // stl &H14: command 4, display on
      0xD2, 0x00, 0x40,  // stlm $0,3: command 3, chip 1, op 4, address 420
      0x54, 0x00, 0x86,  // ppo &H86: data transfers
      0x12, 0x05,        // stl $5: code 0x14 draws entry 0x41
      0xD2, 0x03, 0x00,  // stlm $3,2: entries 0x52 and 0x00
  };
  // Command nibbles 3, 9 (chip 1, op 4), 4, 2, 2, 0: address 4 + 32 + 384.
  Cpu.Reg[0] = 0x93;
  // Registers go out low nibble first: 0x93 gives 3 and 9, 0x24 gives 4 and 2. In the same way the
  // code bytes 0x14 and 0x25 draw entries 0x41 and 0x52.
  Cpu.Reg[1] = 0x24;
  Cpu.Reg[2] = 0x02;
  Cpu.Reg[3] = 0x25;
  Cpu.Reg[4] = 0x00;
  Cpu.Reg[5] = 0x14;
  RunProgram(program, 6);

  LcdRender();
  const auto file = TestCharset();
  std::array<uint8_t, LcdCells> expected{};
  // Chip 1's cells start at 768 in the frame, while LcdAddress counts within the chip and so ends
  // at 420 plus three characters of 16 cells.
  const int start = 768 + 420;
  const int codes[3] = {0x41, 0x52, 0x00};
  for (int k = 0; k < 3; ++k) {
    const auto cells = CharCellsOf(file, codes[k]);
    for (int i = 0; i < 16; ++i) expected[start + 16 * k + i] = cells[i];
  }
  for (int i = 0; i < LcdCells; ++i) EXPECT_EQ(Lcd.LcdFrame[i], expected[i]) << "cell " << i;
  EXPECT_EQ(Lcd.LcdAddress, 420u + 48);
}

}  // namespace
