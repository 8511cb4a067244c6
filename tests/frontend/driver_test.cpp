#include "frontend/driver.h"

#include <gtest/gtest.h>

#include "frontend/comm.h"
#include "frontend/machine.h"
#include "peripherals/comm_link.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// A halted processor makes every step exactly this long, whatever memory holds.
constexpr int32_t HaltedStep = 6;
constexpr int32_t FarClock = 1000000000;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Cpu.Halted = true;
    SetDebuggerShowHandler([this] { ++debuggerShown; });
  }
  void TearDown() override { SetDebuggerShowHandler(nullptr); }

  // Counts steps through the clock counter: fine rate, keys own source 0x08.
  void CountStepsByClock() {
    Cpu.IA = 0xC0;
    Driver.ClockCounter = FarClock;
  }
  int32_t StepsCounted() const { return (FarClock - Driver.ClockCounter) / HaltedStep; }

  // Runs exactly one step through the driver.
  void OneStep() {
    Driver.BreakFlag = false;
    Driver.StepCount = 1;
    OnRunTimer();
  }

  int debuggerShown = 0;
};

TEST_F(DriverTest, DefaultsGiveTheTickAndSecondBudgets) {
  EXPECT_EQ(Driver.OscFreq, 910);
  EXPECT_EQ(Driver.CyclesPerTick, 9100);
  EXPECT_EQ(Driver.TicksPerSecond, 100);
  EXPECT_EQ(Driver.StepCount, -1);
  EXPECT_EQ(Driver.BreakAddress, -1);
  EXPECT_FALSE(Driver.BreakFlag);
}

TEST_F(DriverTest, TickRunsItsBudgetAndCarriesTheOvershoot) {
  CountStepsByClock();
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 1517);  // 1517 x 6 = 9102
  EXPECT_EQ(Cycle.TickBudget, -2);
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 3034);  // 18200 cycles granted, 18204 run
  EXPECT_EQ(Cycle.TickBudget, -4);
  EXPECT_EQ(debuggerShown, 0);
}

TEST_F(DriverTest, ResumeDelaySkipsExactlyItsTicks) {
  CountStepsByClock();
  Driver.ResumeDelay = DebuggerResumeDelay;
  for (int i = 0; i < DebuggerResumeDelay; ++i) {
    Cycle.TickBudget = 5;
    OnRunTimer();
    EXPECT_EQ(Cycle.TickBudget, 0);
  }
  EXPECT_EQ(StepsCounted(), 0);
  EXPECT_EQ(Driver.ResumeDelay, 0);
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 1517);
}

// The tick count goes on through skipped ticks and stopped runs alike.
TEST_F(DriverTest, EveryTickIsCounted) {
  EXPECT_EQ(Driver.TickCount, 0);
  OnRunTimer();
  Driver.ResumeDelay = 2;
  OnRunTimer();
  OnRunTimer();
  Driver.BreakFlag = true;
  OnRunTimer();
  EXPECT_EQ(Driver.TickCount, 4);
}

TEST_F(DriverTest, BreakFlagRunsNothing) {
  CountStepsByClock();
  Driver.BreakFlag = true;
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 0);
  EXPECT_EQ(Cycle.TickBudget, 0);
}

TEST_F(DriverTest, ClockWithoutPositiveBudgetRunsNothing) {
  CountStepsByClock();
  Driver.CyclesPerTick = 0;
  OnRunTimer();
  Driver.CyclesPerTick = -10;
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 0);
}

TEST_F(DriverTest, NegativeClockNeverRunsHoweverManyTicks) {
  CountStepsByClock();
  Driver.CyclesPerTick = RunTimerInterval * -2147483;  // the lowest clock the configuration gives
  Driver.StepCount = 1;                                // a step that ran would stop the run
  for (int i = 0; i < 300; ++i) OnRunTimer();
  EXPECT_EQ(StepsCounted(), 0);
  EXPECT_EQ(debuggerShown, 0);
  EXPECT_LT(Cycle.TickBudget, 0);
}

