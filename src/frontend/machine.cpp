#include "frontend/machine.h"

#include <string>

#include "debugger/asem.h"
#include "debugger/asm_file.h"
#include "debugger/debug.h"
#include "debugger/engine.h"
#include "debugger/symbols.h"
#include "frontend/comm.h"
#include "frontend/driver.h"
#include "frontend/startup.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/input_journal.h"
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
  ResetEngine();
  ClearSymbols();
  ConnectDevices();
}

void ResetFromPanel() {
  if (ActiveJournal) ActiveJournal->BeforeReset();
  MachineReset();
  if (ActiveJournal) ActiveJournal->AfterInput();
}

void WakeByKey() {
  if (ActiveJournal) ActiveJournal->BeforeWake();
  WakeCpu(false);
  if (ActiveJournal) ActiveJournal->AfterInput();
}

void EnterBaseState() {
  ResetProgramState();
  StartupCreate("", ImageSource::None);
  StartupShow();
}

namespace {

// The host location of byte i of a line's code, or null where no memory of
// the line's width lies.
uint8_t* CodeLocation(const AsmLine& line, size_t i) {
  int32_t address = line.Address + int32_t(line.Wide ? i / 2 : i);
  int r = RegionOf(address);
  if (r < 0 || (Bus.MemoryMap[r].Shift == 1) != line.Wide || !Bus.MemoryMap[r].Host) return nullptr;
  return ReadPointer(address) + (line.Wide ? i % 2 : 0);
}

}  // namespace

bool StoreProgram(const AsmProgram& program, std::vector<AsmMessage>& errors) {
  bool stored = true;
  for (const AsmLine& line : program.Lines) {
    for (size_t i = 0; i < line.Code.size(); ++i) {
      uint8_t* location = CodeLocation(line, i);
      if (!location) {
        static const std::string noMemory = "no memory of this width for the code here";
        errors.push_back({line.Line, 1, noMemory});
        stored = false;
        break;
      }
      *location = line.Code[i];
    }
  }
  return stored;
}
