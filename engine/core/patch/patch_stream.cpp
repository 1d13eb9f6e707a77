#include "core/patch/patch_stream.h"

#include <zlib.h>

#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KSW_PATCH_X86 1
#endif

#include <algorithm>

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

// ---- Adler-32 and equal runs -------------------------------------------------------------------
namespace {

constexpr uint32_t kAdlerBase = 65521;

#if KSW_PATCH_X86
// Adler-32 over 32-byte vectors. For m vectors from (a, b): a grows by the sum of the bytes and b by
// 32m * a, plus 32 times the sums of the bytes before each vector (vs1Before), plus the bytes
// weighted 32..1 within their vector (vs2).
__attribute__((target("avx2"))) uint32_t Adler32Avx2(uint32_t adler, const uint8_t* p, size_t n) {
  uint64_t a = adler & 0xFFFF, b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  // The per-lane weighted sums stay below 2^31 for 16384 vectors at most.
  constexpr size_t kChunk = 16384 * 32;
  while (n >= 32) {
    const size_t m = std::min(n, kChunk) / 32;
    __m256i vs1 = zero, vs1Before = zero, vs2 = zero;
    for (size_t i = 0; i < m; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      vs1Before = _mm256_add_epi64(vs1Before, vs1);
      vs1 = _mm256_add_epi64(vs1, _mm256_sad_epu8(v, zero));
      vs2 = _mm256_add_epi32(vs2, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    alignas(32) uint64_t s1[4], before[4];
    alignas(32) uint32_t s2[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1), vs1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(before), vs1Before);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2), vs2);
    const uint64_t sum1 = s1[0] + s1[1] + s1[2] + s1[3];
    const uint64_t sumBefore = before[0] + before[1] + before[2] + before[3];
    uint64_t sum2 = 0;
    for (uint32_t w : s2) sum2 += w;
    b = (b + 32 * m * a + 32 * sumBefore + sum2) % kAdlerBase;
    a = (a + sum1) % kAdlerBase;
    p += 32 * m;
    n -= 32 * m;
  }
  return uint32_t(adler32_z(uint32_t((b << 16) | a), p, n));
}

__attribute__((target("avx2"))) size_t EqualPrefixAvx2(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const uint32_t eq = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
    if (eq != 0xFFFFFFFFu) return i + size_t(__builtin_ctz(~eq));
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t n) {
#if KSW_PATCH_X86
  if (kHasAvx2 && n >= 64) return Adler32Avx2(adler, data, n);
#endif
  return uint32_t(adler32_z(adler, data, n));
}

namespace {

// Compares eight bytes at a time from *i while a word fits before `end`: true with *i at the first
// difference, false with *i where the words ran out.
inline bool WordsDiffer(const uint8_t* a, const uint8_t* b, size_t* i, size_t end) {
  for (; *i + 8 <= end; *i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + *i, 8);
    std::memcpy(&y, b + *i, 8);
    if (x != y) {
      *i += size_t(__builtin_ctzll(x ^ y) >> 3);
      return true;
    }
  }
  return false;
}

}  // namespace

size_t EqualPrefix(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  // Short runs are the common case of the search: words first.
  if (WordsDiffer(a, b, &i, std::min<size_t>(n, 64))) return i;
#if KSW_PATCH_X86
  if (kHasAvx2 && n - i >= 32) return i + EqualPrefixAvx2(a + i, b + i, n - i);
#endif
  if (WordsDiffer(a, b, &i, n)) return i;
  while (i < n && a[i] == b[i]) ++i;
  return i;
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
