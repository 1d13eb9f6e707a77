// The LZHAM encoder's parser: chooses the operations (literals, rep matches, short reps, full matches)
// for the next stretch of a block by the cheapest path through the positions ahead, priced with the
// models' current codes and probabilities and tracking the LZ state and rep distances along each path.
// A match of at least the "nice" length is taken at once and extended as far as it goes (up to the
// longest length the huge escape codes).
#pragma once

#include <cstdint>

#include "core/codec/lzham_match_finder.h"
#include "core/codec/lzham_op_coder.h"

namespace ksw::lzham {

class Parser {
 public:
  Parser() = default;
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // niceLen: 8..kMaxMatchLen. false when out of memory.
  bool Init(uint32_t niceLen);
  static uint64_t MemoryBound();

  // Operations for the data at the match finder's current position, `limit` >= 1 bytes of it at most,
  // starting in LZ state `s` under models `m`; passes the match finder over the bytes they cover.
  // Returns their count (at least 1); *ops points at them until the next call.
  uint32_t Parse(MatchFinder& mf, const Models& m, const LzState& s, uint32_t limit, const Op** ops);
  // The same, faster and coarser: the longest match at each operation's start, taken unless a rep
  // match is about as long or the next position has a clearly longer one (looked up only at
  // operations' starts and one position after).
  uint32_t ParseLazy(MatchFinder& mf, const Models& m, const LzState& s, uint32_t limit, const Op** ops);

 private:
  struct Node {
    uint32_t price;
    uint32_t len;  // of the operation that reaches this node (0: not reached)
    uint32_t dist;
    OpKind kind;
    uint8_t state;
    uint32_t rep[4];
  };
  // Lengths of the rep distances at `data` (0 where unusable), and the longest one's index.
  uint32_t RepLengths(const uint8_t* data, uint64_t position, const uint32_t* rep, uint32_t limit,
                      uint32_t* lens) const;
  // Takes the path that ends at `end`, then `tail` if it has a length; returns the operation count.
  uint32_t Backtrack(uint32_t end, const Op& tail);

  uint32_t nice_ = 0;
  Node* nodes_ = nullptr;
  Op* ops_ = nullptr;
  Match* matches_ = nullptr;
};

}  // namespace ksw::lzham
