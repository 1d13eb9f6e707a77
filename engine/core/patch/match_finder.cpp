#include "core/patch/match_finder.h"


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/base/bytes.h"
#include "core/base/memory.h"

namespace ksw::patch {
namespace {

constexpr uint32_t kSearchOffset = 2;       // D: the pattern starts this far into a fresh pass
constexpr uint32_t kExpectedWindow = 6;     // bytes compared by the expected-position test
constexpr uint32_t kMinExpectedRun = 2;
constexpr uint64_t kMaxRadiusBytes = 1u << 20;
constexpr uint32_t kRunBucketThreshold = 16;  // buckets this long get their runs of equal entries

// zlib's CRC-32 tables for slicing by 8: t[0] is the byte table, t[k][i] the CRC of byte i followed
// by k zero bytes. Blocks of the index are short: computed inline, eight bytes per step.
struct CrcTable {
  uint32_t t[8][256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
  }
};
const CrcTable kCrc;

// crc32(0, p, n) of zlib.
inline uint32_t BlockCrc(const uint8_t* p, uint32_t n) {
  const auto& t = kCrc.t;
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t one = LoadU32(p) ^ c, two = LoadU32(p + 4);
    c = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^
        t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

// Length of the common prefix of a and b, at most n.
inline uint64_t CommonPrefix(const uint8_t* a, const uint8_t* b, uint64_t n) { return EqualPrefix(a, b, n); }

// Number of equal bytes going backwards from a[-1] and b[-1], at most n.
inline uint64_t CommonSuffix(const uint8_t* a, const uint8_t* b, uint64_t n) {
  uint64_t i = 0;
  while (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, a - i - 8, 8);
    std::memcpy(&y, b - i - 8, 8);
    if (x != y) return i + (__builtin_clzll(x ^ y) >> 3);
    i += 8;
  }
  while (i < n && a[-1 - int64_t(i)] == b[-1 - int64_t(i)]) ++i;
  return i;
}

// Sum of the bytes modulo 65521: zlib's Adler-32 with initial value 0, low 16 bits.
inline uint16_t SubBlockCheck(const uint8_t* p, uint32_t n) {
  uint64_t sum = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_setzero_si128()));
  }
  sum = uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
  for (; i < n; ++i) sum += p[i];
  return uint16_t(sum % 65521);
}

// True when `p` holds `run` equal bytes in a row.
bool HasConstantRun(const uint8_t* p, uint32_t n, uint32_t run) {
  if (run <= 1) return n >= 1;
  uint32_t count = 1;
  for (uint32_t i = 1; i < n; ++i) {
    count = p[i] == p[i - 1] ? count + 1 : 1;
    if (count >= run) return true;
  }
  return false;
}

}  // namespace

const uint32_t* const RollingCrc::kTable = kCrc.t[0];

uint32_t ChooseBlockSize(int32_t blocksize, uint64_t r) {
  uint64_t bs;
  if (blocksize < 0) {
    bs = r < (1u << 20) ? 8 : r < (32u << 20) ? 16 : 64;
  } else if (r >= (256u << 20) && blocksize < 32) {
    bs = 32;
  } else if (blocksize < 4) {
    bs = 4;
  } else if (blocksize <= 64) {
    bs = uint64_t(blocksize);
  } else {
    const uint64_t rounded = uint64_t(blocksize) & ~uint64_t(15);
    bs = 64;
    while (bs < rounded) bs *= 2;
    if (bs > 4096) bs = 4096;
  }
  while (r / bs > 0xFFFF0000u) bs *= 2;
  if (bs > kMaxBlockSize) bs = kMaxBlockSize;
  return uint32_t(bs);
}

uint32_t LookaheadCapacity(uint32_t bs) {
  if (bs < 128) return 1024;
  return (4 * bs + 768 + 255) / 256 * 256;
}

// ---- rolling CRC ---------------------------------------------------------------------------------
// zlib's CRC is affine in the data: with the raw register update s' = A s ^ B b, the register after
// a window from the initial value I is A^bs I ^ sum A^(bs-1-j) B x[j]. Rolling one byte on removes
// A^bs B x[0] (outTable_) and corrects the initial-value term by (A^(bs+1) ^ A^bs) I (k_).
RollingCrc::RollingCrc(uint32_t bs) : bs_(bs) {
  auto step = [](uint32_t s, uint8_t b) { return kTable[(s ^ b) & 0xFF] ^ (s >> 8); };
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t s = step(0, uint8_t(b));
    for (uint32_t i = 0; i < bs; ++i) s = step(s, 0);
    outTable_[b] = s;
  }
  uint32_t a = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < bs; ++i) a = step(a, 0);
  k_ = a ^ step(a, 0);
}

