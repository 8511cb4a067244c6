/*
 * Wires the emulated devices to the bus and the processor, and resets them together. The wiring
 * hands out hooks and pointers into the shared Port and Lcd objects, so the processor works on
 * their live registers.
 */
#include "frontend/machine_reset.h"

#include <cstdint>

#include "peripherals/fdd.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cycle.h"
#include "processor/device_lines.h"

namespace {

void ConnectIoWindows() {
  // Emptying the table first keeps a repeated call from registering the windows twice.
  ClearIoWindows();
  constexpr int32_t SerialMask = 0xFFFF0, SerialWindow = 0x30000;
  constexpr int32_t FloppyReadMask = 0xFFFFE, FloppyReadWindow = 0x3FFFE;
  constexpr int32_t FloppyWriteMask = 0xFFFFC, FloppyWriteWindow = 0x3FFFC;
  constexpr int32_t StrobeMask = 0x38000, StrobeWindow = 0x38000;
  RegisterIoWindow({Device::Serial, SerialMask, SerialWindow, SerialMask, SerialWindow,
                    [](int32_t a) { return UartReadHook(a & 7); }, [](int32_t a) { return UartWriteHook(a & 7); }});
  // These addresses also satisfy the strobe's mask (0x3FFFE & 0x38000 is 0x38000), so the floppy
  // window must be registered before the strobe's.
  RegisterIoWindow({Device::Floppy, FloppyReadMask, FloppyReadWindow, FloppyWriteMask, FloppyWriteWindow,
                    [](int32_t a) { return FddReadHook(a & 1); }, [](int32_t a) { return FddWriteHook(a & 3); }});
  // A mask of 0 gives 0 for every address, which never equals -1, so no read matches and the read
  // hook can be null.
  RegisterIoWindow({Device::Port, 0, -1, StrobeMask, StrobeWindow, nullptr, [](int32_t) { return &Port.StrobeLatch; }});
}

void ConnectCpuLines() {
  CpuLines = {.PE = &Port.PE,
              .PD = &Port.PD,
              .PortUpdate = PortUpdate,
              .PortRead = PortRead,
              .PortReset = PortReset,
              .KeyMatrixRead = KeyMatrixRead,
              .LcdControl = &Lcd.LcdControl,
              .LcdReset = LcdReset,
              .LcdBeginTransfer = LcdBeginTransfer,
              .LcdTransferByte = LcdTransferByte};
}

}  // namespace

void ConnectDevices() {
  ConnectIoWindows();
  ConnectCpuLines();
}

// The fields are set before each device's reset routine runs, and the processor is reset last,
// when the devices are ready.
void MachineReset() {
  Lcd.LcdControl = 0;
  LcdReset();
  Port.PortInput = 0xFF;
  Port.PE = 0;
  PortReset();
  CpuReset();
}
