// The index register of the index-addressed forms (arithmetic on memory and
// transfers): opcode bit 0 chooses IX, addressed through the IX segment
// (UA bits 4-5), or IZ, through the IZ segment (UA bits 6-7).
#pragma once
#include <cstdint>

#include "processor/cpu_state.h"
#include "processor/operands.h"

inline constexpr uint8_t IzOpcodeBit = 0x01;

struct IndexRegister {
  uint16_t& Value;
  uint8_t Segment;
};

inline IndexRegister OpcodeIndexRegister() {
  if (CurrentOpcode() & IzOpcodeBit) return {Cpu.IZ, IzSegment()};
  return {Cpu.IX, IxSegment()};
}
