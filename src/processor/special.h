// Special-register, port, LCD and control instructions.
//
// Legend: b = operand byte, r = its bits 0-4, sel = its bits 5-6;
// i = (opcode bit 0) * 4 + sel indexes the 8-bit special registers
// (PE PD IB UA IA IE TM TM) and the 16-bit ones (IX IY IZ US SS KY KY KY).
#pragma once
#include <array>

#include "processor/decode.h"

void PsrReg();       // 0x15 psr sx,$r
void PsrNumber();    // 0x55 psr sx,number
void GsrReg();       // 0x1D gsr sx,$r
void PstReg();       // 0x16, 0x17 pst pe,$r
void PstImm();       // 0x56, 0x57 pst pe,&Hxx
void GstReg();       // 0x1E, 0x1F gst pe,$r
void PreReg();       // 0x96, 0x97 pre ix,$r
void PreImm();       // 0xD6, 0xD7 pre ix,&Hxxxx
void GreReg();       // 0x9E, 0x9F gre ix,$r
void PpoPflReg();    // 0x14 ppo $r (b bit 6 clear) / pfl $r (set)
void PpoPflImm();    // 0x54 ppo &Hxx / pfl &Hxx
void GpoGflReg();    // 0x1C gpo $r / gfl $r
void GpowGflwReg();  // 0x9C gpow $r / gflw $r
void StlReg();       // 0x12 stl $r
void StlImm();       // 0x52 stl &Hxx
void LdlReg();       // 0x13 ldl $r
void StlwReg();      // 0x92 stlw $r
void LdlwReg();      // 0x93 ldlw $r
void StlmRegCount(); // 0xD2 stlm $r,n
void LdlmRegCount(); // 0xD3 ldlm $r,n
void Nop();          // 0xF8
void Clt();          // 0xF9
void Fst();          // 0xFA
void Slw();          // 0xFB
void Off();          // 0xFE

// Opcode table entries of this group.
inline constexpr auto SpecialOpcodes = std::to_array<OpcodeEntry>({
    {0x12, StlReg},      {0x13, LdlReg},      {0x14, PpoPflReg},    {0x15, PsrReg},
    {0x16, PstReg},      {0x17, PstReg},      {0x1C, GpoGflReg},    {0x1D, GsrReg},
    {0x1E, GstReg},      {0x1F, GstReg},      {0x52, StlImm},       {0x54, PpoPflImm},
    {0x55, PsrNumber},   {0x56, PstImm},      {0x57, PstImm},       {0x92, StlwReg},
    {0x93, LdlwReg},     {0x96, PreReg},      {0x97, PreReg},       {0x9C, GpowGflwReg},
    {0x9E, GreReg},      {0x9F, GreReg},      {0xD2, StlmRegCount}, {0xD3, LdlmRegCount},
    {0xD6, PreImm},      {0xD7, PreImm},      {0xF8, Nop},          {0xF9, Clt},
    {0xFA, Fst},         {0xFB, Slw},         {0xFE, Off},
});
