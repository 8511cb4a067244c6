// The command table of dravik-cli for the fuzz targets that run one of its
// sub-commands: the commands register here as they do in dravik-cli.
#include "cli_commands.h"

#include <algorithm>
#include <vector>

#include "cli/command.h"
#include "debugger/connect_debugger.h"

namespace {

std::vector<CommandSetup>& Commands() {
  static std::vector<CommandSetup> commands;
  return commands;
}

int exitCode = 0;

}  // namespace

bool RegisterCommand(CommandSetup setup) {
  Commands().push_back(setup);
  return true;
}

void SetExitCode(int code) { exitCode = code; }

namespace fuzz {

int RunCliCommand(std::vector<std::string> arguments) {
  ConnectDebugger();  // as dravik-cli's entry does
  CLI::App app{"dravik-cli"};
  app.require_subcommand(1);
  for (CommandSetup setup : Commands()) setup(app);
  exitCode = 0;
  std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
  try {
    app.parse(arguments);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return exitCode;
}

}  // namespace fuzz
