// The core tests' program is put together as dravik and dravik-cli are: the
// debugger joins the whole-program reset before the first test runs.
#include <gtest/gtest.h>

#include "debugger/connect_debugger.h"

namespace {

class ProgramParts : public ::testing::Environment {
 public:
  void SetUp() override { ConnectDebugger(); }
};

const ::testing::Environment* const Parts = ::testing::AddGlobalTestEnvironment(new ProgramParts);

}  // namespace
