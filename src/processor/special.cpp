#include "processor/special.h"

#include "processor/cycle.h"
#include "processor/device_lines.h"
#include "processor/operands.h"

namespace {

constexpr int ShortCycles = 3;  // 8-bit registers, flags, port, control
constexpr int WordCycles = 8;   // 16-bit registers and the two-byte port and flag reads
constexpr uint8_t FlagFormBit = 0x40;  // b bit 6: pfl, gfl, gflw instead of ppo, gpo, gpow
constexpr uint8_t RequestBits = 0x1F;  // IB bits 0-4
constexpr int EnableShift = 3;         // IE bits 3-7 enable the sources of IB bits 0-4
constexpr int FirstKyIndex = 5;
constexpr uint16_t KyStatusBits = 0x0F00;  // KY bits 8-11; the key lines fill the low byte
constexpr uint8_t KeyStrobeBits = 0x0F;    // IA bits 0-3
constexpr int SlowCycleShift = 4;          // steps outside interrupt service count 16 times
// off keeps the wake-on-0x01 bit and the enables and requests of sources 0x01
// and 0x02 (the wake-up sources), and the upper bits of IB.
constexpr uint8_t OffKeptIeBits = 0x1C;
constexpr uint8_t OffKeptIbBits = 0xE3;
constexpr uint16_t OffVector = 0x0010;

// Cycles of an LCD instruction that transfers n bytes.
constexpr int LcdCycles(int n) { return 8 * n + 3; }

int SpecialIndex(uint8_t b) { return (CurrentOpcode() & 1) * 4 + OperandSelector(b); }

// SX, SY, SZ by sel; sel 3 names SZ as well.
uint8_t& Selector(uint8_t b) {
  static constexpr uint8_t* selectors[4] = {&Cpu.SX, &Cpu.SY, &Cpu.SZ, &Cpu.SZ};
  return *selectors[OperandSelector(b)];
}

uint8_t ReadSpecial8(int i) {
  const uint8_t values[8] = {*CpuLines.PE, *CpuLines.PD, Cpu.IB, Cpu.UA, Cpu.IA, Cpu.IE, Cpu.TM, Cpu.TM};
  return values[i];
}

void WriteSpecial8(int i, uint8_t v) {
  switch (i) {
    case 0:
      *CpuLines.PE = v;
      CpuLines.PortUpdate();
      break;
    case 1:
      *CpuLines.PD = v;
      CpuLines.PortUpdate();
      break;
    case 2:
      Cpu.IB = (Cpu.IB & RequestBits) | (v & ~RequestBits);  // requests are not writable
      break;
    case 3:
      Cpu.UA = v;
      break;
    case 4:
      AnnounceTimingChange();
      Cpu.IA = v;
      break;
    case 5:
      // Disabling a source drops its pending request and its service bit.
      AnnounceTimingChange();
      Cpu.IE = v;
      Cpu.IB &= (v >> EnableShift) | ~RequestBits;
      Cpu.InService &= v >> EnableShift;
      break;
    default:  // TM is not writable
      break;
  }
}

// IX, IY, IZ, US, SS; nullptr for KY, which ignores writes. The tables are
// static: built on every call they cost more than the transfer.
uint16_t* Special16(int i) {
  static constexpr uint16_t* regs[FirstKyIndex] = {&Cpu.IX, &Cpu.IY, &Cpu.IZ, &Cpu.US, &Cpu.SS};
  return i < FirstKyIndex ? regs[i] : nullptr;
}

// Reading KY presents the key lines selected by the strobe in IA.
uint16_t ReadSpecial16(int i) {
  if (uint16_t* reg = Special16(i)) return *reg;
  NoteDeviceAccess(Device::Keys, false);
  Cpu.KY = uint16_t((Cpu.KY & KyStatusBits) | CpuLines.KeyMatrixRead(Cpu.IA & KeyStrobeBits));
  return Cpu.KY;
}

void WriteSpecial16(int i, uint16_t v) {
  if (uint16_t* reg = Special16(i)) *reg = v;
}

// ppo sets the LCD control byte; pfl loads the result flags only, since
// the status bits 0-3 of F are inputs.
void PutPortOrFlags(uint8_t b, uint8_t v) {
  if (b & FlagFormBit) {
    Cpu.F = (Cpu.F & ~ResultFlags) | (v & ResultFlags);
  } else {
    AnnounceTimingChange();
    NoteDeviceAccess(Device::Lcd, true);
    *CpuLines.LcdControl = v;
  }
}

uint8_t PortOrFlags(uint8_t b) { return (b & FlagFormBit) ? Cpu.F : CpuLines.PortRead(); }

// One LCD instruction's transfers: the nibble sequence restarts once.
void SendRegisters(uint8_t r, int n) {
  NoteDeviceAccess(Device::Lcd, true);
  CpuLines.LcdBeginTransfer();
  for (int i = 0; i < n; ++i) CpuLines.LcdTransferByte(Reg(r + i));
}

void ReceiveRegisters(uint8_t r, int n) {
  NoteDeviceAccess(Device::Lcd, false);
  CpuLines.LcdBeginTransfer();
  for (int i = 0; i < n; ++i) Reg(r + i) = CpuLines.LcdTransferByte(0);
}

// A register form: the operand byte, the operation, then the jump suffix.
template <typename Operation>
void RegisterForm(int cycles, Operation operation) {
  uint8_t b = FetchFirstOperand();
  operation(b);
  JumpSuffix(b);
  AddCycles(cycles);
}

}  // namespace

