// The vector files of the *-vectors commands from anywhere (DRAVIK_VECTOR_KIND
// names the command): run with --check as dravik-cli runs them, a file
// either passes, fails its cases (1) or is refused with a message (2);
// an exception that escapes the command is a finding.
#include <cstdio>
#include <string>

#include "cli_commands.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) fuzz::Fail("no /dev/null");  // the per-case report
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::fs::path file = fuzz::ScratchDir() / "cases.json";
  fuzz::WriteFile(file, fuzz::AsText(data, size));
  const int status = fuzz::RunCliCommand({std::string(DRAVIK_VECTOR_KIND) + "-vectors", file.string(), "--check"});
  fuzz::Check(status >= 0 && status <= 2, "exit status " + std::to_string(status));
  return 0;
}
