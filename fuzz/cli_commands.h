// Runs a dravik-cli sub-command in the fuzz target's process.
#pragma once
#include <string>
#include <vector>

namespace fuzz {

// The arguments after the program name; the exit code the tool would give.
// An exception that dravik-cli would not catch escapes here too.
int RunCliCommand(std::vector<std::string> arguments);

}  // namespace fuzz
