// Disassembling an instruction and assembling its text at the same address
// gives back its bytes, in both memory widths: the check shared by the
// round-trip test and the disassembler's fuzz target.
//
// Compared are the bits that the text shows: a bit counts when flipping it
// changes the text or the length. So pad bytes of the wide region, the
// unshown bits of the operand byte and a displacement of 0x80 (shown like
// 0x00) drop out by themselves. The documented exceptions are skipped:
// "****"; ldc, ldcw and ldcm (no assembler entry); the unnamed registers
// shown as "??"; "pst tm" and "pre ky", which the assembler does not take;
// a count field of 0, shown as 1, which the assembler rejects; and 0x51,
// whose text "ld $r,&Hnn" assembles to the equivalent 0x42.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "debugger/asem.h"
#include "debugger/dis.h"
#include "processor/bus.h"

namespace round_trip {

struct Site {
  int32_t Address;
  bool Wide;
};

inline void WriteInstruction(const Site& site, const uint8_t (&bytes)[4]) {
  if (site.Wide) {
    for (int cell = 0; cell < 2; ++cell) {
      uint8_t* p = ReadPointer(site.Address + cell);
      p[0] = bytes[2 * cell];
      p[1] = bytes[2 * cell + 1];
    }
  } else {
    for (int i = 0; i < 4; ++i) *ReadPointer(site.Address + i) = bytes[i];
  }
}

inline bool SameDisassembly(const Disassembly& a, const Disassembly& b) {
  return a.Mnemonic == b.Mnemonic && a.Operands == b.Operands && a.Next == b.Next;
}

inline bool HasCountForm(int form) { return form == 11 || form == 26 || form == 27 || form == 30 || form == 32; }

inline bool IsDocumentedException(const Disassembly& d, const uint8_t (&bytes)[4]) {
  const std::string& m = d.Mnemonic;
  if (m == "****" || m == "ldc" || m == "ldcw" || m == "ldcm") return true;
  if (d.Operands.find("??") != std::string::npos) return true;
  if ((m == "pst" && d.Operands.rfind("tm", 0) == 0) || (m == "pre" && d.Operands.rfind("ky", 0) == 0)) return true;
  if (bytes[0] == 0x51) return true;
  int index = MnemonicTable[bytes[0]].IsRedirect() ? MnemonicTable[bytes[0]].Group() + ((bytes[1] >> 5) & 3)
                                                   : bytes[0];
  return HasCountForm(MnemonicTable[index].Form()) && ((bytes[2] >> 5) & 7) == 0;
}

inline std::string Describe(const uint8_t (&bytes)[4], const Site& site, const Disassembly& d) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "bytes %02X %02X %02X %02X at %05X%s: \"", bytes[0], bytes[1], bytes[2],
                bytes[3], unsigned(site.Address), site.Wide ? " (wide)" : "");
  return buffer + d.Mnemonic + " " + d.Operands + "\"";
}

struct Outcome {
  bool Checked = false;              // false for a documented exception
  std::optional<std::string> Fault;  // how the round trip failed
};

// Writes the bytes at the site and checks the round trip of their text.
inline Outcome CheckRoundTrip(const Site& site, uint8_t (&bytes)[4]) {
  WriteInstruction(site, bytes);
  const Disassembly d = Disassemble(site.Address);
  if (IsDocumentedException(d, bytes)) return {};
  const int units = (d.Next - site.Address) & 0xFFFF;
  const int length = site.Wide ? 2 * units : units;

  Asm = AsmState{};
  Asm.AsmSource = d.Mnemonic + " " + d.Operands;
  Asm.AsmAddress = uint16_t(site.Address);
  Asm.AsmWide = site.Wide;
  Assemble();
  if (Asm.AsmPos != 0) return {true, Describe(bytes, site, d) + ": not assembled, stopped at " + std::to_string(Asm.AsmPos)};
  if ((site.Wide ? (Asm.AsmLength + 1) / 2 : Asm.AsmLength) != units)
    return {true, Describe(bytes, site, d) + ": assembled to " + std::to_string(Asm.AsmLength) + " bytes"};

  for (int i = 0; i < length; ++i) {
    uint8_t shown = 0;
    for (int bit = 0; bit < 8; ++bit) {
      bytes[i] ^= 1 << bit;
      WriteInstruction(site, bytes);
      if (!SameDisassembly(Disassemble(site.Address), d)) shown |= 1 << bit;
      bytes[i] ^= 1 << bit;
    }
    WriteInstruction(site, bytes);
    uint8_t assembled = i < Asm.AsmLength ? Asm.AsmCode[i] : 0;
    if ((assembled & shown) != (bytes[i] & shown))
      return {true, Describe(bytes, site, d) + ", byte " + std::to_string(i) + " assembled differently"};
  }
  return {true, std::nullopt};
}

}  // namespace round_trip
