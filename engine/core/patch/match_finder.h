// Match finding of the patch writer: the lookahead read in passes, the expected-position tests, the
// block-hash index of the reference searched outward from the expected position, and extension of
// matches both ways. Deterministic: the same inputs and settings give the same instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/base/memory.h"
#include "core/patch/patch_writer.h"

namespace ksw::patch {

// The largest block size of the hash index, whatever the setting asks for.
constexpr uint32_t kMaxBlockSize = 8192;
// Block size of the hash index from the blocksize setting (negative: automatic) and the total
// reference size.
uint32_t ChooseBlockSize(int32_t blocksize, uint64_t referenceSize);
// Capacity of the lookahead buffer for a block size.
uint32_t LookaheadCapacity(uint32_t blockSize);

// zlib's CRC-32 (initial value 0) of every window of `bs` bytes, rolled one byte at a time.
class RollingCrc {
 public:
  explicit RollingCrc(uint32_t bs);
  // CRC of data[0, bs).
  uint32_t First(const uint8_t* data) const;
  // CRC of data[1, bs + 1) from the CRC of data[0, bs).
  uint32_t Next(uint32_t crc, uint8_t out, uint8_t in) const {
    uint32_t s = ~crc;
    s = kTable[(s ^ in) & 0xFF] ^ (s >> 8);
    return ~(s ^ outTable_[out] ^ k_);
  }

 private:
  static const uint32_t* const kTable;
  uint32_t bs_;
  uint32_t k_;
  uint32_t outTable_[256];
};

// The hash index over the first reference buffer: one bucket list of block numbers per hash value
// (ascending within a bucket), optional 16-bit checks of sub-blocks, and the search radius.
//
// Notation of the index and its search:
//   bs     block size; the reference is indexed in whole blocks k = 0, 1, ... (block k at k * bs)
//   sub    sub-block size of the checks, per = bs / sub checks per block (0: no checks)
//   p      an offset in the search pattern (the lookahead); a candidate block k anchored at p puts the
//          pattern's first byte at reference offset F = k * bs - p
//   b      a bucket: the hash of a block's CRC-32; lo, hi: its entries' range in list_
//   e      the expected block: the block of the position where the target would continue unchanged
//   s, o   a match's start in the pattern and its length from s
class HashIndex {
 public:
  HashIndex() = default;
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;

  // Sizes and builds the index. false when memory runs out.
  bool Build(const uint8_t* ref, uint64_t size, uint32_t bs, uint32_t align, int32_t nbhashbits, int32_t memoryKb);
  void Free();
  bool built() const { return buckets_ != nullptr; }

  struct Match {
    uint64_t source;  // F: reference offset of the pattern's first byte
    uint32_t start;   // s: where the match starts in the pattern
    uint32_t length;  // o: its length from s
  };
  // Searches `pattern` (n bytes) nearest-first around the expected position `cur`; true with a match
  // of at least one block.
  bool Search(const uint8_t* pattern, uint32_t n, uint64_t cur, Match* out);

  uint32_t hash_bits() const { return bits_; }
  uint64_t radius() const { return radius_; }
  uint32_t sub_block() const { return sub_; }
  // Switches off the shortcuts that skip candidates known to give the same result (tests compare
  // both ways).
  void set_plain_search(bool plain) { plain_ = plain; }

 private:
  struct Slot {  // one pattern offset of a search
    uint32_t p;       // the offset
    uint32_t b;       // the bucket of the block at p
    uint32_t lo, hi;  // that bucket's entries in list_
    uint16_t check[2];  // the pattern's sub-block checks at p
  };
  struct Cursor {  // walks one slot's bucket away from the expected block
    uint64_t dist;  // blocks between the current entry and e
    uint32_t p;
    uint32_t up;    // 1 upward, 0 downward
    uint32_t runs;  // the bucket's runs are prepared
    uint32_t idx, lo, hi;  // current entry and the range it walks (in list_, or in arr)
    const uint32_t* arr;  // list positions of a short bucket's kept entries; nullptr: idx is one
    uint32_t slot;
  };
  uint32_t Bucket(uint32_t crc) const { return (crc ^ (crc >> 16)) & mask_; }
  // Build, in steps.
  void ChooseSizes(int32_t nbhashbits, int32_t memoryKb);
  bool Allocate();
  bool IndexBlocks();
  // Search, in steps.
  uint32_t HashPattern(const uint8_t* pattern, uint32_t n);
  void LoadSlots(const uint8_t* pattern, uint32_t count);
  bool SeedCursors(uint32_t count, uint64_t e, uint32_t* heapSize);
  bool WalkCursors(const uint8_t* pattern, uint32_t n, uint64_t e, uint32_t heapSize, Match* out);
  void SiftDown(uint32_t size, uint32_t i);

