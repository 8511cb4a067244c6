// dravik-cli: the emulator's headless tools.
#include <vector>

#include "cli/command.h"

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

int main(int argc, char** argv) {
  CLI::App app{"dravik-cli: headless tools of the Dravik emulator of the Plenix pocket computer"};
  app.require_subcommand(1);
  for (CommandSetup setup : Commands()) setup(app);
  CLI11_PARSE(app, argc, argv);
  return exitCode;
}
