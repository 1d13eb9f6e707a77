// The bit streams of LZFSE's FSE-coded payloads: written forward (value bits LSB-first at increasing
// stream positions), read backward from the end, so values come back in reverse order of writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/codec/lz_copy.h"

namespace ksw::lzfse {

// Reads a payload of `size` bytes whose last byte has `pad` zero fill bits on top (final_bits = -pad),
// from the end. The 64-bit container holds the payload bytes [ptr, ptr + 8); `consumed` bits have
// been taken from its top. Payloads shorter than 8 bytes are copied to the top of a zeroed 8-byte
// tail buffer that the caller provides; the zeros below them count as phantom bits that a valid
// stream never uses (Overread()). The reader holds no pointer into itself, so that the compiler can
// keep it in registers while the decoder stores bytes.
class BackwardBitReader {
 public:
  // False when pad is out of range, the payload cannot hold the fill bits, or they are not zero.
  bool Init(const uint8_t* payload, size_t size, int pad, uint8_t (&tail)[8]) {
    if (pad < 0 || pad > 8 || (size == 0 && pad != 0)) return false;
    if (size >= 8) {
      begin_ = payload;
      ptr_ = payload + size - 8;
      phantom_bits_ = 0;
    } else {
      std::memset(tail, 0, sizeof tail);
      if (size) std::memcpy(tail + 8 - size, payload, size);
      begin_ = ptr_ = tail;
      phantom_bits_ = uint32_t(64 - 8 * size);
    }
    container_ = lz::Read64(ptr_);
    consumed_ = uint32_t(pad);
    return pad == 0 || (container_ >> (64 - pad)) == 0;
  }

  // Moves the container down so that its unread bits sit at the top: afterwards at least 57 bits are
  // ready, or every bit left in the payload.
  void Refill() {
    const size_t back = consumed_ >> 3;
    if (size_t(ptr_ - begin_) >= back) {
      ptr_ -= back;
      consumed_ &= 7;
    } else {
      consumed_ -= uint32_t(8 * (ptr_ - begin_));
      ptr_ = begin_;
    }
    container_ = lz::Read64(ptr_);
  }

  // Bits ready in the container (some may be phantom: see Overread).
  uint32_t Ready() const { return 64 - consumed_; }

  // Takes n <= Ready() bits (n may be 0).
  uint32_t Read(uint32_t n) {
    const uint32_t v = uint32_t(((container_ << (consumed_ & 63)) >> 1) >> (63 - n));
    consumed_ += n;
    return v;
  }

  // True when more bits were taken than the payload holds.
  bool Overread() const {
    return 8 * uint64_t(ptr_ - begin_) + 64 < uint64_t(consumed_) + phantom_bits_;
  }

 private:
  uint64_t container_ = 0;
  uint32_t consumed_ = 0;
  uint32_t phantom_bits_ = 0;
  const uint8_t* ptr_ = nullptr;
  const uint8_t* begin_ = nullptr;
};

// Writes a bit stream forward into [out, end). Callers Flush() at least every 56 bits.
class ForwardBitWriter {
 public:
  ForwardBitWriter(uint8_t* out, uint8_t* end) : start_(out), out_(out), end_(end) {}

  // Appends the n low bits of v (v < 2^n).
  void Write(uint64_t v, uint32_t n) {
    accum_ |= v << nbits_;
    nbits_ += n;
  }

  // Stores the whole bytes collected so far.
  void Flush() {
    const size_t bytes = nbits_ >> 3;
    if (end_ - out_ >= 8) {
      lz::Write64(out_, accum_);
    } else if (size_t(end_ - out_) >= bytes) {
      uint64_t a = accum_;
      for (size_t i = 0; i < bytes; ++i, a >>= 8) out_[i] = uint8_t(a);
    } else {
      // Out of room: the stream is abandoned, keep the writer in a harmless state.
      overflow_ = true;
      accum_ = 0;
      nbits_ = 0;
      return;
    }
    out_ += bytes;
    accum_ = bytes == 8 ? 0 : accum_ >> (8 * bytes);
    nbits_ &= 7;
  }

  bool overflow() const { return overflow_; }

  // Flushes everything, the last byte filled up with zero bits. Returns the stream length in bytes
  // (0 with *overflow set when it did not fit) and the fill bit count in *pad.
  size_t Finish(int* pad, bool* overflow) {
    Flush();
    *pad = 0;
    if (nbits_ && !overflow_) {
      if (out_ == end_) {
        overflow_ = true;
      } else {
        *out_++ = uint8_t(accum_);
        *pad = int(8 - nbits_);
      }
    }
    *overflow = overflow_;
    return overflow_ ? 0 : size_t(out_ - start_);
  }

 private:
  uint8_t* start_;
  uint8_t* out_;
  uint8_t* end_;
  uint64_t accum_ = 0;
  uint32_t nbits_ = 0;
  bool overflow_ = false;
};

}  // namespace ksw::lzfse
