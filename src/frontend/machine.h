// Whole-machine resets shared by the windows, the headless tool and tests.
#pragma once

// Puts every subsystem back to its program-start values and releases the
// memory regions: the state of a freshly started process.
void ResetProgramState();

// The machine reset: LCD controller, I/O port, processor.
void MachineReset();

// The machine as it stands after start-up with no image file present and
// the main window shown: regions and main registers 0xFF, SS = US = 0xFFFF,
// F = 0x08, then the machine reset and the floppy drive reset.
void EnterBaseState();
