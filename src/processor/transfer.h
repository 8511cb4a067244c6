// Register, immediate, memory and stack transfers.
#pragma once
#include <array>

#include "processor/decode.h"

// Opcode table entries of this group.
inline constexpr std::array<OpcodeEntry, 0> TransferOpcodes{};
