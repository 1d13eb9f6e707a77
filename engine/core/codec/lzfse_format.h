// The LZFSE stream's block magics, limits and value tables, and the headers of its FSE-coded blocks
// (v1: plain fields; v2: packed fields and variable-length coded frequency tables).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw::lzfse {

// Block magics: "bvx$", "bvx-", "bvx1", "bvx2", "bvxn" read as little-endian u32.
constexpr uint32_t kMagicEnd = 0x24787662;
constexpr uint32_t kMagicRaw = 0x2D787662;
constexpr uint32_t kMagicV1 = 0x31787662;
constexpr uint32_t kMagicV2 = 0x32787662;
constexpr uint32_t kMagicLzvn = 0x6E787662;

constexpr size_t kRawHeaderSize = 8;
constexpr size_t kLzvnHeaderSize = 12;
constexpr size_t kV1HeaderSize = 772;
constexpr size_t kV2FixedHeaderSize = 32;

// FSE alphabets and state counts.
constexpr int kLiteralSymbols = 256, kLiteralStates = 1024;
constexpr int kLSymbols = 20, kLStates = 64;
constexpr int kMSymbols = 20, kMStates = 64;
constexpr int kDSymbols = 64, kDStates = 256;

// Per-block limits: literals are decoded into a buffer of this many bytes before the triplets run.
constexpr uint32_t kMaxLiterals = 40000;
constexpr uint32_t kMaxMatches = 10000;
constexpr uint32_t kMaxL = 315;
constexpr uint32_t kMaxM = 2359;
constexpr uint32_t kMaxD = 262139;
constexpr uint32_t kLmdZeroPrefix = 8;  // zero bytes in front of every L/M/D payload

// Value = base[symbol] + extra bits.
inline constexpr uint8_t kLExtra[kLSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr uint32_t kLBase[kLSymbols] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr uint8_t kMExtra[kMSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr uint32_t kMBase[kMSymbols] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
// D symbols come in groups of four with floor(symbol / 4) extra bits; D = 0 means "repeat".
struct DTables {
  uint8_t extra[kDSymbols];
  uint32_t base[kDSymbols];
};
inline constexpr DTables kD = [] {
  DTables t{};
  uint32_t base = 0;
  for (int s = 0; s < kDSymbols; ++s) {
    t.extra[s] = uint8_t(s / 4);
    t.base[s] = base;
    base += 1u << t.extra[s];
  }
  return t;
}();

inline uint32_t LSymbol(uint32_t l) {  // l <= kMaxL
  return l < 16 ? l : l < 20 ? 16 : l < 28 ? 17 : l < 60 ? 18 : 19;
}
inline uint32_t MSymbol(uint32_t m) {  // m <= kMaxM
  return m < 16 ? m : m < 24 ? 16 : m < 56 ? 17 : m < 312 ? 18 : 19;
}
inline uint32_t DSymbol(uint32_t d) {  // d <= kMaxD
  // With v = d + 4, the group is floor(log2(v)) - 2 and the position in it the next two bits.
  const uint32_t v = d + 4;
  const uint32_t group = 29 - uint32_t(__builtin_clz(v));
  return 4 * group + (v >> group) - 4;
}

// The decoded contents of a v1 or v2 header.
struct BlockHeader {
  uint32_t n_raw_bytes;
  uint32_t n_literals;
  uint32_t n_matches;
  uint32_t n_literal_payload_bytes;
  uint32_t n_lmd_payload_bytes;
  int32_t literal_bits;  // -(fill bits in the last payload byte)
  int32_t lmd_bits;
  uint16_t literal_state[4];
  uint16_t l_state, m_state, d_state;
  bool tables_present;  // false for a v2 header without frequency tables
  uint16_t l_freq[kLSymbols];
  uint16_t m_freq[kMSymbols];
  uint16_t d_freq[kDSymbols];
  uint16_t literal_freq[kLiteralSymbols];
};

// Parse the header at p (avail bytes from p on, magic included) into *h and its length into *size.
// False when it is truncated or its frequency tables are malformed; value ranges are the caller's.
bool ParseV1Header(const uint8_t* p, size_t avail, BlockHeader* h, size_t* size);
bool ParseV2Header(const uint8_t* p, size_t avail, BlockHeader* h, size_t* size);

// Length of the v2 header for h's frequency tables, and the header itself; WriteV2Header returns 0
// when it does not fit in `capacity`.
size_t V2HeaderSize(const BlockHeader& h);
size_t WriteV2Header(const BlockHeader& h, uint8_t* out, size_t capacity);

}  // namespace ksw::lzfse
