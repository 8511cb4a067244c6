// Whole-machine resets shared by the windows, the headless tool and tests.
#pragma once
#include <vector>

#include "frontend/machine_reset.h"

struct AsmMessage;
struct AsmProgram;

// Puts every subsystem back to its program-start values and releases the
// memory regions: the state of a freshly started process.
void ResetProgramState();

// The machine reset from the front panel's F9, an input from outside the machine.
void ResetFromPanel();
// A released key that wakes a halted processor (the front panel's, the
// headless tool's scripted keys).
void WakeByKey();

// The machine as it stands after start-up with no image file present and
// the main window shown: regions and main registers 0xFF, SS = US = 0xFFFF,
// F = 0x08, then the machine reset and the floppy drive reset.
void EnterBaseState();

// Writes an assembled program into memory, ROM included, as the debugger
// patches memory. A line whose code would land where no memory of its width
// lies is reported in errors and not written.
bool StoreProgram(const AsmProgram& program, std::vector<AsmMessage>& errors);
