// The processor's registers by name, in the order the debuggers list them:
// the 16-bit pointers, the register-number registers, the control bytes,
// KY and F. Shared by conditions, the trace and the console's regs and set.
#pragma once
#include <array>
#include <cstdint>

#include "processor/cpu_state.h"

struct RegisterName {
  const char* Name;           // upper case, as the debug window shows it
  uint16_t CpuState::*Word;   // the 16-bit register, or null
  uint8_t CpuState::*Byte;    // the 8-bit register, or null
  uint16_t Mask;              // the bits a value written keeps
};

inline constexpr std::array<RegisterName, 16> RegisterNames{{
    {"PC", &CpuState::PC, nullptr, 0xFFFF}, {"SS", &CpuState::SS, nullptr, 0xFFFF},
    {"US", &CpuState::US, nullptr, 0xFFFF}, {"IX", &CpuState::IX, nullptr, 0xFFFF},
    {"IY", &CpuState::IY, nullptr, 0xFFFF}, {"IZ", &CpuState::IZ, nullptr, 0xFFFF},
    {"SX", nullptr, &CpuState::SX, 0x1F},   {"SY", nullptr, &CpuState::SY, 0x1F},
    {"SZ", nullptr, &CpuState::SZ, 0x1F},   {"UA", nullptr, &CpuState::UA, 0xFF},
    {"IA", nullptr, &CpuState::IA, 0xFF},   {"IB", nullptr, &CpuState::IB, 0xFF},
    {"IE", nullptr, &CpuState::IE, 0xFF},   {"TM", nullptr, &CpuState::TM, 0xFF},
    {"KY", &CpuState::KY, nullptr, 0xFFFF}, {"F", nullptr, &CpuState::F, 0xFF},
}};

inline uint16_t RegisterValue(const CpuState& s, const RegisterName& r) { return r.Word ? s.*r.Word : s.*r.Byte; }
// Hexadecimal digits the register is shown with.
inline int RegisterDigits(const RegisterName& r) { return r.Word ? 4 : 2; }