void PsrRegister() {
  RegisterForm(ShortCycles, [](uint8_t b) { Selector(b) = Reg(RegisterField(b)) & 0x1F; });
}

void PsrNumber() {
  uint8_t b = FetchFirstOperand();
  Selector(b) = RegisterField(b);
  AddCycles(ShortCycles);
}

void GsrRegister() {
  RegisterForm(ShortCycles, [](uint8_t b) { Reg(RegisterField(b)) = Selector(b); });
}

void PstRegister() {
  RegisterForm(ShortCycles, [](uint8_t b) { WriteSpecial8(SpecialIndex(b), Reg(RegisterField(b))); });
}

void PstImmediate() {
  uint8_t b = FetchFirstOperand();
  WriteSpecial8(SpecialIndex(b), FetchByte());
  AddCycles(ShortCycles);
}

void GstRegister() {
  RegisterForm(ShortCycles, [](uint8_t b) { Reg(RegisterField(b)) = ReadSpecial8(SpecialIndex(b)); });
}

void PreRegister() {
  RegisterForm(WordCycles, [](uint8_t b) { WriteSpecial16(SpecialIndex(b), ReadPair(RegisterField(b))); });
}

void PreImmediate() {
  uint8_t b = FetchFirstOperand();
  uint8_t low = FetchByte();
  uint8_t high = FetchByte();
  WriteSpecial16(SpecialIndex(b), uint16_t(high << 8 | low));
  AddCycles(WordCycles);
}

void GreRegister() {
  RegisterForm(WordCycles, [](uint8_t b) { WritePair(RegisterField(b), ReadSpecial16(SpecialIndex(b))); });
}

void PpoPflRegister() {
  RegisterForm(ShortCycles, [](uint8_t b) { PutPortOrFlags(b, Reg(RegisterField(b))); });
}

void PpoPflImmediate() {
  uint8_t b = FetchFirstOperand();
  PutPortOrFlags(b, FetchByte());
  AddCycles(ShortCycles);
}

void GpoGflRegister() {
  RegisterForm(ShortCycles, [](uint8_t b) { Reg(RegisterField(b)) = PortOrFlags(b); });
}

void GpowGflwRegister() {
  RegisterForm(WordCycles, [](uint8_t b) {
    Reg(RegisterField(b)) = PortOrFlags(b);
    Reg(RegisterField(b) + 1) = PortOrFlags(b);  // the port is read twice
  });
}

void StlRegister() {
  RegisterForm(LcdCycles(1), [](uint8_t b) { SendRegisters(RegisterField(b), 1); });
}

// The byte after the opcode is the data; one cycle more than stl $r.
void StlImmediate() {
  uint8_t data = FetchFirstOperand();
  NoteDeviceAccess(Device::Lcd, true);
  CpuLines.LcdBeginTransfer();
  CpuLines.LcdTransferByte(data);
  AddCycles(LcdCycles(1) + 1);
}

void LdlRegister() {
  RegisterForm(LcdCycles(1), [](uint8_t b) { ReceiveRegisters(RegisterField(b), 1); });
}

void StlwRegister() {
  RegisterForm(LcdCycles(2), [](uint8_t b) { SendRegisters(RegisterField(b), 2); });
}

void LdlwRegister() {
  RegisterForm(LcdCycles(2), [](uint8_t b) { ReceiveRegisters(RegisterField(b), 2); });
}

void StlmRegisterCount() {
  uint8_t b = FetchFirstOperand();
  int n = BlockCount(FetchByte());
  SendRegisters(RegisterField(b), n);
  AddCycles(LcdCycles(n));
}

void LdlmRegisterCount() {
  uint8_t b = FetchFirstOperand();
  int n = BlockCount(FetchByte());
  ReceiveRegisters(RegisterField(b), n);
  AddCycles(LcdCycles(n));
}

void Nop() { AddCycles(ShortCycles); }

void Clt() {
  Cpu.TM = 0;
  AddCycles(ShortCycles);
}

void Fst() {
  Cpu.CycleShift = 0;
  AddCycles(ShortCycles);
}

void Slw() {
  Cpu.CycleShift = SlowCycleShift;
  AddCycles(ShortCycles);
}

// Power off: the processor halts and, once woken, continues at 0x0010.
// PortUpdate sees the cleared direction register, so a low strobe pin
// whose input line is high sends StrobeLatch.
void Off() {
  AnnounceTimingChange();
  Cpu.UA = 0;
  JumpTo(OffVector);
  Cpu.IE &= OffKeptIeBits;
  Cpu.IA = 0;
  Cpu.IB &= OffKeptIbBits;
  Cpu.InService = 0;
  Cpu.IX = Cpu.IY = Cpu.IZ = 0;
  Cpu.SX = Cpu.SY = Cpu.SZ = 0;
  *CpuLines.PE = 0;
  CpuLines.PortUpdate();
  *CpuLines.LcdControl = 0;
  CpuLines.LcdReset();
  CpuLines.PortReset();
  Cpu.Halted = true;
  Cpu.F = (Cpu.F & ~FlagWakeCause) | ((Cpu.F & FlagShown) ? FlagWakeCause : 0);  // bit 2 := bit 3
  AddCycles(ShortCycles);
}
