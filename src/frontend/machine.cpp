#include "frontend/machine.h"

#include <algorithm>

#include "peripherals/fdd.h"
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
  Port = PortState{};
  Uart = UartState{};
  Fdd = FddState{};
}

void MachineReset() {
  Port.PortInput = 0xFF;
  Port.PE = 0;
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
}
