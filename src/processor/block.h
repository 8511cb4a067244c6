// Block transfer and search instructions.
//
// Legend: IX = source or scanned offset (IX segment), IZ = destination
// (IZ segment), IY = offset of the last byte; opcode bit 0 steps up (0) or
// down (1). bup/bdn copy, bups/bdns copy up to a stop value, sup/sdn scan
// for a value (&Hxx the operand byte itself, $r a main register).
#pragma once
#include <array>

#include "processor/decode.h"

void BupBdn();             // bup, bdn
void BupsBdns();           // bups &Hxx, bdns &Hxx
void SupSdnImmediate();    // sup &Hxx, sdn &Hxx
void SupSdnRegister();     // sup $r, sdn $r

// Opcode table entries of this group.
inline constexpr auto BlockOpcodes = std::to_array<OpcodeEntry>({
    {0xD8, BupBdn},          {0xD9, BupBdn},
    {0x58, BupsBdns},        {0x59, BupsBdns},
    {0x5C, SupSdnImmediate}, {0x5D, SupSdnImmediate},
    {0xDC, SupSdnRegister},  {0xDD, SupSdnRegister},
});
