// Shift, rotate, digit/byte shift and complement instructions.
#pragma once
#include <array>

#include "processor/decode.h"

// Opcode table entries of this group.
inline constexpr std::array<OpcodeEntry, 0> ShiftOpcodes{};
// Second-level entries of 0x18, 0x1A, 0x98, 0x9A and 0xDA, by sel.
inline constexpr std::array<SelectorEntry, 0> ShiftSelectorEntries{};
