#include "frontend/machine.h"

#include <algorithm>

#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

void ResetProgramState() {
  FreeRegions();
  Bus = BusState{};
  Cpu = CpuState{};
  Cycle.Queue.Clear();
  Cycle.TickBudget = 0;
  Lcd = LcdState{};
  Keyboard = KeyboardState{};
  Port = PortState{};
  Uart = UartState{};
  Fdd = FddState{};
  Dos = DosState{};
}

void MachineReset() {
  Lcd.LcdControl = 0;
  LcdReset();
  Port.PortInput = 0xFF;
  Port.PE = 0;
  PortReset();
  CpuReset();
}

void EnterBaseState() {
  ResetProgramState();
  AllocateRegions();
  std::fill(std::begin(Cpu.Reg), std::end(Cpu.Reg), 0xFF);
  Cpu.SS = 0xFFFF;
  Cpu.US = 0xFFFF;
  Cpu.F = FlagShown;
  MachineReset();
  FddReset();
}
