// Arithmetic, logic and decimal instructions.
//
// Handler names: mnemonic, then operand form.
//   Register   second operand $s (sel 0-2: SX, SY, SZ; sel 3: extension byte)
//   Immediate  second operand &Hxx (8-bit), or the 5-bit count-byte immediate (adbm, sbbm)
//   Memory           (ix±$s),$r or (iz±$s),$r: opcode bit 0 chooses IX or IZ
//   MemoryImmediate  (ix±&Hxx),$r or (iz±&Hxx),$r
// Logic* handlers serve the four logic opcodes of a form (an, na, or, xr by
// opcode bits 0-1); LogicTest* are the flag-only forms anc, nac, orc, xrc.
// Suffix w: register pair or memory word; suffix m: run of 2..8 registers.
#pragma once
#include <array>

#include "processor/decode.h"

void AdcRegister();
void AdcImmediate();
void SbcRegister();
void SbcImmediate();
void AdRegister();
void AdImmediate();
void SbRegister();
void SbImmediate();
void AdbRegister();
void AdbImmediate();
void SbbRegister();
void SbbImmediate();
void LogicTestRegister();
void LogicTestImmediate();
void LogicRegister();
void LogicImmediate();

void AdcMemory();
void SbcMemory();
void AdMemory();
void SbMemory();
void AdcMemoryImmediate();
void SbcMemoryImmediate();
void AdMemoryImmediate();
void SbMemoryImmediate();

void AdcwRegister();
void SbcwRegister();
void AdwRegister();
void SbwRegister();
void AdbwRegister();
void SbbwRegister();
void LogicTestPair();
void LogicPair();

void AdcwMemory();
void SbcwMemory();
void AdwMemory();
void SbwMemory();

void AdbcmRegister();
void SbbcmRegister();
void AdbmRegister();
void SbbmRegister();
void AdbmImmediate();
void SbbmImmediate();
void LogicTestRun();
void LogicRun();

// Opcode table entries of this group.
inline constexpr std::array<OpcodeEntry, 80> ArithmeticOpcodes{{
    // 8-bit register and immediate operations.
    {0x00, AdcRegister},         {0x40, AdcImmediate},
    {0x01, SbcRegister},         {0x41, SbcImmediate},
    {0x08, AdRegister},          {0x48, AdImmediate},
    {0x09, SbRegister},          {0x49, SbImmediate},
    {0x0A, AdbRegister},         {0x4A, AdbImmediate},
    {0x0B, SbbRegister},         {0x4B, SbbImmediate},
    {0x04, LogicTestRegister},   {0x44, LogicTestImmediate},
    {0x05, LogicTestRegister},   {0x45, LogicTestImmediate},
    {0x06, LogicTestRegister},   {0x46, LogicTestImmediate},
    {0x07, LogicTestRegister},   {0x47, LogicTestImmediate},
    {0x0C, LogicRegister},       {0x4C, LogicImmediate},
    {0x0D, LogicRegister},       {0x4D, LogicImmediate},
    {0x0E, LogicRegister},       {0x4E, LogicImmediate},
    {0x0F, LogicRegister},       {0x4F, LogicImmediate},
    // 8-bit memory operations.
    {0x38, AdcMemory},           {0x39, AdcMemory},
    {0x3A, SbcMemory},           {0x3B, SbcMemory},
    {0x3C, AdMemory},            {0x3D, AdMemory},
    {0x3E, SbMemory},            {0x3F, SbMemory},
    {0x78, AdcMemoryImmediate},  {0x79, AdcMemoryImmediate},
    {0x7A, SbcMemoryImmediate},  {0x7B, SbcMemoryImmediate},
    {0x7C, AdMemoryImmediate},   {0x7D, AdMemoryImmediate},
    {0x7E, SbMemoryImmediate},   {0x7F, SbMemoryImmediate},
    // 16-bit register-pair operations.
    {0x80, AdcwRegister},        {0x81, SbcwRegister},
    {0x88, AdwRegister},         {0x89, SbwRegister},
    {0x8A, AdbwRegister},        {0x8B, SbbwRegister},
    {0x84, LogicTestPair},       {0x85, LogicTestPair},
    {0x86, LogicTestPair},       {0x87, LogicTestPair},
    {0x8C, LogicPair},           {0x8D, LogicPair},
    {0x8E, LogicPair},           {0x8F, LogicPair},
    // 16-bit memory operations.
    {0xB8, AdcwMemory},          {0xB9, AdcwMemory},
    {0xBA, SbcwMemory},          {0xBB, SbcwMemory},
    {0xBC, AdwMemory},           {0xBD, AdwMemory},
    {0xBE, SbwMemory},           {0xBF, SbwMemory},
    // Multi-byte operations.
    {0xC0, AdbcmRegister},       {0xC1, SbbcmRegister},
    {0xC8, AdbmRegister},        {0xC9, SbbmRegister},
    {0xCA, AdbmImmediate},       {0xCB, SbbmImmediate},
    {0xC4, LogicTestRun},        {0xC5, LogicTestRun},
    {0xC6, LogicTestRun},        {0xC7, LogicTestRun},
    {0xCC, LogicRun},            {0xCD, LogicRun},
    {0xCE, LogicRun},            {0xCF, LogicRun},
}};
