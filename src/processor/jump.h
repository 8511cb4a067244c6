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

void JpAddress();   // jp cc,&Hxxxx
void JrRelative();  // jr cc,&Hxxxx
void CalAddress();  // cal cc,&Hxxxx
void Rtn();         // rtn cc
void JpRegister();  // jp $r
void JpPointer();   // jp ($r)
void Trp();
void Cani();
void Rtni();

// Opcode table entries of this group.
inline constexpr auto JumpOpcodes = std::to_array<OpcodeEntry>({
    {0x30, JpAddress},  {0x31, JpAddress},  {0x32, JpAddress},  {0x33, JpAddress},
    {0x34, JpAddress},  {0x35, JpAddress},  {0x36, JpAddress},  {0x37, JpAddress},
    {0xB0, JrRelative}, {0xB1, JrRelative}, {0xB2, JrRelative}, {0xB3, JrRelative},
    {0xB4, JrRelative}, {0xB5, JrRelative}, {0xB6, JrRelative}, {0xB7, JrRelative},
    {0x70, CalAddress}, {0x71, CalAddress}, {0x72, CalAddress}, {0x73, CalAddress},
    {0x74, CalAddress}, {0x75, CalAddress}, {0x76, CalAddress}, {0x77, CalAddress},
    {0xF0, Rtn},        {0xF1, Rtn},        {0xF2, Rtn},        {0xF3, Rtn},
    {0xF4, Rtn},        {0xF5, Rtn},        {0xF6, Rtn},        {0xF7, Rtn},
    {0xDE, JpRegister}, {0xDF, JpPointer},  {0xFF, Trp},        {0xFC, Cani},
    {0xFD, Rtni},
});