TEST_F(DriverTest, StepLimitStopsAfterThatManyStepsWithTheirTimingApplied) {
  CountStepsByClock();
  Lcd.LcdControl = LcdRun | LcdTimerEnable;
  Lcd.LcdTimerCounter = 100;
  Uart.UartCounter = 100;
  Comm.SendDelay = 100;
  Driver.StepCount = 1;
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 1);
  EXPECT_EQ(Lcd.LcdTimerCounter, 100 - HaltedStep);
  EXPECT_EQ(Uart.UartCounter, 100 - HaltedStep);
  EXPECT_EQ(Comm.SendDelay, 100 - HaltedStep);
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(Cycle.TickBudget, 0);
  EXPECT_EQ(debuggerShown, 1);

  Driver.BreakFlag = false;
  Driver.StepCount = 3;
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 4);
  EXPECT_EQ(debuggerShown, 2);
}

TEST_F(DriverTest, BreakpointAtTheResumePcStopsOnlyAfterAStep) {
  CountStepsByClock();
  Driver.BreakAddress = Cpu.PC;  // a halted processor stays there
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 1);
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(debuggerShown, 1);
}

TEST_F(DriverTest, BreakpointComparesPcWhateverTheCodeSegment) {
  Cpu.Halted = false;
  Cpu.UA = 0x01;
  Cpu.IE = 0x08;  // source 0x01 enabled
  Cpu.IB = 0x01;  // and requested: the step enters its handler at 0x0032
  Driver.BreakAddress = 0x0032;
  OnRunTimer();
  EXPECT_EQ(Cpu.PC, 0x0032);
  EXPECT_EQ(Cpu.InService, 0x01);
  EXPECT_TRUE(Driver.BreakFlag);
  EXPECT_EQ(debuggerShown, 1);
}

TEST_F(DriverTest, WakeByADutyEndsTheTickAfterThatStep) {
  CountStepsByClock();
  Lcd.LcdControl = LcdRun | LcdTimerEnable;
  Lcd.LcdTimerCounter = 2 * HaltedStep;  // the third step makes it negative
  Cpu.KY |= 0x0200;                      // so the toggle falls and requests 0x01
  Cpu.KyPrevious = Cpu.KY;
  Cpu.IE = 0x04;  // source 0x01 wakes the processor though it is disabled
  OnRunTimer();
  EXPECT_EQ(StepsCounted(), 3);
  EXPECT_FALSE(Cpu.Halted);
  EXPECT_EQ(Cpu.F & 0x04, 0x04);
  EXPECT_EQ(Cycle.TickBudget, 0);
  EXPECT_EQ(Cpu.IB & 0x01, 0);
}

struct EdgeCase {
  bool risingSelected;  // IE bit 1
  uint16_t before, after;
  bool requested;
};

TEST_F(DriverTest, EdgeInputRequestsOnTheSelectedEdgeOnly) {
  const EdgeCase cases[] = {
      {false, 0x0C00, 0x0400, true},  {false, 0x0400, 0x0C00, false}, {false, 0x0C00, 0x0C00, false},
      {true, 0x0400, 0x0C00, true},   {true, 0x0C00, 0x0400, false},  {true, 0x0400, 0x0400, false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rising " << c.risingSelected << " KY " << c.before << " -> " << c.after);
    Cpu.IB = 0;
    Cpu.IE = 0x80 | (c.risingSelected ? 0x02 : 0x00);
    Cpu.KyPrevious = c.before;
    Cpu.KY = c.after;
    OneStep();
    EXPECT_EQ((Cpu.IB & 0x10) != 0, c.requested);
    EXPECT_EQ(Cpu.KyPrevious, Cpu.KY);
  }
}

TEST_F(DriverTest, LevelInputRequestsAfterEveryStepWhileTheLevelHolds) {
  for (int level = 0; level < 2; ++level) {
    for (int selected = 0; selected < 2; ++selected) {
      Cpu.KY = level ? 0x0C00 : 0x0800;
      Cpu.KyPrevious = Cpu.KY;
      Cpu.IE = 0x20 | selected;
      for (int step = 0; step < 2; ++step) {
        Cpu.IB = 0;
        OneStep();
        EXPECT_EQ((Cpu.IB & 0x04) != 0, level == selected) << "level " << level << " IE bit 0 " << selected;
      }
    }
  }
}

struct ClockCase {
  uint8_t ia;
  int32_t before, after;
  bool requested;
};

TEST_F(DriverTest, ClockCountsWeightedCyclesAndRequestsOnReload) {
  const ClockCase cases[] = {
      {0x00, 10000, 10000 - 256 * HaltedStep, false},
      {0x40, 10000, 10000 - HaltedStep, false},
      {0x00, 1000, 1000 - 256 * HaltedStep + 910000, true},
      {0x80, 1000, 1000 - 256 * HaltedStep + 910000, false},  // keys own source 0x08
      {0x40, 6, 0, false},
      {0xC0, 3, 3 - HaltedStep + 910000, false},
      {0x40, 3, 3 - HaltedStep + 910000, true},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "IA " << int(c.ia) << " counter " << c.before);
    Cpu.IB = 0;
    Cpu.IE = 0x40;
    Cpu.IA = c.ia;
    Driver.ClockCounter = c.before;
    OneStep();
    EXPECT_EQ(Driver.ClockCounter, c.after);
    EXPECT_EQ((Cpu.IB & 0x08) != 0, c.requested);
  }
}

