// Match finding for the LZ encoders of LZFSE and LZVN: a hash table of small buckets holding the
// newest positions per hash of the first 3 or 4 bytes, and a greedy parse with one step of lazy
// matching that hands (literals, match length, distance) sequences to the encoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/codec/lz_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ksw::lz {

constexpr int kBucketWays = 4;

// The newest kBucketWays positions (newest first) whose first bytes hash to the bucket, with those
// bytes, so that most false candidates are dismissed without touching the input.
struct alignas(32) MatchBucket {  // both arrays 16-byte aligned for vector access
  uint32_t pos[kBucketWays];
  uint32_t value[kBucketWays];
};

// Finds matches of at least kMinMatch (3 or 4) bytes. A 3-byte match pays only when it codes short:
// it is taken at the previous distance or below `short_distance`.
template <uint32_t kMinMatch>
class BucketMatcher {
  static_assert(kMinMatch == 3 || kMinMatch == 4);
  static constexpr uint32_t kMask = kMinMatch == 3 ? 0xFFFFFF : 0xFFFFFFFF;

 public:
  // `buckets` holds 2^hash_log entries; positions are offsets into src[0, n) (n < 2^32).
  BucketMatcher(MatchBucket* buckets, int hash_log, const uint8_t* src, size_t n, uint32_t max_distance,
                uint32_t short_distance = 0)
      : buckets_(buckets),
        hash_log_(hash_log),
        src_(src),
        n_(n),
        max_distance_(max_distance),
        short_distance_(short_distance) {
    for (size_t i = 0; i < (size_t(1) << hash_log_); ++i) {
      for (int k = 0; k < kBucketWays; ++k) {
        buckets_[i].pos[k] = UINT32_MAX;  // never below a search position: no candidate
        buckets_[i].value[k] = 0;
      }
    }
  }

  // The smallest table size (from min_log up to max_log) with a slot for every four input bytes.
  static int HashLogFor(size_t n, int min_log, int max_log) {
    int log = min_log;
    while (log < max_log && (size_t(1) << (log + 2)) < n) ++log;
    return log;
  }

  // Records position ip (ip + 4 <= n).
  void Insert(size_t ip) {
    const uint32_t v = Read32(src_ + ip) & kMask;
    Push(Bucket(v), ip, v);
  }

  // The longest match of at least kMinMatch bytes at ip (ip + 4 <= n), 0 when there is none. The
  // previous distance `rep` is tried first and kept on ties, since repeating it codes cheapest.
  // Records ip.
  uint32_t Find(size_t ip, uint32_t rep, uint32_t* distance) {
    const uint8_t* const p = src_ + ip;
    const uint8_t* const limit = src_ + n_;
    const uint32_t v = Read32(p) & kMask;
    uint32_t best = 0;
    if (rep && rep <= ip && (Read32(p - rep) & kMask) == v) {
      best = kMinMatch + uint32_t(MatchLength(p + kMinMatch, p - rep + kMinMatch, limit));
      *distance = rep;
    }
    MatchBucket& b = Bucket(v);
    // The next search is usually at ip + 1: start loading its bucket now.
    if (ip + 5 <= n_) __builtin_prefetch(&Bucket(Read32(p + 1) & kMask));
    // Which ways hold the same first bytes, all four tested at once (most positions have none).
    uint32_t ways = SameValueWays(b, v);
    for (; ways; ways &= ways - 1) {
      const uint32_t cand = b.pos[__builtin_ctz(ways)];
      if (cand >= ip || ip - cand > max_distance_) continue;
      // Only a longer match can win: test the byte that would make it longer first.
      if (best && (ip + best >= n_ || src_[cand + best] != p[best])) continue;
      const uint32_t len = kMinMatch + uint32_t(MatchLength(p + kMinMatch, src_ + cand + kMinMatch, limit));
      if (len > best && (len > 3 || ip - cand < short_distance_)) {
        best = len;
        *distance = uint32_t(ip - cand);
      }
    }
    Push(b, ip, v);
    return best;
  }