uint32_t RollingCrc::First(const uint8_t* data) const { return BlockCrc(data, bs_); }

// ---- hash index ----------------------------------------------------------------------------------
namespace {

template <class T>
bool AllocateArray(HeapPtr<T[]>& array, uint64_t count) {
  array.reset(HeapAlloc<T>(count));
  return array != nullptr;
}

}  // namespace

bool HashIndex::Build(const uint8_t* ref, uint64_t size, uint32_t bs, uint32_t align, int32_t nbhashbits,
                      int32_t memoryKb) {
  Free();
  ref_ = ref;
  size_ = size;
  bs_ = bs;
  align_ = align;
  ChooseSizes(nbhashbits, memoryKb);
  if (!Allocate() || !IndexBlocks()) {
    Free();
    return false;
  }
  return true;
}

// Sub-block checks, hash bits, search radius and the range of candidate blocks.
void HashIndex::ChooseSizes(int32_t nbhashbits, int32_t memoryKb) {
  const uint32_t bs = bs_;
  const uint64_t size = size_;
  // Sub-block checks: two per block for even blocks of 32 bytes and more, one for blocks of 16 up.
  sub_ = (bs % 2 == 0 && bs >= 32) ? bs / 2 : bs >= 16 ? bs : 0;

  // Hash bits.
  int64_t bits;
  const int32_t low = nbhashbits & 0xFF;
  if (nbhashbits >= 0 && low >= 1 && low <= 31) {
    bits = low;
  } else {
    bits = 16;
    for (uint32_t v = bs; v > 7; v /= 2) ++bits;
  }
  // Segment size: from the segment count in bits 8 and up, else bs * 65536 doubled per bit above 18.
  uint64_t segment;
  const int32_t segments = nbhashbits >= 0 ? (nbhashbits >> 8) : 0;
  if (segments >= 1 && segments <= 15 && size != 0) {
    segment = size / uint64_t(segments);
  } else {
    segment = uint64_t(bs) * 65536;
    for (int64_t b = 18; b < bits; ++b) segment *= 2;
  }
  // Memory budget.
  if (memoryKb >= 0) {
    const uint64_t m = uint64_t(memoryKb);
    auto estimate = [&](int64_t b) -> uint64_t {
      const uint64_t checks = sub_ ? 2 * size / sub_ : 0;
      const uint64_t table = b >= 60 ? UINT64_MAX / 2 : (uint64_t(16) << b);
      return (checks + 4 * size / bs + table) / 1024;
    };
    if (estimate(bits) < m) {
      ++bits;
      if (estimate(bits) < m) ++bits;
    } else if (m < estimate(bits)) {
      for (int i = 0; i < 2 && m < estimate(bits); ++i) --bits;
    }
  }
  bits_ = uint32_t(std::clamp<int64_t>(bits, 1, 31));
  mask_ = uint32_t((uint64_t(1) << bits_) - 1);

  uint64_t count = segment ? (size + segment - 1) / segment : 1;
  if (count == 0) count = 1;
  uint64_t segSize = (size + bs) / count / bs * bs;
  radius_ = std::min<uint64_t>(segSize, kMaxRadiusBytes) / bs;

  blocks_ = std::min<uint64_t>(size / bs, UINT32_MAX - 1);
  maxBlock_ = size >= 3 * uint64_t(bs) ? (size - 2 * uint64_t(bs)) / bs : UINT64_MAX;
  per_ = sub_ ? bs / sub_ : 0;
}

// The index and the search's working memory.
bool HashIndex::Allocate() {
  const uint64_t entries = blocks_ ? blocks_ : 1;
  if (!AllocateArray(buckets_, (uint64_t(1) << bits_) + 1) || !AllocateArray(list_, entries) ||
      (sub_ && !AllocateArray(checks_, blocks_ ? blocks_ * per_ : 1)) ||
      !AllocateArray(heap_, 2 * uint64_t(bs_) + 2) || !AllocateArray(slots_, bs_) ||
      !AllocateArray(scratch_, uint64_t(bs_) * kRunBucketThreshold))
    return false;
  roll_.emplace(bs_);
  return true;
}

