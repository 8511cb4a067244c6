// Running the machine backwards in the debugger, over the history: the
// machine is brought back as it stood after an earlier step, stopped as
// after any stop of the debugger. Needs a history (frontend/history.h).
#pragma once
#include <string>

struct ReverseResult {
  bool Ok = true;
  std::string Error;  // why the machine stays where it is
  int BreakpointId = 0;  // ReverseContinue: the first breakpoint that the step hit
};

// Back by count steps (instructions, interrupt entries, idle steps).
ReverseResult ReverseStep(int count = 1);
// Back by one instruction at this depth: a call made by the previous
// instruction is undone with its whole routine, as are interrupts.
ReverseResult ReverseNext();
// Back to the latest earlier step after which an enabled breakpoint or
// watchpoint of the debugger would have stopped the run.
ReverseResult ReverseContinue();
