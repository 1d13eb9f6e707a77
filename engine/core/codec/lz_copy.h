// Unaligned loads and stores, match-length counting and overlapping match copies shared by the
// LZ codecs (FastLZ, LZFSE, LZVN). Little-endian machines only, like the rest of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the LZ codecs assume a little-endian machine");

namespace ksw::lz {

inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t Read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Write64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline void Copy8(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); }
inline void Copy16(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 16); }

// Number of equal bytes at a and b, counting forward while a stays below a_limit. b lies before a, so
// every read of b is in bounds when the reads of a are.
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, const uint8_t* a_limit) {
  const uint8_t* const start = a;
  while (a_limit - a >= 8) {
    const uint64_t diff = Read64(a) ^ Read64(b);
    if (diff) return size_t(a - start) + (__builtin_ctzll(diff) >> 3);
    a += 8;
    b += 8;
  }
  while (a < a_limit && *a == *b) {
    ++a;
    ++b;
  }
  return size_t(a - start);
}

// Copies `count` bytes of a literal run 16 at a time. Reads up to 15 bytes past src + count and
// writes up to 15 bytes past dst + count: both buffers must have that much room.
inline void CopyLiteralsWild(uint8_t* dst, const uint8_t* src, size_t count) {
  uint8_t* const end = dst + count;
  do {
    Copy16(dst, src);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// Copies a match of `length` bytes from `distance` bytes back (1 <= distance <= bytes already written),
// in increasing order, so an overlapping source repeats the last `distance` bytes. Writes up to
// 15 bytes past op + length (and at least 8 bytes): the caller guarantees op + length + 16 is in
// bounds.
inline void CopyMatchWild(uint8_t* op, size_t distance, size_t length) {
  uint8_t* const end = op + length;
  const uint8_t* ref = op - distance;
  if (distance >= 16) {
    do {
      Copy16(op, ref);
      op += 16;
      ref += 16;
    } while (op < end);
    return;
  }
  if (distance < 8) {
    // The first 8 bytes one at a time, then continue from a whole number of periods back that is at
    // least 8 bytes, which holds the same bytes and no longer overlaps an 8-byte chunk.
    static constexpr uint8_t kPeriodsBack[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    for (int i = 0; i < 8; ++i) op[i] = ref[i];
    op += 8;
    ref = op - kPeriodsBack[distance];
    if (op >= end) return;
  }
  do {
    Copy8(op, ref);
    op += 8;
    ref += 8;
  } while (op < end);
}

// The same copy, writing exactly `length` bytes.
inline void CopyMatchExact(uint8_t* op, size_t distance, size_t length) {
  const uint8_t* ref = op - distance;
  if (distance >= length) {
    std::memcpy(op, ref, length);
    return;
  }
  for (size_t i = 0; i < length; ++i) op[i] = ref[i];
}

}  // namespace ksw::lz
