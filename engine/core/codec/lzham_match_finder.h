// The LZHAM encoder's window of recent input and its match finder over it: a binary tree (or, for the
// fast levels, a hash chain) per 4-byte hash, plus hashed 2- and 3-byte heads for short matches. Memory grows with the input up to its final size, so small inputs stay cheap; positions
// are kept in 32 bits and renumbered before they overflow, so streams of any length work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw::lzham {

struct Match {
  uint32_t len;
  uint32_t dist;
};

struct MatchFinderParams {
  int historyBits;     // distances reach back at most 2^historyBits - 1 bytes
  uint32_t blockSize;  // bytes appended at most before they are passed (coded)
  bool binaryTree;     // binary trees (better matches) or hash chains (faster)
  uint32_t depth;      // candidates looked at per position
  bool shortMatches;   // also 2- and 3-byte matches (from their own heads)
};

class MatchFinder {
 public:
  MatchFinder() = default;
  ~MatchFinder();
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  void Configure(const MatchFinderParams& p);
  // Bytes the window and tables take at most with these parameters.
  static uint64_t MemoryBound(const MatchFinderParams& p);

  // Appends input to the window (growing or sliding it); false when out of memory (nothing changed).
  bool Append(const uint8_t* data, size_t n);
  // The current position: its data (history before it, Ahead() bytes from it on), its stream offset.
  const uint8_t* Cur() const { return buf_ + cur_; }
  uint64_t Position() const { return bufStart_ + cur_; }
  size_t Ahead() const { return fill_ - cur_; }

  // Matches at the current position of up to lenLimit (<= Ahead()) bytes, in increasing length, each
  // the nearest found of its length; then passes the position. Returns their count (at most
  // kMaxMatches).
  static constexpr uint32_t kMaxMatches = 300;
  uint32_t Find(uint32_t lenLimit, Match* out);
  // Passes n positions, entering them into the tables (lenLimit as for Find at each).
  void Skip(uint32_t n, uint32_t niceLen);

 private:
  bool EnsureTables(uint64_t positions);
  void Rehash();
  void Normalize();
  uint32_t Hash4(const uint8_t* p) const;
  void Advance() {
    ++cur_;
    ++pos_;
  }
  // Tree walk from `candidate`, inserting the current position; records longer matches than `best`.
  uint32_t TreeWalk(const uint8_t* p, uint32_t candidate, uint32_t lenLimit, uint32_t best, Match* out);
  void TreeInsert(const uint8_t* p, uint32_t candidate, uint32_t lenLimit);

  MatchFinderParams params_{};
  uint32_t finalCycle_ = 0;  // 2^historyBits, the most positions the tables keep
  uint32_t cycle_ = 0;       // positions the tables keep now (grows up to finalCycle_)
  uint32_t hashBits_ = 0;   // of the 4-byte heads
  uint32_t shortBits_ = 0;  // of the 2- and 3-byte heads (0: none)

  uint8_t* buf_ = nullptr;
  size_t cap_ = 0, finalCap_ = 0, fill_ = 0, cur_ = 0;
  uint64_t bufStart_ = 0;  // stream offset of buf_[0]

  uint32_t pos_ = 0;  // table position of the current position (stream offset + a bias, renumbered)
  uint32_t* head2_ = nullptr;
  uint32_t* head3_ = nullptr;
  uint32_t* head4_ = nullptr;
  uint32_t* left_ = nullptr;   // tree: smaller suffixes; chain: the previous position of its hash
  uint32_t* right_ = nullptr;  // tree: larger suffixes
};

}  // namespace ksw::lzham
