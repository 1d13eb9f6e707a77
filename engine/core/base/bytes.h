// Little-endian loads and stores, and a bounded cursor for parsing bytes read from files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ksw {

inline uint16_t LoadU16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t LoadU32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t LoadU64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint64_t(LoadU32(b)) | (uint64_t(LoadU32(b + 4)) << 32);
}
inline void StoreU16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
inline void StoreU32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
  b[2] = uint8_t(v >> 16);
  b[3] = uint8_t(v >> 24);
}
inline void StoreU64(void* p, uint64_t v) {
  StoreU32(p, uint32_t(v));
  StoreU32(static_cast<uint8_t*>(p) + 4, uint32_t(v >> 32));
}

// Reads forward through a byte range; every read is bounded, a failed read sets the cursor bad
// and returns zero, so a parser can read a whole record and test ok() once.
class ByteCursor {
 public:
  ByteCursor(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}

  bool ok() const { return ok_; }
  size_t left() const { return left_; }
  const uint8_t* here() const { return p_; }

  bool Skip(size_t n) {
    if (!ok_ || n > left_) return Fail();
    p_ += n;
    left_ -= n;
    return true;
  }
  const uint8_t* Take(size_t n) {
    const uint8_t* at = p_;
    return Skip(n) ? at : nullptr;
  }
  bool Copy(void* out, size_t n) {
    const uint8_t* at = Take(n);
    if (at && n) std::memcpy(out, at, n);
    return at != nullptr;
  }
  uint8_t U8() {
    const uint8_t* at = Take(1);
    return at ? *at : 0;
  }
  uint16_t U16() {
    const uint8_t* at = Take(2);
    return at ? LoadU16(at) : 0;
  }
  uint32_t U32() {
    const uint8_t* at = Take(4);
    return at ? LoadU32(at) : 0;
  }
  uint64_t U64() {
    const uint8_t* at = Take(8);
    return at ? LoadU64(at) : 0;
  }

 private:
  bool Fail() {
    ok_ = false;
    left_ = 0;
    return false;
  }
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

}  // namespace ksw