// Counting sort of the blocks by bucket: count, prefix sums, then place the block numbers in
// ascending order (each bucket's start serves as its fill cursor and is shifted back after).
// The sub-block checks are stored beside their list entries. The bucket table is far larger than
// the caches: its entries are prefetched a little ahead.
// A block equal to the one before it takes that block's bucket and checks: long runs of equal
// blocks (zeros, fill patterns) cost one comparison each instead of a CRC and a second read of
// the reference. Buckets are below 2^31; the top bit of bucketOf marks such a repeat.
bool HashIndex::IndexBlocks() {
  HeapPtr<uint32_t[]> bucketOf;
  if (!AllocateArray(bucketOf, blocks_ ? blocks_ : 1)) return false;
  const uint8_t* ref = ref_;
  const uint32_t bs = bs_;
  const uint64_t nb = uint64_t(1) << bits_;
  uint32_t* buckets = buckets_.get();
  constexpr uint64_t kAhead = 32;
  constexpr uint32_t kRepeat = 0x80000000u;
  std::memset(buckets, 0, (nb + 1) * sizeof(uint32_t));
  for (uint64_t k = 0; k < blocks_; ++k) {
    const uint8_t* block = ref + k * bs;
    const bool repeat = k > 0 && LoadU32(block) == LoadU32(block - bs) && std::memcmp(block, block - bs, bs) == 0;
    bucketOf[k] = repeat ? (bucketOf[k - 1] | kRepeat) : Bucket(BlockCrc(block, bs));
  }
  for (uint64_t k = 0; k < blocks_; ++k) {
    if (k + kAhead < blocks_) __builtin_prefetch(&buckets[(bucketOf[k + kAhead] & ~kRepeat) + 1], 1);
    ++buckets[(bucketOf[k] & ~kRepeat) + 1];
  }
  for (uint64_t i = 1; i <= nb; ++i) buckets[i] += buckets[i - 1];
  uint64_t previous = 0;  // list position of block k - 1
  for (uint64_t k = 0; k < blocks_; ++k) {
    if (k + kAhead < blocks_) __builtin_prefetch(&buckets[bucketOf[k + kAhead] & ~kRepeat], 1);
    const bool repeat = (bucketOf[k] & kRepeat) != 0;
    const uint64_t at = buckets[bucketOf[k] & ~kRepeat]++;
    list_[at] = uint32_t(k);
    if (per_) {
      uint16_t* check = checks_.get() + at * per_;
      for (uint32_t j = 0; j < per_; ++j)
        check[j] = repeat ? checks_[previous * per_ + j] : SubBlockCheck(ref + k * bs + j * sub_, sub_);
    }
    previous = at;
  }
  std::memmove(buckets + 1, buckets, nb * sizeof(uint32_t));
  buckets[0] = 0;
  return true;
}

void HashIndex::Free() {
  slots_.reset();
  scratch_.reset();
  buckets_.reset();
  list_.reset();
  checks_.reset();
  runs_.reset();
  runStart_.reset();
  runsReady_.reset();
  heap_.reset();
  roll_.reset();
}

// The candidate whose list entry is `at`, anchored at pattern offset p: F = block * bs - p, then
// the match start s moved down and the common run o from there.
void HashIndex::Evaluate(const uint8_t* pattern, uint32_t n, uint32_t p, uint32_t at, Match* m) const {
  const uint64_t f = uint64_t(list_[at]) * bs_ - p;
  const uint32_t s = p - uint32_t(CommonSuffix(pattern + p, ref_ + f + p, p));
  const uint64_t most = std::min<uint64_t>(n - s, size_ - (f + s));
  m->source = f;
  m->start = s;
  m->length = uint32_t(CommonPrefix(pattern + s, ref_ + f + s, most));
}

bool HashIndex::ChecksMatch(const Slot& slot, uint32_t at) const {
  const uint16_t* c = checks_.get() + uint64_t(at) * per_;
  for (uint32_t j = 0; j < per_; ++j) {
    if (c[j] != slot.check[j]) return false;
  }
  return true;
}

