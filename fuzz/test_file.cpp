// Test files of dravik-cli test from anywhere: reading one either gives a
// script whose every file lies inside the test's directory or throws
// BadTestFile; any other exception escapes as a finding.
#include <string>

#include "cli/test_file.h"
#include "fuzz_support.h"

namespace {

void CheckInside(const fuzz::fs::path& dir, const fuzz::fs::path& path, const std::string& what) {
  fuzz::Check(IsInside(dir, path), what + " outside the test's directory: " + path.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::fs::path root = fuzz::FreshDir("test");
  const fuzz::fs::path dir = root / "tests";
  fuzz::fs::create_directories(dir / "machine" / "disk0");
  fuzz::WriteFile(dir / "screen.png", "not a picture");
  fuzz::WriteFile(dir / "start.dstate", "DRVSTATE");
  fuzz::WriteFile(root / "outside.png", "not a picture");
  const fuzz::fs::path file = dir / "x.test.json";
  fuzz::WriteFile(file, fuzz::AsText(data, size));
  try {
    const TestScript script = ReadTestFile(file);
    if (script.State) CheckInside(dir, *script.State, "the state");
    for (const TestStep& step : script.Steps)
      if (!step.File.empty()) CheckInside(dir, step.File, "a step's file");
  } catch (const BadTestFile& e) {
    fuzz::Check(*e.what() != 0, "a bad test file without a reason");
  }
  return 0;
}
