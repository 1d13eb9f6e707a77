// Word-like, compressible text from a seed: the one generator of such data for tests and benchmarks
// (no test framework needed). The same seed gives the same bytes on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace ksw::test {

// n bytes of words drawn by a Mersenne Twister seeded with `seed` (the last word cut at n).
inline std::vector<uint8_t> WordText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "version ", "archive ", "patch ", "of ", "file ", "and ",
                                       "stream ", "block ", "data\n", "kestrowan ", "copy ", "literal "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> b;
  b.reserve(n);
  while (b.size() < n) {
    const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    for (const char* c = w; *c && b.size() < n; ++c) b.push_back(static_cast<uint8_t>(*c));
  }
  return b;
}

}  // namespace ksw::test