// Marks, for one bucket, the runs of consecutive entries whose blocks k-1, k and k+1 equal those of
// the entry before. Only blocks whose whole neighbourhood lies in the reference take part.
bool HashIndex::PrepareRuns(uint32_t bucket) {
  if (!runs_) {
    const uint64_t words = ((uint64_t(1) << bits_) + 63) / 64;
    if (!AllocateArray(runs_, blocks_ ? blocks_ : 1) || !AllocateArray(runStart_, blocks_ ? blocks_ : 1) ||
        !AllocateArray(runsReady_, words)) {
      runs_.reset();
      runStart_.reset();
      runsReady_.reset();
      return false;
    }
    std::memset(runsReady_.get(), 0, words * 8);
  }
  uint64_t& word = runsReady_[bucket / 64];
  const uint64_t bit = uint64_t(1) << (bucket % 64);
  if (word & bit) return true;
  word |= bit;
  const uint32_t lo = buckets_[bucket], hi = buckets_[bucket + 1];
  auto whole = [&](uint64_t k) { return k >= 1 && (k + 2) * bs_ <= size_; };
  uint32_t start = lo;
  runStart_[lo] = 1;
  for (uint32_t i = lo + 1; i <= hi; ++i) {
    bool same = false;
    if (i < hi) {
      const uint64_t a = list_[i - 1], b = list_[i];
      same = whole(a) && whole(b) &&
             std::memcmp(ref_ + (a - 1) * bs_, ref_ + (b - 1) * bs_, 3 * size_t(bs_)) == 0;
    }
    if (same) {
      runStart_[i] = 0;
      runs_[i] = start;
    } else {
      runs_[start] = i;  // end of the run that started at `start`
      if (i < hi) {
        runStart_[i] = 1;
        start = i;
      }
    }
  }
  return true;
}

uint32_t HashIndex::NextUp(uint32_t i) const {
  return runStart_[i] ? runs_[i] : runs_[runs_[i]];
}

uint32_t HashIndex::NextDown(uint32_t i) const {
  // The start of the run holding i: the next entry to visit is the one below it.
  return runStart_[i] ? i : runs_[i];
}

bool HashIndex::Search(const uint8_t* pattern, uint32_t n, uint64_t cur, Match* out) {
  const uint64_t e0 = size_ == 0 ? 0 : std::min<uint64_t>(cur, size_ - 1);
  // No search when the expected position is exactly 512. This looks arbitrary and costs nothing
  // measurable, but the patches of stored archives were written with it: dropping it would change
  // the bytes that the same versions give, so it stays.
  if (e0 == 512) return false;
  if (n < bs_ || blocks_ == 0) return false;
  const uint64_t e = e0 / bs_;
  const uint32_t count = HashPattern(pattern, n);
  LoadSlots(pattern, count);
  uint32_t heapSize = 0;
  if (!SeedCursors(count, e, &heapSize)) return false;
  return WalkCursors(pattern, n, e, heapSize, out);
}

// The bucket of every aligned pattern offset (rolling hash), with the table entries prefetched: the
// lookups of one search then overlap instead of waiting for memory one by one. Returns the slots.
uint32_t HashIndex::HashPattern(const uint8_t* pattern, uint32_t n) {
  const uint32_t pend = std::min<uint32_t>(bs_, n - bs_ + 1);
  uint32_t count = 0;
  uint32_t crc = roll_->First(pattern);
  for (uint32_t p = 0; p < pend; ++p) {
    if (p > 0) crc = roll_->Next(crc, pattern[p - 1], pattern[p - 1 + bs_]);
    if (p % align_ != 0) continue;
    const uint32_t b = Bucket(crc);
    __builtin_prefetch(&buckets_[b]);
    slots_[count++] = Slot{p, b, 0, 0, {0, 0}};
  }
  return count;
}

// Each slot's bucket range and, with checks, the pattern's sub-block checks at its offset.
void HashIndex::LoadSlots(const uint8_t* pattern, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    Slot& sl = slots_[i];
    sl.lo = buckets_[sl.b];
    sl.hi = buckets_[sl.b + 1];
    if (sl.lo == sl.hi) continue;
    __builtin_prefetch(&list_[sl.lo]);
    if (per_) {
      __builtin_prefetch(&checks_[uint64_t(sl.lo) * per_]);
      for (uint32_t j = 0; j < per_; ++j) sl.check[j] = SubBlockCheck(pattern + sl.p + j * sub_, sub_);
    }
  }
}

