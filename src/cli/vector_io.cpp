/*
 * Runs JSON test vectors through a runner function and either prints the cases with results filled
 * in or compares them with the values already in the file. AddVectorCommand registers the
 * sub-command, whose callback hands the parsed options to RunVectorFile. That reads and checks the
 * whole file, runs each case, and only then writes output. VectorInt and VectorMemory turn fields
 * into range-checked values, and PokeHost and PeekHost reach the memory behind the bus map. Bad
 * input travels as VectorError up to RunVectorFile, which turns it into exit status 2.
 */
#include "cli/vector_io.h"

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/command.h"
#include "cli/number_option.h"
#include "peripherals/host_file.h"
#include "processor/bus.h"

// Index 3, name add and field regs[0] give: case 3 ("add"), field "regs[0]". An empty name or
// field drops its part.
std::string VectorContext::Describe(const std::string& field) const {
  std::ostringstream s;
  s << "case " << Index;
  if (!Name.empty()) s << " (\"" << Name << "\")";
  if (!field.empty()) s << ", field \"" << field << "\"";
  return s.str();
}

namespace {

// 64 MiB, the size limit handed to ReadWholeFile.
constexpr uint64_t MaxVectorFileBytes = 64 << 20;

}  // namespace

Json ReadVectorFile(const std::string& path) {
  Json doc;
  try {
    std::string error;
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, MaxVectorFileBytes, error);
    // VectorError is not a Json::exception, so this throw passes the handler below unchanged.
    if (!bytes) throw VectorError("cannot open " + path + ": " + error);
    doc = Json::parse(bytes->begin(), bytes->end());
  } catch (const Json::exception& e) {  // syntax, and numbers too large for a double
    throw VectorError(path + ": not valid JSON: " + e.what());
  }
  // With the shape settled here, later code can look up keys in each case without testing its type
  // again.
  if (!doc.is_array()) throw VectorError(path + ": expected a JSON array of cases");
  for (size_t i = 0; i < doc.size(); ++i)
    if (!doc[i].is_object()) throw VectorError(path + ": case " + std::to_string(i) + " is not an object");
  return doc;
}

int64_t VectorInt(const Json& value, int64_t lo, int64_t hi, const VectorContext& ctx,
                  const std::string& field) {
  int64_t v = 0;
  // Must come before the signed read: 18446744073709551615 would convert to -1 and could pass a
  // range that allows negatives.
  if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) {
    throw VectorError(ctx.Describe(field) + ": " + value.dump() + " is outside " + std::to_string(lo) + ".." +
                      std::to_string(hi));
  } else if (value.is_number_integer()) {
    // Unsigned values that fit arrive here too; a float such as 1.0 does not and is refused below.
    v = value.get<int64_t>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    std::optional<int64_t> n = ParseCliNumber(s);
    if (!n) throw VectorError(ctx.Describe(field) + ": \"" + s + "\" is not a number");
    v = *n;
  } else {
    throw VectorError(ctx.Describe(field) + ": expected an integer");
  }
  // Both bounds are inclusive. Callers narrow the result with plain casts and rely on this check
  // to lose no bits.
  if (v < lo || v > hi)
    throw VectorError(ctx.Describe(field) + ": " + std::to_string(v) + " is outside " +
                      std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

std::vector<std::pair<int32_t, uint16_t>> VectorMemory(const Json& list, const VectorContext& ctx,
                                                       const std::string& field) {
  if (!list.is_array()) throw VectorError(ctx.Describe(field) + ": expected an array of [address, value]");
  std::vector<std::pair<int32_t, uint16_t>> out;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string where = field + "[" + std::to_string(i) + "]";
    const Json& item = list[i];
    if (!item.is_array() || item.size() != 2)
      throw VectorError(ctx.Describe(where) + ": expected [address, value]");
    int32_t address = int32_t(VectorInt(item[0], 0, AddressSpaceEnd - 1, ctx, where + "[0]"));
    // An address within the address space can still fall between regions, and a negative r must
    // not index MemoryMap.
    int r = RegionOf(address);
    if (r < 0)
      throw VectorError(ctx.Describe(where + "[0]") + ": address " + std::to_string(address) +
                        " lies in no memory region");
    // A nonzero Shift marks the region of 16-bit cells.
    int64_t maxValue = Bus.MemoryMap[r].Shift ? 0xFFFF : 0xFF;
    out.emplace_back(address, uint16_t(VectorInt(item[1], 0, maxValue, ctx, where + "[1]")));
  }
  return out;
}

namespace {

// The address must lie in a region, as VectorMemory ensures for its lists; nothing is checked
// here. The offset is scaled to bytes: with Start 100 and Shift 1, address 103 is at Host + 6.
uint8_t* HostByte(int32_t address) {
  const MemoryRegion& m = Bus.MemoryMap[RegionOf(address)];
  return m.Host + ((address - m.Start) << m.Shift);
}

}  // namespace

void PokeHost(int32_t address, uint16_t value) {
  uint8_t* p = HostByte(address);
  p[0] = uint8_t(value);
  // Cells are stored low byte first: 0x1234 becomes 0x34, 0x12. In a byte region the high byte is
  // dropped.
  if (Bus.MemoryMap[RegionOf(address)].Shift) p[1] = uint8_t(value >> 8);
}

uint16_t PeekHost(int32_t address) {
  const uint8_t* p = HostByte(address);
  if (Bus.MemoryMap[RegionOf(address)].Shift) return uint16_t(p[0] | (p[1] << 8));
  return p[0];
}

