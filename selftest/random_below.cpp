#include "selftest/random_below.h"

namespace ksw::selftest {

namespace {
uint32_t g_seed = 1;
}

void SeedRandom(uint32_t seed) { g_seed = seed; }

uint32_t NextRandom() {
  g_seed = g_seed * 214013u + 2531011u;
  return (g_seed >> 16) & kRandomMax;
}

}  // namespace ksw::selftest

uint64_t RandomBelow(uint64_t n) {
  if (n == 0) return 0;
  const double first = ksw::selftest::NextRandom();
  const double second = ksw::selftest::NextRandom();
  // A fraction a little above 1 at most (first / 32767 reaches 1): brought back below 1, which is the
  // repeated subtraction of n done once on the fraction, so no product overflows 64 bits.
  double fraction = second / 3.2767e6 + first / double(ksw::selftest::kRandomMax);
  while (fraction >= 1.0) fraction -= 1.0;
  uint64_t x = uint64_t(fraction * double(n));
  while (x >= n) x -= n;  // rounding of a fraction just below 1
  return x;
}