// Cursors: two per pattern offset, kept in a binary heap ordered by (distance to the expected
// block, offset, upward first). Candidates whose visit cannot change the outcome are left out:
// in short buckets those that fail the sub-block checks; in long ones those equal to the entry
// the cursor visited just before (runs). false when memory for the runs runs out.
bool HashIndex::SeedCursors(uint32_t count, uint64_t e, uint32_t* heapSizeOut) {
  const uint32_t maxBlock = maxBlock_ >= UINT32_MAX ? UINT32_MAX : uint32_t(maxBlock_);
  const uint32_t cutE = e >= UINT32_MAX ? UINT32_MAX : uint32_t(e);
  const uint32_t* list = list_.get();
  uint32_t heapSize = 0, scratchUsed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Slot& sl = slots_[i];
    if (sl.lo == sl.hi) continue;
    // Keep blocks 1 .. maxBlock.
    const uint32_t* end = list + sl.hi;
    const uint32_t* first = std::lower_bound(list + sl.lo, end, 1u);
    const uint32_t* last = maxBlock == UINT32_MAX ? end : std::upper_bound(first, end, maxBlock);
    if (first == last) continue;
    uint32_t lo = uint32_t(first - list), hi = uint32_t(last - list);
    const uint32_t* arr = nullptr;  // entries of the cursors: list positions (nullptr: lo..hi directly)
    uint32_t runs = 0;
    if (!plain_ && hi - lo >= kRunBucketThreshold) {
      if (!PrepareRuns(sl.b)) return false;
      runs = 1;
    } else if (!plain_) {
      // Short bucket: only the entries that pass the checks, as list positions.
      uint32_t* kept = scratch_.get() + scratchUsed;
      uint32_t k = 0;
      for (uint32_t at = lo; at < hi; ++at) {
        if (!per_ || ChecksMatch(sl, at)) kept[k++] = at;
      }
      if (k == 0) continue;
      arr = kept;
      scratchUsed += k;
      lo = 0;
      hi = k;
    }
    // Split at the expected block: downward cursor on the last entry <= E, upward on the next.
    uint32_t up;
    if (arr) {
      up = 0;
      while (up < hi && list[arr[up]] <= cutE) ++up;
    } else {
      up = uint32_t(std::upper_bound(list + lo, list + hi, cutE) - list);
    }
    auto blockAt = [&](uint32_t idx) { return arr ? list[arr[idx]] : list[idx]; };
    if (up > lo) heap_[heapSize++] = Cursor{e - blockAt(up - 1), sl.p, 0, runs, up - 1, lo, hi, arr, i};
    if (up < hi) heap_[heapSize++] = Cursor{blockAt(up) - e, sl.p, 1, runs, up, lo, hi, arr, i};
  }
  for (uint32_t i = heapSize / 2; i-- > 0;) SiftDown(heapSize, i);
  *heapSizeOut = heapSize;
  return true;
}

void HashIndex::SiftDown(uint32_t size, uint32_t i) {
  auto before = [](const Cursor& a, const Cursor& b) {
    if (a.dist != b.dist) return a.dist < b.dist;
    if (a.p != b.p) return a.p < b.p;
    return a.up > b.up;
  };
  Cursor* heap = heap_.get();
  for (;;) {
    uint32_t l = 2 * i + 1, best = i;
    if (l < size && before(heap[l], heap[best])) best = l;
    if (l + 1 < size && before(heap[l + 1], heap[best])) best = l + 1;
    if (best == i) return;
    std::swap(heap[i], heap[best]);
    i = best;
  }
}

