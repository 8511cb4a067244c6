// The file assembler on any source text: both passes, the images it lays
// out (as memory images and as a raw file) and the listing.
#include <algorithm>
#include <string>
#include <vector>

#include "debugger/asm_file.h"
#include "fuzz_support.h"

namespace {

void CheckMessages(const std::vector<AsmMessage>& messages, int lineCount) {
  for (const AsmMessage& m : messages) {
    fuzz::Check(m.Line >= 0 && m.Line <= lineCount + 1, "a message names a line that is not there");
    fuzz::Check(!m.Text.empty(), "a message without text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const int lineCount = int(std::count(text.begin(), text.end(), '\n')) + 1;
  AsmProgram program = AssembleProgram(text);
  CheckMessages(program.Errors, lineCount);
  for (const AsmLine& line : program.Lines) {
    fuzz::Check(line.Address >= 0, "code at a negative address");
    fuzz::Check(!line.Wide || line.Code.size() % 2 == 0, "wide code that is not whole cells");
  }
  if (!program.Errors.empty()) return 0;

  std::vector<AsmMessage> errors;
  BuildImages(program, 0xFF, errors);
  CheckMessages(errors, lineCount);
  errors.clear();
  std::vector<uint8_t> raw = BuildImage(program, ImageLayout{}, errors);
  CheckMessages(errors, lineCount);
  FormatListing(program);
  return 0;
}
