// Numbers given on the command line: decimal, "0x1F" or "&H1F".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

inline std::optional<int64_t> ParseCliNumber(const std::string& text) {
  std::string digits = text;
  int radix = 10;
  if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0 ||
                            digits.compare(0, 2, "&H") == 0 || digits.compare(0, 2, "&h") == 0)) {
    digits = digits.substr(2);
    radix = 16;
  }
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(digits, &used, radix);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != digits.size() || value < 0) return std::nullopt;
  return value;
}

// The option's value as a number in lo..hi; a usage error otherwise.
inline int64_t CliNumber(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
  std::optional<int64_t> v = ParseCliNumber(text);
  if (!v || *v < lo || *v > hi)
    throw CLI::ValidationError(option, "\"" + text + "\" is not a number in " + std::to_string(lo) + ".." +
                                           std::to_string(hi) + " (decimal, 0x or &H hexadecimal)");
  return *v;
}
