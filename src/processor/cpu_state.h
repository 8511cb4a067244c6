// Processor registers and hidden latches.
#pragma once
#include <cstdint>

// Flag register F: the upper nibble holds result flags, stored inverted for
// the zero-type conditions (a set bit means "was not zero").
inline constexpr uint8_t FlagNonZero = 0x80;     // Z holds when clear
inline constexpr uint8_t FlagCarry = 0x40;       // C
inline constexpr uint8_t FlagLowNibble = 0x20;   // LZ holds when clear
inline constexpr uint8_t FlagHighNibble = 0x10;  // UZ holds when clear
inline constexpr uint8_t ResultFlags = 0xF0;
inline constexpr uint8_t FlagShown = 0x08;       // set once the main window is shown
inline constexpr uint8_t FlagWakeCause = 0x04;   // interrupt (1) or key 67 (0) woke the CPU

inline constexpr int MainRegisterCount = 32;

struct CpuState {
  // Visible registers.
  uint16_t PC = 0;
  uint16_t SS = 0;  // system stack
  uint16_t US = 0;  // user stack
  uint16_t IX = 0;
  uint16_t IY = 0;
  uint16_t IZ = 0;
  uint8_t SX = 0;   // register-number registers, 0..31
  uint8_t SY = 0;
  uint8_t SZ = 0;
  uint8_t UA = 0;   // segment selector: fetch, stack, IX/pair, IZ (2 bits each)
  uint8_t IA = 0;   // key strobe, key mask selector, timer rate, source 0x08 requester
  uint8_t IB = 0;   // interrupt requests (bits 0-4), wake bit 5, common area (bits 6-7)
  uint8_t IE = 0;   // input levels/edges, wake on 0x01, enable bits (bits 3-7)
  uint8_t TM = 0;   // seconds (bits 0-5) and minutes modulo 4 (bits 6-7)
  uint16_t KY = 0;  // key and status input word (bits 8-11)
  uint8_t F = 0;
  uint8_t Reg[MainRegisterCount] = {};  // $00..$31

  // Hidden state.
  uint8_t InService = 0;     // bit n set while the handler of source 2^n runs
  uint8_t UaLatch = 0;       // UA as it stood at the previous instruction fetch
  uint16_t KyPrevious = 0;   // KY after the previous driver step (edge detection)
  uint8_t Prefetch[4] = {};  // bytes of the current instruction
  int PrefetchPos = 0;       // next byte of Prefetch, 0..4
  int PrefetchWide = 0;      // non-zero: the instruction comes from the 16-bit-wide region
  int LastReadWide = 0;      // width shift of the region behind the last ReadPointer
  int32_t StepCycles = 0;    // clock cycles used by the current step
  int CycleShift = 0;        // 0 fast, 4 slow (x16 outside interrupt service)
  bool Halted = false;
  bool operator==(const CpuState&) const = default;
};

extern CpuState Cpu;

// Main register $n; register numbers wrap modulo 32.
inline uint8_t& Reg(unsigned n) { return Cpu.Reg[n & (MainRegisterCount - 1)]; }
