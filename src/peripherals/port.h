// I/O port and serial interface (placeholder until the devices land).
#pragma once
#include <cstdint>

struct PortState {
  uint8_t PE = 0;
  uint8_t PD = 0;
  uint8_t PortInput = 0;
  uint8_t PortPrevious = 0;
  uint8_t StrobeLatch = 0;
};

struct UartState {
  uint8_t WriteRegs[8] = {};
  uint8_t ReadRegs[8] = {0xC0, 0x38, 0x1A, 0xFF, 0x03, 0x00, 0x00, 0x00};
};

extern PortState Port;
extern UartState Uart;

void PortReset();

uint8_t* UartReadHook(int offset);
uint8_t* UartWriteHook(int offset);
