/*
 * Runs single special instructions through CpuStep and checks what they do to the registers, the
 * LCD, the keyboard lines and the port. Each test starts from the base state, sets the registers
 * and peripheral fields it needs, and steps instruction bytes poked into ROM. State lives in the
 * globals Cpu, Lcd, Keyboard and Port, so successive steps within a test build on one another.
 * Bytes strobed out of the port arrive in a recorder attached as the comm endpoint.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/machine.h"
#include "peripherals/comm_link.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/code_site.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// Keeps received bytes in arrival order, so a test can check both their number and their values.
class Recorder : public CommEndpoint {
 public:
  std::vector<uint8_t> Bytes;
  int NextSendByte() override { return -1; }
  void ReceiveByte(uint8_t byte) override { Bytes.push_back(byte); }
};

// Runs one instruction placed in byte-wide ROM at 0x1000 (segment 0).
int32_t Execute(const std::vector<uint8_t>& bytes) {
  code_site::Poke(code_site::RomCode, bytes);
  Cpu.PC = code_site::RomCode;
  return CpuStep();
}

class SpecialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    SetCommEndpoint(&recorder);
  }
  // The recorder is a member of the fixture, so it is detached before it is destroyed.
  void TearDown() override { SetCommEndpoint(nullptr); }

  Recorder recorder;
};

TEST_F(SpecialTest, PpoSetsTheLcdControlByteWhateverSel) {
  Cpu.Reg[3] = 0x87;
  for (uint8_t b : {0x03, 0x23}) {  // sel 0 and sel 1
    Lcd.LcdControl = 0;
    Execute({0x14, b});
    EXPECT_EQ(Lcd.LcdControl, 0x87);
    EXPECT_EQ(Cpu.F, 0x08);
    EXPECT_EQ(Cpu.PC, 0x1002);
  }
  Execute({0x54, 0x20, 0xC6});
  EXPECT_EQ(Lcd.LcdControl, 0xC6);
}

TEST_F(SpecialTest, PflLeavesTheLcdControlByteAlone) {
  Lcd.LcdControl = 0x55;
  Cpu.Reg[3] = 0xF0;
  Execute({0x14, 0x43});
  EXPECT_EQ(Lcd.LcdControl, 0x55);
  // The upper four bits come from $3 and the base value 0x08 stays set: 0xF0 becomes 0xF8.
  EXPECT_EQ(Cpu.F, 0xF8);
}

TEST_F(SpecialTest, LdlReadsDisplayMemoryBackThroughInstructions) {
  // Chip 1 starts at 768. The first nibble read fills the low half, so 3 then C give 0xC3, and two
  // reads move the address from 6 to 8.
  Lcd.DisplayRam[768 + 6] = 0x3;
  Lcd.DisplayRam[768 + 7] = 0xC;
  Cpu.Reg[0] = 0xF1;  // command 1, chip 1 with op 7
  Cpu.Reg[1] = 0x06;  // address 6
  Execute({0x54, 0x00, 0x87});
  Execute({0x92, 0x00});  // stlw $0
  Execute({0x54, 0x00, 0x86});
  Execute({0x13, 0x05});  // ldl $5
  EXPECT_EQ(Cpu.Reg[5], 0xC3);
  EXPECT_EQ(Lcd.LcdAddress, 8u);
}

TEST_F(SpecialTest, EveryLcdInstructionRestartsTheNibbleSequence) {
  Cpu.Reg[0] = 0x14;  // command 4, display on
  Cpu.Reg[1] = 0x04;  // command 4, display off, had the sequence not restarted
  Execute({0x54, 0x00, 0x87});
  Execute({0x12, 0x00});
  EXPECT_EQ(Lcd.NibbleCount, 2);
  EXPECT_TRUE(Lcd.DisplayOn);
  Execute({0x12, 0x00});
  // A sequence that ran on from the previous instruction would make this 4.
  EXPECT_EQ(Lcd.NibbleCount, 2);
  // Within one instruction the sequence does run on, so the later 4, 0 is not taken as display
  // off.
  Execute({0xD2, 0x00, 0x00});  // stlm $0,2: nibbles 4, 1, 4, 0
  EXPECT_EQ(Lcd.NibbleCount, 4);
  EXPECT_TRUE(Lcd.DisplayOn);
  Execute({0x52, 0x04});
  EXPECT_FALSE(Lcd.DisplayOn);
}

TEST_F(SpecialTest, StlmWithCountFieldZeroSendsTwoBytes) {
  Execute({0x54, 0x00, 0x87});
  Cpu.Reg[4] = 0x02;  // command 2, chip 0, op 0
  Cpu.Reg[5] = 0x59;  // address 9, column 5 -> 9 + 80
  Cpu.Reg[6] = 0x03;  // would add 576 if sent
  EXPECT_EQ(Execute({0xD2, 0x04, 0x00}), 28);
  EXPECT_EQ(Lcd.LcdAddress, 89u);
}

TEST_F(SpecialTest, GreKyReadsTheKeyLineSelectedByIa) {
  Cpu.IA = 0x03;
  Keyboard.MouseKey = 4;    // line 3, 0x0080
  Keyboard.HostKey = 48;    // line 3, 0x8000
  Execute({0x9F, 0x26});        // gre ky,$6
  // The low byte goes to $6, the high byte to $7. The two keys and 0x0C00, which reads as set even
  // with no key on the line, make 0x8C80.
  EXPECT_EQ(Cpu.Reg[6], 0x80);
  EXPECT_EQ(Cpu.Reg[7], 0x8C);
  EXPECT_EQ(Cpu.KY, 0x8C80);
  Cpu.IA = 0x04;  // another line: the keys vanish
  Execute({0x9F, 0x26});
  EXPECT_EQ(Cpu.Reg[6], 0x00);
  EXPECT_EQ(Cpu.Reg[7], 0x0C);
}

TEST_F(SpecialTest, GreOfOtherRegistersLeavesKyAlone) {
  Cpu.IA = 0x03;
  Keyboard.MouseKey = 4;
  Execute({0x9E, 0x26});  // gre iy,$6
  EXPECT_EQ(Cpu.KY, 0x0C00);
}

TEST_F(SpecialTest, PstPeAndPdUpdateThePortOthersDoNot) {
  // Pin 3 an output that is high, recorded low: any port update strobes.
  auto arm = [] {
    Port.PE = 0x08;
    Port.PD = 0x08;
    Port.PortPrevious = 0x00;
  };
  Port.StrobeLatch = 0x99;
  Cpu.Reg[1] = 0x00;
  for (uint8_t b : {0x41, 0x61}) {  // pst ib, pst ua
    // An update rewrites PortPrevious, so the edge is set up again before each pst.
    arm();
    Execute({0x16, b});
  }
  for (uint8_t b : {0x01, 0x21}) {  // pst ia, pst ie
    arm();
    Execute({0x17, b});
  }
  arm();
  Execute({0x17, 0x41});  // pst to TM's index
  EXPECT_TRUE(recorder.Bytes.empty());

  arm();
  // With 0x00 still in $1 this write would pull pin 3 low, and there would be no rising edge.
  Cpu.Reg[1] = 0x08;
  Execute({0x16, 0x21});  // pst pd,$1: pin 3 stays high
  EXPECT_EQ(recorder.Bytes, std::vector<uint8_t>{0x99});
  arm();
  Execute({0x16, 0x01});  // pst pe,$1
  EXPECT_EQ(recorder.Bytes, (std::vector<uint8_t>{0x99, 0x99}));
  EXPECT_EQ(Port.PortPrevious, 0xDF);
}

TEST_F(SpecialTest, OffStrobesWhenPinThreeRisesAndResetsLcdAndPort) {
  Port.PE = 0x08;
  Port.PD = 0x00;
  // Records the low level first; without it the reset finds no rise, as in the next test.
  PortUpdate();  // pin 3 low
  Port.StrobeLatch = 0x5E;
  Port.PortInput = 0xFF;
  Lcd.LcdControl = 0x87;
  Lcd.DisplayOn = true;
  Lcd.DisplayRam[5] = 0x7;
  Execute({0xFE});
  EXPECT_EQ(recorder.Bytes, std::vector<uint8_t>{0x5E});
  EXPECT_EQ(Lcd.LcdControl, 0);
  EXPECT_FALSE(Lcd.DisplayOn);
  EXPECT_EQ(Lcd.DisplayRam[5], 0);
  EXPECT_EQ(Port.PortInput, 0xDF);
  EXPECT_EQ(Port.PortPrevious, 0xDF);
  EXPECT_TRUE(Cpu.Halted);
}

TEST_F(SpecialTest, OffWithPinThreeAlreadyHighSendsNothing) {
  Execute({0xFE});
  EXPECT_TRUE(recorder.Bytes.empty());
}

TEST_F(SpecialTest, GpoSeesTheInputLines) {
  Port.PortInput = 0x3C;
  Execute({0x1C, 0x07});
  EXPECT_EQ(Cpu.Reg[7], 0x3C);
}

}  // namespace
