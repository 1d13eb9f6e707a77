/*
 * Writes LZ operations into a block through the adaptive bit models and Huffman models, and sets
 * up and resets those models. CodeOp writes an operation's bits under the state before it, then
 * advances the state. Each Huffman symbol written is also counted in its model, so the codes adapt
 * as the block is written. A precomputed table gives the parser the price of each bit-model
 * outcome.
 */
#include "core/codec/lzham_op_coder.h"

#include <array>
#include <cmath>

namespace ksw::lzham {

namespace {

const std::array<uint32_t, kBitModelTotal + 1> kBitPriceTable = [] {
  std::array<uint32_t, kBitModelTotal + 1> t{};
  for (uint32_t i = 1; i <= kBitModelTotal; ++i) {
    // The price of an outcome of probability i/kBitModelTotal, in 1/kPriceScale bits. For example,
    // i = kBitModelTotal/2 gives 1 bit, which is 64. Entry 0 stays 0.
    t[i] = uint32_t(std::lround(-std::log2(double(i) / kBitModelTotal) * kPriceScale));
  }
  return t;
}();

void PutSymbol(BlockWriter& w, HuffmanModel& h, uint32_t symbol) {
  w.PutCode(h, symbol);
  h.Count(symbol);
}

// The huge escape's value: a prefix of up to three 1 bits, then 8, 10, 12 or 16 bits.
void PutHugeLength(BlockWriter& w, uint32_t len) {
  // k is the highest tier whose base len reaches. Tier k is sent as k 1 bits, then a 0 unless k is
  // 3, then len minus that tier's base in kHugeBits[k] raw bits.
  uint32_t k = 3;
  while (k > 0 && len < kHugeBase[k]) --k;
  if (k) w.PutBits((uint32_t(1) << k) - 1, k);
  if (k < 3) w.PutBits(0, 1);
  w.PutBits(len - kHugeBase[k], kHugeBits[k]);
}

void PutRepLength(BlockWriter& w, Models& m, uint32_t state, uint32_t len) {
  // The bool index picks one of two length models: literal states use [0] and match states use
  // [1].
  HuffmanModel& h = m.repLen[state >= kFirstMatchState];
  if (len <= kMaxMatchLen) {
    PutSymbol(w, h, len - kMinMatchLen);
  } else {
    PutSymbol(w, h, kRepLenSymbols - 1);
    PutHugeLength(w, len);
  }
}

}  // namespace

const uint32_t* const kBitPrice = kBitPriceTable.data();

void Models::Init(int windowBits) {
  literal.Init(kLiteralSymbols, kDefaultUpdateRate, false);
  delta.Init(kLiteralSymbols, kDefaultUpdateRate, false);
  main.Init(MainSymbols(windowBits), kDefaultUpdateRate, false);
  for (int i = 0; i < 2; ++i) {
    repLen[i].Init(kRepLenSymbols, kDefaultUpdateRate, false);
    largeLen[i].Init(kLargeLenSymbols, kDefaultUpdateRate, false);
  }
  distLsb.Init(kDistLsbSymbols, kDefaultUpdateRate, false);
  ResetBits();
}

void Models::ResetBits() {
  for (BitModel* set : {isMatch, isRep, isRep0, isRep0Single, isRep1, isRep2}) {
    for (int s = 0; s < kStates; ++s) set[s] = kBitModelInit;
  }
}

void Models::ResetAll() {
  for (HuffmanModel* h : {&literal, &delta, &main, &repLen[0], &repLen[1], &largeLen[0], &largeLen[1], &distLsb}) {
    h->Reset();
  }
  ResetBits();
}

namespace {

// The bits of `op` in state s (the state itself unchanged).
void PutOp(BlockWriter& w, Models& m, const LzState& s, const Op& op, const uint8_t* data) {
  const uint32_t st = s.state;
  if (op.kind == kLiteral) {
    w.PutBit(m.isMatch[st], 0);
    if (st < kFirstMatchState) {
      PutSymbol(w, m.literal, data[0]);
    } else {
      // In match states the literal is coded as its XOR with the byte rep0 back.
      PutSymbol(w, m.delta, uint8_t(data[0] ^ data[-ptrdiff_t(s.rep[0])]));
    }
    return;
  }
  w.PutBit(m.isMatch[st], 1);
  if (op.kind == kMatch) {
    w.PutBit(m.isRep[st], 0);
    const uint32_t slot = uint32_t(SlotOfDistance(op.dist));
    // Each slot owns kMainLenCodes main symbols. Lengths below 9 are coded directly in this
    // symbol, and the group's last symbol escapes to largeLen.
    const uint32_t mainBase = kMainFirstMatch + kMainLenCodes * (slot - 1);
    if (op.len < 9) {
      PutSymbol(w, m.main, mainBase + op.len - kMinMatchLen);
    } else {
      PutSymbol(w, m.main, mainBase + kMainLenCodes - 1);
      HuffmanModel& h = m.largeLen[st >= kFirstMatchState];
      if (op.len <= kMaxMatchLen) {
        PutSymbol(w, h, op.len - 9);
      } else {
        PutSymbol(w, h, kLargeLenSymbols - 1);
        PutHugeLength(w, op.len);
      }
    }
    const uint32_t n = kSlots.extra[slot];
    const uint32_t x = op.dist - kSlots.base[slot];
    // Fewer than 3 extra bits are sent raw. Otherwise the high bits go raw and the low
    // kDistLsbBits go through the distLsb model.
    if (n < 3) {
      w.PutBits(x, n);
    } else {
      if (n > kDistLsbBits) w.PutBits(x >> kDistLsbBits, n - kDistLsbBits);
      PutSymbol(w, m.distLsb, x & (kDistLsbSymbols - 1));
    }
    return;
  }
  w.PutBit(m.isRep[st], 1);
  w.PutBit(m.isRep0[st], op.kind == kShortRep || op.kind == kRep0 ? 1 : 0);
  if (op.kind == kShortRep || op.kind == kRep0) {
    w.PutBit(m.isRep0Single[st], op.kind == kShortRep ? 1 : 0);
    if (op.kind == kRep0) PutRepLength(w, m, st, op.len);
    return;
  }
  // For rep1..rep3 the length comes before the isRep1/isRep2 bits that pick the distance.
  PutRepLength(w, m, st, op.len);
  w.PutBit(m.isRep1[st], op.kind == kRep1 ? 1 : 0);
  if (op.kind != kRep1) w.PutBit(m.isRep2[st], op.kind == kRep2 ? 1 : 0);
}

}  // namespace

void CodeOp(BlockWriter& w, Models& m, LzState& s, const Op& op, const uint8_t* data) {
  PutOp(w, m, s, op, data);
  AdvanceState(s, op);
}

void CodeEndOfBlock(BlockWriter& w, Models& m, const LzState& s) {
  // This takes the full-match path, and the reserved main symbol tells it apart from a match.
  w.PutBit(m.isMatch[s.state], 1);
  w.PutBit(m.isRep[s.state], 0);
  PutSymbol(w, m.main, kMainEndOfBlock);
}

}  // namespace ksw::lzham
