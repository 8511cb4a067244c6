// Special-register, port, LCD and control instructions.
#pragma once
#include <array>

#include "processor/decode.h"

// Opcode table entries of this group.
inline constexpr std::array<OpcodeEntry, 0> SpecialOpcodes{};
