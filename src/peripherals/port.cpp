/*
 * Models a parallel port and a UART that both pass bytes to the communication link. Port updates
 * look for a rising strobe, while the UART runs on a cycle counter whose ticks advance the
 * transmit and receive countdowns, one frame bit each. Register hooks hand out pointers into
 * separate read and write register sets and trigger the side effects of an access.
 */
#include "peripherals/port.h"

#include "peripherals/comm_link.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

PortState Port;
UartState Uart;

namespace {

constexpr uint8_t StrobePin = 0x08;
constexpr uint8_t ResetInputLine = 0x20;  // input line 5, low after reset
constexpr int BaseFrameLength = 9;
constexpr uint8_t ErrorFlags = 0x07;  // error register bits 0-2

uint8_t& WriteReg(int offset) { return Uart.WriteRegs[offset]; }
uint8_t& ReadReg(int offset) { return Uart.ReadRegs[offset]; }

bool UartEnabled() { return !(WriteReg(UartMode) & ModeDisabled); }

// Each of mode bits 2, 3 and 4 that is clear lengthens the frame by a bit.
int FrameLength(uint8_t mode) {
  int length = BaseFrameLength;
  // Mode 0x04 leaves two of the three bits clear, so the frame is 9 + 2 = 11 ticks long.
  for (uint8_t bit : {0x04, 0x08, 0x10})
    if (!(mode & bit)) ++length;
  return length;
}

void TransmitterTick() {
  if (Uart.TxCountdown <= 0 || --Uart.TxCountdown > 0) return;
  CommReceiveByte(WriteReg(UartTxData));
  ReadReg(UartStatus) &= ~StatusTxBusy;
}

void DeliverReceivedByte() {
  ReadReg(UartRxData) = uint8_t(Uart.RxPending);
  if (WriteReg(UartRxLine) & 1) Cpu.KY &= ~KyReceiveLine;
  if (ReadReg(UartStatus) & StatusRxReady) {
    // The previous byte was not read: it is overwritten.
    ReadReg(UartStatus) |= StatusOverrun;
    ReadReg(UartError) |= ErrorOverrun;
  } else {
    ReadReg(UartStatus) |= StatusRxReady;
  }
}

void ReceiverTick() {
  if (!(WriteReg(UartControl) & ControlRxEnable) || !UartEnabled()) return;
  // Zero means idle: the link is asked on each tick until it returns a byte that is not negative.
  // The fetching tick already counts, so a frame of 9 is delivered on the ninth tick.
  if (Uart.RxCountdown == 0) {
    Uart.RxPending = CommNextSendByte();
    if (Uart.RxPending >= 0) Uart.RxCountdown = Uart.UartFrameLength;
  }
  if (Uart.RxCountdown > 0 && --Uart.RxCountdown == 0) DeliverReceivedByte();
}

}  // namespace

uint8_t PortRead() { return (Port.PD & Port.PE) | (Port.PortInput & ~Port.PE); }

void PortUpdate() {
  uint8_t pins = PortRead();
  if ((pins & StrobePin) && !(Port.PortPrevious & StrobePin)) CommReceiveByte(Port.StrobeLatch);
  Port.PortPrevious = pins;
}

void PortReset() {
  Port.PortInput &= ~ResetInputLine;
  // Taking the present pins as the previous ones keeps the next PortUpdate from seeing a strobe
  // edge left over from before the reset.
  Port.PortPrevious = PortRead();
}

uint8_t* UartReadHook(int offset) {
  offset &= 7;
  if (offset == UartRxData) {
    // Reading the received byte acknowledges it.
    ReadReg(UartStatus) &= ~(StatusRxReady | StatusOverrun);
    ReadReg(UartError) &= ~ErrorFlags;
    Cpu.KY |= KyReceiveLine;
  }
  return &ReadReg(offset);
}

uint8_t* UartWriteHook(int offset) {
  offset &= 7;
  // The caller stores through the returned pointer only afterwards, so work that needs the new
  // value is queued instead of done here.
  if (offset == UartMode) Cycle.Queue.Append(UartConfigure);
  if (offset == UartTxData) Cycle.Queue.Append(UartStartTransmit);
  return &WriteReg(offset);
}

void UartConfigure() {
  uint8_t mode = WriteReg(UartMode);
  Uart.UartBitTime = UartBitTimes[(mode >> 5) & 7];
  Uart.UartFrameLength = FrameLength(mode);
}

void UartStartTransmit() {
  if (!(WriteReg(UartControl) & ControlTxEnable) || !UartEnabled()) return;  // the byte is dropped
  ReadReg(UartStatus) |= StatusTxBusy;
  Uart.TxCountdown = Uart.UartFrameLength;
}

void UartTimerStep(int32_t c) {
  Uart.UartCounter -= c;
  if (Uart.UartCounter >= 0) return;
  // Overshoot carries over: counter 5, step 8 and bit time 100 leave 97. A step longer than that
  // still makes one tick.
  Uart.UartCounter += Uart.UartBitTime;
  if (Uart.UartCounter < 0) Uart.UartCounter = Uart.UartBitTime;
  UartTick();
}

int32_t UartQuietCycles() { return Uart.UartCounter < 0 ? -1 : Uart.UartCounter; }

void UartTick() {
  TransmitterTick();  // runs whatever the mode and control bits say
  ReceiverTick();
}