// Delivers one byte to the machine's receiver, then nothing.
class OneByteSender : public CommEndpoint {
 public:
  int NextSendByte() override { return sent_++ == 0 ? 0x41 : -1; }
  void ReceiveByte(uint8_t) override {}

 private:
  int sent_ = 0;
};

TEST_F(DriverTest, EdgeFromTheSerialLineIsSeenAfterTheNextStep) {
  OneByteSender sender;
  SetCommEndpoint(&sender);
  Uart.WriteRegs[UartMode] = 0x1C;  // 94 cycles a bit, 9 bits a frame
  UartConfigure();
  Uart.WriteRegs[UartControl] = ControlRxEnable;
  Uart.WriteRegs[UartRxLine] = 0x01;  // a received byte lowers KY bit 11
  Cpu.IE = 0x80;                      // source 0x10 on the falling edge
  int steps = 0;
  while ((Cpu.KY & 0x0800) && steps < 1000) {
    OneStep();
    ++steps;
  }
  SetCommEndpoint(nullptr);
  ASSERT_EQ(Cpu.KY & 0x0800, 0) << "the byte never arrived";
  EXPECT_EQ(Uart.ReadRegs[UartRxData], 0x41);
  EXPECT_EQ(Cpu.IB & 0x10, 0) << "the edge of the delivering step was seen in the same pass";
  OneStep();
  EXPECT_EQ(Cpu.IB & 0x10, 0x10);
}

struct SecondCase {
  uint8_t before;
  bool breakFlag;
  uint8_t after;
  bool requested;
};

TEST_F(DriverTest, SecondTimerAdvancesTmAndRaisesTheMinute) {
  const SecondCase cases[] = {
      {0x10, false, 0x11, false}, {0x3B, false, 0x40, true}, {0x3B, true, 0x40, false},
      {0xFB, false, 0x00, true},  {0xBB, true, 0xC0, false},
  };
  for (const SecondCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "TM " << int(c.before) << " BreakFlag " << c.breakFlag);
    Cpu.IB = 0;
    Cpu.IE = 0x10;
    Cpu.TM = c.before;
    Driver.BreakFlag = c.breakFlag;
    OnSecTimer();
    EXPECT_EQ(Cpu.TM, c.after);
    EXPECT_EQ((Cpu.IB & 0x02) != 0, c.requested);
  }
}

// A key released before any tick ran stays down through ticks that run no
// steps to their end: skipped ones, stopped ones, ones cut short by a stop.
TEST_F(DriverTest, OnlyATickRunToItsEndReleasesAShortPress) {
  HostKeyPress('q');
  HostKeyUp();
  Driver.ResumeDelay = 1;
  OnRunTimer();
  Driver.BreakFlag = true;
  OnRunTimer();
  OneStep();  // stops for the debugger after one step
  EXPECT_EQ(Keyboard.HostKey, 24);
  Driver.BreakFlag = false;
  OnRunTimer();
  EXPECT_EQ(Keyboard.HostKey, 0);
}

}  // namespace
