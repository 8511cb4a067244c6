// One test of dravik-cli test, run in this process on a fresh temporary
// copy of its machine directory, started as dravik-cli run starts it.
#pragma once
#include <string>
#include <vector>

#include "cli/test_file.h"

enum class TestStatus { Passed, Failed, Bad };

struct TestOutcome {
  TestStatus Status = TestStatus::Passed;
  int Step = 0;        // the step that failed or was bad, 0 for the test as a whole
  std::string Report;  // what was expected and what was found, indented lines
  double EmulatedSeconds = 0;
  std::vector<std::string> Updates;  // with update: the expected values written anew
};

// The outcome of a test whose file is bad.
TestOutcome BadOutcome(const BadTestFile& bad);

// With update, a failed expectation writes what was found into the test
// file (or its picture or file) and the test goes on.
TestOutcome RunTest(const TestScript& script, bool update);
