#include "core/codec/lzham_match_finder.h"

#include <algorithm>
#include <cstring>

#include "core/base/memory.h"

namespace ksw::lzham {

namespace {

constexpr uint32_t kMaxShortHeadBits = 16;  // the 2- and 3-byte heads: hashed into at most 2^16 entries
constexpr uint32_t kMinHashBits = 10;
constexpr uint32_t kMaxHashBits = 22;
// Tables start small (a small input clears and touches little memory) and grow with the input.
constexpr uint32_t kFirstCycle = uint32_t(1) << 12;
constexpr size_t kFirstWindow = size_t(1) << 16;
// Positions are renumbered once they pass this (far from 2^32 even with a whole window ahead).
constexpr uint32_t kRenumberAt = 0xE0000000u;
constexpr uint32_t kHashMul = 0x9E3779B1u;

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t Hash2(const uint8_t* p, uint32_t bits) {
  return ((uint32_t(p[0]) | uint32_t(p[1]) << 8) * kHashMul) >> (32 - bits);
}
inline uint32_t Hash3(const uint8_t* p, uint32_t bits) {
  return ((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) * kHashMul) >> (32 - bits);
}

uint32_t HashBitsFor(uint32_t cycle) {
  const uint32_t bits = uint32_t(31 - __builtin_clz(cycle)) - 1;
  return std::clamp(bits, kMinHashBits, kMaxHashBits);
}

size_t WindowCap(const MatchFinderParams& p) {
  const size_t history = size_t(1) << p.historyBits;
  return history + std::max<size_t>(4 * size_t(p.blockSize), history / 4);
}

// Grows a table of uint32 entries from `have` to `want` entries, zeroing the new part.
bool GrowTable(uint32_t** table, size_t have, size_t want) {
  void* grown = ZtkRealloc(*table, uint64_t(want) * sizeof(uint32_t));
  if (!grown) return false;
  *table = static_cast<uint32_t*>(grown);
  std::memset(*table + have, 0, (want - have) * sizeof(uint32_t));
  return true;
}

}  // namespace

MatchFinder::~MatchFinder() {
  ZtkFree(buf_);
  ZtkFree(head2_);
  ZtkFree(head3_);
  ZtkFree(head4_);
  ZtkFree(left_);
  ZtkFree(right_);
}

void MatchFinder::Configure(const MatchFinderParams& p) {
  params_ = p;
  finalCycle_ = uint32_t(1) << p.historyBits;
  finalCap_ = WindowCap(p);
  pos_ = finalCycle_;  // an empty entry (0) is then always farther back than the tables reach
}

uint64_t MatchFinder::MemoryBound(const MatchFinderParams& p) {
  const uint64_t cycle = uint64_t(1) << p.historyBits;
  const uint64_t perPosition = p.binaryTree ? 8 : 4;
  const uint64_t hash = uint64_t(1) << HashBitsFor(uint32_t(cycle));
  // Growing copies a table or the window: the old block lives beside the new one for a moment.
  const uint64_t growing = std::max(cycle / 8 * 4, uint64_t(WindowCap(p)) / 4);
  const uint64_t shortHeads = p.shortMatches ? 2 * (uint64_t(1) << std::min(HashBitsFor(uint32_t(cycle)), kMaxShortHeadBits)) : 0;
  return WindowCap(p) + cycle * perPosition + (hash + shortHeads) * 4 + growing;
}

bool MatchFinder::Append(const uint8_t* data, size_t n) {
  if (!EnsureTables(Position() + Ahead() + n)) return false;
  if (fill_ + n > cap_ && cap_ < finalCap_) {
    // Doubling, and past a quarter of the final size straight to it: the copy a growth makes is
    // then never more than a quarter of the final window.
    size_t cap = std::max({cap_ * 2, fill_ + n, kFirstWindow});
    if (cap > finalCap_ / 4) cap = finalCap_;
    uint8_t* grown = static_cast<uint8_t*>(ZtkRealloc(buf_, cap));
    if (!grown) return false;
    buf_ = grown;
    cap_ = cap;
  }
  if (fill_ + n > cap_) {
    // Slide: keep the history the tables can reach, and what is not yet passed.
    const size_t keepFrom = cur_ > finalCycle_ ? cur_ - finalCycle_ : 0;
    std::memmove(buf_, buf_ + keepFrom, fill_ - keepFrom);
    fill_ -= keepFrom;
    cur_ -= keepFrom;
    bufStart_ += keepFrom;
  }
  std::memcpy(buf_ + fill_, data, n);
  fill_ += n;
  if (pos_ >= kRenumberAt) Normalize();
  return true;
}

bool MatchFinder::EnsureTables(uint64_t positions) {
  uint32_t cycle = std::min(finalCycle_, kFirstCycle);
  while (cycle < finalCycle_ && cycle < positions) cycle *= 2;
  if (cycle > finalCycle_ / 8) cycle = finalCycle_;  // the copy of a growth stays below 1/8 of a table
  if (cycle <= cycle_) return true;
  // Growing happens only while no position has wrapped around the tables yet, so an entry's index
  // (its position modulo the size) is the same in the larger tables.
  if (!GrowTable(&left_, cycle_, cycle)) return false;
  if (params_.binaryTree && !GrowTable(&right_, cycle_, cycle)) return false;
  const uint32_t hashBits = HashBitsFor(cycle);
  if (hashBits != hashBits_) {
    const uint32_t shortBits = params_.shortMatches ? std::min(hashBits, kMaxShortHeadBits) : 0;
    uint32_t* head4 = HeapAlloc<uint32_t>(uint64_t(1) << hashBits);
    uint32_t* head2 = shortBits ? HeapAlloc<uint32_t>(uint64_t(1) << shortBits) : nullptr;
    uint32_t* head3 = shortBits ? HeapAlloc<uint32_t>(uint64_t(1) << shortBits) : nullptr;
    if (!head4 || (shortBits && (!head2 || !head3))) {
      ZtkFree(head4);
      ZtkFree(head2);
      ZtkFree(head3);
      return false;
    }
    ZtkFree(head4_);
    ZtkFree(head2_);
    ZtkFree(head3_);
    head4_ = head4;
    head2_ = head2;
    head3_ = head3;
    hashBits_ = hashBits;
    shortBits_ = shortBits;
    cycle_ = cycle;
    Rehash();
  }
  cycle_ = cycle;
  return true;
}

// New heads after the hashes widened: the latest position of each hash among those passed. Trees and
// chains built under the narrower hash stay: they are still ordered (or still link real positions),
// only a little less complete.
void MatchFinder::Rehash() {
  std::memset(head4_, 0, (size_t(1) << hashBits_) * sizeof(uint32_t));
  if (shortBits_) {
    std::memset(head2_, 0, (size_t(1) << shortBits_) * sizeof(uint32_t));
    std::memset(head3_, 0, (size_t(1) << shortBits_) * sizeof(uint32_t));
  }
  const size_t from = cur_ > cycle_ ? cur_ - cycle_ : 0;
  for (size_t i = from; i < cur_ && i + 4 <= fill_; ++i) {
    const uint32_t pos = pos_ - uint32_t(cur_ - i);
    head4_[Hash4(buf_ + i)] = pos;
    if (shortBits_) head2_[Hash2(buf_ + i, shortBits_)] = head3_[Hash3(buf_ + i, shortBits_)] = pos;
  }
}

void MatchFinder::Normalize() {
  // Subtract a multiple of the table size (indices stay) that keeps every reachable entry above 0.
  const uint32_t sub = (pos_ & ~(finalCycle_ - 1)) - finalCycle_;
  auto renumber = [sub](uint32_t* t, size_t n) {
    for (size_t i = 0; i < n; ++i) t[i] = t[i] > sub ? t[i] - sub : 0;
  };
  if (shortBits_) {
    renumber(head2_, size_t(1) << shortBits_);
    renumber(head3_, size_t(1) << shortBits_);
  }
  renumber(head4_, size_t(1) << hashBits_);
  renumber(left_, cycle_);
  if (right_) renumber(right_, cycle_);
  pos_ -= sub;
}

uint32_t MatchFinder::Hash4(const uint8_t* p) const { return (Load32(p) * kHashMul) >> (32 - hashBits_); }

uint32_t MatchFinder::TreeWalk(const uint8_t* p, uint32_t candidate, uint32_t lenLimit, uint32_t best, Match* out) {
  const uint32_t mask = cycle_ - 1;
  uint32_t* toLeft = &left_[pos_ & mask];
  uint32_t* toRight = &right_[pos_ & mask];
  uint32_t n = 0;
  for (uint32_t depth = params_.depth;; --depth) {
    const uint32_t delta = pos_ - candidate;
    if (depth == 0 || delta >= cycle_) {
      *toLeft = *toRight = 0;
      return n;
    }
    const uint32_t idx = candidate & mask;
    const uint8_t* q = p - delta;
    // Measured from the first byte: positions entered near the end of the data then (compared
    // over fewer bytes) can leave the order imperfect, and no length may rest on it.
    uint32_t len = 0;
    while (len + 8 <= lenLimit) {
      uint64_t x, y;
      std::memcpy(&x, p + len, 8);
      std::memcpy(&y, q + len, 8);
      if (x != y) {
        len += uint32_t(__builtin_ctzll(x ^ y) >> 3);
        break;
      }
      len += 8;
    }
    if (len + 8 > lenLimit) {
      while (len < lenLimit && q[len] == p[len]) ++len;
    }
    if (len > best && out) {
      best = len;
      out[n++] = {len, delta};
    }
    if (len == lenLimit) {
      // The candidate matches as far as we look: the new position takes its place in the tree.
      *toLeft = left_[idx];
      *toRight = right_[idx];
      return n;
    }
    if (q[len] < p[len]) {
      *toLeft = candidate;
      toLeft = &right_[idx];
      candidate = *toLeft;
    } else {
      *toRight = candidate;
      toRight = &left_[idx];
      candidate = *toRight;
    }
  }
}

void MatchFinder::TreeInsert(const uint8_t* p, uint32_t candidate, uint32_t lenLimit) {
  TreeWalk(p, candidate, lenLimit, lenLimit, nullptr);
}

uint32_t MatchFinder::Find(uint32_t lenLimit, Match* out) {
  const uint8_t* p = Cur();
  if (lenLimit < 4) {
    Advance();
    return 0;
  }
  const uint32_t pos = pos_;
  const uint32_t h4 = Hash4(p);
  const uint32_t candidate = head4_[h4];
  head4_[h4] = pos;
  uint32_t d2 = ~uint32_t(0), d3 = ~uint32_t(0);
  if (params_.shortMatches) {
    const uint32_t h2 = Hash2(p, shortBits_), h3 = Hash3(p, shortBits_);
    d2 = pos - head2_[h2];
    d3 = pos - head3_[h3];
    head2_[h2] = head3_[h3] = pos;
  }

  uint32_t n = 0, best = 1;
  if (d2 < cycle_ && p[-ptrdiff_t(d2)] == p[0] && p[1 - ptrdiff_t(d2)] == p[1]) {
    best = 2;
    out[n++] = {2, d2};
  }
  if (d3 != d2 && d3 < cycle_ && p[-ptrdiff_t(d3)] == p[0] && p[1 - ptrdiff_t(d3)] == p[1] &&
      p[2 - ptrdiff_t(d3)] == p[2]) {
    best = 3;
    out[n++] = {3, d3};
  }
  if (n) {
    const uint8_t* q = p - out[n - 1].dist;
    uint32_t len = best;
    while (len < lenLimit && q[len] == p[len]) ++len;
    out[n - 1].len = best = len;
  }
  const uint32_t mask = cycle_ - 1;
  if (params_.binaryTree) {
    if (best == lenLimit) {
      TreeInsert(p, candidate, lenLimit);
    } else {
      n += TreeWalk(p, candidate, lenLimit, std::max(best, 3u), out + n);
    }
  } else {
    left_[pos & mask] = candidate;
    uint32_t c = candidate;
    best = std::max(best, 3u);
    for (uint32_t depth = params_.depth; depth && best < lenLimit; --depth) {
      const uint32_t delta = pos - c;
      if (delta >= cycle_) break;
      const uint8_t* q = p - delta;
      if (q[best] == p[best] && Load32(q) == Load32(p)) {
        uint32_t len = 4;
        while (len < lenLimit && q[len] == p[len]) ++len;
        if (len > best) {
          best = len;
          out[n++] = {len, delta};
        }
      }
      c = left_[c & mask];
    }
  }
  Advance();
  return n;
}

void MatchFinder::Skip(uint32_t n, uint32_t niceLen) {
  const uint32_t mask = cycle_ - 1;
  for (; n; --n) {
    const uint32_t lenLimit = uint32_t(std::min<size_t>(niceLen, Ahead()));
    if (lenLimit >= 4) {
      const uint8_t* p = Cur();
      const uint32_t h4 = Hash4(p);
      const uint32_t candidate = head4_[h4];
      head4_[h4] = pos_;
      if (shortBits_) head2_[Hash2(p, shortBits_)] = head3_[Hash3(p, shortBits_)] = pos_;
      if (params_.binaryTree) {
        TreeInsert(p, candidate, lenLimit);
      } else {
        left_[pos_ & mask] = candidate;
      }
    }
    Advance();
  }
}

}  // namespace ksw::lzham
