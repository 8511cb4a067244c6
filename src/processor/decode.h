// Instruction dispatch: the opcode table and the second-level tables.
#pragma once
#include <array>
#include <cstdint>

using OpcodeHandler = void (*)();

// One opcode table entry contributed by an instruction group.
struct OpcodeEntry {
  uint8_t Opcode;
  OpcodeHandler Handler;
};

// One entry of a second-level table: opcodes 0x18, 0x1A, 0x98, 0x9A and 0xDA
// dispatch once more on bits 5-6 (sel) of their operand byte.
struct SelectorEntry {
  uint8_t Opcode;
  uint8_t Sel;
  OpcodeHandler Handler;
};

inline constexpr std::array<uint8_t, 5> SecondLevelOpcodes = {0x18, 0x1A, 0x98, 0x9A, 0xDA};

// Fetches, dispatches and, in the wide region, completes one instruction.
void ExecuteInstruction();

// Opcodes without an operation of their own: 3 cycles, only the opcode byte.
void NoOperation();

// The handler that the opcode table holds for an opcode (the second-level
// dispatcher for the five opcodes that have one).
OpcodeHandler OpcodeTableEntry(uint8_t opcode);
