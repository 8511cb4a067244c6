// Shift, rotate, digit/byte shift and complement instructions.
//
// Handler names are the mnemonics: ro rotate through carry, bi bit shift,
// di digit (4-bit) shift, by byte shift; d down (right, toward lower
// registers), u up (left, toward higher registers); suffix w register pair,
// suffix m run of 2..8 registers. CmpInv* serve one first byte each: bit 6
// of the operand byte chooses inv (ones' complement) over cmp (two's).
#pragma once
#include <array>

#include "processor/decode.h"

void Rod();
void Rou();
void Bid();
void Biu();
void Did();
void Diu();
void Byd();
void Byu();
void CmpInv();

void Rodw();
void Rouw();
void Bidw();
void Biuw();
void Didw();
void Diuw();
void Bydw();
void Byuw();
void CmpwInvw();

void Didm();
void Dium();
void Bydm();
void Byum();
void CmpmInvm();

// Opcode table entries of this group.
inline constexpr std::array<OpcodeEntry, 3> ShiftOpcodes{{
    {0x1B, CmpInv},
    {0x9B, CmpwInvw},
    {0xDB, CmpmInvm},
}};

// Second-level entries of 0x18, 0x1A, 0x98, 0x9A and 0xDA, by sel.
inline constexpr std::array<SelectorEntry, 20> ShiftSelectorEntries{{
    {0x18, 0, Rod},  {0x18, 1, Rou},  {0x18, 2, Bid},  {0x18, 3, Biu},
    {0x1A, 0, Did},  {0x1A, 1, Diu},  {0x1A, 2, Byd},  {0x1A, 3, Byu},
    {0x98, 0, Rodw}, {0x98, 1, Rouw}, {0x98, 2, Bidw}, {0x98, 3, Biuw},
    {0x9A, 0, Didw}, {0x9A, 1, Diuw}, {0x9A, 2, Bydw}, {0x9A, 3, Byuw},
    {0xDA, 0, Didm}, {0xDA, 1, Dium}, {0xDA, 2, Bydm}, {0xDA, 3, Byum},
}};
