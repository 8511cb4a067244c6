// I/O port (direction register PE, output latch PD, eight input lines; a
// rising edge on pin 3 strobes StrobeLatch out) and the serial interface
// (eight write and eight read registers at 0x30000-0x30007, timed in bit
// times). Both far ends are the serial transfer window (comm_link.h).
#pragma once
#include <array>
#include <cstdint>

struct PortState {
  uint8_t PE = 0;            // direction: 1 = output
  uint8_t PD = 0;            // output latch
  uint8_t PortInput = 0;     // input lines
  uint8_t PortPrevious = 0;  // pin value at the last update
  uint8_t StrobeLatch = 0;   // last byte written anywhere in 0x38000-0x3FFFB
  bool operator==(const PortState&) const = default;
};

// Serial register offsets and bits.
inline constexpr int UartMode = 0;      // write bank
inline constexpr int UartControl = 1;   // write bank
inline constexpr int UartRxLine = 2;    // write bank: bit 0 lets a received byte lower KY bit 11
inline constexpr int UartTxData = 3;    // write bank
inline constexpr int UartStatus = 0;    // read bank
inline constexpr int UartError = 1;     // read bank
inline constexpr int UartRxData = 2;    // read bank
inline constexpr uint8_t ModeDisabled = 0x01;
inline constexpr uint8_t ControlTxEnable = 0x01;
inline constexpr uint8_t ControlRxEnable = 0x02;
inline constexpr uint8_t StatusTxBusy = 0x01;
inline constexpr uint8_t StatusRxReady = 0x02;
inline constexpr uint8_t StatusOverrun = 0x20;
inline constexpr uint8_t ErrorOverrun = 0x02;
inline constexpr uint16_t KyReceiveLine = 0x0800;

// Processor cycles per bit by mode bits 5-7: 910 000 / 9600 ... 75 baud.
inline constexpr std::array<int32_t, 8> UartBitTimes = {94, 189, 379, 758, 1516, 3033, 6066, 12133};

struct UartState {
  std::array<uint8_t, 8> WriteRegs{};
  std::array<uint8_t, 8> ReadRegs = {0xC0, 0x38, 0x1A, 0xFF, 0x03, 0x00, 0x00, 0x00};
  int32_t UartBitTime = 10000;  // processor cycles per bit
  int UartFrameLength = 0;      // bit times per character
  int TxCountdown = 0;          // bit times until the byte is sent
  int RxCountdown = 0;          // bit times until the fetched byte arrives
  int32_t UartCounter = 0;      // cycles left until the next bit time
  int RxPending = -1;           // byte taken from the far end; negative: none
  bool operator==(const UartState&) const = default;
};

extern PortState Port;
extern UartState Uart;

// The pin value: outputs from PD, inputs from PortInput.
uint8_t PortRead();
// After a write of PE or PD: a rising edge on pin 3 sends StrobeLatch.
void PortUpdate();
// Clears input line 5 and records the pins without strobing.
void PortReset();

uint8_t* UartReadHook(int offset);
uint8_t* UartWriteHook(int offset);
// Callbacks queued by a mode write and a transmit-data write.
void UartConfigure();
void UartStartTransmit();
// The serial interface's duty after every processor step of c cycles:
// at most one bit time per step.
void UartTimerStep(int32_t c);
// The cycles that steps may use up before UartTimerStep ticks (as
// LcdTimerQuietCycles).
int32_t UartQuietCycles();
void UartTick();
