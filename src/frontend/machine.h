// Whole-machine resets shared by the windows, the headless tool and tests.
#pragma once
#include "frontend/machine_reset.h"

// Puts every subsystem back to its program-start values and releases the
// memory regions: the state of a freshly started process.
void ResetProgramState();

// Adds a reset that ResetProgramState runs after the machine's own parts and
// before the devices are connected again: how the parts of the program above
// the machine (the debugger, the assemblers) go back to their start values
// with it. The layer that puts the whole program together registers them;
// they run in the order added, and adding one again changes nothing.
void AddProgramReset(void (*reset)());

// The machine reset from the front panel's F9, an input from outside the machine.
void ResetFromPanel();
// A released key that wakes a halted processor (the front panel's, the
// headless tool's scripted keys).
void WakeByKey();

// The machine as it stands after start-up with no image file present and
// the main window shown: regions and main registers 0xFF, SS = US = 0xFFFF,
// F = 0x08, then the machine reset and the floppy drive reset.
void EnterBaseState();
