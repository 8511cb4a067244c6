// dravik-cli: the emulator's headless tools.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "debugger/connect_debugger.h"

namespace {

std::vector<CommandSetup>& Commands() {
  static std::vector<CommandSetup> commands;
  return commands;
}

int exitCode = 0;

// Every wrong option or value, whatever CLI11 calls it.
constexpr int UsageExitCode = 2;

// The sub-commands of app (option groups are apps without a name).
std::vector<const CLI::App*> SubCommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

// "asm, bench, ...": the sub-commands in name order.
std::string CommandList(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : SubCommands(app)) names.push_back(sub->get_name());
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// Follows the leading words of the command line down the sub-commands. A
// word that names none where one is needed, or a missing one, is reported
// with the list of those there are; options are left to the parser.
bool SubCommandsNamed(const CLI::App& root, int argc, char** argv) {
  const CLI::App* app = &root;
  for (int i = 1;; ++i) {
    const std::vector<const CLI::App*> subs = SubCommands(*app);
    if (subs.empty() || (i < argc && argv[i][0] == '-')) return true;
    const std::string of = app == &root ? "" : " of " + app->get_name();
    if (i == argc) {
      std::cerr << "a sub-command" << of << " is required";
    } else {
      auto named = std::find_if(subs.begin(), subs.end(), [&](const CLI::App* sub) { return sub->check_name(argv[i]); });
      if (named != subs.end()) {
        app = *named;
        continue;
      }
      std::cerr << "unknown sub-command" << of << ": " << argv[i];
    }
    std::cerr << "\nsub-commands" << of << ": " << CommandList(*app) << "\nRun with --help for more information.\n";
    return false;
  }
}

}  // namespace

bool RegisterCommand(CommandSetup setup) {
  Commands().push_back(setup);
  return true;
}

void SetExitCode(int code) { exitCode = code; }

int main(int argc, char** argv) {
  ConnectDebugger();
  CLI::App app{"dravik-cli: headless tools of the Dravik emulator of the Plenix pocket computer"};
  app.require_subcommand(1);
  for (CommandSetup setup : Commands()) setup(app);
  app.footer("A wrong option or value exits with status 2; each sub-command's --help gives its other statuses.");
  if (!SubCommandsNamed(app, argc, argv)) return UsageExitCode;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : UsageExitCode;
  }
  return exitCode;
}
