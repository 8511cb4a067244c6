// The disassembler and the processor agree: an instruction that falls
// through ends where the disassembler says the next one begins, and one
// that jumps lands on the target the text shows, in both memory widths.
// (jp through a register is left out: its target is not in the text.)
//
// Left out: returns, traps, off and the block instructions, whose next PC
// is not the next instruction; pst and gst, which may move the common area
// or the segments; and the no-operation opcodes (ldc, ldcw, ldcm, ppow,
// psrw, gsrw, ppom, psrm and "****"), which execute only their opcode byte
// whatever the disassembler counts as their operands.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "debugger/dis.h"
#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/decode.h"

namespace {

const std::set<std::string> LeftOut = {"rtn", "rtni", "trp",  "off",  "bup",  "bdn",  "bups", "bdns",
                                       "sup", "sdn",  "pst",  "gst",  "****", "ldc",  "ldcw", "ldcm",
                                       "ppow", "psrw", "gsrw", "ppom", "psrm"};

bool IsJump(const Disassembly& d) { return d.Mnemonic == "jr" || d.Mnemonic == "jp" || d.Mnemonic == "cal"; }

// The target a text shows for a jump or a jump suffix (the last "&H"
// number); a jump with a condition may also fall through.
std::optional<uint16_t> ShownTarget(const Disassembly& d) {
  size_t hex = d.Operands.rfind("&H");
  if (hex == std::string::npos || !(IsJump(d) || d.Operands.find(",jr ") != std::string::npos)) return std::nullopt;
  return uint16_t(std::stoul(d.Operands.substr(hex + 2, 4), nullptr, 16));
}
bool MayFallThrough(const Disassembly& d) { return IsJump(d) && d.Operands.rfind("&H", 0) != 0; }

TEST(DisExecuteTest, LengthsAndTargetsMatchExecution) {
  std::mt19937 random(7);
  int compared = 0;
  EnterBaseState();
  const CpuState base = Cpu;  // no instruction tried here writes near the code
  for (bool wide : {false, true}) {
    // Code in segment 1 (RAM) or segment 0 (the wide ROM); data and stacks in segment 1.
    const int32_t at = wide ? 0x00200 : 0x17000;
    const uint8_t ua = wide ? 0x54 : 0x55;
    for (int op = 0; op < 256; ++op) {
      for (int sel = 0; sel < 4; ++sel) {
        for (int trial = 0; trial < 8; ++trial) {
          Cpu = base;
          uint8_t bytes[4] = {uint8_t(op), uint8_t((random() & 0x9F) | (sel << 5)), uint8_t(random()),
                              uint8_t(random())};
          for (int i = 0; i < 4; ++i) ReadPointer(at + (wide ? i / 2 : i))[wide ? i % 2 : 0] = bytes[i];
          const Disassembly d = Disassemble(at);
          if (LeftOut.count(d.Mnemonic) || (IsJump(d) && !ShownTarget(d))) continue;  // jp through registers
          Cpu.UA = Cpu.UaLatch = ua;
          Cpu.PC = uint16_t(at);
          Cpu.IX = Cpu.IZ = 0x8000;
          Cpu.SS = Cpu.US = 0x9000;
          ExecuteInstruction();
          char where[64];
          std::snprintf(where, sizeof where, "%02X %02X %02X %02X%s: ", bytes[0], bytes[1], bytes[2], bytes[3],
                        wide ? " (wide)" : "");
          const bool fellThrough = PhysicalAddress(uint8_t(at >> 16), Cpu.PC) == d.Next;
          const std::optional<uint16_t> target = ShownTarget(d);
          if (!target || (MayFallThrough(d) && fellThrough))
            EXPECT_TRUE(fellThrough) << where << d.Mnemonic << " " << d.Operands;
          else
            EXPECT_EQ(Cpu.PC, *target) << where << d.Mnemonic << " " << d.Operands;
          ++compared;
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
