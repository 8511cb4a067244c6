// The machine's own wiring and reset, below start-up: what start-up itself
// does to the machine, and what the whole-machine resets build on.
#pragma once

// Registers the memory-mapped devices' windows with the bus, in the order
// the bus tests them: serial interface, floppy drive, the port's strobe latch;
// and connects the I/O port, key matrix and LCD controller to the
// processor's device lines.
void ConnectDevices();

// The machine reset: LCD controller, I/O port, processor.
void MachineReset();