  void Evaluate(const uint8_t* pattern, uint32_t n, uint32_t p, uint32_t at, Match* m) const;
  bool ChecksMatch(const Slot& slot, uint32_t at) const;
  bool PrepareRuns(uint32_t bucket);
  uint32_t NextUp(uint32_t i) const;
  uint32_t NextDown(uint32_t i) const;

  const uint8_t* ref_ = nullptr;
  uint64_t size_ = 0;
  uint32_t bs_ = 0, align_ = 1, bits_ = 0, mask_ = 0, sub_ = 0, per_ = 0;
  uint64_t blocks_ = 0;    // indexed blocks
  uint64_t maxBlock_ = 0;  // candidates are blocks 1 .. maxBlock_
  uint64_t radius_ = 0;
  HeapPtr<uint32_t[]> buckets_;  // 2^bits + 1 starts in list_
  HeapPtr<uint32_t[]> list_;
  HeapPtr<uint16_t[]> checks_;  // per_ sub-block checks of each list entry's block
  // Runs of consecutive bucket entries whose neighbourhoods (blocks k-1..k+1) are identical: a
  // candidate equal to the one its cursor just visited gives the same result and is skipped.
  HeapPtr<uint32_t[]> runs_;      // per list entry: run end (at a run start) or run start
  HeapPtr<uint8_t[]> runStart_;   // per list entry: 1 at a run start
  HeapPtr<uint64_t[]> runsReady_;  // bit per bucket
  bool plain_ = false;
  HeapPtr<Cursor[]> heap_;
  HeapPtr<Slot[]> slots_;
  HeapPtr<uint32_t[]> scratch_;  // kept entries of short buckets during one search
  std::optional<RollingCrc> roll_;
};

// The search state of the writer.
class MatchFinder {
 public:
  MatchFinder() = default;
  ~MatchFinder();
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  // ref: the first reference buffer; totalSize: all reference buffers together. 0 or kPatchError.
  int Init(const uint8_t* ref, uint64_t refSize, uint64_t totalSize, const CompressionParam& param);
  // Consumes all `n` bytes at `in`, emitting through `enc`. 0 or kPatchError.
  int Consume(PatchEncoder& enc, const uint8_t* in, uint64_t n);
  // End of the target: emits what is left (open copy, lookahead) and frees the index.
  int Finish(PatchEncoder& enc);

  uint32_t block_size() const { return bs_; }
  uint32_t align() const { return align_; }
  HashIndex& index() { return index_; }

 private:
  struct Found {
    uint64_t t;     // lookahead position the match is anchored at
    uint64_t from;  // reference offset of lookahead position t
    uint64_t o;     // match length counted from t
    uint64_t r;     // unmatched bytes at the front of an index match
  };
  int AfterChunk(PatchEncoder& enc);
  bool ExpectedTest(uint64_t base, Found* f);
  bool IndexSearch(PatchEncoder& enc, uint32_t t, Found* f, int* err);
  int EmitMatch(PatchEncoder& enc, const Found& f);
  int NewPass(PatchEncoder& enc);

  const uint8_t* ref_ = nullptr;
  uint64_t refSize_ = 0;
  uint32_t bs_ = 0, align_ = 1, window_ = 0, lookCap_ = 0;
  int32_t nbhashbits_ = -1, memoryKb_ = -1;
  uint8_t* lookBuf_ = nullptr;  // lookCap_ bytes
  uint8_t* look_ = nullptr;     // the lookahead: len_ bytes from here, within lookBuf_
  uint32_t len_ = 0;
  uint32_t toRead_ = 0, owed_ = 0;
  bool copyOpen_ = false;
  uint64_t copySrc_ = 0, copyLen_ = 0;
  bool expectedFailed_ = false;  // the test at `cur` failed on a full 6-byte front this pass
  HashIndex index_;
};

}  // namespace ksw::patch
