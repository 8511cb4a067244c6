// Register, immediate, memory and stack transfers.
//
// Legend: $r = main register named by bits 0-4 of the operand byte b,
// $s = second register (SX/SY/SZ by sel, or the extension/count byte),
// ($s) = the pair ($s, $s+1) used as a pointer, (ix±$s) = IX plus or minus a
// displacement, n = byte count of the count byte. i forms keep the index
// register after the last byte, d forms leave it at the lowest byte and run
// downward; phs/pps use SS, phu/ppu US. None of them changes F.
#pragma once
#include <array>

#include "processor/decode.h"

void LdRegSource();          // ld $r,$s (0x02) and ld $r,&Hxx (0x42), jump suffix
void LdRegImmediate();       // ld $r,&Hxx (0x51), no jump suffix
void LdwRegReg();            // ldw $r,$s
void LdwRegImmediate();      // ldw $r,&Hxxxx
void LdmRegReg();            // ldm $r,$s,n
void StRegPointer();         // st $r,($s)
void LdRegPointer();         // ld $r,($s)
void StwRegPointer();        // stw $r,($s)
void LdwRegPointer();        // ldw $r,($s)
void StImmediatePointer();   // st &Hxx,($sx)
void StwImmediatePointer();  // stw &Hxxxx,($sx)

// Index-addressed forms; each serves IX and IZ, the byte forms also the
// immediate displacement (ix±&Hxx).
void StIndexed();
void StiIndexed();
void StdIndexed();
void LdIndexed();
void LdiIndexed();
void LddIndexed();
void StwIndexed();
void StiwIndexed();
void StdwIndexed();
void LdwIndexed();
void LdiwIndexed();
void LddwIndexed();
void StmIndexed();
void StimIndexed();
void StdmIndexed();
void LdmIndexed();
void LdimIndexed();
void LddmIndexed();

// Stack forms; each serves SS and US.
void PhsPhu();
void PpsPpu();
void PhswPhuw();
void PpswPpuw();
void PhsmPhum();
void PpsmPpum();

// Opcode table entries of this group.
inline constexpr auto TransferOpcodes = std::to_array<OpcodeEntry>({
    {0x02, LdRegSource},         {0x42, LdRegSource},         {0x51, LdRegImmediate},
    {0x82, LdwRegReg},           {0xD1, LdwRegImmediate},     {0xC2, LdmRegReg},
    {0x10, StRegPointer},        {0x11, LdRegPointer},        {0x90, StwRegPointer},
    {0x91, LdwRegPointer},       {0x50, StImmediatePointer},  {0xD0, StwImmediatePointer},
    {0x20, StIndexed},   {0x21, StIndexed},   {0x60, StIndexed},   {0x61, StIndexed},
    {0x22, StiIndexed},  {0x23, StiIndexed},  {0x62, StiIndexed},  {0x63, StiIndexed},
    {0x24, StdIndexed},  {0x25, StdIndexed},  {0x64, StdIndexed},  {0x65, StdIndexed},
    {0x28, LdIndexed},   {0x29, LdIndexed},   {0x68, LdIndexed},   {0x69, LdIndexed},
    {0x2A, LdiIndexed},  {0x2B, LdiIndexed},  {0x6A, LdiIndexed},  {0x6B, LdiIndexed},
    {0x2C, LddIndexed},  {0x2D, LddIndexed},  {0x6C, LddIndexed},  {0x6D, LddIndexed},
    {0xA0, StwIndexed},  {0xA1, StwIndexed},  {0xA2, StiwIndexed}, {0xA3, StiwIndexed},
    {0xA4, StdwIndexed}, {0xA5, StdwIndexed}, {0xA8, LdwIndexed},  {0xA9, LdwIndexed},
    {0xAA, LdiwIndexed}, {0xAB, LdiwIndexed}, {0xAC, LddwIndexed}, {0xAD, LddwIndexed},
    {0xE0, StmIndexed},  {0xE1, StmIndexed},  {0xE2, StimIndexed}, {0xE3, StimIndexed},
    {0xE4, StdmIndexed}, {0xE5, StdmIndexed}, {0xE8, LdmIndexed},  {0xE9, LdmIndexed},
    {0xEA, LdimIndexed}, {0xEB, LdimIndexed}, {0xEC, LddmIndexed}, {0xED, LddmIndexed},
    {0x26, PhsPhu},      {0x27, PhsPhu},      {0x2E, PpsPpu},      {0x2F, PpsPpu},
    {0xA6, PhswPhuw},    {0xA7, PhswPhuw},    {0xAE, PpswPpuw},    {0xAF, PpswPpuw},
    {0xE6, PhsmPhum},    {0xE7, PhsmPhum},    {0xEE, PpsmPpum},    {0xEF, PpsmPpum},
});
