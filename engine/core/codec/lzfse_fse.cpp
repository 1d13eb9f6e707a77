// FSE tables. Each symbol owns one contiguous range of states, in symbol order. For a symbol with
// f states, k is the number with N <= f * 2^k < 2N; the first j0 = 2N / 2^k - f of its states read
// k bits, the rest k - 1 bits, and together their next-state ranges cover 0..N-1 exactly once.
#include "core/codec/lzfse_fse.h"

#include <cstring>

namespace ksw::lzfse {
namespace {

int Log2Floor(uint32_t v) { return 31 - __builtin_clz(v); }

// Calls f(state, nbits, base) for the f states of a symbol starting at `start`.
template <class F>
bool ForEachSymbolState(const uint16_t* freq, int symbols, int states, F&& emit) {
  uint32_t total = 0;
  for (int s = 0; s < symbols; ++s) total += freq[s];
  if (total != uint32_t(states)) return false;
  const int log_states = Log2Floor(uint32_t(states));
  uint32_t start = 0;
  for (int s = 0; s < symbols; ++s) {
    const uint32_t f = freq[s];
    if (f == 0) continue;
    const int k = log_states - Log2Floor(f);
    const uint32_t j0 = ((2u * uint32_t(states)) >> k) - f;
    for (uint32_t j = 0; j < f; ++j) {
      if (j < j0) {
        emit(s, start + j, k, ((f + j) << k) - uint32_t(states));
      } else {
        emit(s, start + j, k - 1, (j - j0) << (k - 1));
      }
    }
    start += f;
  }
  return true;
}

}  // namespace

void NormalizeCounts(const uint32_t* counts, int symbols, int states, uint16_t* freq) {
  uint64_t total = 0;
  for (int s = 0; s < symbols; ++s) total += counts[s];
  std::memset(freq, 0, sizeof(uint16_t) * size_t(symbols));
  if (total == 0) {
    freq[0] = uint16_t(states);
    return;
  }
  // Round counts * states / total to nearest, at least 1 for a symbol that occurs.
  int64_t sum = 0;
  int largest = 0;
  for (int s = 0; s < symbols; ++s) {
    if (counts[s] == 0) continue;
    uint64_t f = (uint64_t(counts[s]) * uint64_t(states) * 2 + total) / (2 * total);
    if (f == 0) f = 1;
    freq[s] = uint16_t(f);
    sum += int64_t(f);
    if (counts[s] > counts[largest]) largest = s;
  }
  int64_t excess = sum - states;
  if (excess <= 0 || excess < freq[largest] / 4) {
    // Give or take the difference from the most frequent symbol, where it costs least.
    freq[largest] = uint16_t(int64_t(freq[largest]) - excess);
    return;
  }
  // Many rare symbols were rounded up to 1: take states back from the larger symbols, in proportion
  // first and then one at a time, never below 1.
  for (int shift = 3; excess > 0; shift = shift > 0 ? shift - 1 : 0) {
    for (int s = 0; s < symbols && excess > 0; ++s) {
      if (freq[s] <= 1) continue;
      int64_t take = (freq[s] - 1) >> shift;
      if (take == 0 && shift == 0) take = 1;
      if (take > excess) take = excess;
      freq[s] = uint16_t(freq[s] - take);
      excess -= take;
    }
  }
}

bool BuildLiteralDecodeTable(const uint16_t* freq, LiteralDecodeEntry* table) {
  return ForEachSymbolState(freq, 256, 1024, [&](int s, uint32_t state, int nbits, uint32_t base) {
    table[state] = {uint8_t(nbits), uint8_t(s), uint16_t(base)};
  });
}

bool BuildValueDecodeTable(const uint16_t* freq, int symbols, int states, const uint8_t* extra_bits,
                           const uint32_t* value_base, ValueDecodeEntry* table) {
  return ForEachSymbolState(freq, symbols, states, [&](int s, uint32_t state, int nbits, uint32_t base) {
    table[state] = {uint8_t(nbits + extra_bits[s]), extra_bits[s], uint16_t(base), value_base[s]};
  });
}

void BuildEncodeTable(const uint16_t* freq, int symbols, int states, EncodeEntry* table) {
  const int log_states = Log2Floor(uint32_t(states));
  int32_t start = 0;
  for (int s = 0; s < symbols; ++s) {
    const int32_t f = freq[s];
    EncodeEntry& e = table[s];
    e = {};
    if (f == 0) continue;
    const int k = log_states - Log2Floor(uint32_t(f));
    e.k = uint8_t(k);
    e.s0 = uint16_t((f << k) - states);
    e.delta_hi = int16_t(start - f + (states >> k));
    // With k == 0 (one symbol owns every state) every state takes the k-bit branch.
    e.delta_lo = k > 0 ? int16_t(start - f + (states >> (k - 1))) : 0;
    start += f;
  }
}

}  // namespace ksw::lzfse
