// Breakpoints kept in a snapshot's metadata: round trip and bad input.
#include "debugger/breakpoint_store.h"

#include <gtest/gtest.h>

#include "debugger/engine.h"
#include "frontend/machine.h"

namespace {

using nlohmann::json;

// Drops the first two characters of each description, so lists that differ only there compare
// equal. substr throws if a description is shorter than that.
std::vector<std::string> Described() {
  std::vector<std::string> lines;
  for (const Breakpoint& p : BreakpointList()) lines.push_back(DescribeBreakpoint(p).substr(2));
  return lines;
}

TEST(BreakpointStoreTest, EveryKindComesBackWithItsConditionAndState) {
  EnterBaseState();
  std::string error;
  Breakpoint exec;
  exec.Pc = 0x0C1C;
  exec.Segment = 2;
  AddBreakpoint(exec, "$5 > 2", error);
  Breakpoint memory;
  memory.Kind = BreakKind::Memory;
  memory.First = 0x16000;
  memory.Last = 0x1600F;
  memory.Access = WatchRead | WatchWrite;
  // AddBreakpoint returns the handle that SetBreakpointEnabled needs. Switching this one off makes
  // the round trip cover the disabled state too.
  SetBreakpointEnabled(AddBreakpoint(memory, "", error), false);
  Breakpoint device;
  device.Kind = BreakKind::Device;
  device.Dev = Device::Keys;
  device.Access = WatchRead;
  AddBreakpoint(device, "", error);
  const std::vector<std::string> before = Described();
  const json stored = StoredBreakpoints();
  ClearBreakpoints();
  // Going through dump and parse proves that the list survives as text, not merely as a JSON
  // object in memory. nullopt means success.
  EXPECT_EQ(RestoreBreakpoints(json::parse(stored.dump())), std::nullopt);
  EXPECT_EQ(Described(), before);
}

// A stored list that must be refused, with the complete error text; it is compared for equality.
struct BadStore {
  const char* Json;
  const char* Error;
};

TEST(BreakpointStoreTest, ABadListChangesNothing) {
  // The last case matters most: its first breakpoint is good and its second is not, so entries
  // must not be added while later ones are still unchecked. Breakpoints are numbered from 1 in the
  // messages.
  const BadStore cases[] = {
      {R"([])", "no list of breakpoints"},
      {R"({"breakpoints": 3})", "no list of breakpoints"},
      {R"({"breakpoints": [7]})", "breakpoint 1: not a group of fields"},
      {R"({"breakpoints": [{"kind": "jump"}]})", "breakpoint 1: unknown kind 'jump'"},
      {R"({"breakpoints": [{"kind": "exec", "pc": 70000, "segment": 0}]})", "breakpoint 1: pc is out of range"},
      {R"({"breakpoints": [{"kind": "exec", "pc": 1}]})", "breakpoint 1: segment is missing or no integer"},
      {R"({"breakpoints": [{"kind": "exec", "pc": 1, "segment": -1, "enabled": 1}]})",
       "breakpoint 1: enabled is no true or false"},
      {R"({"breakpoints": [{"kind": "memory", "access": "write", "first": 5, "last": 4}]})",
       "breakpoint 1: last is out of range"},
      {R"({"breakpoints": [{"kind": "memory", "access": "poke", "first": 5, "last": 5}]})",
       "breakpoint 1: unknown access 'poke'"},
      {R"({"breakpoints": [{"kind": "device", "access": "read", "device": "../x"}]})",
       "breakpoint 1: unknown device '../x'"},
      {R"({"breakpoints": [{"kind": "exec", "pc": 1, "segment": -1}, {"kind": "exec", "pc": 1, "segment": -1, "condition": "(("}]})",
       "breakpoint 2: condition, column 3: expected a value"},
  };
  for (const BadStore& c : cases) {
    // The list has to be empty again in each round, otherwise the count of 1 below would grow from
    // case to case.
    EnterBaseState();
    std::string error;
    AddBreakpoint(Breakpoint{}, "", error);
    EXPECT_EQ(RestoreBreakpoints(json::parse(c.Json)), c.Error) << c.Json;
    // One breakpoint was there before, so 0 would mean the old list was lost and 2 that part of
    // the new one got in.
    EXPECT_EQ(BreakpointList().size(), 1u) << c.Json;
  }
}

}  // namespace
