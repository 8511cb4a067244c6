#include "frontend/driver.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "frontend/comm.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

DriverState Driver;

namespace {

DebuggerShowHandler showDebugger;

constexpr uint16_t EdgeInputBit = 0x0800;   // KY bit 11, source 0x10
constexpr uint16_t LevelInputBit = 0x0400;  // KY bit 10, source 0x04
constexpr uint8_t RisingEdgeSelect = 0x02;  // IE bit 1: the edge that requests
constexpr uint8_t HighLevelSelect = 0x01;   // IE bit 0: the level that requests
constexpr uint8_t FineClockRate = 0x40;     // IA bit 6: one clock request a second
constexpr uint8_t KeyRequester = 0x80;      // IA bit 7: keys, not the clock, request 0x08
constexpr int CoarseClockShift = 8;  // 256 weighted cycles per cycle

constexpr uint8_t SecondsMask = 0x3F;
constexpr uint8_t SecondsPerMinute = 60;
constexpr uint8_t MinuteCarry = 4;  // 60 + 4 = 64: seconds back to 0, one minute on

void EdgeInputStep() {
  if ((Cpu.KY ^ Cpu.KyPrevious) & EdgeInputBit) {
    bool rising = (Cpu.KY & EdgeInputBit) != 0;
    if (rising == ((Cpu.IE & RisingEdgeSelect) != 0)) RaiseInterrupt(0x10);
  }
  Cpu.KyPrevious = Cpu.KY;
}

void LevelInputStep() {
  if (((Cpu.KY & LevelInputBit) != 0) == ((Cpu.IE & HighLevelSelect) != 0)) RaiseInterrupt(0x04);
}

// Reloads the counter with one emulated second of cycles; the counter never
// goes below the 32-bit range, however long the step.
void ClockReload(int64_t left) {
  left += int64_t(Driver.CyclesPerTick) * Driver.TicksPerSecond;
  Driver.ClockCounter = int32_t(std::max<int64_t>(left, std::numeric_limits<int32_t>::min()));
  if (!(Cpu.IA & KeyRequester)) RaiseInterrupt(0x08);
}

void ClockStep(int32_t c) {
  int shift = (Cpu.IA & FineClockRate) ? 0 : CoarseClockShift;
  int64_t left = int64_t(Driver.ClockCounter) - (int64_t(c) << shift);
  if (left < 0) ClockReload(left);
  else Driver.ClockCounter = int32_t(left);
}

bool StepLimitReached() { return Driver.StepCount > 0 && --Driver.StepCount == 0; }

bool BreakpointReached() { return Driver.BreakAddress >= 0 && Driver.BreakAddress == Cpu.PC; }

void StopForDebugger() {
  Driver.BreakFlag = true;
  Cycle.TickBudget = 0;
  if (showDebugger) showDebugger();
}

}  // namespace

void SetDebuggerShowHandler(DebuggerShowHandler handler) { showDebugger = std::move(handler); }

void OnRunTimer() {
  if (Driver.ResumeDelay > 0) {
    --Driver.ResumeDelay;
    Cycle.TickBudget = 0;
    return;
  }
  Cycle.TickBudget += Driver.CyclesPerTick;
  while (Cycle.TickBudget > 0) {
    if (Driver.BreakFlag) {
      Cycle.TickBudget = 0;
      return;
    }
    int32_t c = CpuStep();
    Cycle.TickBudget -= c;
    EdgeInputStep();
    LevelInputStep();
    LcdTimerStep(c);
    ClockStep(c);
    UartTimerStep(c);
    SendDelayStep(c);
    if (StepLimitReached() || BreakpointReached()) {
      StopForDebugger();
      return;
    }
  }
}

void OnSecTimer() {
  ++Cpu.TM;
  if ((Cpu.TM & SecondsMask) == SecondsPerMinute) {
    Cpu.TM += MinuteCarry;
    if (!Driver.BreakFlag) RaiseInterrupt(0x02);
  }
}
