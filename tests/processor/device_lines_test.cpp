// The device instructions reach the devices only through the processor's
// device lines: with stand-in devices on the lines, every instruction's
// access shows up there and the machine's own port and LCD are untouched.
#include "processor/device_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/machine.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/code_site.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// The stand-in devices: their registers and a log of the calls they got.
struct StandIn {
  // Three different non-zero start values: gst pe must deliver 0x11, and the zeros that off leaves
  // in PE and LcdControl stand out against them.
  uint8_t PE = 0x11, PD = 0x22, LcdControl = 0x33;
  std::string Log;
};
StandIn Lines;

// A negative value, the default, logs the event's name alone. Each entry ends in a space, so
// successive calls join into one string such as "begin byte:5A ". The longest entry here,
// "port-reset ", takes 12 bytes with its terminator; snprintf would cut one of more than 15
// characters.
void Note(const char* event, int value = -1) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, value < 0 ? "%s " : "%s:%02X ", event, value);
  Lines.Log += buffer;
}

void ConnectStandIns() {
  // The lines hold the addresses of fields of the global Lines, so assigning a fresh StandIn to it
  // keeps them valid. The fixed answers 0x3C, 0x0042 and 0xA5 are what the reading instructions
  // must bring into the processor.
  CpuLines = {.PE = &Lines.PE,
              .PD = &Lines.PD,
              .PortUpdate = [] { Note("update"); },
              .PortRead = [] { return Note("read"), uint8_t(0x3C); },
              .PortReset = [] { Note("port-reset"); },
              .KeyMatrixRead = [](uint8_t strobe) { return Note("keys", strobe), uint16_t(0x0042); },
              .LcdControl = &Lines.LcdControl,
              .LcdReset = [] { Note("lcd-reset"); },
              .LcdBeginTransfer = [] { Note("begin"); },
              .LcdTransferByte = [](uint8_t byte) { return Note("byte", byte), uint8_t(0xA5); }};
}

class DeviceLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Lines = StandIn{};
    ConnectStandIns();
  }
  void TearDown() override { ResetProgramState(); }
};

struct Case {
  const char* name;
  std::vector<uint8_t> code;
  // The exact calls in order, trailing space included; an empty log means that the instruction
  // called none of the functions.
  const char* log;
};

TEST_F(DeviceLinesTest, DeviceInstructionsReachOnlyTheLines) {
  const Case cases[] = {
      {"pst pe,$1", {0x16, 0x01}, "update "},
      {"pst pd,$1", {0x16, 0x21}, "update "},
      {"gst pe,$2", {0x1E, 0x02}, ""},
      {"gpo $3", {0x1C, 0x03}, "read "},
      {"gpow $4", {0x9C, 0x04}, "read read "},
      {"gre ky,$6 (strobe 5)", {0x9F, 0x26}, "keys:05 "},
      {"ppo $1", {0x14, 0x01}, ""},
      {"stl $1", {0x12, 0x01}, "begin byte:5A "},
      {"stl &H9C", {0x52, 0x9C}, "begin byte:9C "},
      {"ldl $5", {0x13, 0x05}, "begin byte:00 "},
      {"stlm $0,2", {0xD2, 0x00, 0x00}, "begin byte:F0 byte:5A "},
      {"off", {0xFE}, "update lcd-reset port-reset "},
  };
  const PortState port = Port;
  const uint8_t lcdControl = Lcd.LcdControl;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines.Log.clear();
    // Set again for each case because some instructions load registers. 0xF0 and 0x5A are the
    // bytes that stlm sends, and IA gives the strobe in "keys:05".
    Cpu.Reg[0] = 0xF0;
    Cpu.Reg[1] = 0x5A;
    Cpu.IA = 0x05;
    code_site::Poke(code_site::RomCode, c.code);
    Cpu.PC = code_site::RomCode;
    CpuStep();
    EXPECT_EQ(Lines.Log, c.log);
  }
  EXPECT_EQ(Port.PE, port.PE);
  EXPECT_EQ(Port.PD, port.PD);
  EXPECT_EQ(Port.PortPrevious, port.PortPrevious);
  EXPECT_EQ(Lcd.LcdControl, lcdControl);
}

TEST_F(DeviceLinesTest, RegistersAndReadsComeFromTheLines) {
  Cpu.Reg[1] = 0x5A;
  code_site::Poke(code_site::RomCode, {0x16, 0x21, 0x1E, 0x02, 0x1C, 0x03, 0x9F, 0x26, 0x14, 0x01, 0x13, 0x05});
  Cpu.PC = code_site::RomCode;
  Cpu.IA = 0x05;
  for (int i = 0; i < 6; ++i) CpuStep();
  EXPECT_EQ(Lines.PD, 0x5A);          // pst pd,$1
  EXPECT_EQ(Cpu.Reg[2], 0x11);        // gst pe,$2
  EXPECT_EQ(Cpu.Reg[3], 0x3C);        // gpo $3
  EXPECT_EQ(Cpu.KY & 0x00FF, 0x42);   // gre ky,$6
  EXPECT_EQ(Lines.LcdControl, 0x5A);  // ppo $1
  EXPECT_EQ(Cpu.Reg[5], 0xA5);        // ldl $5

  code_site::Poke(code_site::RomCode, {0xFE});
  Cpu.PC = code_site::RomCode;
  CpuStep();
  // PE still held 0x11 and LcdControl 0x5A from ppo, so both zeros must have been written by off.
  EXPECT_EQ(Lines.PE, 0x00);
  EXPECT_EQ(Lines.LcdControl, 0x00);
}

}  // namespace
