// Disassembler: the text of the instruction at a physical address.
//
// The instruction bytes are read through the processor's own prefetch
// (FetchInstruction, FetchByte), so lengths, pad bytes and jump targets in
// the 16-bit-wide region come out exactly as the processor fetches them.
//
// Legend: A = first operand byte (after the opcode), B = second operand
// byte, sel = bits 5-6 of A.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One record of MnemonicTable as it is stored: 10 bytes.
struct MnemonicEntry {
  uint8_t Length;   // characters of the mnemonic
  char Chars[7];    // padded with zeros
  uint8_t Field[2]; // little-endian: Form (high byte 0), or Group in a redirect entry

  constexpr std::string_view Text() const { return {Chars, Length}; }
  constexpr uint16_t Value() const { return uint16_t(Field[0] | (Field[1] << 8)); }
  constexpr uint8_t Form() const { return Field[0]; }
  constexpr uint16_t Group() const { return Value(); }
  constexpr bool IsRedirect() const { return Length > 0 && Chars[0] == '0'; }
};
static_assert(sizeof(MnemonicEntry) == 10);

inline constexpr int MnemonicCount = 344;  // 256 first-byte entries, 22 groups of four
inline constexpr int FirstGroupEntry = 256;
inline constexpr int OperandFormCount = 34;  // codes 0..33
inline constexpr std::string_view UndefinedMnemonic = "****";

extern const std::array<MnemonicEntry, MnemonicCount> MnemonicTable;

extern const std::array<std::string_view, 7> ConditionNames;    // opcode & 7
extern const std::array<std::string_view, 8> SpecialByteNames;  // (opcode & 1) * 4 + sel
extern const std::array<std::string_view, 8> SpecialWordNames;  // (opcode & 1) * 4 + sel
extern const std::array<std::string_view, 4> SelectorNames;     // sel

struct Disassembly {
  std::string Mnemonic;
  std::string Operands;
  int32_t Next;  // physical address of the following instruction
};

// Text of the instruction at an 18-bit physical address. Leaves the
// processor's fetch state as it found it: PC, UA, UaLatch, Prefetch,
// PrefetchPos, PrefetchWide, LastReadWide and StepCycles.
Disassembly Disassemble(int32_t address);

// An instruction decoded from bytes as the prefetch holds them, at a PC.
struct PrefetchedInstruction {
  std::string Mnemonic;
  std::string Operands;
  int Length;  // bytes taken from the four, pad bytes included
};
PrefetchedInstruction DisassemblePrefetch(const uint8_t bytes[4], bool wide, uint16_t pc);

// Fetches the instruction at PC and returns its MnemonicTable index; must
// be followed by OperandText for the same instruction.
int LookupInstruction();
std::string MnemonicText(int index);
// Reads the operand bytes and builds their text; leaves PC at the start of
// the next instruction.
std::string OperandText(int index);

// Saves the state that fetching changes and puts it back when it goes out
// of scope: for callers that disassemble a run of instructions.
class FetchStateGuard {
 public:
  FetchStateGuard();
  ~FetchStateGuard();
  FetchStateGuard(const FetchStateGuard&) = delete;
  FetchStateGuard& operator=(const FetchStateGuard&) = delete;

 private:
  uint16_t pc_;
  uint8_t ua_, uaLatch_;
  uint8_t prefetch_[4];
  int prefetchPos_, prefetchWide_, lastReadWide_;
  int32_t stepCycles_;
};
