// The processor's lines to the devices its own instructions reach: the I/O
// port's PE and PD registers and pins (pst, gst, ppo's port read, off), the
// key matrix read through KY, and the LCD controller's control byte and
// transfers (ppo, stl, ldl and their word and block forms). The processor
// knows no device: when the machine is put together, the devices fill these
// in, as they register their memory-mapped windows with the bus.
#pragma once
#include <cstdint>

struct DeviceLines {
  uint8_t* PE = nullptr;                         // the port's direction register
  uint8_t* PD = nullptr;                         // the port's data register
  void (*PortUpdate)() = nullptr;                // drives the pins after PE or PD changed
  uint8_t (*PortRead)() = nullptr;               // the pins as the port reads them
  void (*PortReset)() = nullptr;
  uint16_t (*KeyMatrixRead)(uint8_t strobe) = nullptr;  // key lines of the strobed columns
  uint8_t* LcdControl = nullptr;                 // the LCD control byte
  void (*LcdReset)() = nullptr;
  void (*LcdBeginTransfer)() = nullptr;          // restarts the nibble sequence
  uint8_t (*LcdTransferByte)(uint8_t byte) = nullptr;  // sends a byte, returns the one read
};

extern DeviceLines CpuLines;
