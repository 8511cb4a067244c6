// Sub-commands of dravik-cli register themselves here.
#pragma once
#include <CLI/CLI.hpp>

using CommandSetup = void (*)(CLI::App& app);

// Adds a sub-command; call through DRAVIK_CLI_COMMAND at namespace scope.
bool RegisterCommand(CommandSetup setup);

// The process exit code that a sub-command's callback reports.
void SetExitCode(int code);

#define DRAVIK_CLI_COMMAND(setup) \
  [[maybe_unused]] static const bool registered_##setup = RegisterCommand(setup)
