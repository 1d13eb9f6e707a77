#include "core/codec/lzham_symbols.h"

#include <algorithm>
#include <cstring>

namespace ksw::lzham {

namespace {

constexpr uint32_t kCountLimit = 32768;  // counts are halved before their sum reaches this
constexpr uint16_t kFirstCycle = 16;
constexpr uint16_t kRateResetCycle = 8;
constexpr uint32_t kMaxTreeDepth = 64;  // sums stay below 2^16, so a tree is never this deep

// Symbols in ascending order of count, equal counts in ascending symbol order (a stable radix sort
// on the 16-bit counts).
void SortByCount(const uint16_t* counts, uint32_t n, uint16_t* order) {
  uint16_t tmp[kMaxHuffmanSymbols];
  uint32_t hist[2][256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    hist[0][counts[i] & 0xFF]++;
    hist[1][counts[i] >> 8]++;
  }
  const bool needHigh = hist[1][0] != n;
  uint32_t pos[256];
  uint32_t sum = 0;
  for (int b = 0; b < 256; ++b) {
    pos[b] = sum;
    sum += hist[0][b];
  }
  uint16_t* first = needHigh ? tmp : order;
  for (uint32_t i = 0; i < n; ++i) first[pos[counts[i] & 0xFF]++] = uint16_t(i);
  if (!needHigh) return;
  sum = 0;
  for (int b = 0; b < 256; ++b) {
    pos[b] = sum;
    sum += hist[1][b];
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t s = tmp[i];
    order[pos[counts[s] >> 8]++] = s;
  }
}

// Limits the lengths to 16 bits: every longer code becomes 16 bits, then codes are lengthened from
// the longest length below 16 until the code is complete again; the new lengths go, shortest first,
// to the symbols in ascending order of their old lengths (equal lengths in symbol order).
void LimitLengths(uint8_t* lengths, uint32_t n, uint32_t maxLength) {
  uint32_t count[kMaxTreeDepth + 1] = {};
  for (uint32_t i = 0; i < n; ++i) count[lengths[i]]++;
  for (uint32_t l = kMaxCodeLength + 1; l <= maxLength; ++l) {
    count[kMaxCodeLength] += count[l];
    count[l] = 0;
  }
  uint32_t kraft = 0;
  for (uint32_t l = 1; l <= kMaxCodeLength; ++l) kraft += count[l] << (kMaxCodeLength - l);
  while (kraft != (uint32_t(1) << kMaxCodeLength)) {
    count[kMaxCodeLength]--;
    for (uint32_t l = kMaxCodeLength - 1; l >= 1; --l) {
      if (count[l]) {
        count[l]--;
        count[l + 1] += 2;
        break;
      }
    }
    kraft--;
  }
  // Symbols by old length, then symbol: a counting pass over the old lengths.
  uint32_t start[kMaxTreeDepth + 2] = {};
  for (uint32_t i = 0; i < n; ++i) start[lengths[i] + 1]++;
  for (uint32_t l = 1; l <= kMaxTreeDepth + 1; ++l) start[l] += start[l - 1];
  uint16_t bySize[kMaxHuffmanSymbols];
  for (uint32_t i = 0; i < n; ++i) bySize[start[lengths[i]]++] = uint16_t(i);
  uint32_t next = 0;
  for (uint32_t l = 1; l <= kMaxCodeLength; ++l) {
    for (uint32_t c = 0; c < count[l]; ++c) lengths[bySize[next++]] = uint8_t(l);
  }
}

}  // namespace

void BuildCodeLengths(const uint16_t* counts, uint32_t n, uint8_t* lengths) {
  if (n < 2) {  // every alphabet of the stream has at least 16 symbols
    if (n) lengths[0] = 1;
    return;
  }
  uint16_t order[kMaxHuffmanSymbols];
  SortByCount(counts, n, order);
  uint32_t a[kMaxHuffmanSymbols];
  for (uint32_t i = 0; i < n; ++i) a[i] = counts[order[i]];

  // The tree, in place: internal node k is made in a[k]; a consumed node's slot takes its parent.
  a[0] += a[1];
  uint32_t r = 0, f = 2;
  for (uint32_t k = 1; k + 2 <= n; ++k) {
    if (f >= n || a[r] < a[f]) {
      a[k] = a[r];
      a[r++] = k;
    } else {
      a[k] = a[f++];
    }
    if (r < k && (f >= n || a[r] < a[f])) {
      a[k] += a[r];
      a[r++] = k;
    } else {
      a[k] += a[f++];
    }
  }
  // Depths of the internal nodes, then of the leaves.
  a[n - 2] = 0;
  for (int k = int(n) - 3; k >= 0; --k) a[k] = a[a[k]] + 1;
  int32_t avail = 1, used = 0, depth = 0, ri = int32_t(n) - 2, k = int32_t(n) - 1;
  uint32_t maxLength = 0;
  while (avail > 0) {
    while (ri >= 0 && a[ri] == uint32_t(depth)) {
      used++;
      ri--;
    }
    while (avail > used) {
      a[k--] = uint32_t(depth);
      avail--;
    }
    avail = 2 * used;
    depth++;
    used = 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    lengths[order[i]] = uint8_t(a[i]);
    maxLength = std::max(maxLength, a[i]);
  }
  if (maxLength > kMaxCodeLength) LimitLengths(lengths, n, maxLength);
}

void HuffmanModel::Init(uint32_t symbolCount, UpdateRate rate, bool decodingModel) {
  symbols = uint16_t(symbolCount);
  const uint32_t interval = rate.maxInterval ? rate.maxInterval : 64;
  slowRate = uint16_t(std::max<uint32_t>(32, rate.slowRate ? rate.slowRate : 64));
  maxCycle = uint16_t(std::min<uint32_t>(32767, (std::max<uint32_t>(24, symbolCount) + 6) * interval));
  decoding = decodingModel ? 1 : 0;
  Reset();
}

void HuffmanModel::Reset() {
  const uint32_t n = symbols;
  for (uint32_t i = 0; i < n; ++i) freq[i] = 1;
  // Equal counts: with b = floor(log2 n), the first min(n, 2 (n - 2^b)) symbols get b + 1 bits.
  const uint32_t b = 31 - uint32_t(__builtin_clz(n));
  const uint32_t longer = std::min(n, 2 * (n - (uint32_t(1) << b)));
  for (uint32_t i = 0; i < n; ++i) length[i] = uint8_t(i < longer ? b + 1 : b);
  AssignCodes();
  cycle = countdown = std::min<uint16_t>(maxCycle, kFirstCycle);
}

void HuffmanModel::ResetUpdateRate() {
  uint32_t total = 0;
  for (uint32_t i = 0; i < symbols; ++i) total += freq[i];
  if (total > symbols) {
    for (uint32_t i = 0; i < symbols; ++i) freq[i] = uint16_t((freq[i] + 1) >> 1);
  }
  cycle = countdown = std::min<uint16_t>(kRateResetCycle, cycle);
}

void HuffmanModel::Rebuild() {
  const uint32_t n = symbols;
  for (;;) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += freq[i];
    if (total < kCountLimit) break;
    for (uint32_t i = 0; i < n; ++i) freq[i] = uint16_t((freq[i] + 1) >> 1);
  }
  BuildCodeLengths(freq, n, length);
  AssignCodes();
  const uint32_t grown = (31 + uint32_t(cycle) * slowRate) >> 5;
  cycle = countdown = uint16_t(std::min<uint32_t>(grown, maxCycle));
}

