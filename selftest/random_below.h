// The self-tests' pseudo-random numbers: a 15-bit generator (0 to 32767, the C library's rand of the
// Windows programs: the same sequence in every build) and numbers below a bound drawn from it.
#pragma once

#include <cstdint>

namespace ksw::selftest {

constexpr uint32_t kRandomMax = 32767;

// Restarts the sequence (the sequence of a fresh process starts from seed 1).
void SeedRandom(uint32_t seed);
// The next number, 0 to kRandomMax.
uint32_t NextRandom();

}  // namespace ksw::selftest

// A pseudo-random number below n from two draws; 0 when n is 0 or 1.
uint64_t RandomBelow(uint64_t n);
