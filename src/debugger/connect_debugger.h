// How the debugger and the assemblers join the program when it is put
// together: the program's entry, dravik-cli and the tests' setup call this
// before the first machine reset.
#pragma once

// Registers the debugger's reset with the whole-program reset, so that the
// debug views, the line assembler, the engine's breakpoints and run control
// and the symbol table go back to their start values with the machine.
void ConnectDebugger();
