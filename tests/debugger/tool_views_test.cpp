// The tools window's decisions without the window: fields read as
// breakpoints, go-to targets, watches, search patterns, stop changes.
#include "debugger/tool_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/debug.h"
#include "debugger/engine.h"
#include "debugger/stop_changes.h"
#include "debugger/symbols.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace {

// The CPU, memory, symbols, breakpoints, watches and recorded stops are shared program state, so
// each test is set up from the base state with the tools reset and cleans up behind itself. Tests
// rely on this when they index Watches()[0] or count BreakpointList().
class ToolViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    DebugCreate();
    ResetDebuggerTools();
  }
  void TearDown() override {
    ResetDebuggerTools();
    ResetProgramState();
  }
};

TEST_F(ToolViewsTest, GoToTakesRegistersInTheirSegmentsAddressesAndLabels) {
  // 0x9D is 10 01 11 01 in binary, and the two-bit fields are read from the low end: 01 fetch, 11
  // stack, 01 IX, 10 IZ. IY has no field of its own here and is expected in the IX segment, while
  // US shares the stack segment with SS.
  Cpu.UA = Cpu.UaLatch = 0x9D;  // fetch 1, stack 3, IX 1, IZ 2
  Cpu.PC = 0x6000;
  Cpu.SS = 0x1234;
  Cpu.US = 0x0000;
  Cpu.IX = 0x7000;
  Cpu.IY = 0x7100;
  Cpu.IZ = 0x8000;
  AddSymbol("print", 0x16010);
  struct Case { const char* text; int32_t address; };
  for (Case c : {Case{"pc", 0x16000}, {"SS", 0x31234}, {" us ", 0x30000}, {"ix", 0x17000}, {"iy", 0x17100},
                 {"IZ", 0x28000}, {"16005", 0x16005}, {"&H16005", 0x16005}, {"0x16005", 0x16005},
                 {"Print", 0x16010}, {"print+2", 0x16012}}) {
    std::string error;
    EXPECT_EQ(GoToTarget(c.text, error), c.address) << c.text << ": " << error;
  }
  // The same SS value gave 31234 above. With this IB, 1234 is below 4000, so the stack segment of
  // UA is ignored and the target becomes 01234.
  Cpu.IB = 0x40;  // offsets below 4000 lie in segment 0
  Cpu.SS = 0x1234;
  std::string error;
  EXPECT_EQ(GoToTarget("ss", error), 0x01234);
  // Segments are two bits wide, so 3FFFF is the last address and 40000 is the first one out of
  // range. The error is cleared in each round so that a message left by the previous text cannot
  // satisfy the check.
  for (const char* bad : {"", "40000", "nowhere", "ix +"}) {
    error.clear();
    EXPECT_FALSE(GoToTarget(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST_F(ToolViewsTest, BreakpointFieldsMakeEveryKindAndNameItsPlace) {
  AddSymbol("loop", 0x16010);
  struct Case { BreakField kind; const char* place; const char* kindText; const char* placeText; };
  // Execution places are shown as segment and offset, so 16010 becomes 1:6010, while data places
  // keep the flat five-digit address. A label is added only where one stands at the address.
  const Case cases[] = {
      {BreakField::Execute, "loop", "execute", "1:6010 loop"},
      {BreakField::Execute, "00C12", "execute", "0:0C12"},
      {BreakField::Read, "16000-1600F", "read", "16000-1600F"},
      {BreakField::Write, "loop", "write", "16010 loop"},
      {BreakField::Access, "20000", "access", "20000"},
      {BreakField::DeviceRead, "keys", "device read", "keys"},
      {BreakField::DeviceWrite, " lcd ", "device write", "lcd"},
  };
  for (const Case& c : cases) {
    std::string error;
    int id = AddBreakpointFromFields(c.kind, c.place, "", error);
    // An id of 0 means the fields were refused. This must be an ASSERT because the breakpoint
    // found by the id is dereferenced below.
    ASSERT_NE(id, 0) << c.place << ": " << error;
    const Breakpoint* point = FindBreakpoint(id);
    EXPECT_EQ(BreakpointKindText(*point), c.kindText);
    EXPECT_EQ(BreakpointPlaceText(*point), c.placeText);
  }
  std::string error;
  EXPECT_EQ(AddBreakpointFromFields(BreakField::Read, "16010-", "", error), 0);
  EXPECT_EQ(AddBreakpointFromFields(BreakField::Execute, "16000", "[ix", error), 0);
  // The two refused entries, an open range and a condition with an unclosed bracket, must leave no
  // breakpoint behind.
  EXPECT_EQ(BreakpointList().size(), std::size(cases));
}

// A range splits at the '-' between two addresses in order, or at "..";
// a reversed or ambiguous range is refused.
TEST_F(ToolViewsTest, AWatchRangeSplitsBetweenItsTwoAddresses) {
  AddSymbol("loop", 0x16010);
  struct Case { const char* place; int32_t first, last; };
  // With loop at 16010, "loop-2-loop+4" has two candidate splits. Splitting at the first '-'
  // leaves 2-loop+4, which is negative, so only loop-2 to loop+4 remains: 1600E to 16014. A first
  // address of -1 marks a text that must be refused.
  const Case cases[] = {
      {"loop-2-loop+4", 0x1600E, 0x16014},
      {"loop-2..loop+4", 0x1600E, 0x16014},
      {"(loop-2)-(loop+4)", 0x1600E, 0x16014},
      {"16000..1600F", 0x16000, 0x1600F},
      {"loop-loop+4", 0x16010, 0x16014},
      {"loop-2", -1, 0},       // loop to 2: reversed
      {"17000-16000", -1, 0},  // reversed
      {"10-10-0", -1, 0},      // 10 to 10 or 0 to 0
      {"16000..", -1, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    int id = AddBreakpointFromFields(BreakField::Write, c.place, "", error);
    if (c.first < 0) {
      EXPECT_EQ(id, 0) << c.place;
      EXPECT_FALSE(error.empty()) << c.place;
      continue;
    }
    ASSERT_NE(id, 0) << c.place << ": " << error;
    EXPECT_EQ(FindBreakpoint(id)->First, c.first) << c.place;
    EXPECT_EQ(FindBreakpoint(id)->Last, c.last) << c.place;
  }
}

TEST_F(ToolViewsTest, ToggleAddsInTheRowsSegmentAndRemovesEveryBreakpointThere) {
  ToggleBreakpointAt(0x16004);
  ASSERT_EQ(BreakpointList().size(), 1u);
  EXPECT_EQ(BreakpointList()[0].Segment, 1);
  EXPECT_TRUE(ExecutionBreakpointAt(0x16004));
  // The offset is the same but the segment is 2, so the breakpoint must not match.
  EXPECT_FALSE(ExecutionBreakpointAt(0x26004));
  std::string error;
  // This puts a second, conditional breakpoint at the same address, so disabling the first one
  // still leaves an enabled one there.
  AddBreakpointFromFields(BreakField::Execute, "16004", "ix == 1", error);
  SetBreakpointEnabled(BreakpointList()[0].Id, false);
  EXPECT_TRUE(ExecutionBreakpointAt(0x16004));  // the second still holds
  // One toggle clears the address completely, including the disabled breakpoint and the
  // conditional one.
  ToggleBreakpointAt(0x16004);
  EXPECT_TRUE(BreakpointList().empty());
}

TEST_F(ToolViewsTest, WatchesShowTheirValuesAndWhatChangedAtTheLastUpdate) {
  *WritePointer(0x16100) = 0x12;
  std::string error;
  ASSERT_TRUE(AddExpressionWatch("[0x16100] * 2", error));
  ASSERT_TRUE(AddMemoryWatch("16100,3", error));
  ASSERT_TRUE(AddMemoryWatch("16102", error));
  // 0x12 doubled is 0x24, which is 36 in decimal; an expression watch shows both forms.
  EXPECT_EQ(Watches()[0].Shown, "24 (36)");
  EXPECT_EQ(Watches()[1].Shown, "12 FF FF");
  EXPECT_EQ(Watches()[2].Shown, "FF");
  *WritePointer(0x16101) = 0x00;
  // The byte written at 16101 lies inside the three-byte watch from 16100 but outside what the
  // expression reads, so only the former is marked. The next update finds no difference and clears
  // the mark.
  UpdateWatches();
  EXPECT_FALSE(Watches()[0].Changed);
  EXPECT_TRUE(Watches()[1].Changed);
  EXPECT_EQ(Watches()[1].Shown, "12 00 FF");
  UpdateWatches();
  EXPECT_FALSE(Watches()[1].Changed);
  for (const char* bad : {"16100,0", "16100,17", "nowhere", "16100,x"}) {
    error.clear();
    EXPECT_FALSE(AddMemoryWatch(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(AddExpressionWatch("(1", error));
  RemoveWatch(0);
  RemoveWatch(9);  // none there
  // Three watches were added and one removed. The count also shows that the refused texts added
  // nothing and that removing index 9 had no effect.
  EXPECT_EQ(Watches().size(), 2u);
}

TEST_F(ToolViewsTest, SearchPatternsAreHexBytesOrQuotedText) {
  struct Case { const char* text; std::vector<uint8_t> bytes; };
  // A lone digit counts as a whole byte, so 3 becomes 03, and a space inside the quotes belongs to
  // the pattern.
  for (const Case& c : {Case{"12 a0 3", {0x12, 0xA0, 0x03}}, {"  FF  ", {0xFF}}, {"\"Hi \"", {'H', 'i', ' '}}}) {
    std::string error;
    EXPECT_EQ(SearchPattern(c.text, error), c.bytes) << c.text;
  }
  for (const char* bad : {"", "123", "1G", "\"\"", "12 -"}) {
    std::string error;
    EXPECT_FALSE(SearchPattern(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST_F(ToolViewsTest, FramesAndAddressesNameTheirLabels) {
  AddSymbol("main", 0x16000);
  AddSymbol("print", 0x16010);
  // Labels are matched exactly: 16001 is one past main and stays bare, while 16000 below is named.
  EXPECT_EQ(DescribeFrame({FrameKind::Call, 0x16001, 0x16010, 0x7FFE}), "cal  16001 -> 16010 print");
  EXPECT_EQ(DescribeFrame({FrameKind::Interrupt, 0x16000, 0x00072, 0x7FFE}), "int  16000 main -> 00072");
  EXPECT_EQ(AddressWithLabel(0x16000), "16000 main");
}

TEST_F(ToolViewsTest, ChangesAreMeasuredAgainstThePreviousStop) {
  RecordStop();
  EXPECT_EQ(PreviousStopCpu(), nullptr);
  EXPECT_FALSE(ByteChangedSinceStop(0x16000));
  *WritePointer(0x16000) = 0x42;
  Cpu.IX = 0x1234;
  RecordStop();
  ASSERT_NE(PreviousStopCpu(), nullptr);
  EXPECT_NE(PreviousStopCpu()->IX, Cpu.IX);
  EXPECT_TRUE(ByteChangedSinceStop(0x16000));
  EXPECT_FALSE(ByteChangedSinceStop(0x16001));
  EXPECT_FALSE(ByteChangedSinceStop(0x12000));  // in no region
  // The comparison moves on with each stop: this one is measured against the second, which already
  // held 0x42, so the byte no longer counts as changed.
  RecordStop();  // nothing changed since
  EXPECT_FALSE(ByteChangedSinceStop(0x16000));
  ForgetStops();
  EXPECT_EQ(PreviousStopCpu(), nullptr);
}

TEST_F(ToolViewsTest, ContinueRunsWithoutDelayAndStopListsThePc) {
  // The step leaves a recorded stop for ContinueRun to clear. It comes before the registers are
  // set, so it cannot disturb the PC that is checked at the end.
  StepInto();
  Cpu.UA = Cpu.UaLatch = 0x05;
  Cpu.PC = 0x6123;
  // A pending step count must not survive into a free run; ContinueRun is expected to replace it
  // with -1.
  Driver.StepCount = 5;
  ContinueRun();
  EXPECT_EQ(LastStop().Cause, StopCause::None);  // the step's stop is over
  EXPECT_TRUE(Debug.Running);
  EXPECT_FALSE(Driver.BreakFlag);
  EXPECT_EQ(Driver.ResumeDelay, 0);
  EXPECT_EQ(Driver.StepCount, -1);
  StopRun();
  EXPECT_FALSE(Debug.Running);
  EXPECT_TRUE(Driver.BreakFlag);
  // The listing address joins fetch segment 1, the low two bits of UA, with PC 6123.
  EXPECT_EQ(Debug.ListAddress, 0x16123);
}

}  // namespace
