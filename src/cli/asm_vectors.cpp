// dravik-cli asm-vectors: runs line-assembler test vectors, or checks them.
#include <string>

#include "cli/command.h"
#include "cli/vector_io.h"
#include "debugger/asem.h"

namespace {

// Turns one JSON case into a run of the line assembler: source, address and width go into the
// global Asm state, Assemble() works on that state, and the error position and code bytes are read
// back from it. AddVectorCommand receives RunAsmCase with the result keys pos and code, and a
// malformed case leaves by VectorError before Assemble() runs.
Json RunAsmCase(const Json& testCase, const VectorContext& ctx) {
  for (const char* key : {"source", "address"})
    if (!testCase.contains(key)) throw VectorError(ctx.Describe(key) + ": missing");
  if (!testCase["source"].is_string()) throw VectorError(ctx.Describe("source") + ": expected a string");
  const std::string& source = testCase["source"].get_ref<const std::string&>();
  if (source.size() > size_t(AsmSourceLimit))
    throw VectorError(ctx.Describe("source") + ": longer than " + std::to_string(AsmSourceLimit) + " characters");
  Asm = AsmState{};  // code bytes beyond the length start as zeros in every case
  Asm.AsmSource = source;
  Asm.AsmAddress = uint16_t(VectorInt(testCase["address"], 0, 0xFFFF, ctx, "address"));
  Asm.AsmWide = testCase.contains("wide") ? int(VectorInt(testCase["wide"], 0, 1, ctx, "wide")) : 0;
  Assemble();
  Json code = Json::array();
  // After an error the expected code is echoed: with pos 3 and an expected [1, 2] the result is
  // [1, 2] again, so only pos can differ. Without a code key it stays an empty array.
  if (Asm.AsmPos == 0) {
    for (int i = 0; i < Asm.AsmLength; ++i) code.push_back(Asm.AsmCode[i]);
  } else if (testCase.contains("code")) {
    code = testCase["code"];  // the code is not significant after an error
  }
  return Json{{"pos", Asm.AsmPos}, {"code", code}};
}

void SetupAsmVectors(CLI::App& app) {
  AddVectorCommand(
      app, "asm", "line-assembler",
      "A case: {\"name\", \"source\" (at most 64 characters), \"address\" (16-bit), \"wide\" (0 or 1), "
      "\"pos\" (0 on success, else the 1-based error position), \"code\": [bytes]}; code is compared "
      "only when pos is 0.",
      RunAsmCase, {"pos", "code"});
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupAsmVectors);
