#include "peripherals/port.h"

PortState Port;
UartState Uart;

uint8_t* UartReadHook(int offset) { return &Uart.ReadRegs[offset]; }
uint8_t* UartWriteHook(int offset) { return &Uart.WriteRegs[offset]; }

void PortReset() {}
