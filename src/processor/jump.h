// Jumps, calls and returns.
//
// Legend: cc = condition of opcode bits 0-2 (z, nc, lz, uz, nz, c, nlz,
// always); &Hxxxx = absolute address (jp, cal) or printed relative target
// (jr); $r = the pair ($r, $r+1); ($r) = the word the pair points to.
// Calls and traps push PC - 1 through SS, high byte first; rtn adds 1 back.
// None of them changes F.
#pragma once
#include <array>

#include "processor/decode.h"

// One handler per condition cc (opcode bits 0-2), so that each tests its flag.
template <unsigned Cond> void JpAddress();   // jp cc,&Hxxxx
template <unsigned Cond> void JrRelative();  // jr cc,&Hxxxx
template <unsigned Cond> void CalAddress();  // cal cc,&Hxxxx
template <unsigned Cond> void Rtn();         // rtn cc
void JpRegister();  // jp $r
void JpPointer();   // jp ($r)
void Trp();
void Cani();
void Rtni();

// Opcode table entries of this group.
inline constexpr auto JumpOpcodes = std::to_array<OpcodeEntry>({
    {0x30, JpAddress<0>},  {0x31, JpAddress<1>},  {0x32, JpAddress<2>},  {0x33, JpAddress<3>},
    {0x34, JpAddress<4>},  {0x35, JpAddress<5>},  {0x36, JpAddress<6>},  {0x37, JpAddress<7>},
    {0xB0, JrRelative<0>}, {0xB1, JrRelative<1>}, {0xB2, JrRelative<2>}, {0xB3, JrRelative<3>},
    {0xB4, JrRelative<4>}, {0xB5, JrRelative<5>}, {0xB6, JrRelative<6>}, {0xB7, JrRelative<7>},
    {0x70, CalAddress<0>}, {0x71, CalAddress<1>}, {0x72, CalAddress<2>}, {0x73, CalAddress<3>},
    {0x74, CalAddress<4>}, {0x75, CalAddress<5>}, {0x76, CalAddress<6>}, {0x77, CalAddress<7>},
    {0xF0, Rtn<0>},        {0xF1, Rtn<1>},        {0xF2, Rtn<2>},        {0xF3, Rtn<3>},
    {0xF4, Rtn<4>},        {0xF5, Rtn<5>},        {0xF6, Rtn<6>},        {0xF7, Rtn<7>},
    {0xDE, JpRegister}, {0xDF, JpPointer},  {0xFF, Trp},        {0xFC, Cani},
    {0xFD, Rtni},
});