// Visits the candidates nearest-first, each cursor moving one entry further from the expected block
// per visit, until the radius is passed with a match held or the whole pattern matches.
bool HashIndex::WalkCursors(const uint8_t* pattern, uint32_t n, uint64_t e, uint32_t heapSize, Match* out) {
  bool held = false;
  Match best{};
  while (heapSize > 0) {
    Cursor& c = heap_[0];
    if (held && c.dist >= radius_) break;
    const uint32_t at = c.arr ? c.arr[c.idx] : c.idx;
    // Entries of short buckets passed the checks already.
    if (c.arr || !per_ || ChecksMatch(slots_[c.slot], at)) {
      Match m;
      Evaluate(pattern, n, c.p, at, &m);
      if (m.length > best.length) {
        best = m;
        held = true;
        if (m.length == n) break;
      }
    }
    // Move the cursor one entry further from E.
    bool alive;
    if (c.up) {
      const uint32_t next = c.runs ? NextUp(c.idx) : c.idx + 1;
      alive = next < c.hi;
      if (alive) {
        c.idx = next;
        c.dist = (c.arr ? list_[c.arr[next]] : list_[next]) - e;
      }
    } else {
      const uint32_t below = c.runs ? NextDown(c.idx) : c.idx;  // entries [lo, below) remain
      alive = below > c.lo;
      if (alive) {
        c.idx = below - 1;
        c.dist = e - (c.arr ? list_[c.arr[c.idx]] : list_[c.idx]);
      }
    }
    if (!alive) heap_[0] = heap_[--heapSize];
    SiftDown(heapSize, 0);
  }
  if (!held || best.length < bs_) return false;
  *out = best;
  return true;
}

// ---- the search state of the writer ----------------------------------------------------------------
MatchFinder::~MatchFinder() { ZtkFree(lookBuf_); }

int MatchFinder::Init(const uint8_t* ref, uint64_t refSize, uint64_t totalSize, const CompressionParam& param) {
  ref_ = refSize ? ref : nullptr;
  refSize_ = ref_ ? refSize : 0;
  bs_ = ChooseBlockSize(param.blocksize, totalSize);
  align_ = param.minalign > 0 ? std::min<uint32_t>(uint32_t(param.minalign), bs_) : 1;
  nbhashbits_ = param.nbhashbits;
  memoryKb_ = param.hashmemorykb;
  window_ = 2 * bs_ + 1;
  lookCap_ = LookaheadCapacity(bs_);
  lookBuf_ = HeapAlloc<uint8_t>(lookCap_);
  if (!lookBuf_) return kPatchError;
  look_ = lookBuf_;
  len_ = 0;
  toRead_ = window_;
  owed_ = 0;
  copyOpen_ = false;
  expectedFailed_ = false;
  return 0;
}

int MatchFinder::Consume(PatchEncoder& enc, const uint8_t* in, uint64_t n) {
  while (n > 0) {
    if (copyOpen_) {
      // Lengthen the open copy as far as the target keeps equal to the reference.
      const uint64_t from = copySrc_ + copyLen_;
      const uint64_t room = from < refSize_ ? refSize_ - from : 0;
      const uint64_t eq = CommonPrefix(in, ref_ + from, std::min(n, room));
      in += eq;
      n -= eq;
      copyLen_ += eq;
      if (n == 0) break;
      copyOpen_ = false;
      if (enc.EmitCopy(copySrc_, copyLen_) != 0) return kPatchError;
      if (NewPass(enc) != 0) return kPatchError;
      continue;
    }
    // One chunk: 3 bytes or what the last incomplete chunk still owes, within the pass.
    uint32_t want = owed_ ? owed_ : 3;
    if (want >= toRead_) want = toRead_;
    const uint32_t take = uint32_t(std::min<uint64_t>(want, n));
    std::memcpy(look_ + len_, in, take);
    len_ += take;
    in += take;
    n -= take;
    toRead_ -= take;
    if (take < want) {
      owed_ = want - take;
      break;
    }
    owed_ = 0;
    if (AfterChunk(enc) != 0) return kPatchError;
  }
  return 0;
}

int MatchFinder::AfterChunk(PatchEncoder& enc) {
  Found f;
  bool found = false;
  if (!expectedFailed_) {
    found = ExpectedTest(enc.cur(), &f);
    // With a full front the test cannot change until something is emitted.
    if (!found && len_ >= kExpectedWindow) expectedFailed_ = true;
  }
  if (!found && toRead_ == 0 && enc.position() != enc.cur()) found = ExpectedTest(enc.position(), &f);
  if (found) return EmitMatch(enc, f);
  if (toRead_ != 0) return 0;

  const uint32_t t = len_ - window_ + kSearchOffset;
  if (!HasConstantRun(look_ + t, len_ - t, bs_)) {
    int err = 0;
    if (IndexSearch(enc, t, &f, &err)) return EmitMatch(enc, f);
    if (err) return err;
  }
  return NewPass(enc);
}

