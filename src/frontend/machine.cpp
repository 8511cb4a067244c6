/*
 * Resets the machine by assigning fresh values to the global state its parts share, and brackets
 * panel input with journal calls. EnterBaseState builds on ResetProgramState, then runs start-up
 * without images.
 */
#include "frontend/machine.h"

#include <algorithm>
#include <vector>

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

namespace {

std::vector<void (*)()>& ProgramResets() {
  // A local static is built on first use, so resets can be added even during static
  // initialization.
  static std::vector<void (*)()> resets;
  return resets;
}

}  // namespace

void AddProgramReset(void (*reset)()) {
  std::vector<void (*)()>& resets = ProgramResets();
  if (std::find(resets.begin(), resets.end(), reset) == resets.end()) resets.push_back(reset);
}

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
  for (void (*reset)() : ProgramResets()) reset();
  ConnectDevices();
}

void ResetFromPanel() {
  // The journal is told before the machine changes and again afterwards; without an active journal
  // the reset simply goes unrecorded.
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
  // Start-up must follow the reset, which would otherwise wipe its results.
  ResetProgramState();
  StartupCreate("", ImageSource::None);
  StartupShow();
}
