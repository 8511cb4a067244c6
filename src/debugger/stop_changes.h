// What the machine changed between two stops of the debugger: the debug
// window marks registers, main registers and memory whose value differs
// from the one they had at the previous stop.
#pragma once
#include <cstdint>

#include "processor/cpu_state.h"

// Takes the machine as it stands as the state of a new stop; the state of
// the stop before becomes the one that changes are measured against.
void RecordStop();
// Forgets every stop: nothing counts as changed until two stops are recorded.
void ForgetStops();

// The processor at the previous stop; null before the second stop.
const CpuState* PreviousStopCpu();
// Whether the byte at a physical address differs from its value at the
// previous stop (the first byte of a cell in the 16-bit-wide region).
bool ByteChangedSinceStop(int32_t address);
