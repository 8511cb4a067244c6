// Breakpoints and watchpoints kept with a machine snapshot, under the key
// "debugger" of its metadata's Extra object:
//
//   {"breakpoints": [{"kind": "exec", "enabled": true, "pc": 3136, "segment": -1,
//                     "condition": "$5 == 3"},
//                    {"kind": "memory", "first": 94208, "last": 94208, "access": "write"},
//                    {"kind": "device", "device": "lcd", "access": "read"}]}
//
// The snapshot file comes from outside: every field is checked, and a bad
// list changes nothing.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

inline constexpr const char* BreakpointStoreKey = "debugger";

// The engine's breakpoints, in their order, for the metadata.
nlohmann::json StoredBreakpoints();
// Whether the stored object is such a list: an error text if not.
std::optional<std::string> CheckStoredBreakpoints(const nlohmann::json& stored);
// Replaces every breakpoint with those of the stored object (hit counts
// start at 0). An error text, and no change, when the object is not such a
// list.
std::optional<std::string> RestoreBreakpoints(const nlohmann::json& stored);
