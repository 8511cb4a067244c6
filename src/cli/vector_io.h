// Reading and checking the JSON test-vector files of the *-vectors commands.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// A malformed case: the message names the case and the field.
class VectorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where in the file a value is read from, for error messages; Describe("")
// names the case alone.
struct VectorContext {
  int Index;
  std::string Name;
  std::string Describe(const std::string& field) const;
};

// Reads the whole file as a JSON array of case objects.
Json ReadVectorFile(const std::string& path);

// An integer field in lo..hi; strings are read as on the command line
// ("31", "0x1F", "&H1F").
int64_t VectorInt(const Json& value, int64_t lo, int64_t hi, const VectorContext& ctx,
                  const std::string& field);

// A [[physical_address, value], ...] list; addresses must lie in a memory
// region, values are bytes except in the 16-bit-wide region (cells).
std::vector<std::pair<int32_t, uint16_t>> VectorMemory(const Json& list, const VectorContext& ctx,
                                                       const std::string& field);
// Writes values straight into host memory, and reads them back.
void PokeHost(int32_t address, uint16_t value);
uint16_t PeekHost(int32_t address);

// Shared driver of the three *-vectors commands: runs each case through
// `run`, which fills in the result keys; `resultKeys` lists them. With
// check, compares against the file's own values and prints a diff per
// failing case and the "N passed, M failed" line. Returns the exit code.
using VectorRunner = Json (*)(const Json& testCase, const VectorContext& ctx);
int RunVectorFile(const std::string& path, bool check, VectorRunner run,
                  const std::vector<std::string>& resultKeys);

// Adds the sub-command "<kind>-vectors FILE [--check]", which runs the file
// through RunVectorFile; `what` names the tested part in the description
// ("processor", ...), `footer` (may be empty) describes a case.
void AddVectorCommand(CLI::App& app, const std::string& kind, const std::string& what, const std::string& footer,
                      VectorRunner run, std::vector<std::string> resultKeys);

// Lines describing how `got` differs from `expected` (only the keys that
// `expected` has are compared; arrays element by element).
void DiffJson(const Json& expected, const Json& got, const std::string& path,
              std::vector<std::string>& out);
