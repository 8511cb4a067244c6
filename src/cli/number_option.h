// Numbers given on the command line. Addresses, counts and bytes take
// decimal, "0x1F" or "&H1F"; times, sizes and job counts are decimal only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

// A non-negative number in decimal, 0x or &H hexadecimal.
std::optional<int64_t> ParseCliNumber(const std::string& text);

// The option's value as a number in lo..hi; a usage error otherwise.
int64_t CliNumber(const std::string& option, const std::string& text, int64_t lo, int64_t hi);

// A non-negative decimal number: digits with an optional fraction and
// exponent ("12", "0.5", ".5", "1e7"). Hexadecimal, signs, "inf" and "nan"
// are no decimal numbers.
std::optional<double> ParseDecimal(const std::string& text);

// For CLI11 options of a numeric type: lets only decimal text through to
// the conversion (CLI11 itself would read "0x10" as 16); `whole` refuses a
// fraction and an exponent too.
CLI::Validator DecimalText(bool whole = false);
