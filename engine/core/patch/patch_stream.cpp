#include "core/patch/patch_stream.h"

#include <cstring>

#include "core/base/bytes.h"

namespace ksw::patch {
namespace {

void PutLE(uint8_t* out, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(in[i]) << (8 * i);
  return v;
}

// Length bytes of the 0x7C..0x7F and 0xFC..0xFF forms: 1 to 4.
unsigned ShortLengthBytes(uint64_t v) { return v < 256 ? 1 : v <= 0xFFFF ? 2 : v < (1u << 24) ? 3 : 4; }

}  // namespace

size_t EncodeInsert(uint64_t length, uint8_t* out) {
  if (length < 56) {
    out[0] = uint8_t(length);
    return 1;
  }
  if (length <= UINT32_MAX) {
    const unsigned m = ShortLengthBytes(length);
    out[0] = uint8_t(0x7B + m);
    PutLE(out + 1, length, m);
    return 1 + m;
  }
  const unsigned lb = BytesFor(length);
  out[0] = 0x7B;
  out[1] = uint8_t(((lb - 1) << 4) | 1);
  PutLE(out + 2, length, lb);
  out[2 + lb] = 0;
  return 3 + lb;
}

size_t EncodeCopy(uint64_t s, uint64_t l, uint64_t c, uint8_t* out) {
  if (s == c && l < 27) {
    out[0] = uint8_t(0x5F + l);
    return 1;
  }
  if (s >= c && s - c < 32 && l <= 256) {
    out[0] = uint8_t(0x40 + (s - c));
    out[1] = uint8_t(l - 1);
    return 2;
  }
  if (l <= 256 && (s < c ? c - s < 128 : s - c < 128)) {
    out[0] = 0xFA;
    out[1] = s < c ? uint8_t((c - s) * 2 + 1) : uint8_t((s - c) * 2);
    out[2] = uint8_t(l - 1);
    return 3;
  }
  if (s <= UINT32_MAX && l <= UINT32_MAX) {
    if (l < 119) {
      out[0] = uint8_t(0x80 + l);
      StoreU32(out + 1, uint32_t(s));
      return 5;
    }
    const unsigned m = ShortLengthBytes(l);
    out[0] = uint8_t(0xFB + m);
    PutLE(out + 1, l, m);
    StoreU32(out + 1 + m, uint32_t(s));
    return 5 + m;
  }
  const unsigned lb = BytesFor(l), sb = BytesFor(s);
  out[0] = 0x7B;
  out[1] = uint8_t(0x80 | ((lb - 1) << 4) | sb);
  PutLE(out + 2, l, lb);
  PutLE(out + 2 + lb, s, sb);
  return 2 + lb + sb;
}

DecodeStatus DecodeInstruction(const uint8_t* in, size_t have, uint64_t cur, Instruction* out, size_t* size) {
  if (have == 0) {
    *size = 1;
    return DecodeStatus::kNeedMore;
  }
  const uint8_t b = in[0];
  auto need = [&](size_t n) {
    *size = n;
    return have < n;
  };
  Instruction ins;
  if (b < 0x38) {  // short insert
    *size = 1;
    ins.length = b;
  } else if (b < 0x40) {
    return DecodeStatus::kBadCode;
  } else if (b < 0x60) {  // copy from cur + (b - 0x40), length next + 1
    if (need(2)) return DecodeStatus::kNeedMore;
    ins.copy = true;
    ins.length = uint64_t(in[1]) + 1;
    if (__builtin_add_overflow(cur, uint64_t(b - 0x40), &ins.source)) return DecodeStatus::kBadForm;
  } else if (b < 0x7B) {  // copy at cur, length b - 0x5F
    *size = 1;
    ins.copy = true;
    ins.length = b - 0x5F;
    ins.source = cur;
  } else if (b == 0x7B) {  // long form
    if (need(2)) return DecodeStatus::kNeedMore;
    const uint8_t flags = in[1];
    const unsigned lb = ((flags >> 4) & 7) + 1, ob = flags & 0x0F;
    if (ob > 8) return DecodeStatus::kBadForm;
    if (need(2 + lb + ob)) return DecodeStatus::kNeedMore;
    ins.copy = (flags & 0x80) != 0;
    ins.length = GetLE(in + 2, lb);
    if (ins.copy) ins.source = GetLE(in + 2 + lb, ob);
  } else if (b < 0x80) {  // insert with 1 to 4 length bytes
    const unsigned n = b - 0x7B;
    if (need(1 + n)) return DecodeStatus::kNeedMore;
    ins.length = GetLE(in + 1, n);
  } else if (b < 0xF9) {  // copy, length b & 0x7F, 4-byte source
    if (need(5)) return DecodeStatus::kNeedMore;
    ins.copy = true;
    ins.length = b & 0x7F;
    ins.source = LoadU32(in + 1);
  } else if (b == 0xF9) {  // copy from cur + next - 256
    if (need(3)) return DecodeStatus::kNeedMore;
    ins.copy = true;
    ins.length = uint64_t(in[2]) + 1;
    const uint64_t back = 256 - in[1];
    if (cur < back) return DecodeStatus::kBadForm;
    ins.source = cur - back;
  } else if (b == 0xFA) {  // copy near cur
    if (need(3)) return DecodeStatus::kNeedMore;
    ins.copy = true;
    ins.length = uint64_t(in[2]) + 1;
    const uint8_t d = in[1];
    if (d & 1) {
      const uint64_t back = (d - 1u) / 2;
      if (cur < back) return DecodeStatus::kBadForm;
      ins.source = cur - back;
    } else if (__builtin_add_overflow(cur, uint64_t(d / 2), &ins.source)) {
      return DecodeStatus::kBadForm;
    }
  } else {  // 0xFB..0xFF: copy, n length bytes, 4-byte source
    const unsigned n = b - 0xFB;
    if (need(1 + n + 4)) return DecodeStatus::kNeedMore;
    ins.copy = true;
    ins.length = GetLE(in + 1, n);
    ins.source = LoadU32(in + 1 + n);
  }
  *out = ins;
  return DecodeStatus::kOk;
}

}  // namespace ksw::patch

