/*
 * Holds the one register set that the bus and handlers share.
 */
#include "processor/cpu_state.h"

CpuState Cpu;
