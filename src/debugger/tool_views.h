// What the debugger's tools window shows and what its fields mean, without
// the window toolkit: breakpoints made from typed fields, the watch list,
// the call stack's lines, the listing's breakpoint rows, search patterns.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/engine.h"

// ---- Breakpoints -----------------------------------------------------------

// The kinds the breakpoint panel offers; the place is an address (Execute),
// an address or a range "FIRST-LAST" or "FIRST..LAST" (Read, Write,
// Access) or a device name (the Device kinds). Addresses are hexadecimal,
// labels or expressions.
enum class BreakField { Execute, Read, Write, Access, DeviceRead, DeviceWrite };
inline constexpr int BreakFieldCount = 6;
extern const char* const BreakFieldNames[BreakFieldCount];  // as the panel lists them

// The new breakpoint's id, or 0 with error set.
int AddBreakpointFromFields(BreakField kind, std::string_view place, std::string_view condition,
                            std::string& error);

// The breakpoint panel's columns: the kind as BreakFieldNames lists it,
// and the place: "1:6000 loop" (segment "*" for any), "16000-1600F", "lcd".
std::string BreakpointKindText(const Breakpoint& point);
std::string BreakpointPlaceText(const Breakpoint& point);

// Whether an enabled execution breakpoint holds at a physical address of
// code: its PC, in the address's segment or in any.
bool ExecutionBreakpointAt(int32_t address);
// Removes the execution breakpoints at the address, or adds one for its
// segment when there is none.
void ToggleBreakpointAt(int32_t address);

// ---- Watch list ----------------------------------------------------------------

// An expression, or a run of bytes "ADDRESS" or "ADDRESS,COUNT" (1..16).
struct Watch {
  std::string Text;
  std::optional<Expression> Value;  // an expression watch
  int32_t Address = 0;              // a memory watch
  int Count = 0;
  std::string Shown;                // as of the last update
  bool Changed = false;             // Shown differs from the update before
};

const std::vector<Watch>& Watches();
bool AddExpressionWatch(std::string_view text, std::string& error);
bool AddMemoryWatch(std::string_view text, std::string& error);
void RemoveWatch(size_t index);
void ClearWatches();
// Back to no breakpoint, goal, trace, symbol or watch.
void ResetDebuggerTools();
// Reads every watch anew; at every stop of the machine.
void UpdateWatches();

// ---- Call stack ------------------------------------------------------------------

// "cal  16012 -> 17000 print", innermost last as the engine keeps them,
// with labels where the symbols know the addresses.
std::string DescribeFrame(const CallFrame& frame);
// An address as the tools show it: five hex digits and its label, if any.
std::string AddressWithLabel(int32_t address);

// ---- Search ------------------------------------------------------------------------

// The bytes to search for: hexadecimal bytes separated by blanks ("12 A0
// 3"), or a text in double quotes. Empty with error set otherwise.
std::optional<std::vector<uint8_t>> SearchPattern(std::string_view text, std::string& error);

// ---- Go to and runs with the window open -----------------------------------

// The physical address a register points at, in the segment its accesses
// use: PC the next fetch's, SS and US the stack segment, IX and IY the IX
// segment, IZ its own. Names in any letter case; empty for other names.
std::optional<int32_t> RegisterTarget(std::string_view name);
// An address typed into a "go to" field: a register name of RegisterTarget,
// or hexadecimal digits, a label or an expression of them. Empty, with the
// reason in error, otherwise.
std::optional<int32_t> GoToTarget(std::string_view text, std::string& error);

// Lets the machine run with the window open: no step limit, no resume
// delay. StopRun ends it (a breakpoint, a reached goal, Break) as a
// showing of the window would.
void ContinueRun();
void StopRun();
