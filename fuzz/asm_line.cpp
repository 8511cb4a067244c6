// The line assembler on any line of text, at any offset, in either memory
// width. The first three bytes give the offset and the width.
#include <string>

#include "debugger/asem.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  Asm = AsmState{};
  Asm.AsmAddress = in.Word();
  Asm.AsmWide = in.Byte() & 1;
  Asm.AsmSource = std::string(in.Rest());
  Assemble();
  fuzz::Check(Asm.AsmLength >= 0 && Asm.AsmLength <= AsmCodeSize, "code length outside 0..4");
  fuzz::Check(Asm.AsmPos >= 0 && Asm.AsmPos <= int(Asm.AsmSource.size()) + 1, "error position outside the line");
  return 0;
}
