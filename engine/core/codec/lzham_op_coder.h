// The encoder's side of LZHAM's LZ layer: the 72 adaptive bit models and 8 Huffman models, the LZ
// state (state number and four rep distances), coding one operation into a block exactly as the
// decoder reads it back, and the price of each choice under the models' current codes, for the parser.
#pragma once

#include <cstdint>

#include "core/codec/lzham_bit_writer.h"
#include "core/codec/lzham_format.h"
#include "core/codec/lzham_symbols.h"

namespace ksw::lzham {

// Prices in 1/kPriceScale bits.
constexpr uint32_t kPriceShift = 6;
constexpr uint32_t kPriceScale = uint32_t(1) << kPriceShift;
constexpr uint32_t kInfinitePrice = 0x7FFFFFFF;

// Prices of a bit model's two outcomes: kBitPrice[p] for a 0 bit, kBitPrice[kBitModelTotal - p] for 1.
extern const uint32_t* const kBitPrice;
inline uint32_t BitPrice(BitModel p, uint32_t bit) { return kBitPrice[bit ? kBitModelTotal - p : p]; }

// Every model of the stream. A plain record: the encoder copies it to take a block back.
struct Models {
  void Init(int windowBits);
  void ResetBits();
  void ResetAll();

  BitModel isMatch[kStates], isRep[kStates], isRep0[kStates], isRep0Single[kStates], isRep1[kStates],
      isRep2[kStates];
  HuffmanModel literal, delta, main, repLen[2], largeLen[2], distLsb;
};

// The LZ state a compressed block starts with and carries from operation to operation.
struct LzState {
  uint32_t state;
  uint32_t rep[4];
  void Reset() {
    state = 0;
    rep[0] = rep[1] = rep[2] = rep[3] = 1;
  }
};

// An operation. kind: a literal, rep0 of one byte, a rep match (len >= 2) of rep[k], or a full match.
enum OpKind : uint8_t { kLiteral, kShortRep, kRep0, kRep1, kRep2, kRep3, kMatch };
struct Op {
  OpKind kind;
  uint32_t len;   // 1 for literals and short reps
  uint32_t dist;  // full matches only
};

// The LZ state after `op`, as coding it leaves it.
inline void AdvanceState(LzState& s, const Op& op) {
  const int st = int(s.state);
  switch (op.kind) {
    case kLiteral: s.state = kNextAfterLiteral[st]; return;
    case kShortRep: s.state = uint32_t(NextAfterShortRep(st)); return;
    case kRep0: s.state = uint32_t(NextAfterRep(st)); return;
    case kMatch:
      s.rep[3] = s.rep[2];
      s.rep[2] = s.rep[1];
      s.rep[1] = s.rep[0];
      s.rep[0] = op.dist;
      s.state = uint32_t(NextAfterFullMatch(st));
      return;
    default: {
      const uint32_t k = uint32_t(op.kind - kRep0);
      const uint32_t d = s.rep[k];
      for (uint32_t j = k; j > 0; --j) s.rep[j] = s.rep[j - 1];
      s.rep[0] = d;
      s.state = uint32_t(NextAfterRep(st));
    }
  }
}

// Codes `op` at data[0] (data[-d] is the byte d back) and advances state, reps and models.
void CodeOp(BlockWriter& w, Models& m, LzState& s, const Op& op, const uint8_t* data);
// The end of a compressed block: is_match 1, is_rep 0, main symbol 0.
void CodeEndOfBlock(BlockWriter& w, Models& m, const LzState& s);

// ---- prices ----------------------------------------------------------------------------------
inline uint32_t HugeLengthBits(uint32_t len) { return len <= 513 ? 9 : len <= 1537 ? 12 : len <= 5633 ? 15 : 19; }
inline uint32_t HuffPrice(const HuffmanModel& h, uint32_t symbol) { return uint32_t(h.length[symbol]) << kPriceShift; }

inline uint32_t LiteralPrice(const Models& m, uint32_t state, uint8_t byte, uint8_t matchByte) {
  return BitPrice(m.isMatch[state], 0) +
         (state < kFirstMatchState ? HuffPrice(m.literal, byte) : HuffPrice(m.delta, uint8_t(byte ^ matchByte)));
}
inline uint32_t ShortRepPrice(const Models& m, uint32_t state) {
  return BitPrice(m.isMatch[state], 1) + BitPrice(m.isRep[state], 1) + BitPrice(m.isRep0[state], 1) +
         BitPrice(m.isRep0Single[state], 1);
}
// The part of a rep match's price that does not depend on its length (k = 0..3).
inline uint32_t RepBasePrice(const Models& m, uint32_t state, uint32_t k) {
  uint32_t p = BitPrice(m.isMatch[state], 1) + BitPrice(m.isRep[state], 1);
  if (k == 0) return p + BitPrice(m.isRep0[state], 1) + BitPrice(m.isRep0Single[state], 0);
  p += BitPrice(m.isRep0[state], 0);
  if (k == 1) return p + BitPrice(m.isRep1[state], 1);
  return p + BitPrice(m.isRep1[state], 0) + BitPrice(m.isRep2[state], k == 2 ? 1 : 0);
}
inline uint32_t RepLenPrice(const Models& m, uint32_t state, uint32_t len) {
  const HuffmanModel& h = m.repLen[state >= kFirstMatchState];
  if (len <= kMaxMatchLen) return HuffPrice(h, len - kMinMatchLen);
  return HuffPrice(h, kRepLenSymbols - 1) + (HugeLengthBits(len) << kPriceShift);
}
// A full match's price without its length: the is_match and is_rep bits and the distance's raw bits
// and low-bits symbol (its slot lives in the main symbol with the length).
inline uint32_t MatchBasePrice(const Models& m, uint32_t state) {
  return BitPrice(m.isMatch[state], 1) + BitPrice(m.isRep[state], 0);
}
inline uint32_t DistExtraPrice(const Models& m, uint32_t slot, uint32_t dist) {
  const uint32_t n = kSlots.extra[slot];
  if (n < 3) return n << kPriceShift;
  const uint32_t x = dist - kSlots.base[slot];
  return ((n > kDistLsbBits ? n - kDistLsbBits : 0) << kPriceShift) + HuffPrice(m.distLsb, x & (kDistLsbSymbols - 1));
}
// Main symbol and length-model price of a full match of `len` in `slot`.
inline uint32_t MatchLenPrice(const Models& m, uint32_t state, uint32_t slot, uint32_t len) {
  const uint32_t mainBase = kMainFirstMatch + kMainLenCodes * (slot - 1);
  if (len < 9) return HuffPrice(m.main, mainBase + len - kMinMatchLen);
  const HuffmanModel& h = m.largeLen[state >= kFirstMatchState];
  const uint32_t p = HuffPrice(m.main, mainBase + kMainLenCodes - 1);
  if (len <= kMaxMatchLen) return p + HuffPrice(h, len - 9);
  return p + HuffPrice(h, kLargeLenSymbols - 1) + (HugeLengthBits(len) << kPriceShift);
}

}  // namespace ksw::lzham
