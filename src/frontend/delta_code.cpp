#include "frontend/delta_code.h"

#include <algorithm>
#include <cstring>

namespace {

// Counts as little-endian base-128 numbers, 7 bits a byte.
void PutCount(std::vector<uint8_t>& code, size_t n) {
  while (n >= 0x80) {
    code.push_back(uint8_t(n | 0x80));
    n >>= 7;
  }
  code.push_back(uint8_t(n));
}

bool TakeCount(std::span<const uint8_t> code, size_t& at, size_t& n) {
  n = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= code.size()) return false;
    uint8_t b = code[at++];
    n |= size_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

// Pairs of counts: equal bytes to skip, then differing bytes that follow
// verbatim. A stretch of fewer than 3 equal bytes between two differing
// runs is cheaper copied than skipped.
std::vector<uint8_t> EncodeDelta(std::span<const uint8_t> data, std::span<const uint8_t> base) {
  std::vector<uint8_t> code;
  const size_t size = data.size();
  // Against zeros a block is a full copy: one run, copied whole.
  if (base.empty()) {
    if (size == 0) return code;
    PutCount(code, 0);
    PutCount(code, size);
    code.insert(code.end(), data.begin(), data.end());
    return code;
  }
  auto same = [&](size_t i) { return data[i] == base[i]; };
  // Equal stretches are passed over a word at a time: most of a block is one.
  auto skipEqual = [&](size_t i) {
    constexpr size_t Word = sizeof(uint64_t);
    while (i + Word <= size && std::memcmp(&data[i], &base[i], Word) == 0) i += Word;
    while (i < size && same(i)) ++i;
    return i;
  };
  size_t i = 0;
  while (i < size) {
    size_t skipFrom = i;
    i = skipEqual(i);
    if (i == size) break;
    size_t runFrom = i;
    while (i < size) {
      // Whether the equal stretch at i is long enough to end the run is
      // known after 3 bytes: the rest of it is skipped a word at a time.
      size_t j = i;
      while (j < size && j - i < 3 && same(j)) ++j;
      if (j == i) {
        ++i;
        continue;
      }
      if (j - i >= 3 || j == size) break;
      i = j;
    }
    PutCount(code, runFrom - skipFrom);
    PutCount(code, i - runFrom);
    code.insert(code.end(), data.begin() + runFrom, data.begin() + i);
  }
  return code;
}

bool DecodeDelta(std::span<const uint8_t> code, std::span<const uint8_t> base, std::span<uint8_t> out) {
  if (!base.empty() && base.size() != out.size()) return false;
  if (base.empty()) std::fill(out.begin(), out.end(), 0);
  else std::copy(base.begin(), base.end(), out.begin());
  size_t at = 0, i = 0;
  while (at < code.size()) {
    size_t skip = 0, run = 0;
    if (!TakeCount(code, at, skip) || !TakeCount(code, at, run)) return false;
    if (skip > out.size() - i || run > out.size() - i - skip || run > code.size() - at) return false;
    i += skip;
    std::copy_n(code.begin() + at, run, out.begin() + i);
    at += run;
    i += run;
  }
  return true;
}
