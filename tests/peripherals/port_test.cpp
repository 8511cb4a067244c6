/*
 * Exercises the parallel port and the serial interface by changing their registers as a processor
 * would and checking what reaches a fake far end. Register writes go through the bus, which may
 * queue work that has to run once the value is stored. Time passes either in whole bit times
 * through Ticks or in processor cycles through UartTimerStep. Most serial tests write the mode
 * first, because it sets the frame length from which the transmit and receive countdowns start.
 * The last test lets an assembled program carry out the whole exchange.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "debugger/asm_file.h"
#include "frontend/machine.h"
#include "peripherals/comm_link.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// Stands in for the serial transfer window: offers queued bytes and
// records what the machine sends.
class FakeEndpoint : public CommEndpoint {
 public:
  std::deque<int> ToMachine;
  std::vector<uint8_t> FromMachine;
  int Offered = 0;
  std::string Calls;  // 'N' a byte asked for, 'R' a byte handed over, in order
  // Counts the request before looking at the queue, so Offered and Calls grow even when nothing is
  // waiting. The result is an int so that -1 can mean "no byte" while 0 remains a real byte.
  int NextSendByte() override {
    ++Offered;
    Calls += 'N';
    if (ToMachine.empty()) return -1;
    int b = ToMachine.front();
    ToMachine.pop_front();
    return b;
  }
  void ReceiveByte(uint8_t byte) override {
    FromMachine.push_back(byte);
    Calls += 'R';
  }
};

// Offsets 0 to 7 from here select the registers, and 8 to 15 reach the same ones again.
constexpr int32_t UartBase = 0x30000;

// A processor write to a serial register, with its queued callbacks run
// the way the execution cycle runs them after the instruction.
void WriteUart(int offset, uint8_t value) {
  // Drops callbacks left by earlier accesses, so that only the work of this write runs below.
  Cycle.Queue.Clear();
  *WritePointer(UartBase + offset) = value;
  // The callbacks run after the store because they read the new register value. Count() is read
  // again on each pass, so work queued by a callback would run too.
  for (int i = 0; i < Cycle.Queue.Count(); ++i) Cycle.Queue[i]();
}

// Goes through the bus, so reading the received byte also acknowledges it. Status() looks at the
// register array directly and cannot disturb what a test is checking.
uint8_t ReadUart(int offset) { return *ReadPointer(UartBase + offset); }
uint8_t Status() { return Uart.ReadRegs[UartStatus]; }

// Calls the bit tick directly, bypassing the cycle counter, so that tests can count in bit times
// whatever the bit time is.
void Ticks(int n) {
  for (int i = 0; i < n; ++i) UartTick();
}

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    SetCommEndpoint(&far);
  }
  // The endpoint is a member of the fixture and dies with it, so the machine must let go of its
  // pointer first.
  void TearDown() override { SetCommEndpoint(nullptr); }

  FakeEndpoint far;
};

TEST_F(PortTest, PinsFollowTheDirectionRegister) {
  EXPECT_EQ(PortRead(), 0xDF);  // inputs after the machine reset
  Port.PE = 0xFF;
  Port.PD = 0x5A;
  EXPECT_EQ(PortRead(), 0x5A);
  Port.PE = 0x0F;
  EXPECT_EQ(PortRead(), 0xDA);
}

// Pin 3 sends the latch only when it goes from low to high. Repeating PD = 0x08 is no new edge, so
// the pin must drop before the second byte can go out. The two addresses written show that the
// latch answers at more than one place in its range.
TEST_F(PortTest, RisingStrobePinSendsTheLatchOnce) {
  *WritePointer(0x38123) = 0x41;
  Port.PE = 0x08;
  Port.PD = 0x00;
  PortUpdate();
  Port.PD = 0x08;
  PortUpdate();
  Port.PD = 0x08;
  PortUpdate();
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x41});
  Port.PD = 0x00;
  PortUpdate();
  *WritePointer(0x3FFFB) = 0x42;
  Port.PD = 0x08;
  PortUpdate();
  EXPECT_EQ(far.FromMachine, (std::vector<uint8_t>{0x41, 0x42}));
}

// Pin 3 goes from low in PortPrevious to high in the recorded 0xDF, which PortUpdate would take as
// a rising edge. The reset must store the pins without sending anything.
TEST_F(PortTest, ResetClearsInputFiveAndRecordsThePinsWithoutStrobing) {
  Port.PortInput = 0xFF;
  Port.PE = 0;
  Port.PortPrevious = 0x00;
  PortReset();
  EXPECT_EQ(Port.PortInput, 0xDF);
  EXPECT_EQ(Port.PortPrevious, 0xDF);
  EXPECT_TRUE(far.FromMachine.empty());
}

TEST_F(PortTest, RisingPinFromTheInputSideStrobesToo) {
  Port.StrobeLatch = 0x3C;
  Port.PE = 0x08;
  Port.PD = 0x00;
  PortUpdate();
  Port.PE = 0x00;  // pin 3 now follows input line 3, which is high
  PortUpdate();
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x3C});
}

TEST_F(PortTest, SerialInterfaceStartsWithItsInitialContents) {
  EXPECT_EQ(Uart.WriteRegs, (std::array<uint8_t, 8>{}));
  EXPECT_EQ(Uart.ReadRegs, (std::array<uint8_t, 8>{0xC0, 0x38, 0x1A, 0xFF, 0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Uart.UartBitTime, 10000);
  EXPECT_EQ(Uart.UartFrameLength, 0);
  EXPECT_EQ(Uart.TxCountdown, 0);
  EXPECT_EQ(Uart.RxCountdown, 0);
  EXPECT_EQ(Uart.UartCounter, 0);
  EXPECT_LT(Uart.RxPending, 0);
}

TEST_F(PortTest, OnlyModeAndTransmitDataWritesQueueWork) {
  const std::pair<int, IoCallback> queued[] = {{0, UartConfigure}, {3, UartStartTransmit},
                                               {8, UartConfigure}, {11, UartStartTransmit}};
  for (auto [offset, callback] : queued) {
    Cycle.Queue.Clear();
    *WritePointer(UartBase + offset) = 0;
    // Stops the test when nothing was queued, since the next line reads entry 0.
    ASSERT_EQ(Cycle.Queue.Count(), 1) << offset;
    EXPECT_EQ(Cycle.Queue[0], callback) << offset;
  }
  for (int offset : {1, 2, 4, 5, 6, 7, 9, 10, 15}) {
    Cycle.Queue.Clear();
    *WritePointer(UartBase + offset) = 0;
    EXPECT_EQ(Cycle.Queue.Count(), 0) << offset;
  }
}

// Starting from all ones shows which bits change: 0xFF to 0xDD clears status bits 1 and 5, 0xFF to
// 0xF8 clears error bits 0 to 2, and KY gains bit 11.
TEST_F(PortTest, ReadingTheReceivedByteClearsExactlyItsBits) {
  Uart.ReadRegs[UartStatus] = 0xFF;
  Uart.ReadRegs[UartError] = 0xFF;
  Cpu.KY = 0x0400;
  ReadUart(UartRxData);
  EXPECT_EQ(Uart.ReadRegs[UartStatus], 0xDD);
  EXPECT_EQ(Uart.ReadRegs[UartError], 0xF8);
  EXPECT_EQ(Cpu.KY, 0x0C00);
}

TEST_F(PortTest, OtherReadsHaveNoSideEffects) {
  Uart.ReadRegs[UartStatus] = 0xFF;
  Uart.ReadRegs[UartError] = 0xFF;
  Cpu.KY = 0x0400;
  // Offsets 2 and 10 are left out because both reach the received byte, whose read has effects.
  for (int offset : {0, 1, 3, 4, 5, 6, 7, 8, 9, 11, 15}) ReadUart(offset);
  EXPECT_EQ(Uart.ReadRegs[UartStatus], 0xFF);
  EXPECT_EQ(Uart.ReadRegs[UartError], 0xFF);
  EXPECT_EQ(Cpu.KY, 0x0400);
}

// The expected values follow two patterns. The top three bits pick the bit time, which is 12133
// halved, rounding down, once for each step below 7: 0x44 has 2 there, so five halvings give 379.
// The frame is 12 bit times less one for each set bit among bits 2 to 4: 0x78 has two of them set,
// giving 10.
TEST_F(PortTest, ModeSetsBitTimeAndFrameLength) {
  struct Case {
    uint8_t Mode;
    int32_t BitTime;
    int Frame;
  };
  const Case cases[] = {
      {0x1C, 94, 9},    {0xE0, 12133, 12}, {0x20, 189, 12},  {0x44, 379, 11},
      {0x78, 758, 10},  {0x9C, 1516, 9},   {0xA8, 3033, 11}, {0xD0, 6066, 11},
      {0xE1, 12133, 12},  // the disabled bit does not matter here
  };
  for (const Case& c : cases) {
    WriteUart(UartMode, c.Mode);
    EXPECT_EQ(Uart.UartBitTime, c.BitTime) << int(c.Mode);
    EXPECT_EQ(Uart.UartFrameLength, c.Frame) << int(c.Mode);
  }
}

TEST_F(PortTest, ModeTakesEffectAfterTheInstruction) {
  Cycle.Queue.Clear();
  *WritePointer(UartBase + UartMode) = 0x1C;
  EXPECT_EQ(Uart.UartBitTime, 10000);
  ASSERT_EQ(Cycle.Queue.Count(), 1);
  Cycle.Queue[0]();
  EXPECT_EQ(Uart.UartBitTime, 94);
}

TEST_F(PortTest, MirrorAddressesReachTheSameRegisters) {
  WriteUart(8 + UartMode, 0xE0);
  EXPECT_EQ(Uart.WriteRegs[UartMode], 0xE0);
  EXPECT_EQ(Uart.UartFrameLength, 12);
}

TEST_F(PortTest, TransmitterSendsAfterOneFrame) {
  WriteUart(UartMode, 0x1C);  // 9 bit times per frame
  WriteUart(UartControl, ControlTxEnable);
  WriteUart(UartTxData, 0x55);
  EXPECT_EQ(Status() & StatusTxBusy, StatusTxBusy);
  Ticks(8);
  EXPECT_TRUE(far.FromMachine.empty());
  Ticks(1);
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x55});
  EXPECT_EQ(Status() & StatusTxBusy, 0);
  Ticks(20);
  EXPECT_EQ(far.FromMachine.size(), 1u);
}

// The second write reloads the full nine bit times, so the five already spent are lost and only
// the newer byte is sent, nine ticks after its own write.
TEST_F(PortTest, WriteDuringTransmissionRestartsTheCount) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlTxEnable);
  WriteUart(UartTxData, 0x11);
  Ticks(5);
  WriteUart(UartTxData, 0x22);
  Ticks(8);
  EXPECT_TRUE(far.FromMachine.empty());
  Ticks(1);
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x22});
}

// Each half leaves one of the two conditions unmet: first the transmitter is off with the
// interface on, then the other way round. The busy bit must stay clear as well, or a program
// polling it would wait forever.
TEST_F(PortTest, DisabledTransmitterDropsTheByte) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartTxData, 0x33);  // control bit 0 clear
  WriteUart(UartMode, 0x1D);    // interface disabled
  WriteUart(UartControl, ControlTxEnable);
  WriteUart(UartTxData, 0x44);
  EXPECT_EQ(Status() & StatusTxBusy, 0);
  Ticks(30);
  EXPECT_TRUE(far.FromMachine.empty());
}

// The enable bits matter only when a transmission starts; a countdown already running goes on to
// its end.
TEST_F(PortTest, TransmissionRunningWhenTheInterfaceIsDisabledStillCompletes) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlTxEnable);
  WriteUart(UartTxData, 0x66);
  WriteUart(UartMode, 0x1D);
  WriteUart(UartControl, 0);
  Ticks(9);
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x66});
}

// The byte is taken from the register when the countdown ends, not when it starts. The second
// write must not restart the count either: 3 + 6 ticks still make up the one frame of nine.
TEST_F(PortTest, TransmitterSendsRegisterThreeAsItStandsAtTheEnd) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlTxEnable);
  WriteUart(UartTxData, 0x11);
  Ticks(3);
  WriteUart(UartControl, 0);
  WriteUart(UartTxData, 0x22);  // starts nothing, but replaces the byte
  Ticks(6);
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x22});
  EXPECT_EQ(Status() & StatusTxBusy, 0);
}

// With nothing to receive, every tick asks again. The first eight ticks give eight N; the ninth
// completes the transmission and gives R before its own N, so an endpoint can answer the sent byte
// within the same tick.
TEST_F(PortTest, TickHandsOverTheSentByteBeforeAskingForTheNext) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlTxEnable | ControlRxEnable);
  WriteUart(UartTxData, 0x55);
  Ticks(9);
  EXPECT_EQ(far.Calls, "NNNNNNNNRN");
}

// The countdown is frozen, not restarted, by either switch: 4 ticks before the pauses and 5 after
// them make up the frame of nine. Writing the mode again in between must leave the count alone,
// and the single request shows that the byte was not fetched twice.
TEST_F(PortTest, ReceptionPausesWhileTheReceiverIsOff) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlRxEnable);
  far.ToMachine = {0x5A};
  Ticks(4);  // fetched on the first, five bit times to go
  WriteUart(UartControl, 0);
  Ticks(10);
  WriteUart(UartControl, ControlRxEnable);
  WriteUart(UartMode, 0x1D);  // the disabled interface holds it too
  Ticks(10);
  WriteUart(UartMode, 0x1C);
  Ticks(4);
  EXPECT_EQ(Status() & StatusRxReady, 0);
  Ticks(1);
  EXPECT_EQ(Status() & StatusRxReady, StatusRxReady);
  EXPECT_EQ(Uart.ReadRegs[UartRxData], 0x5A);
  EXPECT_EQ(far.Offered, 1);
}

// The frame length is still 0, so no countdown ever runs down to a completion. The transmitter
// stays busy for good, and each tick fetches and loses another byte, leaving the receive register
// at its initial 0x1A.
TEST_F(PortTest, WithoutAModeWriteNothingCompletesAndReceivedBytesAreDiscarded) {
  WriteUart(UartControl, ControlTxEnable | ControlRxEnable);
  WriteUart(UartTxData, 0x77);
  EXPECT_EQ(Status() & StatusTxBusy, StatusTxBusy);
  far.ToMachine = {1, 2, 3};
  Ticks(3);
  EXPECT_TRUE(far.ToMachine.empty());
  EXPECT_EQ(Status() & (StatusTxBusy | StatusRxReady), StatusTxBusy);
  EXPECT_TRUE(far.FromMachine.empty());
  EXPECT_EQ(Uart.ReadRegs[UartRxData], 0x1A);
}

// The tick that fetches the byte already counts as the first of the nine, so delivery falls on
// tick 9. No further byte is requested while one is under way. With write register 2 bit 0 set,
// delivery also pulls the receive line in KY down.
TEST_F(PortTest, ReceiverDeliversOneFrameAfterTheFetch) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlRxEnable);
  WriteUart(UartRxLine, 0x01);
  far.ToMachine = {0x5A};
  Ticks(8);
  EXPECT_EQ(far.Offered, 1);
  EXPECT_EQ(Status() & StatusRxReady, 0);
  EXPECT_EQ(Cpu.KY & KyReceiveLine, KyReceiveLine);
  Ticks(1);
  EXPECT_EQ(Status() & StatusRxReady, StatusRxReady);
  EXPECT_EQ(Uart.ReadRegs[UartRxData], 0x5A);
  EXPECT_EQ(Cpu.KY & KyReceiveLine, 0);
  EXPECT_EQ(far.Offered, 1);
  Ticks(1);  // the next fetch comes on the tick after delivery
  EXPECT_EQ(far.Offered, 2);
}

// A zero is delivered like any other byte; without write register 2 bit 0
// the receive line stays up.
TEST_F(PortTest, ReceivedZeroLeavesTheLineUpWithoutWriteRegisterTwoBitZero) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlRxEnable);
  far.ToMachine = {0x00};
  Ticks(9);
  EXPECT_EQ(Status() & StatusRxReady, StatusRxReady);
  EXPECT_EQ(Uart.ReadRegs[UartRxData], 0x00);
  EXPECT_EQ(Cpu.KY & KyReceiveLine, KyReceiveLine);
}

TEST_F(PortTest, UnreadByteIsOverwrittenAndMarkedAsOverrun) {
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlRxEnable);
  WriteUart(UartRxLine, 0x01);
  far.ToMachine = {0x01, 0x02};
  // Two full frames: the first byte arrives on tick 9, the second is fetched on tick 10 and
  // arrives on tick 18 with the first still unread.
  Ticks(18);
  EXPECT_EQ(Uart.ReadRegs[UartRxData], 0x02);
  EXPECT_EQ(Status() & (StatusRxReady | StatusOverrun), StatusRxReady | StatusOverrun);
  EXPECT_EQ(Uart.ReadRegs[UartError] & ErrorOverrun, ErrorOverrun);

  EXPECT_EQ(ReadUart(8 + UartRxData), 0x02);  // the mirror acknowledges too
  EXPECT_EQ(Status() & (StatusRxReady | StatusOverrun), 0);
  EXPECT_EQ(Uart.ReadRegs[UartError] & 0x07, 0);
  EXPECT_EQ(Cpu.KY & KyReceiveLine, KyReceiveLine);
  EXPECT_EQ(Status(), 0xC0);  // the other status bits keep their initial values
  EXPECT_EQ(Uart.ReadRegs[UartError], 0x38);
}

// The receiver needs both its control bit and an enabled interface; each half withholds one. A
// byte must not even be requested, since the endpoint would lose it from its queue.
TEST_F(PortTest, DisabledReceiverFetchesNothing) {
  far.ToMachine = {0x01};
  WriteUart(UartMode, 0x1C);
  Ticks(20);  // control bit 1 clear
  WriteUart(UartControl, ControlRxEnable);
  WriteUart(UartMode, 0x1D);
  Ticks(20);
  EXPECT_EQ(far.Offered, 0);
}

TEST_F(PortTest, ConstantRegistersAndStoredWriteRegisters) {
  const uint8_t constants[5] = {0xFF, 0x03, 0x00, 0x00, 0x00};
  // Writes and reads at the same offset use separate registers: 0xA5 is kept on the write side
  // while reads go on returning the constants.
  for (int offset = 4; offset < 8; ++offset) WriteUart(offset, 0xA5);
  for (int offset = 3; offset < 8; ++offset) EXPECT_EQ(ReadUart(offset), constants[offset - 3]) << offset;
  EXPECT_EQ(Uart.WriteRegs[6], 0xA5);
}

// A tick comes only when the counter falls below zero; reaching exactly zero is not enough. The
// bit time is then added, so the last step gives 0 - 1 + 94 = 93. After the step of 100 the same
// sum would be -6, and the counter is expected to hold a full 94 instead, so the excess does not
// cause further ticks.
TEST_F(PortTest, TimerTicksOncePerBitTimeAtMostOncePerStep) {
  WriteUart(UartMode, 0x1C);  // 94 cycles per bit
  WriteUart(UartControl, ControlTxEnable);
  WriteUart(UartTxData, 0x55);
  Uart.UartCounter = 0;
  UartTimerStep(100);  // one tick, however long the step
  EXPECT_EQ(Uart.UartCounter, 94);
  EXPECT_EQ(Uart.TxCountdown, 8);
  UartTimerStep(50);
  EXPECT_EQ(Uart.UartCounter, 44);
  EXPECT_EQ(Uart.TxCountdown, 8);
  UartTimerStep(44);
  EXPECT_EQ(Uart.UartCounter, 0);
  EXPECT_EQ(Uart.TxCountdown, 8);
  UartTimerStep(1);
  EXPECT_EQ(Uart.UartCounter, 93);
  EXPECT_EQ(Uart.TxCountdown, 7);
}

TEST_F(PortTest, WithoutAnEndpointNothingArrivesAndSentBytesVanish) {
  SetCommEndpoint(nullptr);
  WriteUart(UartMode, 0x1C);
  WriteUart(UartControl, ControlTxEnable | ControlRxEnable);
  WriteUart(UartTxData, 0x55);
  Ticks(30);
  EXPECT_EQ(Status() & (StatusTxBusy | StatusRxReady), 0);
  Port.PE = 0x08;
  Port.PD = 0x08;
  PortUpdate();  // a strobe with no one listening
}

// The registers, the bit time and the running bit counter all survive, so a program's serial setup
// outlasts a machine reset.
TEST_F(PortTest, MachineResetLeavesTheSerialInterfaceAlone) {
  WriteUart(UartMode, 0x1C);
  Uart.UartCounter = 55;
  MachineReset();
  EXPECT_EQ(Uart.UartBitTime, 94);
  EXPECT_EQ(Uart.UartCounter, 55);
  EXPECT_EQ(Uart.WriteRegs[UartMode], 0x1C);
}

// A machine program in RAM (segment 1) with IX addressing the serial
// registers in segment 3: it sets the interface up, waits for a byte and
// sends it back. The driver's per-step duty runs the bit timer.
TEST_F(PortTest, MachineProgramEchoesAReceivedByte) {
  const AsmProgram program = AssembleProgram(
      "org &H17000\n"
      "ld $1,&H1C\n"     // 94 cycles a bit, 9 bits a frame
      "st $1,(ix+0)\n"
      "ld $1,3\n"        // transmitter and receiver enabled
      "st $1,(ix+1)\n"
      "wait:\n"
      "ld $2,(ix+0)\n"   // status
      "an $2,2\n"
      "jr z,wait\n"
      "ld $3,(ix+2)\n"   // the byte, acknowledged
      "st $3,(ix+3)\n"
      "off\n");
  // The message reads Errors[0] only when the check fails, so an empty list is never indexed.
  ASSERT_TRUE(program.Errors.empty()) << program.Errors[0].Text;
  for (const AsmLine& line : program.Lines)
    for (size_t i = 0; i < line.Code.size(); ++i) *WritePointer(line.Address + int32_t(i)) = line.Code[i];
  Cpu.UA = Cpu.UaLatch = 0x31;  // code in segment 1, IX in segment 3
  // Segment 1 with 0x7000 is the program's origin, 0x17000; IX = 0 in segment 3 is UartBase.
  Cpu.PC = 0x7000;
  Cpu.IX = 0x0000;
  far.ToMachine = {0x5A};

  // Ends on the echoed byte, not on the halt. Sending takes nine bit ticks, at most one per step,
  // so the program reaches its off first and the steps of the halted processor must keep feeding
  // the timer. The step limit turns a lost byte into a failure instead of an endless loop.
  for (int steps = 0; far.FromMachine.empty() && steps < 100000; ++steps) UartTimerStep(CpuStep());
  EXPECT_TRUE(Cpu.Halted);
  EXPECT_EQ(Cpu.Reg[3], 0x5A);
  EXPECT_EQ(far.FromMachine, std::vector<uint8_t>{0x5A});
  EXPECT_EQ(Status() & (StatusTxBusy | StatusRxReady), 0);
}

}  // namespace
