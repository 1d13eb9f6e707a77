// LZFSE block headers. A v2 header packs its counts, final bit counts and states into three u64
// words after the magic and n_raw_bytes, then codes the 360 frequencies (L, M, D, literal order)
// with a variable-length code packed LSB-first:
//   0 -> 00, 1 -> 10 (bits read first on the left), 2 -> 100, 3 -> 101, 4..7 -> 110 + 2 bits,
//   8..23 -> 1110 + 4 bits, 24..1047 -> 1111 + 10 bits.
#include "core/codec/lzfse_format.h"

#include <cstring>

#include "core/base/bytes.h"

namespace ksw::lzfse {
namespace {

// Each v2 header carries this many frequencies (L, M, D and then literal tables); the assert at
// the bottom pins the total to 360.
constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

// The frequency fields in coding order.
template <class H, class F>
void ForEachFrequency(H& h, F&& f) {
  // The parser, the size calculation and the writer all walk the tables through this one helper,
  // so all three see the frequencies in the same order.
  for (auto& v : h.l_freq) f(v);
  for (auto& v : h.m_freq) f(v);
  for (auto& v : h.d_freq) f(v);
  for (auto& v : h.literal_freq) f(v);
}

// Code of a frequency value as (bits, length), bits to be ORed in LSB-first.
struct Code {
  uint32_t bits;
  uint32_t length;
};
// For example, v = 5 falls in the 4..7 range, giving bits = 3 | 1 << 3 = 11 with length 5.
// FrequencyValue(11, 5) turns that back into 4 + 1 = 5.
Code FrequencyCode(uint32_t v) {
  if (v < 2) return {v << 1, 2};
  if (v < 4) return {1 | (v - 2) << 2, 3};
  if (v < 8) return {3 | (v - 4) << 3, 5};
  if (v < 24) return {7 | (v - 8) << 4, 8};
  return {15 | (v - 24) << 4, 14};
}

// Code length by the lowest five unread bits.
constexpr uint8_t kCodeLength[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                     2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};

// Reads the value field that sits above the prefix bits; length must come from kCodeLength. In the
// table, index 11 (binary 01011) has length 5.
uint32_t FrequencyValue(uint32_t bits, uint32_t length) {
  switch (length) {
    case 2: return (bits >> 1) & 1;
    case 3: return 2 + ((bits >> 2) & 1);
    case 5: return 4 + ((bits >> 3) & 3);
    case 8: return 8 + ((bits >> 4) & 15);
    default: return 24 + ((bits >> 4) & 1023);
  }
}

// count must stay below 64. This file only uses widths up to 32.
uint32_t Bits(uint64_t word, int first, int count) { return uint32_t((word >> first) & ((uint64_t(1) << count) - 1)); }

}  // namespace

// The v1 layout is fixed: scalar fields first, then one 16-bit word per frequency starting at p +
// 50. No field is range-checked here; DecodeCompressedBlock does those checks.
bool ParseV1Header(const uint8_t* p, size_t avail, BlockHeader* h, size_t* size) {
  if (avail < kV1HeaderSize) return false;
  h->n_raw_bytes = LoadU32(p + 4);
  // p + 8 holds n_payload_bytes, the sum of the two payload sizes; decoders go by the two sizes.
  h->n_literals = LoadU32(p + 12);
  h->n_matches = LoadU32(p + 16);
  h->n_literal_payload_bytes = LoadU32(p + 20);
  h->n_lmd_payload_bytes = LoadU32(p + 24);
  // The final bit count is stored as a 32-bit pattern; the signed cast lets 0..-8 come through as
  // negative numbers.
  h->literal_bits = int32_t(LoadU32(p + 28));
  for (int i = 0; i < 4; ++i) h->literal_state[i] = LoadU16(p + 32 + 2 * i);
  h->lmd_bits = int32_t(LoadU32(p + 40));
  h->l_state = LoadU16(p + 44);
  h->m_state = LoadU16(p + 46);
  h->d_state = LoadU16(p + 48);
  h->tables_present = true;
  const uint8_t* f = p + 50;
  ForEachFrequency(*h, [&](uint16_t& v) {
    v = LoadU16(f);
    f += 2;
  });
  *size = kV1HeaderSize;
  return true;
}

bool ParseV2Header(const uint8_t* p, size_t avail, BlockHeader* h, size_t* size) {
  if (avail < kV2FixedHeaderSize) return false;
  h->n_raw_bytes = LoadU32(p + 4);
  const uint64_t w0 = LoadU64(p + 8), w1 = LoadU64(p + 16), w2 = LoadU64(p + 24);
  h->n_literals = Bits(w0, 0, 20);
  h->n_literal_payload_bytes = Bits(w0, 20, 20);
  h->n_matches = Bits(w0, 40, 20);
  // Stored as value + 7 in 3 bits, so only -7..0 can be represented.
  h->literal_bits = int32_t(Bits(w0, 60, 3)) - 7;
  for (int i = 0; i < 4; ++i) h->literal_state[i] = uint16_t(Bits(w1, 10 * i, 10));
  h->n_lmd_payload_bytes = Bits(w1, 40, 20);
  h->lmd_bits = int32_t(Bits(w1, 60, 3)) - 7;
  // header_size is the whole header, fixed words plus frequency bytes; the check below keeps it
  // inside avail.
  const uint32_t header_size = Bits(w2, 0, 32);
  h->l_state = uint16_t(Bits(w2, 32, 10));
  h->m_state = uint16_t(Bits(w2, 42, 10));
  h->d_state = uint16_t(Bits(w2, 52, 10));
  if (header_size < kV2FixedHeaderSize || header_size > avail) return false;
  *size = header_size;

  // A header with no frequency bytes has no tables; the decoder accepts such a block only when it
  // is empty.
  h->tables_present = header_size > kV2FixedHeaderSize;
  if (!h->tables_present) {
    ForEachFrequency(*h, [](uint16_t& v) { v = 0; });
    return true;
  }
  size_t pos = kV2FixedHeaderSize;
  uint32_t accum = 0;
  uint32_t nbits = 0;
  bool ok = true;
  ForEachFrequency(*h, [&](uint16_t& v) {
    // Keeps at most 32 bits buffered. Refilling stops at 25 or more bits, which covers the longest
    // 14-bit code unless the header has run out.
    while (pos < header_size && nbits + 8 <= 32) {
      accum |= uint32_t(p[pos++]) << nbits;
      nbits += 8;
    }
    const uint32_t length = kCodeLength[accum & 31];
    // The header ended in the middle of a code.
    if (length > nbits) {
      ok = false;
      v = 0;
      return;
    }
    v = uint16_t(FrequencyValue(accum, length));
    accum >>= length;
    nbits -= length;
  });
  // Every header byte must be used, and fewer than 8 bits may be left, which is just the last
  // byte's fill.
  return ok && pos == header_size && nbits < 8;
}

// Example: 360 zero frequencies use 2 bits each, 720 bits in all, so 90 bytes follow the fixed
// part.
size_t V2HeaderSize(const BlockHeader& h) {
  size_t bits = 0;
  ForEachFrequency(h, [&](const uint16_t& v) { bits += FrequencyCode(v).length; });
  return kV2FixedHeaderSize + (bits + 7) / 8;
}

size_t WriteV2Header(const BlockHeader& h, uint8_t* out, size_t capacity) {
  const size_t size = V2HeaderSize(h);
  if (capacity < size) return 0;
  const auto field = [](uint64_t v, int first) { return v << first; };
  // The fields are ORed in without masking, so each one must fit its width (20 bits for the
  // counts, 10 bits for the states).
  const uint64_t w0 = field(h.n_literals, 0) | field(h.n_literal_payload_bytes, 20) | field(h.n_matches, 40) |
                      field(uint64_t(h.literal_bits + 7), 60);
  uint64_t w1 = field(h.n_lmd_payload_bytes, 40) | field(uint64_t(h.lmd_bits + 7), 60);
  for (int i = 0; i < 4; ++i) w1 |= field(h.literal_state[i], 10 * i);
  const uint64_t w2 = field(size, 0) | field(h.l_state, 32) | field(h.m_state, 42) | field(h.d_state, 52);
  StoreU32(out, kMagicV2);
  StoreU32(out + 4, h.n_raw_bytes);
  StoreU64(out + 8, w0);
  StoreU64(out + 16, w1);
  StoreU64(out + 24, w2);
  uint8_t* p = out + kV2FixedHeaderSize;
  uint64_t accum = 0;
  uint32_t nbits = 0;
  ForEachFrequency(h, [&](const uint16_t& v) {
    const Code c = FrequencyCode(v);
    accum |= uint64_t(c.bits) << nbits;
    nbits += c.length;
    while (nbits >= 8) {
      *p++ = uint8_t(accum);
      accum >>= 8;
      nbits -= 8;
    }
  });
  // The last partial byte has zero bits above nbits; this matches the rounding up in V2HeaderSize.
  if (nbits) *p++ = uint8_t(accum);
  return size;
}

static_assert(kFrequencyCount == 360);

}  // namespace ksw::lzfse
