/*
 * Fetches one instruction and calls its handler through a 256-entry table built at compile time.
 * The instruction groups' entries are laid over a default of NoOperation. Five opcodes go through
 * a second table, indexed by bits 5-6 of the operand byte, to reach their handler.
 */
#include "processor/decode.h"

#include "processor/arithmetic.h"
#include "processor/block.h"
#include "processor/jump.h"
#include "processor/operands.h"
#include "processor/shift.h"
#include "processor/special.h"
#include "processor/transfer.h"

namespace {

constexpr int NoOperationCycles = 3;
constexpr int SecondLevelCount = int(SecondLevelOpcodes.size());
using SelectorTable = std::array<std::array<OpcodeHandler, 4>, SecondLevelCount>;

constexpr int SecondLevelIndex(uint8_t opcode) {
  for (int i = 0; i < SecondLevelCount; ++i)
    if (SecondLevelOpcodes[i] == opcode) return i;
  // As an array index, -1 breaks the constant evaluation, so a selector entry with an unlisted
  // opcode fails to compile.
  return -1;
}

constexpr SelectorTable BuildSelectorTables() {
  SelectorTable t{};
  for (auto& row : t) row.fill(NoOperation);
  for (const SelectorEntry& e : ShiftSelectorEntries) t[SecondLevelIndex(e.Opcode)][e.Sel] = e.Handler;
  return t;
}

constexpr SelectorTable SelectorTables = BuildSelectorTables();

// The operand byte is looked at, not consumed: the handler fetches it itself.
template <int Index>
void DispatchBySelector() {
  // Operand 0x60 selects entry (0x60 >> 5) & 3 = 3.
  SelectorTables[Index][(Cpu.Prefetch[1] >> 5) & 3]();
}

template <typename List>
constexpr void Install(std::array<OpcodeHandler, 256>& t, const List& entries) {
  for (const OpcodeEntry& e : entries) t[e.Opcode] = e.Handler;
}

constexpr std::array<OpcodeHandler, 256> BuildOpcodeTable() {
  std::array<OpcodeHandler, 256> t{};
  t.fill(NoOperation);
  Install(t, ArithmeticOpcodes);
  Install(t, ShiftOpcodes);
  Install(t, TransferOpcodes);
  Install(t, BlockOpcodes);
  Install(t, JumpOpcodes);
  Install(t, SpecialOpcodes);
  // Set after the groups so that the dispatchers win; each index must be the opcode's position in
  // SecondLevelOpcodes.
  t[0x18] = DispatchBySelector<0>;
  t[0x1A] = DispatchBySelector<1>;
  t[0x98] = DispatchBySelector<2>;
  t[0x9A] = DispatchBySelector<3>;
  t[0xDA] = DispatchBySelector<4>;
  return t;
}

constexpr std::array<OpcodeHandler, 256> OpcodeTable = BuildOpcodeTable();

}  // namespace

void NoOperation() { AddCycles(NoOperationCycles); }

OpcodeHandler OpcodeTableEntry(uint8_t opcode) { return OpcodeTable[opcode]; }

void ExecuteInstruction() {
  // Must run once per instruction, as it also moves UA into the latch: the first instruction after
  // a UA change still comes from the old segment.
  const uint8_t segment = AdvanceFetchSegment();
  uint8_t op;
  if (FetchFromSpan(segment, op)) {
    OpcodeTable[op]();  // byte-wide code has no pad bytes
    return;
  }
  OpcodeTable[FetchOutsideSpan(segment)]();
  // An instruction that ends in the middle of a 16-bit cell skips its pad byte.
  if (Cpu.PrefetchWide && (Cpu.PrefetchPos & 1)) FetchByte();
}
