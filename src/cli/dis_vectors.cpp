// dravik-cli dis-vectors: runs disassembler test vectors, or checks them.
#include <string>

#include "cli/command.h"
#include "cli/vector_io.h"
#include "debugger/dis.h"
#include "frontend/machine.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace {

// Only the address is required of a case; without in_service or mem the state left by
// EnterBaseState stands. Calling that first keeps one case's pokes from reaching the next.
Json RunDisCase(const Json& testCase, const VectorContext& ctx) {
  EnterBaseState();
  if (!testCase.contains("address")) throw VectorError(ctx.Describe("address") + ": missing");
  int32_t address = int32_t(VectorInt(testCase["address"], 0, AddressSpaceEnd - 1, ctx, "address"));
  if (testCase.contains("in_service"))
    Cpu.InService = uint8_t(VectorInt(testCase["in_service"], 0, 1, ctx, "in_service"));
  // Memory and the in-service flag must be set before Disassemble, which is given nothing but the
  // address.
  if (testCase.contains("mem"))
    for (auto [at, value] : VectorMemory(testCase["mem"], ctx, "mem")) PokeHost(at, value);
  Disassembly d = Disassemble(address);
  return Json{{"mnemonic", d.Mnemonic}, {"operands", d.Operands}, {"next", d.Next}};
}

void SetupDisVectors(CLI::App& app) {
  // The names in the last argument match the keys of the Json that RunDisCase returns, so a
  // renamed key must change in both places and in the help text.
  AddVectorCommand(
      app, "dis", "disassembler",
      "A case: {\"name\", \"address\" (18-bit physical), \"in_service\" (0 or 1), \"mem\": "
      "[[address, value], ...] (16-bit cells in the wide region, low byte first), \"mnemonic\", "
      "\"operands\", \"next\"}; memory starts as after start-up with no image files.",
      RunDisCase, {"mnemonic", "operands", "next"});
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupDisVectors);
