// Line assembler: one line of source text to the code of one instruction.
//
// The syntax is the disassembler's, in any letter case, with decimal or
// "&H" hexadecimal numbers, blanks between the parts, the word "jr" of the
// jump suffix optional, a comment after ";" and the directive "db".
//
// Legend for the operand classes: R = explicit register $0..$31 (number n),
// s = any register including $sx/$sy/$sz, S(s) = its selector code
// (0x00/0x20/0x40/0x60), E(s) = the extension byte n of an explicit register,
// X = index register ix/iz (code x), G = sign (+ 0x00, - 0x80), N = count
// field, W/P/Q = word, byte and selector register names, J = jump suffix,
// cc = optional condition (code c, 7 when absent).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One AsmTable or name-table record as it is stored: 10 bytes.
struct AsmEntry {
  uint8_t Length;  // characters of the name
  char Chars[5];   // lower case, padded with zeros
  uint8_t Bits;    // XORed into the first operand byte (names: their operand bits)
  uint8_t Opcode;  // the base opcode (names: their opcode bit or code)
  uint8_t Class;   // operand class 0..32 (names: 0)
  uint8_t Zero;

  constexpr std::string_view Text() const { return {Chars, Length}; }
};
static_assert(sizeof(AsmEntry) == 10);

inline constexpr int AsmEntryCount = 138;
inline constexpr int AsmClassCount = 33;    // classes 0..32
inline constexpr int AsmNoCondition = 7;    // the code of "no condition"
inline constexpr int AsmSourceLimit = 64;   // characters the debug window passes
inline constexpr int AsmCodeSize = 4;
inline constexpr uint16_t AsmExplicitRegister = 0x6000;  // ParseRegister result base for $0..$31

extern const std::array<AsmEntry, AsmEntryCount> AsmTable;
extern const std::array<AsmEntry, 7> AsmConditions;     // code in Opcode
extern const std::array<AsmEntry, 7> AsmByteRegisters;  // operand bits in Bits, opcode bit in Opcode
extern const std::array<AsmEntry, 6> AsmWordRegisters;  // same; entries 0 and 1 are ix, iz
extern const std::array<AsmEntry, 3> AsmSelectors;      // selector code in Bits

struct AsmState {
  std::string AsmSource;           // the line
  int AsmPos = 0;                  // 1-based read position; after Assemble 0 or the error position
  uint8_t AsmCode[AsmCodeSize] = {};
  int AsmLength = 0;               // code bytes, 0..4
  uint16_t AsmAddress = 0;         // offset at which the instruction will stand
  int AsmWide = 0;                 // 1: it will stand in the 16-bit-wide region
};

extern AsmState Asm;

// Assembles AsmSource for AsmAddress and AsmWide into AsmCode/AsmLength;
// AsmPos is 0 on success, else the 1-based position where reading stopped.
void Assemble();

// Reading helpers, working on AsmSource at AsmPos. Only the space counts
// as a blank.
void SkipBlanks();
bool MatchChar(char c);
bool MatchText(std::string_view lowerCaseText);
bool MatchComma();
// Index of the entry among the first count that takes the most characters
// (the earlier on a tie), AsmPos after it; -1 with AsmPos unchanged.
int LongestMatch(const AsmEntry* table, int count);
// Condition code, or AsmNoCondition when none matched.
int ParseCondition();
std::optional<uint16_t> ParseNumber(uint16_t maximum);
// Selector code in the high byte; for $0..$31 AsmExplicitRegister + n.
std::optional<uint16_t> ParseRegister();
std::optional<uint8_t> ParseSign();
// The count field of "," and a digit 2..8, already shifted into bits 5-7.
std::optional<uint8_t> ParseCount();
// Appends the optional ",jr target" suffix to the code; leaves AsmPos where
// it started when there is none (or its target is out of reach).
void ParseJumpSuffix();
// Displacement byte that reaches t from base, if t lies within -127..+127.
std::optional<uint8_t> EncodeDisplacement(uint16_t t, uint16_t base);
