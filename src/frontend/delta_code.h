// A compact code for a block of bytes against a base block of the same
// size: the bytes that differ, as runs between stretches of equal bytes.
// Successive pictures of the machine's memory differ in few places, so
// the history keeps most of its pictures in this form.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The code of data against base (both of data's size). Against an empty
// base the code holds the whole block.
std::vector<uint8_t> EncodeDelta(std::span<const uint8_t> data, std::span<const uint8_t> base);

// Rebuilds the data into out (base's size, or empty base for zeros). False
// when the code does not describe a block of out's size.
bool DecodeDelta(std::span<const uint8_t> code, std::span<const uint8_t> base, std::span<uint8_t> out);
