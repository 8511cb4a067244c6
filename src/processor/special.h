// Special-register, port, LCD and control instructions.
//
// Legend: b = operand byte, r = its bits 0-4, sel = its bits 5-6;
// i = (opcode bit 0) * 4 + sel indexes the 8-bit special registers
// (PE PD IB UA IA IE TM TM) and the 16-bit ones (IX IY IZ US SS KY KY KY).
#pragma once
#include <array>

#include "processor/decode.h"

void PsrRegister();        // 0x15 psr sx,$r
void PsrNumber();          // 0x55 psr sx,number
void GsrRegister();        // 0x1D gsr sx,$r
void PstRegister();        // 0x16, 0x17 pst pe,$r
void PstImmediate();       // 0x56, 0x57 pst pe,&Hxx
void GstRegister();        // 0x1E, 0x1F gst pe,$r
void PreRegister();        // 0x96, 0x97 pre ix,$r
void PreImmediate();       // 0xD6, 0xD7 pre ix,&Hxxxx
void GreRegister();        // 0x9E, 0x9F gre ix,$r
void PpoPflRegister();     // 0x14 ppo $r (b bit 6 clear) / pfl $r (set)
void PpoPflImmediate();    // 0x54 ppo &Hxx / pfl &Hxx
void GpoGflRegister();     // 0x1C gpo $r / gfl $r
void GpowGflwRegister();   // 0x9C gpow $r / gflw $r
void StlRegister();        // 0x12 stl $r
void StlImmediate();       // 0x52 stl &Hxx
void LdlRegister();        // 0x13 ldl $r
void StlwRegister();       // 0x92 stlw $r
void LdlwRegister();       // 0x93 ldlw $r
void StlmRegisterCount();  // 0xD2 stlm $r,n
void LdlmRegisterCount();  // 0xD3 ldlm $r,n
void Nop();                // 0xF8
void Clt();                // 0xF9
void Fst();                // 0xFA
void Slw();                // 0xFB
void Off();                // 0xFE

// Opcode table entries of this group.
inline constexpr auto SpecialOpcodes = std::to_array<OpcodeEntry>({
    {0x12, StlRegister},         {0x13, LdlRegister},         {0x14, PpoPflRegister},
    {0x15, PsrRegister},         {0x16, PstRegister},         {0x17, PstRegister},
    {0x1C, GpoGflRegister},      {0x1D, GsrRegister},         {0x1E, GstRegister},
    {0x1F, GstRegister},         {0x52, StlImmediate},        {0x54, PpoPflImmediate},
    {0x55, PsrNumber},           {0x56, PstImmediate},        {0x57, PstImmediate},
    {0x92, StlwRegister},        {0x93, LdlwRegister},        {0x96, PreRegister},
    {0x97, PreRegister},         {0x9C, GpowGflwRegister},    {0x9E, GreRegister},
    {0x9F, GreRegister},         {0xD2, StlmRegisterCount},   {0xD3, LdlmRegisterCount},
    {0xD6, PreImmediate},        {0xD7, PreImmediate},        {0xF8, Nop},
    {0xF9, Clt},                 {0xFA, Fst},                 {0xFB, Slw},
    {0xFE, Off},
});
