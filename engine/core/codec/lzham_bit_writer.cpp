#include "core/codec/lzham_bit_writer.h"

#include <cstring>

#include "core/base/memory.h"

namespace ksw::lzham {

namespace {
constexpr uint32_t kArithStartBytes = 4;
}  // namespace

BlockWriter::~BlockWriter() {
  ZtkFree(arith_);
  ZtkFree(fieldAt_);
}

bool BlockWriter::Reserve(size_t capacity) {
  // Each field takes 8 bits of the block, and the coder is never more than four bytes behind the
  // decoder's fetches plus its flush: so both lists stay within the block's size and a few more.
  const size_t n = capacity + 16;
  if (n <= arithCap_) return true;
  ZtkFree(arith_);
  ZtkFree(fieldAt_);
  arith_ = HeapAlloc<uint8_t>(n);
  fieldAt_ = HeapAlloc<uint32_t>(n);
  arithCap_ = fieldCap_ = (arith_ && fieldAt_) ? n : 0;
  return arithCap_ != 0;
}

void BlockWriter::Begin(uint8_t* out, size_t limit) {
  out_ = out;
  pos_ = 0;
  limit_ = limit;
  acc_ = 0;
  accBits_ = 0;
  overflow_ = false;
  low_ = 0;
  range_ = ~uint32_t(0);
  pendingFields_ = 0;
  arithLen_ = 0;
  fields_ = 0;
}

void BlockWriter::Spill() {
  while (accBits_ >= 8) {
    accBits_ -= 8;
    if (pos_ < limit_) {
      out_[pos_++] = uint8_t(acc_ >> accBits_);
    } else {
      overflow_ = true;
    }
  }
}

void BlockWriter::Placeholder() {
  if (fields_ < fieldCap_) {
    fieldAt_[fields_++] = uint32_t(pos_ * 8 + accBits_);
  } else {
    overflow_ = true;
  }
  PutBits(0, 8);
}

void BlockWriter::ArithStart() {
  low_ = 0;
  range_ = ~uint32_t(0);
  pendingFields_ = 0;
  arithLen_ = 0;
  for (uint32_t i = 0; i < kArithStartBytes; ++i) Placeholder();
}

// The low register wrapped: add one to the bytes already shifted out.
void BlockWriter::Carry() {
  size_t i = arithLen_;
  while (i > 0 && arith_[i - 1] == 0xFF) arith_[--i] = 0;
  if (i > 0) arith_[i - 1]++;
}

size_t BlockWriter::Finish() {
  // Fix the interval on a value the remaining bytes describe, then shift them out.
  uint32_t low = low_;
  if (range_ > 2 * kArithTop) {
    low += kArithTop;
    range_ = kArithTop >> 1;
  } else {
    low += kArithTop >> 1;
    range_ = kArithTop >> 9;
  }
  if (low < low_) Carry();
  low_ = low;
  do {
    PushArith(uint8_t(low_ >> 24));
    low_ <<= 8;
    range_ <<= 8;
  } while (range_ < kArithTop);
  while (arithLen_ < kArithStartBytes) PushArith(0);

  // Pad to a byte boundary and write out what the accumulator holds.
  if (accBits_ & 7) PutBits(0, 8 - (accBits_ & 7));
  Spill();
  if (overflow_) return 0;

  // Fill each field the decoder reads with the coder's byte; fields past its bytes stay zero.
  const size_t n = fields_ < arithLen_ ? fields_ : arithLen_;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t bit = fieldAt_[i];
    const uint32_t shift = bit & 7;
    uint8_t* p = out_ + (bit >> 3);
    p[0] = uint8_t(p[0] | (arith_[i] >> shift));
    if (shift) p[1] = uint8_t(p[1] | (arith_[i] << (8 - shift)));
  }
  return pos_;
}

}  // namespace ksw::lzham
