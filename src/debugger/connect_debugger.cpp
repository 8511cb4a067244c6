/*
 * Replaces the global Debug and Asm objects with default-constructed ones, then resets the engine
 * and clears the symbols.
 */
#include "debugger/connect_debugger.h"

#include "debugger/asem.h"
#include "debugger/debug.h"
#include "debugger/engine.h"
#include "debugger/symbols.h"
#include "frontend/machine.h"

namespace {

void ResetDebugger() {
  Debug = DebugState{};
  Asm = AsmState{};
  ResetEngine();
  ClearSymbols();
}

}  // namespace

void ConnectDebugger() { AddProgramReset(ResetDebugger); }
