// Floppy disk drive registers (placeholder until the drive lands).
#pragma once
#include <cstdint>

struct FddState {
  uint8_t Registers[4] = {};
};

extern FddState Fdd;

uint8_t* FddReadHook(int reg);
uint8_t* FddWriteHook(int reg);
void FddReset();
void FddClose();
