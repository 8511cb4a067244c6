// Reading the CBOR document of a snapshot or replay file, which comes from
// outside: the library's reader recurses once per level of nesting, so a
// file of nested arrays would run it out of stack. Our files nest a few
// levels deep; a document nested deeper than CborNestingLimit is refused
// like a damaged one.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

inline constexpr int CborNestingLimit = 64;

// The document, or nothing when the bytes are not one well-formed CBOR
// value (trailing bytes included) or nest too deeply.
std::optional<nlohmann::json> ParseCborDocument(std::span<const uint8_t> bytes);
