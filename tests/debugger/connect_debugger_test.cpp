// The debugger joins the whole-program reset: what it holds goes back to its
// start values with the machine, and the machine runs every registered reset
// once, in the order added.
#include "debugger/connect_debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/asem.h"
#include "debugger/debug.h"
#include "debugger/engine.h"
#include "debugger/symbols.h"
#include "frontend/machine.h"

namespace {

TEST(ConnectDebugger, ProgramResetClearsTheDebuggersState) {
  ConnectDebugger();
  ResetProgramState();
  AddSymbol("start", 0x10000);
  std::string error;
  Breakpoint watch;
  watch.Kind = BreakKind::Memory;
  watch.First = watch.Last = 0x16000;
  ASSERT_GT(AddBreakpoint(watch, "", error), 0) << error;
  Debug.HexAddress = 0x16100;
  Asm.AsmSource = "nop";

  ResetProgramState();
  EXPECT_FALSE(AddressOfLabel("start"));
  EXPECT_TRUE(BreakpointList().empty());
  EXPECT_EQ(Debug.HexAddress, DebugState{}.HexAddress);
  EXPECT_EQ(Asm.AsmSource, "");
}

std::vector<char> ResetsRun;
void FirstReset() { ResetsRun.push_back('a'); }
void SecondReset() { ResetsRun.push_back('b'); }

TEST(AddProgramReset, RunsEachResetOnceInTheOrderAdded) {
  AddProgramReset(FirstReset);
  AddProgramReset(SecondReset);
  AddProgramReset(FirstReset);
  ResetsRun.clear();
  ResetProgramState();
  EXPECT_EQ(ResetsRun, (std::vector<char>{'a', 'b'}));
}

}  // namespace
