// The debugger engine on real programs, assembled with the project's
// assembler and run by the driver: breakpoints, watchpoints in every kind
// of memory and on the device windows, stepping over and out, the call
// stack through an interrupt handler, the trace and the search.
#include "debugger/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "debugger/asm_file.h"
#include "debugger/dis.h"
#include "debugger/symbols.h"
#include "frontend/driver.h"
#include "frontend/host_files.h"
#include "frontend/machine.h"
#include "processor/cycle.h"

namespace {

// Code in segment 0, the stack and IZ in segment 1 (RAM from offset
// &H6000), IX in segment 0 to reach the ROMs. The LCD timer interrupts
// every 16384 cycles; the routine inner runs long enough to be interrupted.
constexpr const char* Program = R"(
        wide
        org &H00000
        jp main
        org &H00022
        jp trap_handler
        org &H00032
        jp lcd_tick
        org &H00100
        dw &H1234
        bytewide
        org &H00C00
main:   pst ua,&H44
        pre ss,&H8000
        psr sx,0
        ld $0,&H00
        ld $1,&H00
        ld $7,&H00
        ppo &HC7
        stl &H14
        pst ie,&H08
loop:   cal outer
after_call:
        pre ix,&H0100
        ld $3,(ix+$sx)
after_wide:
        pre iz,&H7000
        st $3,(iz+$sx)
after_ram:
        pre ix,&H2000
        pre iy,&H2003
        pre iz,&H7010
        bup
after_block:
        cal popper
back:   jp loop
outer:  cal inner
outer_back:
        rtn
inner:  ld $7,&H01
        ld $5,&H08
d1:     ld $6,&HFF
d2:     sb $6,&H01
        jr nz,d2
        sb $5,&H01
        jr nz,d1
        ld $7,&H00
        rtn
popper: ppsw $10
        jp back
lcd_tick:
        ad $1,&H01
        rtni

        org &H01000
devices:
        pst ua,&HC4
        psr sx,0
        ld $0,&H00
        pre iz,&H0000
        ld $3,(iz+$sx)
after_serial:
        pre iz,&H8000
        st $3,(iz+$sx)
after_port:
        pre iz,&HFFFC
        st $3,(iz+$sx)
after_floppy:
        stl $3
after_lcd:
        gre ky,$4
after_keys:
        pre ix,&H2000
        st $3,(ix+$sx)
after_rom_write:
        jp devices

trapper:
        pre ss,&H8000
        trp
after_trap:
        jp trapper
trap_handler:
        rtn
)";

// Limit of a run that should stop. Such a run with no stop ends near cycle 1,820,000 in the
// records below, about 9,100 cycles a tick. One pass of the program's loop takes about 43,500
// cycles, so 200 ticks give more than 40 passes in which to reach a label.
constexpr int64_t Ticks = 200;

// Assembles Program, loads it and enters its labels as symbols, so the tests can name places in
// the code instead of addresses. Instructions added to or removed from Program still move the
// addresses written out in trace lines and stop records, and the cycle counts with them.
class EngineTest : public ::testing::Test {
 protected:
  // Tests with a table of cases call this again for each case, so it has to bring the machine back
  // to the start of main whatever the previous case did.
  void SetUp() override {
    EnterBaseState();
    AsmProgram program = AssembleProgram(Program);
    ASSERT_TRUE(program.Errors.empty()) << program.Errors[0].Line << ": " << program.Errors[0].Text;
    std::vector<AsmMessage> errors;
    ASSERT_TRUE(StoreProgram(program, errors));
    // At, StartAt and Exec look their labels up in the symbol table, so this must come before
    // StartAt below.
    for (const AsmLabel& l : program.Labels) AddSymbol(l.Name, l.Address);
    StartAt("main");
  }
  // Gives the full address, segment included; callers cut it to 16 bits where they compare with
  // PC. The label must be in the symbol table, since the optional is dereferenced unchecked.
  static int32_t At(const char* label) { return *AddressOfLabel(label); }
  // Splits the address into the offset for PC and the segment for UA: main at 0x00C00 gives PC
  // 0C00 and UA 0. The other segment selections in UA become 0 too, which is why main and devices
  // load UA in their first instruction.
  static void StartAt(const char* label) {
    Cpu.PC = uint16_t(At(label));
    Cpu.UA = Cpu.UaLatch = uint8_t(At(label) >> 16);
  }
  // Id 0 means that the breakpoint was refused; the reason is then in the error text and is shown
  // with the failure.
  static int Add(Breakpoint point, const std::string& condition = "") {
    std::string error;
    int id = AddBreakpoint(point, condition, error);
    EXPECT_NE(id, 0) << error;
    return id;
  }
  // Kind and Segment keep their defaults. Such a breakpoint is described as "exec *:0C40", the
  // star standing where a segment would.
  static Breakpoint Exec(const char* label) {
    Breakpoint p;
    p.Pc = uint16_t(At(label));
    return p;
  }
  // Both ends belong to the range, so one byte is watched with First equal to Last.
  static Breakpoint Memory(int32_t first, int32_t last, uint8_t access) {
    Breakpoint p;
    p.Kind = BreakKind::Memory;
    p.First = first;
    p.Last = last;
    p.Access = access;
    return p;
  }
  // Compares the offset alone. For a breakpoint PC is the instruction about to run; for a
  // watchpoint it is the one after the access, because that instruction has already finished.
  static void ExpectStopAt(const char* label, StopCause cause) {
    EXPECT_EQ(LastStop().Cause, cause) << DescribeStop();
    EXPECT_EQ(Cpu.PC, uint16_t(At(label))) << std::hex << Cpu.PC;
  }
};