void HuffmanModel::AssignCodes() {
  const uint32_t n = symbols;
  uint32_t count[kMaxCodeLength + 1] = {};
  for (uint32_t i = 0; i < n; ++i) count[length[i]]++;
  uint32_t next[kMaxCodeLength + 1];
  uint32_t c = 0;
  for (uint32_t l = 1; l <= kMaxCodeLength; ++l) {
    next[l] = c;
    c = (c + count[l]) << 1;
  }
  uint32_t firstCode[kMaxCodeLength + 1];
  std::memcpy(firstCode, next, sizeof next);
  for (uint32_t i = 0; i < n; ++i) code[i] = uint16_t(next[length[i]]++);
  if (!decoding) return;

  // Symbols sorted by length, then symbol; the limits and bases of the long codes.
  uint32_t start[kMaxCodeLength + 2];
  start[1] = 0;
  for (uint32_t l = 1; l <= kMaxCodeLength; ++l) start[l + 1] = start[l] + count[l];
  uint32_t fill[kMaxCodeLength + 1];
  std::memcpy(fill, start, sizeof fill);
  for (uint32_t i = 0; i < n; ++i) sorted[fill[length[i]]++] = uint16_t(i);
  for (uint32_t l = 1; l <= kMaxCodeLength; ++l) {
    limit[l] = (firstCode[l] + count[l]) << (kMaxCodeLength - l);
    base[l] = int32_t(start[l]) - int32_t(firstCode[l]);
  }
  limit[kMaxCodeLength + 1] = ~uint32_t(0);

  std::memset(lookup, 0, sizeof lookup);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t len = length[i];
    if (len > kDecodeTableBits) continue;
    const uint32_t shift = kDecodeTableBits - len;
    const uint32_t first = uint32_t(code[i]) << shift;
    const uint16_t entry = uint16_t(i << 5 | len);
    for (uint32_t j = 0; j < (uint32_t(1) << shift); ++j) lookup[first + j] = entry;
  }
}

uint32_t HuffmanModel::DecodeLong(uint32_t bits16, uint32_t* len) const {
  // Every 16-bit pattern is below the limit of the longest length: the code is always complete.
  uint32_t l = kDecodeTableBits + 1;
  while (bits16 >= limit[l]) ++l;
  if (l > kMaxCodeLength) l = kMaxCodeLength;  // cannot happen with a complete code
  *len = l;
  const int32_t index = base[l] + int32_t(bits16 >> (kMaxCodeLength - l));
  return sorted[std::clamp<int32_t>(index, 0, int32_t(symbols) - 1)];
}

}  // namespace ksw::lzham