// The first run of 2 or more equal bytes among the first 6 lookahead bytes against the reference
// at `base`.
bool MatchFinder::ExpectedTest(uint64_t base, Found* f) {
  if (base >= refSize_) return false;
  const uint32_t k = uint32_t(std::min<uint64_t>({len_, kExpectedWindow, refSize_ - base}));
  const uint8_t* r = ref_ + base;
  uint32_t start = 0, run = 0;
  for (uint32_t i = 0; i < k; ++i) {
    if (look_[i] == r[i]) {
      ++run;
    } else {
      if (run >= kMinExpectedRun) break;
      run = 0;
      start = i + 1;
    }
  }
  if (run < kMinExpectedRun) return false;
  *f = Found{start, base + start, run, 0};
  return true;
}

bool MatchFinder::IndexSearch(PatchEncoder& enc, uint32_t t, Found* f, int* err) {
  if (refSize_ == 0) return false;
  if (!index_.built() && !index_.Build(ref_, refSize_, bs_, align_, nbhashbits_, memoryKb_)) {
    *err = kPatchError;
    return false;
  }
  const uint32_t h = uint32_t((align_ - (enc.position() + t) % align_) % align_);
  if (t + h > len_) return false;
  const uint8_t* pattern = look_ + t + h;
  HashIndex::Match m;
  if (!index_.Search(pattern, len_ - t - h, enc.cur(), &m)) return false;
  if (h > 0 && m.source < align_) return false;
  uint64_t r;
  if (m.start > 0) {
    r = h + m.start;
  } else {
    // The skipped bytes in front of the pattern that still equal the reference going backwards.
    const uint64_t most = std::min<uint64_t>(h, m.source);
    r = h - CommonSuffix(pattern, ref_ + m.source, most);
  }
  // The copy covers lookahead [t + r, t + o); a match that leaves nothing of it is dropped.
  if (r > 0 && m.length <= r) return false;
  *f = Found{t, m.source - h, m.length, r};
  return true;
}

int MatchFinder::EmitMatch(PatchEncoder& enc, const Found& f) {
  // m: bytes before t that also match (r = 0), or minus the unmatched front of an index match.
  uint64_t insertLen, source, length;
  if (f.r > 0) {
    insertLen = f.t + f.r;
    source = f.from + f.r;
    length = f.o - f.r;
  } else {
    const uint64_t back = CommonSuffix(look_ + f.t, ref_ + f.from, std::min<uint64_t>(f.t, f.from));
    insertLen = f.t - back;
    source = f.from - back;
    length = f.o + back;
  }
  if (enc.EmitInsert(look_, insertLen) != 0) return kPatchError;
  if (f.o == len_ - f.t) {
    len_ = 0;
    look_ = lookBuf_;
    copyOpen_ = true;
    copySrc_ = source;
    copyLen_ = length;
    return 0;
  }
  if (enc.EmitCopy(source, length) != 0) return kPatchError;
  // The rest stays where it is: the lookahead starts further on.
  look_ += f.t + f.o;
  len_ = uint32_t(len_ - f.t - f.o);
  return NewPass(enc);
}

int MatchFinder::NewPass(PatchEncoder& enc) {
  toRead_ = window_;
  owed_ = 0;
  copyOpen_ = false;
  expectedFailed_ = false;
  if (len_ + window_ >= lookCap_) {
    const uint32_t keep = std::min<uint32_t>(bs_, 16);
    if (len_ > keep) {
      if (enc.EmitInsert(look_, len_ - keep) != 0) return kPatchError;
      look_ += len_ - keep;
      len_ = keep;
    }
  }
  // A pass reads up to W bytes behind the lookahead: move it to the front of the buffer when the
  // room behind it is short (len + W stays below the capacity, see above).
  if (uint64_t(look_ - lookBuf_) + len_ + window_ > lookCap_) {
    std::memmove(lookBuf_, look_, len_);
    look_ = lookBuf_;
  }
  return 0;
}

int MatchFinder::Finish(PatchEncoder& enc) {
  int r = 0;
  if (copyOpen_) {
    copyOpen_ = false;
    r = enc.EmitCopy(copySrc_, copyLen_);
  } else if (len_ > 0 && enc.identical_so_far() && len_ <= refSize_ && std::memcmp(look_, ref_, len_) == 0) {
    r = enc.EmitCopy(0, len_);
  } else {
    r = enc.EmitInsert(look_, len_);
  }
  len_ = 0;
  index_.Free();
  return r;
}

}  // namespace ksw::patch
