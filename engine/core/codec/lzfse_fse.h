// FSE (finite state entropy) tables of the LZFSE format: normalising symbol counts into state
// counts, and the decoder and encoder tables built from them.
#pragma once

#include <cstdint>

namespace ksw::lzfse {

// Decoding a literal from state S: emit `symbol`, then the next state is base + (nbits bits read).
struct LiteralDecodeEntry {
  uint8_t nbits;
  uint8_t symbol;
  uint16_t base;
};

// Decoding an L, M or D value from state S: read total_bits bits at once; the high
// (total_bits - value_bits) bits plus state_base give the next state, the low value_bits bits plus
// value_base give the value.
struct ValueDecodeEntry {
  uint8_t total_bits;
  uint8_t value_bits;
  uint16_t state_base;
  uint32_t value_base;
};

// Encoding symbol s from state x: with n = (x >= s0 ? k : k - 1), write the low n bits of x, and the
// next state is (x >= s0 ? delta_hi : delta_lo) + (x >> n).
struct EncodeEntry {
  uint16_t s0;
  uint8_t k;
  uint8_t unused;
  int16_t delta_hi;
  int16_t delta_lo;
};

// Spreads `states` (a power of two) over the symbols in proportion to counts[]: every symbol that
// occurs gets at least one state, the result sums to exactly `states`. With no counts at all, every
// state goes to symbol 0.
void NormalizeCounts(const uint32_t* counts, int symbols, int states, uint16_t* freq);

// Decoder tables (states entries). False when the frequencies do not sum to exactly `states`.
bool BuildLiteralDecodeTable(const uint16_t* freq, LiteralDecodeEntry* table);
bool BuildValueDecodeTable(const uint16_t* freq, int symbols, int states, const uint8_t* extra_bits,
                           const uint32_t* value_base, ValueDecodeEntry* table);

// Encoder table (one entry per symbol) for frequencies that sum to `states`.
void BuildEncodeTable(const uint16_t* freq, int symbols, int states, EncodeEntry* table);

}  // namespace ksw::lzfse
