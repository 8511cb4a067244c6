// Where the transfer, block and jump tests put their instructions: byte-wide
// RAM (segment 1), byte-wide ROM region 1 (segment 0) or the 16-bit-wide
// region 0 (segment 0), with stack, IX and IZ data in RAM (segment 1).
#pragma once
#include <cstdint>
#include <vector>

#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace code_site {

enum class Memory { Ram, Rom, Wide };

inline constexpr uint16_t RamCode = 0x7000;
inline constexpr uint16_t RomCode = 0x1000;
inline constexpr uint16_t WideCode = 0x0100;
inline constexpr uint8_t DataInRam = 0x54;  // UA: stack, IX and IZ segments 1
inline constexpr int32_t RamSegment = 0x10000;

inline const char* MemoryName(Memory m) {
  return m == Memory::Ram ? "byte-wide RAM" : m == Memory::Rom ? "byte-wide ROM" : "wide region";
}

// The byte at an offset of segment 1 (RAM from offset 0x6000).
inline uint8_t& RamAt(uint16_t offset) { return *ReadPointer(RamSegment + offset); }

// Writes bytes straight into host memory at a physical address, ROM included;
// in the wide region byte i goes to cell address + i / 2, first byte first.
inline void Poke(int32_t address, const std::vector<uint8_t>& bytes, bool wide = false) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (wide) ReadPointer(address + int32_t(i / 2))[i % 2] = bytes[i];
    else *ReadPointer(address + int32_t(i)) = bytes[i];
  }
}

// Places an instruction at the usual offset of the memory kind and points PC
// and the fetch segment at it. Returns the offset.
inline uint16_t PlaceCode(Memory m, const std::vector<uint8_t>& bytes) {
  uint16_t pc = m == Memory::Ram ? RamCode : m == Memory::Rom ? RomCode : WideCode;
  uint8_t segment = m == Memory::Ram ? 1 : 0;
  Poke((int32_t(segment) << 16) | pc, bytes, m == Memory::Wide);
  Cpu.PC = pc;
  Cpu.UaLatch = segment;
  Cpu.UA = DataInRam | segment;
  return pc;
}

}  // namespace code_site
