#include "frontend/machine.h"

#include "debugger/asem.h"
#include "debugger/debug.h"
#include "frontend/comm.h"
#include "frontend/driver.h"
#include "frontend/startup.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cycle.h"

void ResetProgramState() {
  FreeRegions();
  Bus = BusState{};
  Cpu = CpuState{};
  Cycle = CycleState{};
  Lcd = LcdState{};
  Keyboard = KeyboardState{};
  Port = PortState{};
  Uart = UartState{};
  Fdd = FddState{};
  Dos = DosState{};
  Comm = CommState{};
  Driver = DriverState{};
  Startup = StartupState{};
  Debug = DebugState{};
  Asm = AsmState{};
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
  StartupCreate("", ImageSource::None);
  StartupShow();
}
