#include "peripherals/fdd.h"

FddState Fdd;

uint8_t* FddReadHook(int reg) { return &Fdd.Registers[reg]; }
uint8_t* FddWriteHook(int reg) { return &Fdd.Registers[reg]; }

void FddReset() {}
void FddClose() {}