// inner is reached once in a pass of the loop, so the second hit needs a whole further pass. If
// resuming did not first leave the breakpoint, the run would stop where it stands.
TEST_F(EngineTest, ExecutionBreakpointStopsWhenAStepArrivesAndCountsItsHits) {
  int id = Add(Exec("inner"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("inner", StopCause::Breakpoint);
  EXPECT_EQ(LastStop().Id, id);
  // Resuming executes the instruction at the breakpoint first.
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("inner", StopCause::Breakpoint);
  EXPECT_EQ(FindBreakpoint(id)->Hits, 2u);
  EXPECT_EQ(DescribeBreakpoint(*FindBreakpoint(id)), std::to_string(id) + " on exec *:0C40 hits 2");
}

// Drives OnRunTimer directly instead of through RunTicksUntilStop, to check that a stop raises the
// driver's BreakFlag and that lowering the flag is enough to resume. outer calls inner at once, so
// the stops come in that order.
TEST_F(EngineTest, RunsOfTheDriverItselfReportEachStop) {
  const int outer = Add(Exec("outer")), inner = Add(Exec("inner"));
  // The flag from the last stop has to be lowered first, or the loop would end before its first
  // tick and report the old stop again.
  auto runUntilStopped = [] {
    Driver.BreakFlag = false;
    for (int n = 0; n < Ticks && !Driver.BreakFlag; ++n) OnRunTimer();
    return Driver.BreakFlag;
  };
  ASSERT_TRUE(runUntilStopped());
  EXPECT_EQ(LastStop().Id, outer);
  OnRunTimer();  // while the machine stands, the stop stays
  EXPECT_EQ(LastStop().Id, outer);
  ASSERT_TRUE(runUntilStopped());
  EXPECT_EQ(LastStop().Id, inner);
}

// The three breakpoints lie on code that runs in each pass: one names the wrong segment, one is
// disabled, one is deleted. Twenty ticks are about 182,000 cycles, some four passes, so a wrong
// stop would show.
TEST_F(EngineTest, SegmentDisabledAndDeletedBreakpointsDoNotStop) {
  Breakpoint other = Exec("inner");
  other.Segment = 1;
  Add(other);
  int off = Add(Exec("outer"));
  SetBreakpointEnabled(off, false);
  DeleteBreakpoint(Add(Exec("loop")));
  EXPECT_FALSE(RunTicksUntilStop(20));
  // Add takes its argument by value, so this changes the local copy and adds a second breakpoint;
  // the one for segment 1 stays as it was. The code runs in segment 0, so now the run stops.
  other.Segment = 0;
  Add(other);
  EXPECT_TRUE(RunTicksUntilStop(Ticks));
}

// Without an observer the steps run unwatched. An enabled breakpoint, tracing and a run goal each
// install one, and taking the last of them away must remove it again. A breakpoint that is merely
// disabled does not count as armed.
TEST_F(EngineTest, TheRunIsObservedOnlyWhileSomethingIsArmed) {
  EXPECT_EQ(CurrentStepObserver(), nullptr);
  int id = Add(Exec("inner"));
  EXPECT_NE(CurrentStepObserver(), nullptr);
  SetBreakpointEnabled(id, false);
  EXPECT_EQ(CurrentStepObserver(), nullptr);
  SetTracing(true);
  EXPECT_NE(CurrentStepObserver(), nullptr);
  SetTracing(false);
  ArmRunUntil(0x1234);
  EXPECT_NE(CurrentStepObserver(), nullptr);
  CancelRunGoal();
  EXPECT_EQ(CurrentStepObserver(), nullptr);
  // No memory watchpoint was added in this test, so no page may be left marked: execution
  // breakpoints, tracing and goals have no use for the marks.
  EXPECT_EQ(Bus.WatchPages, (std::array<uint8_t, PageCount>{}));
}

// outer runs long before popper in a pass, so the engine's own breakpoint cannot be what stops the
// run. This shows that the driver's address is still checked while the engine observes the steps.
TEST_F(EngineTest, TheOriginalBreakAddressStillStopsBesideTheNewOnes) {
  Add(Exec("popper"));
  Driver.BreakAddress = At("outer");
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("outer", StopCause::BreakAddress);
}

// A null StopLabel marks a case that must run to the tick limit without stopping; Address is not
// looked at then.
struct WatchCase {
  const char* Name;
  int32_t First, Last;
  uint8_t Access;
  const char* StopLabel;
  int32_t Address;  // the byte the instruction touched
};

// The block move copies 0x02000 to 0x02003 onto 0x17010 to 0x17013. A watch on 0x17012 and 0x17013
// reports 0x17012, the first watched byte touched, yet PC stands after bup, since the stop waits
// for the whole instruction.
TEST_F(EngineTest, MemoryWatchpointsInEveryKindOfMemory) {
  const WatchCase cases[] = {
      {"wide ROM read", 0x00100, 0x00100, WatchRead, "after_wide", 0x00100},
      {"RAM write", 0x17000, 0x17000, WatchWrite, "after_ram", 0x17000},
      {"byte-wide ROM read by a block move", 0x02002, 0x02002, WatchRead, "after_block", 0x02002},
      {"RAM write by a block move", 0x17012, 0x17013, WatchWrite | WatchRead, "after_block", 0x17012},
      {"a byte only written is no read", 0x17010, 0x17010, WatchRead, nullptr, 0},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Needed for more than PC: if the watchpoint of the first case survived, the second case would
    // stop at after_wide instead of after_ram.
    SetUp();
    Add(Memory(c.First, c.Last, c.Access));
    bool stopped = RunTicksUntilStop(Ticks);
    if (!c.StopLabel) {
      EXPECT_FALSE(stopped) << DescribeStop();
      continue;
    }
    ASSERT_TRUE(stopped);
    ExpectStopAt(c.StopLabel, StopCause::Watchpoint);
    EXPECT_EQ(LastStop().Access.Address, c.Address);
    // A window of -1 says that the access went to memory; device accesses carry the device's
    // number here.
    EXPECT_EQ(LastStop().Access.Window, -1);
  }
}

// The watch reports the attempt to write, not a change of contents, so it must work where the
// store has no effect. The byte is read before and after to show that the ROM kept its value.
TEST_F(EngineTest, AWriteToRomIsWatchedThoughItChangesNothing) {
  StartAt("devices");
  Add(Memory(0x02000, 0x02000, WatchWrite));
  const uint8_t before = PeekMemory(0x02000);
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("after_rom_write", StopCause::Watchpoint);
  EXPECT_EQ(PeekMemory(0x02000), before);
}

// The range covers the three bytes of the first instruction of inner and the first byte of the
// next one. They are fetched in each pass and read once by PeekMemory while the watch is armed,
// and neither may stop the run.
TEST_F(EngineTest, InstructionFetchesAndTheDebuggersReadsAreNoAccesses) {
  Add(Memory(At("inner"), At("inner") + 3, WatchRead | WatchWrite));
  uint8_t seen = PeekMemory(At("inner"));
  EXPECT_EQ(seen, 0x42);  // ld $7,&H01
  EXPECT_FALSE(RunTicksUntilStop(20)) << DescribeStop();
}

// StopLabel is the instruction after the one that touches the window, in the order in which the
// code at devices visits them.
struct DeviceCase {
  Device Dev;
  uint8_t Access;
  const char* StopLabel;
};

// After pst ua,&HC4 the IZ register works in segment 3, where offsets &H0000, &H8000 and &HFFFC
// reach serial, port and floppy. LCD and keys are reached by stl and gre instead, with no memory
// address, so they test a different path to the watch.
TEST_F(EngineTest, DeviceWatchpointsOnEveryWindow) {
  const DeviceCase cases[] = {
      {Device::Serial, WatchRead, "after_serial"}, {Device::Port, WatchWrite, "after_port"},
      {Device::Floppy, WatchWrite, "after_floppy"}, {Device::Lcd, WatchWrite, "after_lcd"},
      {Device::Keys, WatchRead, "after_keys"},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(DeviceNames[int(c.Dev)]);
    SetUp();
    StartAt("devices");
    Breakpoint p;
    p.Kind = BreakKind::Device;
    p.Dev = c.Dev;
    p.Access = c.Access;
    Add(p);
    ASSERT_TRUE(RunTicksUntilStop(Ticks));
    ExpectStopAt(c.StopLabel, StopCause::Watchpoint);
    EXPECT_EQ(LastStop().Access.Window, int(c.Dev));
  }
}

// $7 is 1 only while inner is in its delay loops. 0x17000 receives 0x34 at the end of the first
// call, after about 43,500 cycles, while the first timer interrupt comes near cycle 8,300. Both
// halves of the condition therefore hold at that first interrupt.
TEST_F(EngineTest, ConditionsChooseWhichArrivalsStop) {
  Add(Exec("lcd_tick"), "$7 == 1 && [0x17000] != 0x34");
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("lcd_tick", StopCause::Breakpoint);
  EXPECT_EQ(Cpu.Reg[7], 1);
}

// The call lasts longer than two timer periods, so the handler runs inside it. The step must end
// when the call itself returns, with SS back at its old value, and not at some return from the
// handler.
TEST_F(EngineTest, StepOverRunsAnInterruptedCallAsOneStep) {
  Add(Exec("loop"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  // With the breakpoint gone, the goal is the one thing left that can stop the run.
  ClearBreakpoints();
  const uint16_t ss = Cpu.SS;
  const uint8_t ticks = Cpu.Reg[1];
  ArmStepOver();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("after_call", StopCause::Goal);
  EXPECT_EQ(Cpu.SS, ss);
  EXPECT_GT(Cpu.Reg[1], ticks) << "the LCD timer's handler ran inside the call";
  // A plain instruction is one step.
  ArmStepOver();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  // The instruction at after_call is pre ix with a 16-bit value, four bytes long.
  EXPECT_EQ(Cpu.PC, uint16_t(At("after_call") + 4));
}

// With a request pending, the next thing the processor does is enter the handler. A plain single
// step would end there; stepping over must let the handler return and then run the instruction it
// was asked for.
TEST_F(EngineTest, StepOverWithAnInterruptDueRunsItsHandlerAndTheInstruction) {
  Add(Exec("after_wide"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ClearBreakpoints();
  SetCallTracking(true);
  Cpu.IB |= 0x01;  // the LCD timer's request, enabled by IE
  const uint8_t ticks = Cpu.Reg[1];
  ArmStepOver();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  // The handler adds one to $1, so the difference shows that it ran exactly once; the cast lets
  // the count wrap from 255 to 0 as the register does.
  EXPECT_EQ(Cpu.Reg[1], uint8_t(ticks + 1));
  EXPECT_EQ(Cpu.PC, uint16_t(At("after_wide") + 4)) << std::hex << Cpu.PC;
}

// At d1 two calls are open, outer and inner. Each step out must end one of them and stop just
// after its call: first at outer_back, then at after_call with no frames left.
TEST_F(EngineTest, StepOutOfANestedCall) {
  Add(Exec("d1"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ClearBreakpoints();
  // The frames were recorded while the breakpoint had the run observed, and they outlast
  // ClearBreakpoints.
  ASSERT_EQ(CallStack().size(), 2u);
  ArmStepOut();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("outer_back", StopCause::Goal);
  EXPECT_EQ(CallStack().size(), 1u);
  ArmStepOut();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("after_call", StopCause::Goal);
  EXPECT_TRUE(CallStack().empty());
}

// With no recorded frame to end, the goal can rest only on the stack: it waits for a return that
// leaves SS above its present value.
TEST_F(EngineTest, StepOutWithoutKnownFramesStopsAtTheFirstReturnAbove) {
  Add(Exec("d1"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  // This must drop the breakpoint as well. inner passes d1 eight times, so a breakpoint left there
  // would stop the run before outer_back.
  ResetEngine();  // the frames are forgotten
  ArmStepOut();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("outer_back", StopCause::Goal);
}

// Differs from the test before it in what the empty list means. Here calls are being followed and
// the list is known to be complete, so there is nothing to step out of: arming fails and leaves no
// goal behind.
TEST_F(EngineTest, StepOutWhileFollowingCallsWithNoneRecordedArmsNothing) {
  Add(Exec("loop"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ClearBreakpoints();
  SetCallTracking(true);
  ClearCallStack();
  EXPECT_FALSE(ArmStepOut());
  EXPECT_FALSE(RunGoalArmed());
}

// The condition picks an interrupt that arrives inside inner, so three frames are open, outermost
// first.
TEST_F(EngineTest, CallStackThroughAnInterruptHandler) {
  Add(Exec("lcd_tick"), "$7 == 1");
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  // A reference to the engine's own list, which changes as the machine runs. The checks on it are
  // finished before the next run, and the size is then asked for afresh.
  const std::vector<CallFrame>& frames = CallStack();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].Kind, FrameKind::Call);
  EXPECT_EQ(frames[0].Caller, At("loop"));
  EXPECT_EQ(frames[0].Target, At("outer"));
  EXPECT_EQ(FrameReturnAddress(frames[0]), uint16_t(At("after_call")));
  EXPECT_EQ(frames[1].Target, At("inner"));
  EXPECT_EQ(FrameReturnAddress(frames[1]), uint16_t(At("outer_back")));
  EXPECT_EQ(frames[2].Kind, FrameKind::Interrupt);
  // The target is the vector at &H00022 plus &H10, where the processor enters; the jump from there
  // to lcd_tick is no call and adds no frame.
  EXPECT_EQ(frames[2].Target, 0x00032);
  // Through the handler's return, back to the two calls.
  ClearBreakpoints();
  // Keeps the calls followed although no breakpoint is armed any more.
  SetCallTracking(true);
  ArmStepOut();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  EXPECT_EQ(CallStack().size(), 2u);
}

// A trap is recorded like a call: its target is the vector at 0x00022, not trap_handler, and its
// return address is the instruction after trp. The handler's rtn has to end the frame.
TEST_F(EngineTest, ATrapIsAFrameUntilItsHandlerReturns) {
  StartAt("trapper");
  // Must follow StartAt, which sets UA to 0. The code at trapper loads SS but not UA, so without
  // this the return address would not be pushed to the RAM in segment 1.
  Cpu.UA = Cpu.UaLatch = 0x04;  // the stack in segment 1
  Add(Exec("trap_handler"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ASSERT_EQ(CallStack().size(), 1u);
  EXPECT_EQ(CallStack()[0].Kind, FrameKind::Trap);
  EXPECT_EQ(CallStack()[0].Target, 0x00022);
  EXPECT_EQ(FrameReturnAddress(CallStack()[0]), uint16_t(At("after_trap")));
  ClearBreakpoints();
  ArmStepOut();
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("after_trap", StopCause::Goal);
  EXPECT_TRUE(CallStack().empty());
}

// popper takes its return address off the stack with ppsw and leaves by a jump, so no return
// instruction ever matches the call. The frame has to end because SS has risen past it.
TEST_F(EngineTest, AReturnAddressPoppedByHandEndsItsFrame) {
  Add(Exec("popper"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  EXPECT_EQ(CallStack().size(), 1u);
  ClearBreakpoints();
  Add(Exec("back"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  EXPECT_TRUE(CallStack().empty());
}

// A goal address and a step count give different causes, Goal and StepLimit. The two steps counted
// here are the ppsw and the jp of popper, which lead to back.
TEST_F(EngineTest, RunUntilAnAddressAndCountedSteps) {
  ArmRunUntil(uint16_t(At("popper")), 0);
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  ExpectStopAt("popper", StopCause::Goal);
  ArmSteps(2);
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  EXPECT_EQ(LastStop().Cause, StopCause::StepLimit);
  EXPECT_EQ(Cpu.PC, uint16_t(At("back")));
}

// Six single steps run the instructions at 0C00, 0C03, 0C07, 0C09, 0C0C and 0C0F. A ring of four
// keeps those from 0C07 on, oldest first, so entry 1 is the one at 0C09.
TEST_F(EngineTest, StepIntoIsOneStepWithItsTraceAndStopwatch) {
  SetTracing(true, 4);
  ZeroStopwatch();
  StepInto();
  EXPECT_EQ(StopwatchCycles(), uint64_t(Cpu.StepCycles));
  EXPECT_EQ(StopwatchInstructions(), 1u);
  for (int i = 0; i < 5; ++i) StepInto();
  std::vector<TraceEntry> trace = TraceEntries();
  ASSERT_EQ(trace.size(), 4u);  // the ring keeps the last ones
  EXPECT_EQ(FormatTraceEntry(trace[1]), "0:0C09  42 00 00    ld $0,&H00  PC=0C0C $0=00");
}

// The mark is set at 1000 cycles and 40 instructions. Going back to 900 and 37 must read as zero,
// where an unsigned difference would wrap to a huge number. The mark itself stays, so going on to
// 1050 and 42 reads 50 and 2.
TEST_F(EngineTest, StopwatchReadsZeroWhileTheMachineStandsBeforeItsMark) {
  Cycle.CyclesRun = 1000;
  Cycle.InstructionsRun = 40;
  ZeroStopwatch();
  Cycle.CyclesRun -= 100;  // as a step back through the history leaves it
  Cycle.InstructionsRun -= 3;
  EXPECT_EQ(StopwatchCycles(), 0u);
  EXPECT_EQ(StopwatchInstructions(), 0u);
  Cycle.CyclesRun += 150;
  Cycle.InstructionsRun += 5;
  EXPECT_EQ(StopwatchCycles(), 50u);
  EXPECT_EQ(StopwatchInstructions(), 2u);
}

// The last entry is the call that led to outer; the instruction at the breakpoint has not run and
// is not in the trace. The saved file starts with the first instruction of main, so the default
// ring held the whole run.
TEST_F(EngineTest, TheTraceFollowsARunAndIsSavedAsText) {
  SetTracing(true);
  Add(Exec("outer"));
  ASSERT_TRUE(RunTicksUntilStop(Ticks));
  std::vector<TraceEntry> trace = TraceEntries();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(FormatTraceEntry(trace.back()), "0:0C1A  77 3C 0C    cal &H0C3C  PC=0C3C SS=7FFE");
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "dravik_engine_trace.txt";
  ASSERT_TRUE(SaveTrace(file.string()));
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "0:0C00  56 60 44    pst ua,&H44  PC=0C03 UA=44");
  std::filesystem::remove(file);
  EXPECT_FALSE(SaveTrace("/nonexistent/dir/trace.txt"));
}

// Opening a pipe with nobody at its other end can block for good, so loading and saving must
// recognise one and turn it down before they open it for use.
TEST_F(EngineTest, PipesAreNeitherReadNorWrittenForSymbolsAndTraces) {
  const std::filesystem::path dir = host_files::MakeTempDir("dravik-engine-pipes");
  ASSERT_FALSE(dir.empty());
  // The pipes carry names that the calls below look for or are given, so that these calls really
  // meet them.
  for (const char* name : {"dravik.ini", "pipe.sym", "trace.txt"}) ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
  {
    // Ends a call that hangs; the check on Fired turns such a hang into a failure. The inner
    // braces end the guard before the cleanup.
    host_files::TimeoutGuard guard;
    EXPECT_EQ(LoadMachineSymbols(dir.string()), std::vector<std::string>{});  // a pipe is no symbol file beside
    EXPECT_EQ(LoadSymbolFile((dir / "pipe.sym").string()), (dir / "pipe.sym").string() + ": cannot read the file");
    EXPECT_FALSE(SaveTrace((dir / "trace.txt").string()));
    EXPECT_FALSE(guard.Fired());
  }
  // Still a pipe: the refused save did not replace it with an ordinary file.
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "trace.txt"));
  std::filesystem::remove_all(dir);
}

// The start address is included in the search, so going on from a find means starting one byte
// after it: 0x16100 is found first, then 0x16200 from 0x16101, then nothing from 0x16201.
TEST_F(EngineTest, SearchFindsBytesForwardInARegionOrAll) {
  const uint8_t text[] = {'A', 'B', 'C'};
  for (int i = 0; i < 3; ++i) {
    // Entry 2 of the map begins at 0x16000, so these copies lie at 0x16100 and 0x16200.
    Bus.MemoryMap[2].Host[0x100 + i] = text[i];
    Bus.MemoryMap[2].Host[0x200 + i] = text[i];
  }
  const std::vector<uint8_t> abc(text, text + 3);
  EXPECT_EQ(SearchMemory(abc, 0x00000), 0x16100);
  EXPECT_EQ(SearchMemory(abc, 0x16101), 0x16200);
  EXPECT_EQ(SearchMemory(abc, 0x16201), std::nullopt);
  // The third argument limits the search to one region; the text lies in region 2, so region 1 has
  // no match.
  EXPECT_EQ(SearchMemory(abc, 0x00000, 1), std::nullopt);
  // The word &H1234 assembled at 0x00100 has its low byte first when read by address, and the
  // search must use that order.
  EXPECT_EQ(SearchMemory({0x34}, 0x00100, 0), 0x00100) << "the wide region as reads see it";
  EXPECT_EQ(SearchMemory({}, 0), std::nullopt);
}

// Covers an absolute call, an absolute jump and a relative jump with a condition, where the
// condition stays in front of the label. The last operand is no code address and is left alone.
TEST_F(EngineTest, JumpAndCallTargetsAreNamedByTheirLabels) {
  EXPECT_EQ(LabelledOperands(Disassemble(At("loop")), At("loop")), "outer");
  EXPECT_EQ(LabelledOperands(Disassemble(At("back")), At("back")), "loop");
  EXPECT_EQ(LabelledOperands(Disassemble(At("d2") + 3), At("d2") + 3), "nz,d2");
  EXPECT_EQ(LabelledOperands(Disassemble(At("main")), At("main")), "ua,&H44");
}

// Refused in turn: a range running past the last address 0x3FFFF, one whose end lies before its
// start, one with no kind of access, and a condition that does not parse. None may leave an entry
// in the list.
TEST_F(EngineTest, BadBreakpointsAreRefused) {
  std::string error;
  EXPECT_EQ(AddBreakpoint(Memory(0x3FFFF, 0x40000, WatchRead), "", error), 0);
  EXPECT_EQ(AddBreakpoint(Memory(0x17000, 0x16000, WatchRead), "", error), 0);
  EXPECT_EQ(AddBreakpoint(Memory(0x17000, 0x17000, 0), "", error), 0);
  EXPECT_EQ(AddBreakpoint(Exec("main"), "pc ==", error), 0);
  EXPECT_EQ(error, "condition, column 6: expected a value");
  EXPECT_TRUE(BreakpointList().empty());
  int id = Add(Exec("main"), "pc == 1");
  // A bad condition must not cost the breakpoint its working one, which is still there afterwards.
  EXPECT_FALSE(SetBreakpointCondition(id, "(", error));
  EXPECT_EQ(FindBreakpoint(id)->Condition->Text(), "pc == 1");
  // No breakpoint has this id, so even the empty condition is refused.
  EXPECT_FALSE(SetBreakpointCondition(id + 1, "", error));
}


// ---- Every kind of stop, run after run --------------------------------------

// What a run left behind: why and where it stopped, the cycle, the frames
// followed.
std::string RunRecord() {
  std::ostringstream out;
  out << DescribeStop() << " at " << std::hex << Cpu.PC << std::dec << " cycle " << Cycle.CyclesRun << " frames";
  for (const CallFrame& f : CallStack()) out << ' ' << int(f.Kind) << ':' << std::hex << f.Target << '@' << f.StackAt << std::dec;
  return out.str() + "\n";
}

// The hits of every breakpoint and the trace, folded into one line.
std::string EndRecord() {
  std::ostringstream out;
  out << "hits";
  for (const Breakpoint& p : BreakpointList()) out << ' ' << p.Hits;
  const std::vector<TraceEntry> trace = TraceEntries();
  // An FNV-1a hash over the formatted lines, so a change of one character or of the order changes
  // the result. With an empty trace it keeps its starting value, which is the cbf29ce484222325
  // seen in many of the records.
  uint64_t fold = 14695981039346656037u;
  for (const TraceEntry& e : trace)
    for (char c : FormatTraceEntry(e) + "\n") fold = (fold ^ uint8_t(c)) * 1099511628211u;
  out << " trace " << trace.size() << ' ' << std::hex << fold;
  return out.str();
}

// Expected holds one line from RunRecord for each run, followed by the line from EndRecord.
struct StopScenario {
  const char* Name;
  std::function<void(EngineTest&)> Arm;     // once, before the first run
  std::function<void(EngineTest&)> EachRun;  // before every run
  const char* Expected;
};

// Adds builders for device and segment breakpoints and makes the helpers of the base fixture
// public, so the scenario functions can call them through T.
class EngineStopsTest : public EngineTest {
 public:
  // This method hides the enum of the same name, hence ::Device for the parameter. In
  // Device::Serial the name before the colons is looked up among types and namespaces, so that
  // form still means the enum.
  static Breakpoint Device(::Device dev, uint8_t access) {
    Breakpoint p;
    p.Kind = BreakKind::Device;
    p.Dev = dev;
    p.Access = access;
    return p;
  }
  static Breakpoint InSegment(Breakpoint p, int segment) {
    p.Segment = segment;
    return p;
  }
  // Used while arming, to bring the machine to a label before the first recorded run; its own stop
  // does not appear in the record.
  static void RunTo(const char* label) {
    ArmRunUntil(uint16_t(At(label)));
    RunTicksUntilStop(Ticks);
  }
  using EngineTest::Add;
  using EngineTest::At;
  using EngineTest::Exec;
  using EngineTest::Memory;
  using EngineTest::StartAt;
};

// Whole records are compared, so a stop that comes one instruction early, a lost frame or a missed
// hit shows up even where the final state is right. The cycle counts are part of it: observing a
// run must not change its timing.
TEST_F(EngineStopsTest, StopsHitsFramesAndTraceOfEveryKindRunAfterRun) {
  using T = EngineStopsTest;
  auto none = [](EngineTest&) {};
  const StopScenario scenarios[] = {
      {"execution breakpoints, segments and a condition",
       [](EngineTest&) {
         // $6 falls from FF, so the condition holds once in each of the eight rounds of inner.
         // Rounds are 5,388 cycles apart, or 48 more when the timer's handler runs between. Eight
         // stops end before the first call returns, so breakpoint 4 at after_call has no hits.
         T::Add(T::Exec("d2"), "$6 == 0xF0");
         T::Add(T::Exec("lcd_tick"));
         T::Add(T::InSegment(T::Exec("back"), 1));
         T::Add(T::InSegment(T::Exec("after_call"), 0));
         SetBreakpointEnabled(T::Add(T::Exec("outer")), false);
       },
       none,
       "breakpoint 1 at c49 cycle 506 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 5894 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 2 at c5c cycle 8301 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c49 cycle 11330 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 16718 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 22106 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 2 at c5c cycle 24681 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c49 cycle 27542 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "hits 6 2 0 0 0 trace 0 cbf29ce484222325"},
      {"watchpoints beside an execution breakpoint on the same step",
       [](EngineTest&) {
         // The store to 0x17000 arrives at after_ram, so watchpoint 1 and breakpoint 4 meet on one
         // step. The record names breakpoint 4, but both count the hit. Watchpoint 3 tests its
         // condition after the load, when $3 already holds 0x34. Watchpoint 5 sees inner's return
         // address being popped.
         T::Add(T::Memory(0x17000, 0x17000, WatchWrite));
         T::Add(T::Memory(0x17010, 0x17013, WatchRead | WatchWrite));
         T::Add(T::Memory(0x00100, 0x00101, WatchRead), "$3 == 0x34");
         T::Add(T::Exec("after_ram"));
         T::Add(T::Memory(0x17ffc, 0x17ffd, WatchRead));
       },
       none,
       "watchpoint 5: read 17FFC at c3f cycle 43453 frames 0:c3c@7ffe\n"
       "watchpoint 3: read 00100 at c23 cycle 43501 frames\n"
       "breakpoint 4 at c29 cycle 43535 frames\n"
       "watchpoint 2: write 17010 at c36 cycle 43625 frames\n"
       "watchpoint 5: read 17FFC at c3f cycle 86973 frames 0:c3c@7ffe\n"
       "watchpoint 3: read 00100 at c23 cycle 87021 frames\n"
       "breakpoint 4 at c29 cycle 87055 frames\n"
       "watchpoint 2: write 17010 at c36 cycle 87145 frames\n"
       "hits 2 2 2 2 2 trace 0 cbf29ce484222325"},
      {"device windows and a write to ROM",
       [](EngineTest&) {
         // The code also writes to the port and the floppy, but those windows have no watchpoint
         // and do not stop. The last range spans the addresses of the windows and still counts no
         // hits, since device accesses are not reported as memory.
         T::StartAt("devices");
         T::Add(T::Device(Device::Serial, WatchRead));
         T::Add(T::Device(Device::Lcd, WatchWrite));
         T::Add(T::Device(Device::Keys, WatchRead | WatchWrite));
         T::Add(T::Memory(0x02000, 0x02000, WatchWrite));
         T::Add(T::Memory(0x30000, 0x3FFFF, WatchRead | WatchWrite));  // the windows: no memory
       },
       none,
       "watchpoint 1: read device serial at 100e cycle 67 frames\n"
       "watchpoint 2: write device lcd at 101c cycle 152 frames\n"
       "watchpoint 3: read device keys at 101e cycle 166 frames\n"
       "watchpoint 4: write 02000 at 1024 cycle 200 frames\n"
       "watchpoint 1: read device serial at 100e cycle 279 frames\n"
       "watchpoint 2: write device lcd at 101c cycle 364 frames\n"
       "watchpoint 3: read device keys at 101e cycle 378 frames\n"
       "watchpoint 4: write 02000 at 1024 cycle 412 frames\n"
       "hits 2 2 2 2 0 trace 0 cbf29ce484222325"},
      {"step over following calls",
       [](EngineTest&) {
         // The next scenario steps over the same code without call tracking and expects the same
         // record, so tracking must not change where a step over ends or how long it takes.
         T::RunTo("loop");
         SetCallTracking(true);
       },
       [](EngineTest&) { ArmStepOver(); },
       "done at c1d cycle 43467 frames\n"
       "done at c21 cycle 43487 frames\n"
       "done at c23 cycle 43501 frames\n"
       "done at c27 cycle 43521 frames\n"
       "done at c29 cycle 43535 frames\n"
       "done at c2d cycle 43555 frames\n"
       "done at c31 cycle 43575 frames\n"
       "done at c35 cycle 43595 frames\n"
       "hits trace 0 cbf29ce484222325"},
      {"step over", [](EngineTest&) { T::RunTo("loop"); }, [](EngineTest&) { ArmStepOver(); },
       "done at c1d cycle 43467 frames\n"
       "done at c21 cycle 43487 frames\n"
       "done at c23 cycle 43501 frames\n"
       "done at c27 cycle 43521 frames\n"
       "done at c29 cycle 43535 frames\n"
       "done at c2d cycle 43555 frames\n"
       "done at c31 cycle 43575 frames\n"
       "done at c35 cycle 43595 frames\n"
       "hits trace 0 cbf29ce484222325"},
      {"step out of the routine a breakpoint found",
       [](EngineTest&) {
         // In the first run no call is open yet, and later the breakpoint comes up again before
         // inner returns. The record therefore holds eight breakpoint stops and no finished step
         // out.
         SetCallTracking(true);
         T::Add(T::Exec("d2"), "$6 == 0x80");
       },
       [](EngineTest&) { ArmStepOut(); },
       "breakpoint 1 at c49 cycle 2858 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 8246 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 13682 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 19070 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 24458 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 29894 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 35282 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "breakpoint 1 at c49 cycle 40670 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "hits 8 trace 0 cbf29ce484222325"},
      {"step out with no frame known", none, [](EngineTest&) { ArmStepOut(); },
       "stopped at c49 cycle 1820004 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c3f cycle 1834445 frames 0:c3c@7ffe\n"
       "done at c1d cycle 1834459 frames\n"
       "stopped at c4c cycle 3654462 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c3f cycle 3663629 frames 0:c3c@7ffe\n"
       "done at c1d cycle 3663643 frames\n"
       "stopped at c4c cycle 5483646 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c3f cycle 5492765 frames 0:c3c@7ffe\n"
       "hits trace 0 cbf29ce484222325"},
      {"run until",
       none,
       [](EngineTest&) {
         // Each run picks its goal from where the last one stopped, so the goals alternate: from
         // the handler to the end of the block move, and from anywhere else to the next timer
         // interrupt.
         if (Cpu.PC == uint16_t(T::At("lcd_tick"))) ArmRunUntil(uint16_t(T::At("after_block")));
         else ArmRunUntil(uint16_t(T::At("lcd_tick")), 0);
       },
       "done at c5c cycle 8301 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "done at c36 cycle 43625 frames\n"
       "done at c5c cycle 57446 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "done at c36 cycle 87145 frames\n"
       "done at c5c cycle 90220 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "done at c36 cycle 130713 frames\n"
       "done at c5c cycle 139365 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "done at c36 cycle 174281 frames\n"
       "hits trace 0 cbf29ce484222325"},
      {"a trap traced",
       [](EngineTest&) {
         // UA stays 0 here, unlike in the separate trap test. The record shows one hit at
         // trap_handler and none at after_trap, and the later runs use up their ticks in the delay
         // loop of inner.
         T::StartAt("trapper");
         SetTracing(true, 50);
         SetCallTracking(true);
         T::Add(T::Exec("trap_handler"));
         T::Add(T::Exec("after_trap"));
       },
       none,
       "breakpoint 1 at 102f cycle 43 frames 1:22@7ffe\n"
       "stopped at c49 cycle 1820051 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "stopped at c49 cycle 3640049 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "stopped at c49 cycle 5460047 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "stopped at c4c cycle 7280048 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "stopped at c4c cycle 9100053 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "stopped at c49 cycle 10920048 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "stopped at c49 cycle 12740043 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "hits 1 0 trace 50 d9fa9daa715f3a11"},
      {"interrupts traced",
       [](EngineTest&) {
         // About 1,560 instructions run between two interrupts, so the ring of 1000 is full and
         // holds steps from the last run alone.
         SetTracing(true, 1000);
         SetCallTracking(true);
         T::Add(T::Exec("lcd_tick"));
       },
       none,
       "breakpoint 1 at c5c cycle 8301 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 24681 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 41061 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 57446 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 73835 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 90220 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 106600 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "breakpoint 1 at c5c cycle 122980 frames 0:c3c@7ffe 0:c40@7ffc 2:32@7ffa\n"
       "hits 8 trace 1000 cc82bbe1279ec5b1"},
      {"single steps between runs",
       [](EngineTest&) {
         // Four instructions in each of eight runs give the 32 trace entries, so single steps and
         // stepping over feed the same trace. The two calls fall on single steps, which go into
         // them, and the watched store is not reached.
         SetTracing(true, 200);
         SetCallTracking(true);
         T::Add(T::Memory(0x17000, 0x17000, WatchWrite));
       },
       [](EngineTest&) {
         for (int i = 0; i < 3; ++i) StepInto();
         ArmStepOver();
       },
       "done at c0c cycle 53 frames\n"
       "done at c17 cycle 107 frames\n"
       "done at c43 cycle 167 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c49 cycle 212 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c49 cycle 254 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c49 cycle 296 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c49 cycle 338 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "done at c49 cycle 380 frames 0:c3c@7ffe 0:c40@7ffc\n"
       "hits 0 trace 32 a96d454b66fc82ef"},
  };
  constexpr int Runs = 8;
  for (const StopScenario& s : scenarios) {
    SCOPED_TRACE(s.Name);
    // The expected ids start at 1 and many records expect an empty trace, so nothing of the
    // previous scenario may remain. SetUp then loads the program and its symbols again.
    ResetEngine();
    SetUp();
    s.Arm(*this);
    std::string record;
    for (int run = 0; run < Runs; ++run) {
      s.EachRun(*this);
      // The result is left aside on purpose: a run that reaches the tick limit is a valid outcome
      // and is recorded as "stopped at".
      RunTicksUntilStop(Ticks);
      record += RunRecord();
    }
    record += EndRecord();
    EXPECT_EQ(record, s.Expected);
  }
}

}  // namespace