uint32_t MakeDifStFileIdentical(uint8_t* buffer, uint32_t capacity, uint64_t size) {
  using namespace ksw::patch;
  uint8_t out[24];
  size_t n = 0;
  if (size == 0) {
    out[n++] = kHeaderNewForm | kHeaderLast | kChannelInstructions;
  } else {
    // Channel 0: one last block holding a complete raw deflate stream made of one stored block,
    // which holds the single copy instruction from position 0. From 256 bytes up to 2^32 - 1 the
    // form is 0xFB + n with n = 2 to 4 length bytes (the writer's own choice would differ at 256).
    uint8_t ins[kMaxInstructionSize];
    size_t len;
    if (size >= 256 && size <= UINT32_MAX) {
      const unsigned m = size <= 0xFFFF ? 2 : size < (1u << 24) ? 3 : 4;
      ins[0] = uint8_t(0xFB + m);
      PutLE(ins + 1, size, m);
      ksw::StoreU32(ins + 1 + m, 0);
      len = 1 + m + 4;
    } else {
      len = EncodeCopy(0, size, 0, ins);
    }
    out[n++] = kHeaderNewForm | kHeaderSize1 | kHeaderLast | kChannelInstructions;
    out[n++] = uint8_t(5 + len);
    out[n++] = 0x01;  // final block, stored
    out[n++] = uint8_t(len);
    out[n++] = 0x00;
    out[n++] = uint8_t(~len);
    out[n++] = 0xFF;
    std::memcpy(out + n, ins, len);
    n += len;
  }
  out[n++] = kHeaderNewForm | kHeaderLast | kChannelLiterals;  // channel 1 never carries data
  if (!buffer || n > capacity) return 0;
  std::memcpy(buffer, out, n);
  return uint32_t(n);
}
