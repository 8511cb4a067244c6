/*
 * Carries out the console's commands for going back in time and for describing the kept history.
 * Each one checks its words, calls the reverse engine or the history and returns an empty optional
 * on success or the error text on failure. The three reverse commands share Report, which writes
 * to the stream only if the move succeeded.
 */
#include "cli/debug_history.h"

#include <cstdio>
#include <string>

#include "debugger/reverse.h"
#include "frontend/driver.h"
#include "frontend/history.h"
#include "processor/cpu_state.h"

namespace {

// The interval is in milliseconds: 50 would give 20 ticks a second, and 100 ticks would show as
// 5.00 s.
constexpr double TicksPerSecond = 1000.0 / RunTimerInterval;

std::string CodePlace() {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%04X", Cpu.InService ? 0 : Cpu.UaLatch & 3, Cpu.PC);
  return text;
}

std::optional<std::string> Report(const ReverseResult& r, const std::string& how, std::ostream& out) {
  if (!r.Ok) return r.Error;
  out << "back: " << how << " at " << CodePlace() << '\n';
  return std::nullopt;
}

// The command name is words[0], so a size of 1 means that nothing followed it.
std::optional<std::string> NoArguments(const std::vector<std::string>& words) {
  if (words.size() == 1) return std::nullopt;
  return "usage: " + words[0];
}

}  // namespace

std::optional<std::string> ReverseStepCommand(const std::vector<std::string>& words, std::ostream& out) {
  long long count = 1;
  if (words.size() > 2) return "usage: reverse-step [N]";
  if (words.size() == 2) {
    size_t used = 0;
    try {
      count = std::stoll(words[1], &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    // The used length exposes trailing characters: "12x" parses as 12 but uses 2 of 3. The upper
    // bound makes the cast to int below lossless.
    if (used != words[1].size() || count < 1 || count > INT32_MAX)
      return "'" + words[1] + "' is not a number from 1 to " + std::to_string(INT32_MAX);
  }
  return Report(ReverseStep(int(count)), count == 1 ? "1 step" : std::to_string(count) + " steps", out);
}

std::optional<std::string> ReverseNextCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (auto usage = NoArguments(words)) return usage;
  return Report(ReverseNext(), "over", out);
}

std::optional<std::string> ReverseContinueCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (auto usage = NoArguments(words)) return usage;
  ReverseResult r = ReverseContinue();
  // The text with the id is built before Report looks at the result, but it is printed only on
  // success.
  return Report(r, "breakpoint " + std::to_string(r.BreakpointId), out);
}

std::optional<std::string> HistoryCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (auto usage = NoArguments(words)) return usage;
  // Checked before GetHistoryInfo, so the figures below are printed only while a history is
  // active.
  if (!HistoryActive()) return "no history is kept";
  HistoryInfo h = GetHistoryInfo();
  char line[160];
  std::snprintf(line, sizeof line, "history: %.2f s, from tick %lld to tick %lld\n",
                double(h.LastTick - h.FirstTick) / TicksPerSecond, static_cast<long long>(h.FirstTick),
                static_cast<long long>(h.LastTick));
  out << line << "snapshots: " << h.Snapshots << '\n' << "events: " << h.Events << '\n';
  std::snprintf(line, sizeof line, "memory: %.1f MiB of %.1f MiB\n", double(h.Bytes) / (1 << 20),
                double(h.MemoryLimit) / (1 << 20));
  out << line;
  return std::nullopt;
}
