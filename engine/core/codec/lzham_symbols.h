// The symbol coding of LZHAM streams, shared by our decoder and encoder: the adaptive bit models of
// the binary arithmetic coder and the quasi-adaptive Huffman models, whose canonical codes are
// rebuilt from running counts at growing intervals. Both sides run the same model logic on the same
// symbols, so they rebuild the same codes at the same moments.
#pragma once

#include <cstdint>

#include "core/codec/lzham_format.h"

namespace ksw::lzham {

// ---- adaptive bit models ---------------------------------------------------------------------
// A model holds the probability that the next bit is 0, in 1/2048 units.
using BitModel = uint16_t;
constexpr uint32_t kBitModelBits = 11;
constexpr uint32_t kBitModelTotal = uint32_t(1) << kBitModelBits;
constexpr BitModel kBitModelInit = kBitModelTotal / 2;
constexpr uint32_t kBitModelShift = 5;

inline void UpdateBitModel(BitModel& p, uint32_t bit) {
  if (bit)
    p = BitModel(p - (p >> kBitModelShift));
  else
    p = BitModel(p + ((kBitModelTotal - p) >> kBitModelShift));
}

// The arithmetic coder's range takes a byte whenever it falls below 2^24.
constexpr uint32_t kArithTop = uint32_t(1) << 24;

// ---- adaptive Huffman models -----------------------------------------------------------------
constexpr uint32_t kMaxCodeLength = 16;
constexpr uint32_t kMaxHuffmanSymbols = kMaxMainSymbols;  // the largest alphabet: the main model
// Codes up to this length decode with one table lookup; longer ones by their length's limits.
constexpr uint32_t kDecodeTableBits = 11;

struct HuffmanModel {
  // Sets the alphabet and update rate and resets the model. With `decoding`, every new code also
  // gets its decode tables.
  void Init(uint32_t symbolCount, UpdateRate rate, bool decoding);
  // Back to all counts 1 and the code they give; the update interval starts again at 16.
  void Reset();
  // Halves the counts once (when any exceeds 1) and shortens the update interval to at most 8
  // symbols; the code stays until that next rebuild.
  void ResetUpdateRate();
  // Counts a symbol just coded; rebuilds the code when the interval ends.
  void Count(uint32_t symbol) {
    freq[symbol]++;
    if (--countdown == 0) Rebuild();
  }
  void Rebuild();

  // Decoding: the symbol of the code at the top of `bits16` (the next 16 bits of the stream, first
  // bit most significant; bits past the end of the data read as zero), and its length.
  uint32_t Decode(uint32_t bits16, uint32_t* length) const {
    const uint16_t e = lookup[bits16 >> (16 - kDecodeTableBits)];
    if (e) {
      *length = e & 31u;
      return e >> 5;
    }
    return DecodeLong(bits16, length);
  }
  uint32_t DecodeLong(uint32_t bits16, uint32_t* length) const;

  uint16_t symbols;      // N
  uint16_t maxCycle;     // longest interval between rebuilds
  uint16_t slowRate;     // interval growth, in 1/32 units (at least 32)
  uint16_t cycle;        // the current interval
  uint16_t countdown;    // symbols left until the next rebuild
  uint8_t decoding;
  uint16_t freq[kMaxHuffmanSymbols];
  uint8_t length[kMaxHuffmanSymbols];
  uint16_t code[kMaxHuffmanSymbols];  // canonical code of each symbol, sent first bit first
  // Decode tables: lookup[first 11 bits] = symbol << 5 | length for codes of up to 11 bits, 0 for
  // a longer code; for each longer length L, codes below limit[L] (left-aligned to 16 bits) have
  // length L and are symbol sorted[base[L] + (code >> (16 - L))].
  uint16_t lookup[1u << kDecodeTableBits];
  uint32_t limit[kMaxCodeLength + 2];
  int32_t base[kMaxCodeLength + 1];
  uint16_t sorted[kMaxHuffmanSymbols];

 private:
  void AssignCodes();
};

// Code lengths of a canonical Huffman code for counts (all at least 1, n >= 2), as LZHAM builds
// them: the two-queue tree of Moffat and Katajainen (a leaf before an internal node of equal weight,
// equal counts in symbol order), then limited to 16 bits. Exposed for the tests.
void BuildCodeLengths(const uint16_t* counts, uint32_t n, uint8_t* lengths);

}  // namespace ksw::lzham
