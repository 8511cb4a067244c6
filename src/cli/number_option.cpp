/*
 * Turns command-line text into numbers and refuses text that is not a number from end to end.
 * CliNumber adds a range check to ParseCliNumber and throws a usage error. ParseDecimal and the
 * DecimalText validator share one grammar check, IsDecimalText, so both accept the same forms.
 */
#include "cli/number_option.h"

#include <cctype>
#include <charconv>

std::optional<int64_t> ParseCliNumber(const std::string& text) {
  std::string digits = text;
  int radix = 10;
  // A bare "0x" is too short to lose its prefix; it is then read as decimal, stops at the x and is
  // refused.
  if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0 ||
                            digits.compare(0, 2, "&H") == 0 || digits.compare(0, 2, "&h") == 0)) {
    digits = digits.substr(2);
    radix = 16;
  }
  // Twelve digits fit in 64 bits in either radix, so the conversion cannot overflow.
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(digits, &used, radix);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Refuses trailing text: "12ab" stops after 2 of 4 characters.
  if (used != digits.size() || value < 0) return std::nullopt;
  return value;
}

int64_t CliNumber(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
  std::optional<int64_t> v = ParseCliNumber(text);
  if (!v || *v < lo || *v > hi)
    throw CLI::ValidationError(option, "\"" + text + "\" is not a number in " + std::to_string(lo) + ".." +
                                           std::to_string(hi) + " (decimal, 0x or &H hexadecimal)");
  return *v;
}

namespace {

// Digits from pos on; returns how many.
size_t DigitsAt(const std::string& text, size_t pos) {
  // The cast below matters because isdigit is undefined for negative char values.
  size_t n = 0;
  while (pos + n < text.size() && std::isdigit(static_cast<unsigned char>(text[pos + n]))) ++n;
  return n;
}

// Whether text is DIGITS[.DIGITS] or .DIGITS, then [e[+-]DIGITS].
bool IsDecimalText(const std::string& text, bool whole) {
  size_t pos = DigitsAt(text, 0);
  if (whole) return pos > 0 && pos == text.size();
  // Counts digits on both sides of the point, so ".5" passes and "." does not. In "1.5e-3" pos
  // moves from 1 to 3, past the exponent's sign to 5, and ends at 6, the text's size.
  size_t mantissa = pos;
  if (pos < text.size() && text[pos] == '.') {
    size_t fraction = DigitsAt(text, pos + 1);
    mantissa += fraction;
    pos += 1 + fraction;
  }
  if (mantissa == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t exponent = DigitsAt(text, pos);
    if (exponent == 0) return false;
    pos += exponent;
  }
  return pos == text.size();
}

}  // namespace

std::optional<double> ParseDecimal(const std::string& text) {
  if (!IsDecimalText(text, false)) return std::nullopt;
  double value = 0;
  // The form can be right and the value still too large: "1e999" fails here.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CLI::Validator DecimalText(bool whole) {
  return CLI::Validator(
      [whole](std::string& text) {
        // An empty string means valid to CLI11; other text is the error message.
        if (IsDecimalText(text, whole)) return std::string();
        return "\"" + text + "\" is not a " + (whole ? "whole " : "") + "decimal number";
      },
      "");
}
