// dravik-cli: the emulator's headless tools.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace {

std::vector<CommandSetup>& Commands() {
  static std::vector<CommandSetup> commands;
  return commands;
}

int exitCode = 0;

// Every wrong option or value, whatever CLI11 calls it.
constexpr int UsageExitCode = 2;

// "asm, bench, ...": the sub-commands in name order.
std::string CommandList(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The first argument, when it is no option, must name a sub-command.
bool FirstArgumentIsNoCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  std::string name = argv[1];
  const std::vector<const CLI::App*> subs = app.get_subcommands({});
  return std::none_of(subs.begin(), subs.end(), [&](const CLI::App* sub) { return sub->check_name(name); });
}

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
  app.footer("A wrong option or value exits with status 2; each sub-command's --help gives its other statuses.");
  if (argc < 2 || FirstArgumentIsNoCommand(app, argc, argv)) {
    std::cerr << (argc < 2 ? std::string("a sub-command is required") : "unknown sub-command: " + std::string(argv[1]))
              << "\nsub-commands: " << CommandList(app) << "\nRun with --help for more information.\n";
    return UsageExitCode;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : UsageExitCode;
  }
  return exitCode;
}