// Recurses with a growing path, so a mismatch deep inside is reported as, say, regs.a[2]. Appends
// to out and leaves it untouched when everything matches.
void DiffJson(const Json& expected, const Json& got, const std::string& path,
              std::vector<std::string>& out) {
  if (expected.is_object() && got.is_object()) {
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      std::string sub = path.empty() ? it.key() : path + "." + it.key();
      if (!got.contains(it.key())) {
        out.push_back(sub + ": expected " + it.value().dump() + ", missing");
        continue;
      }
      DiffJson(it.value(), got[it.key()], sub, out);
    }
    return;
  }
  // Arrays of unequal length skip this and are reported below as one difference showing both whole
  // arrays.
  if (expected.is_array() && got.is_array() && expected.size() == got.size()) {
    for (size_t i = 0; i < expected.size(); ++i)
      DiffJson(expected[i], got[i], path + "[" + std::to_string(i) + "]", out);
    return;
  }
  if (expected.is_string() && got.is_number_integer()) {
    // Fixtures may write numbers as strings ("0x1F").
    std::optional<int64_t> v = ParseCliNumber(expected.get_ref<const std::string&>());
    // Text that is no number, or a different one, falls through to the plain comparison and is
    // reported.
    if (v && *v == got.get<int64_t>()) return;
  }
  if (expected != got) out.push_back(path + ": expected " + expected.dump() + ", got " + got.dump());
}

namespace {

// One case through its runner. A value of a kind the runner did not expect
// is still the file's fault: it is reported with the case, never thrown on.
Json RunCase(const Json& testCase, int index, VectorRunner run) {
  // The name stays empty until its type is checked, so an error about the name itself identifies
  // the case by index alone.
  VectorContext ctx{index, {}};
  if (testCase.contains("name")) {
    if (!testCase["name"].is_string()) throw VectorError(ctx.Describe("name") + ": expected a string");
    ctx.Name = testCase["name"].get<std::string>();
  }
  try {
    return run(testCase, ctx);
  } catch (const Json::exception& e) {
    throw VectorError(ctx.Describe("") + ": " + e.what());
  }
}

// Standard output took everything (not a full disk or a closed pipe).
bool OutputWritten() {
  // Stream errors are sticky, so this also catches a write that failed before the flush.
  if (std::cout.flush()) return true;
  std::cerr << "error: cannot write the output\n";
  return false;
}

}  // namespace

int RunVectorFile(const std::string& path, bool check, VectorRunner run,
                  const std::vector<std::string>& resultKeys) {
  Json doc;
  std::vector<Json> results;
  try {
    doc = ReadVectorFile(path);
    // results[i] belongs to doc[i]. A malformed case ends the run before anything is printed, so
    // no partial output appears.
    for (size_t i = 0; i < doc.size(); ++i) results.push_back(RunCase(doc[i], int(i), run));
  } catch (const VectorError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 2;
  }

  if (!check) {
    for (size_t i = 0; i < doc.size(); ++i)
      for (const std::string& key : resultKeys) doc[i][key] = results[i][key];
    std::cout << doc.dump(1) << "\n";
    return OutputWritten() ? 0 : 2;
  }

  int passed = 0, failed = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    std::vector<std::string> diffs;
    for (const std::string& key : resultKeys) {
      // An absent expectation fails the case, so an unfilled file cannot pass the check.
      if (!doc[i].contains(key)) {
        diffs.push_back(key + ": missing from the file");
        continue;
      }
      DiffJson(doc[i][key], results[i][key], key, diffs);
    }
    if (diffs.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    // RunCase has already ensured that a name, if present, is a string, so value() cannot throw a
    // type error.
    std::cout << "FAIL case " << i << " \"" << doc[i].value("name", std::string()) << "\"\n";
    for (const std::string& d : diffs) std::cout << "  " << d << "\n";
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  // A failed write outranks failed cases: status 2, not 1.
  if (!OutputWritten()) return 2;
  return failed ? 1 : 0;
}

namespace {

// "\"a\", \"b\" and \"c\"": the result keys as the description lists them.
std::string QuotedList(const std::vector<std::string>& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += i + 1 == keys.size() ? " and " : ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out;
}

}  // namespace

void AddVectorCommand(CLI::App& app, const std::string& kind, const std::string& what, const std::string& footer,
                      VectorRunner run, std::vector<std::string> resultKeys) {
  // QuotedList reads resultKeys here, before the callback below moves them away.
  auto* cmd = app.add_subcommand(kind + "-vectors", "Run " + what + " test vectors from a JSON file and print them with " +
                                                        QuotedList(resultKeys) +
                                                        " filled in; with --check, compare against the file's own "
                                                        "values instead.");
  cmd->footer((footer.empty() ? "" : footer + "\n") +
              "Exit status: 0 when every case passes (or without --check); 1 when one fails; 2 when the file "
              "cannot be read, is not valid JSON or holds a malformed case, when the output cannot be "
              "written, and for a wrong option or value.");
  struct Options {
    std::string File;
    bool Check = false;
  };
  // The parser writes into these fields after this function has returned; the callback's copy of
  // the pointer keeps them alive.
  auto options = std::make_shared<Options>();
  cmd->add_option("FILE", options->File, "JSON array of cases")->required();
  cmd->add_flag("--check", options->Check, "compare, print a diff per failing case and \"N passed, M failed\"");
  cmd->callback([options, run, keys = std::move(resultKeys)] {
    SetExitCode(RunVectorFile(options->File, options->Check, run, keys));
  });
}
