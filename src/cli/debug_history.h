// The history's commands of dravik-cli debug: reverse-step [N],
// reverse-next, reverse-continue and history. Each writes its output in the
// stable forms of docs/cli.md, or returns its error and writes nothing.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

std::optional<std::string> ReverseStepCommand(const std::vector<std::string>& words, std::ostream& out);
std::optional<std::string> ReverseNextCommand(const std::vector<std::string>& words, std::ostream& out);
std::optional<std::string> ReverseContinueCommand(const std::vector<std::string>& words, std::ostream& out);
std::optional<std::string> HistoryCommand(const std::vector<std::string>& words, std::ostream& out);
