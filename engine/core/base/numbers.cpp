/*
 * Stateless integer helpers; each works on its arguments alone, except GetPhysicalMemoryKb, which
 * reads the platform's physical memory size and clamps the kilobyte count to 32 bits.
 */
#include "core/base/numbers.h"

#include <cstdio>
#include <cstring>

#include "core/platform/platform.h"

uint32_t ConvertuLongIntelToLong(uint32_t value) { return value; }
uint64_t ConvertuLongIntelToLong64(uint64_t value) { return value; }

uint32_t ReadUIntLittleEndian(const uint8_t* bytes, uint32_t n) {
  uint32_t v = 0;
  // Reads at most four bytes, lowest first. For {0x34, 0x12} with n 2 the result is 0x1234, and n
  // 0 gives 0.
  for (uint32_t i = 0; i < n && i < 4; ++i) v |= uint32_t(bytes[i]) << (8 * i);
  return v;
}

uint32_t SplitUInt64(uint64_t value, uint32_t* low, uint32_t* high) {
  if (low) *low = static_cast<uint32_t>(value);
  if (high) *high = static_cast<uint32_t>(value >> 32);
  return static_cast<uint32_t>(value >> 32);
}

uint64_t ScaleUInt64(uint64_t a, uint64_t b, uint64_t c) {
  if (a == 0 || b == 0) return 0;
  // a * c as 128 bits (hi:lo) from 32-bit halves: no 128-bit type on 32-bit targets.
  const uint64_t aL = uint32_t(a), aH = a >> 32, cL = uint32_t(c), cH = c >> 32;
  const uint64_t ll = aL * cL, lh = aL * cH, hl = aH * cL, hh = aH * cH;
  const uint64_t mid = (ll >> 32) + uint32_t(lh) + uint32_t(hl);
  const uint64_t lo = (mid << 32) | uint32_t(ll);
  const uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  if (hi >= b) return UINT64_MAX;  // the quotient needs more than 64 bits
  // (hi:lo) / b one bit at a time; the remainder stays below b.
  uint64_t rem = hi, q = 0;
  // Worked case: a = c = 2^40 and b = 2^20 give hi = 2^16, which is below b, so the loop yields
  // 2^60. A set top bit before the shift means the true remainder reached 2^64 and so exceeds b;
  // the wrapping subtraction still leaves the right value.
  for (int i = 63; i >= 0; --i) {
    const bool carry = (rem >> 63) != 0;
    rem = (rem << 1) | ((lo >> i) & 1);
    q <<= 1;
    if (carry || rem >= b) {
      rem -= b;
      q |= 1;
    }
  }
  return q;
}

// Guards 0 because the builtin is undefined for it; 5 gives 3.
uint32_t CountSignificantBits(uint64_t value) { return value ? 64 - __builtin_clzll(value) : 0; }

int ConvertNum64ToUnformattedStrAnsi(uint64_t value, char* buffer, uint32_t bufferSize, uint32_t width) {
  char digits[24];
  const int len = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  // Fails without touching buffer unless the digits plus terminator fit and width is below
  // bufferSize. 42 with width 5 becomes three spaces then 42.
  if (!buffer || len < 0 || bufferSize < uint32_t(len) + 1 || width >= bufferSize) return 0;
  uint32_t pad = width > uint32_t(len) ? width - len : 0;
  std::memset(buffer, ' ', pad);
  std::memcpy(buffer + pad, digits, len + 1);
  return 1;
}

uint32_t GetPhysicalMemoryKb(void) {
  const uint64_t kb = ksw::plat::PhysicalMemoryBytes() / 1024;
  return kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
}

int CheckEmptyAlloc(void) { return 1; }
void SetConst(void) {}

intptr_t CallbackReturnMinusOne(void*, intptr_t) { return -1; }
intptr_t CallbackReturnZero(void*, intptr_t) { return 0; }
intptr_t CallbackReturnSecondArgument(void*, intptr_t second) { return second; }
