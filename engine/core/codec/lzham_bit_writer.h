// The bit stream of one LZHAM block as the encoder writes it: raw fields and Huffman codes, first bit
// most significant, with the binary arithmetic coder's bytes interleaved as 8-bit fields exactly where
// the decoder will fetch them (its four start bytes, then one before any adaptive bit whose range fell
// below 2^24). The fields are written as zero placeholders and filled in with the coder's final bytes,
// carries included, when the block is finished.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codec/lzham_symbols.h"

namespace ksw::lzham {

class BlockWriter {
 public:
  BlockWriter() = default;
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Room for blocks of up to `capacity` bytes; false when out of memory.
  bool Reserve(size_t capacity);
  // Starts a block written to out[0..limit) (limit at most the reserved capacity). Writing past the
  // limit sets Overflowed() and drops the bits.
  void Begin(uint8_t* out, size_t limit);

  // n = 0..24 bits of `value`, most significant first.
  void PutBits(uint32_t value, uint32_t n) {
    acc_ = (acc_ << n) | value;
    accBits_ += n;
    if (accBits_ >= 32) Spill();
  }
  void PutCode(const HuffmanModel& m, uint32_t symbol) { PutBits(m.code[symbol], m.length[symbol]); }
  // The arithmetic coder's start: four fields the decoder reads before anything else of the block.
  void ArithStart();
  // One adaptive bit with model p (p is updated as the decoder will update it).
  void PutBit(BitModel& p, uint32_t bit) {
    while (pendingFields_) {
      Placeholder();
      --pendingFields_;
    }
    const uint32_t x = p * (range_ >> kBitModelBits);
    if (bit) {
      const uint32_t low = low_ + x;
      if (low < low_) Carry();
      low_ = low;
      range_ -= x;
    } else {
      range_ = x;
    }
    UpdateBitModel(p, bit);
    while (range_ < kArithTop) {
      PushArith(uint8_t(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
      ++pendingFields_;
    }
  }
  // Flushes the arithmetic coder, fills its fields, pads to a byte boundary; the block's size in
  // bytes, or 0 when it overflowed its limit.
  size_t Finish();

  bool Overflowed() const { return overflow_; }
  // Bytes written so far (whole bytes only).
  size_t Bytes() const { return pos_; }

 private:
  void Spill();
  void Placeholder();
  void PushArith(uint8_t b) {
    if (arithLen_ < arithCap_) arith_[arithLen_++] = b;
    else overflow_ = true;
  }
  void Carry();

  uint8_t* out_ = nullptr;
  size_t pos_ = 0, limit_ = 0;
  uint64_t acc_ = 0;
  uint32_t accBits_ = 0;
  bool overflow_ = false;

  // The arithmetic coder: its registers, the bytes it shifted out and where the decoder reads them.
  uint32_t low_ = 0, range_ = 0;
  uint32_t pendingFields_ = 0;  // bytes the decoder fetches before the next adaptive bit
  uint8_t* arith_ = nullptr;
  size_t arithLen_ = 0, arithCap_ = 0;
  uint32_t* fieldAt_ = nullptr;  // bit offsets of the placeholder fields, in reading order
  size_t fields_ = 0, fieldCap_ = 0;
};

}  // namespace ksw::lzham