 private:
  MatchBucket& Bucket(uint32_t v) {
    const uint32_t h = kMinMatch == 3 ? (v << 8) * 2654435761u : v * 2654435761u;
    return buckets_[h >> (32 - hash_log_)];
  }
  static uint32_t SameValueWays(const MatchBucket& b, uint32_t v) {
#if defined(__SSE2__)
    const __m128i values = _mm_load_si128(reinterpret_cast<const __m128i*>(b.value));
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(values, _mm_set1_epi32(int(v))))));
#else
    uint32_t ways = 0;
    for (int k = 0; k < kBucketWays; ++k) ways |= uint32_t(b.value[k] == v) << k;
    return ways;
#endif
  }

  // Shifts the bucket by one entry, dropping the oldest.
  static void Push(MatchBucket& b, size_t ip, uint32_t v) {
#if defined(__SSE2__)
    const auto shift_in = [](uint32_t* lanes, uint32_t x) {
      __m128i* const at = reinterpret_cast<__m128i*>(lanes);
      _mm_store_si128(at, _mm_or_si128(_mm_slli_si128(_mm_load_si128(at), 4), _mm_cvtsi32_si128(int(x))));
    };
    shift_in(b.pos, uint32_t(ip));
    shift_in(b.value, v);
#else
    // Whole-array copies: a loop here becomes a library memmove call.
    uint32_t pos[kBucketWays], value[kBucketWays];
    std::memcpy(pos, b.pos, sizeof pos);
    std::memcpy(value, b.value, sizeof value);
    std::memcpy(b.pos + 1, pos, sizeof pos - sizeof pos[0]);
    std::memcpy(b.value + 1, value, sizeof value - sizeof value[0]);
    b.pos[0] = uint32_t(ip);
    b.value[0] = v;
#endif
  }

  MatchBucket* const buckets_;
  const int hash_log_;
  const uint8_t* const src_;
  const size_t n_;
  const uint32_t max_distance_;
  const uint32_t short_distance_;
};

// Parses src[0, n) (n >= 16) into sequences: sink.Sequence(literals, l, m, d) for l literal bytes
// followed by an m-byte match at distance d, and finally sink.Sequence(literals, l, 0, 0) for the
// trailing literals. Stops early when sink.ok() turns false.
template <class Matcher, class Sink>
void ParseSequences(const uint8_t* src, size_t n, Matcher& matcher, Sink& sink) {
  // Positions below ip_bound are searched; matches may run to the end of the input.
  const size_t ip_bound = n - 8;
  // Step faster through data that keeps failing to match: one byte more per 64 failed searches.
  constexpr uint32_t kSkipShift = 6;
  uint32_t searches = 1u << kSkipShift;
  size_t ip = 1, anchor = 0;
  uint32_t rep = 0;
  matcher.Insert(0);
  while (ip < ip_bound && sink.ok()) {
    uint32_t d = 0;
    uint32_t len = matcher.Find(ip, rep, &d);
    if (len == 0) {
      ip += searches++ >> kSkipShift;
      continue;
    }
    searches = 1u << kSkipShift;
    // Lazy matching: a longer match at the next byte wins over this one. Long matches rarely lose,
    // so they skip the extra search.
    constexpr uint32_t kLazyCutoff = 32;
    while (len < kLazyCutoff && ip + 1 < ip_bound) {
      uint32_t d1 = 0;
      const uint32_t len1 = matcher.Find(ip + 1, rep, &d1);
      if (len1 <= len) break;
      ++ip;
      len = len1;
      d = d1;
    }
    // Grow the match backwards over pending literals.
    while (ip > anchor && ip > d && src[ip - 1] == src[ip - 1 - d]) {
      --ip;
      ++len;
    }
    sink.Sequence(src + anchor, ip - anchor, len, d);
    rep = d;
    const size_t end = ip + len;
    // Index the start of the match and its last byte, so that repeated content is found again.
    const size_t insert_end = std::min({end, ip_bound, ip + 16});
    for (size_t i = ip + 2; i < insert_end; ++i) matcher.Insert(i);
    if (end - 1 < ip_bound && end - 1 >= insert_end) matcher.Insert(end - 1);
    ip = end;
    anchor = end;
  }
  sink.Sequence(src + anchor, n - anchor, 0, 0);
}

}  // namespace ksw::lz
