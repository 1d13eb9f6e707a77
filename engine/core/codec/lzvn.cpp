// LZVN instructions. Each starts with an opcode byte; some carry up to 3 literal bytes after their
// fixed bytes. L literals are copied first, then M bytes from D back (Dp, the previous distance, for
// the kinds without a distance field):
//   SD  LLMMMDDD dddddddd         L 0..3, M 3..10, D = DDD:dddddddd (0..1535)
//   MD  101LLMMM u16 w            M = (MMM:w&3) + 3 (3..34), D = w >> 2 (0..16383)
//   LD  LLMMM111 u16 D
//   PD  LLMMM110                  L 1..3, D = Dp
//   SL  1110LLLL                  L 1..15       LL 11100000 n    L = n + 16
//   SM  1111MMMM                  M 1..15, Dp   LM 11110000 n    M = n + 16, Dp
//   EOS 06 + 7 bytes, NOP 0E or 16; the remaining bytes (D0..DF, 70..7F, ...) are undefined.
// SD, LD and PD allow only M <= 10 - 2L: the other byte values belong to other kinds.
#include "core/codec/lzvn.h"

#include <cstring>

#include "core/base/bytes.h"
#include "core/codec/lz_copy.h"

namespace ksw::lzvn {
namespace {

enum Kind : uint8_t { kSD, kMD, kLD, kPD, kSL, kLL, kSM, kLM, kNOP, kEOS, kUndefined };

struct KindTable {
  Kind kind[256];
};
constexpr KindTable kKinds = [] {
  KindTable t{};
  for (int b = 0; b < 256; ++b) {
    const int hi = b >> 4, lo = b & 7;
    Kind k;
    if (hi == 0xA || hi == 0xB) k = kMD;
    else if (hi == 0xE) k = b == 0xE0 ? kLL : kSL;
    else if (hi == 0xF) k = b == 0xF0 ? kLM : kSM;
    else if (hi == 0x7 || hi == 0xD) k = kUndefined;
    else if (lo == 7) k = kLD;
    else if (lo == 6) {
      // x6 and xE: EOS, NOPs or undefined while L = 0, PD otherwise.
      if (b == 0x06) k = kEOS;
      else if (b == 0x0E || b == 0x16) k = kNOP;
      else if (b < 0x40) k = kUndefined;
      else k = kPD;
    } else {
      k = kSD;
    }
    t.kind[b] = k;
  }
  return t;
}();

constexpr size_t kEosSize = 8;
constexpr uint32_t kMaxDistance = 65535;
constexpr uint32_t kMaxShortDistance = 1536;  // SD
constexpr uint32_t kMaxLiteralChunk = 271;  // LL
constexpr uint32_t kMaxMatchChunk = 271;    // LM

}  // namespace

bool Decode(const uint8_t* src, size_t n, const uint8_t* history_begin, uint8_t* out, size_t n_raw) {
  const uint8_t* ip = src;
  const uint8_t* const ip_end = src + n;
  uint8_t* op = out;
  uint8_t* const op_end = out + n_raw;
  size_t dp = 0;  // previous distance; 0 until a match instruction sets it
  for (;;) {
    if (ip == ip_end) return false;  // no end-of-stream instruction
    const uint32_t opc = *ip;
    size_t fixed, literals, match = 0, distance = dp;
    switch (kKinds.kind[opc]) {
      case kSD:
        fixed = 2;
        literals = opc >> 6;
        match = ((opc >> 3) & 7) + 3;
        if (size_t(ip_end - ip) < fixed) return false;
        distance = ((opc & 7) << 8) | ip[1];
        break;
      case kMD: {
        fixed = 3;
        literals = (opc >> 3) & 3;
        if (size_t(ip_end - ip) < fixed) return false;
        const uint32_t w = LoadU16(ip + 1);
        match = (((opc & 7) << 2) | (w & 3)) + 3;
        distance = w >> 2;
        break;
      }
      case kLD:
        fixed = 3;
        literals = opc >> 6;
        match = ((opc >> 3) & 7) + 3;
        if (size_t(ip_end - ip) < fixed) return false;
        distance = LoadU16(ip + 1);
        break;
      case kPD:
        fixed = 1;
        literals = opc >> 6;
        match = ((opc >> 3) & 7) + 3;
        break;
      case kSL:
        fixed = 1;
        literals = opc & 15;
        break;
      case kLL:
        fixed = 2;
        if (size_t(ip_end - ip) < fixed) return false;
        literals = size_t(ip[1]) + 16;
        break;
      case kSM:
        fixed = 1;
        literals = 0;
        match = opc & 15;
        break;
      case kLM:
        fixed = 2;
        literals = 0;
        if (size_t(ip_end - ip) < fixed) return false;
        match = size_t(ip[1]) + 16;
        break;
      case kNOP:
        fixed = 1;
        literals = 0;
        break;
      case kEOS:
        return size_t(ip_end - ip) == kEosSize && op == op_end;
      default:
        return false;
    }
    // The instruction, its literals and the next opcode must all be in the payload.
    if (size_t(ip_end - ip) <= fixed + literals) return false;
    ip += fixed;
    if (literals) {
      if (size_t(op_end - op) < literals) return false;
      std::memcpy(op, ip, literals);
      ip += literals;
      op += literals;
    }
    if (match) {
      if (distance == 0 || distance > size_t(op - history_begin)) return false;
      if (size_t(op_end - op) < match) return false;
      dp = distance;
      if (size_t(op_end - op) >= match + 16) {
        lz::CopyMatchWild(op, distance, match);
      } else {
        lz::CopyMatchExact(op, distance, match);
      }
      op += match;
    }
  }
}

namespace {

class Writer {
 public:
  Writer(uint8_t* out, size_t capacity) : start_(out), op_(out), end_(out + capacity) {}
  bool ok() const { return ok_; }
  size_t size() const { return size_t(op_ - start_); }

  // Room for `bytes` more bytes; marks the writer failed otherwise.
  bool Room(size_t bytes) {
    if (ok_ && size_t(end_ - op_) >= bytes) return true;
    ok_ = false;
    return false;
  }
  void Byte(uint32_t b) { *op_++ = uint8_t(b); }
  void Bytes(const uint8_t* p, size_t n) {
    std::memcpy(op_, p, n);
    op_ += n;
  }

  // Literal-only instructions for a run of any length.
  void Literals(const uint8_t* lit, size_t count) {
    while (count) {
      const size_t chunk = count < kMaxLiteralChunk ? count : kMaxLiteralChunk;
      if (!Room(2 + chunk)) return;
      if (chunk < 16) {
        Byte(0xE0 | chunk);
      } else {
        Byte(0xE0);
        Byte(chunk - 16);
      }
      Bytes(lit, chunk);
      lit += chunk;
      count -= chunk;
    }
  }

  // Match continuation at the previous distance.
  void RepeatMatch(size_t m) {
    while (m && Room(2)) {
      const size_t chunk = m < kMaxMatchChunk ? m : kMaxMatchChunk;
      if (chunk < 16) {
        Byte(0xF0 | chunk);
      } else {
        Byte(0xF0);
        Byte(chunk - 16);
      }
      m -= chunk;
    }
  }

  // Up to 3 literals and a match of m >= 3 bytes at distance d (1..65535); dp is the previous distance.
  void Match(const uint8_t* lit, size_t l, size_t m, size_t d, size_t dp) {
    if (!Room(3 + l)) return;
    const size_t short_max = 10 - 2 * l;  // longest match SD, LD and PD can hold with l literals
    size_t first;
    if (d == dp) {
      if (l == 0) {
        RepeatMatch(m);
        return;
      }
      first = m < short_max ? m : short_max;
      Byte(l << 6 | (first - 3) << 3 | 6);  // PD
    } else if (d < kMaxShortDistance) {
      first = m < short_max ? m : short_max;
      Byte(l << 6 | (first - 3) << 3 | d >> 8);  // SD
      Byte(d);
    } else if (d < 16384 && m > short_max) {
      first = m < 34 ? m : 34;
      const size_t code = first - 3;
      Byte(0xA0 | l << 3 | code >> 2);  // MD
      Byte((code & 3) | (d & 0x3F) << 2);
      Byte(d >> 6);
    } else {
      first = m < short_max ? m : short_max;
      Byte(l << 6 | (first - 3) << 3 | 7);  // LD
      Byte(d);
      Byte(d >> 8);
    }
    Bytes(lit, l);
    RepeatMatch(m - first);
  }

 private:
  uint8_t* start_;
  uint8_t* op_;
  uint8_t* end_;
  bool ok_ = true;
};

// Collects the parser's sequences as instructions.
class Sink {
 public:
  explicit Sink(Writer& w) : w_(w) {}
  bool ok() const { return w_.ok(); }
  void Sequence(const uint8_t* lits, size_t l, size_t m, uint32_t d) {
    if (m == 0) {
      w_.Literals(lits, l);
      return;
    }
    // Literals beyond the three a match instruction can carry go first, on their own.
    if (l > 3) {
      w_.Literals(lits, l - 3);
      lits += l - 3;
      l = 3;
    }
    w_.Match(lits, l, m, d, dp_);
    dp_ = d;
  }

 private:
  Writer& w_;
  size_t dp_ = 0;
};

}  // namespace

size_t Encode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, lz::MatchBucket* work) {
  Writer w(dst, capacity);
  Sink sink(w);
  if (n >= 16) {
    // Three bytes at a small distance take two bytes (SD): worth finding.
    lz::BucketMatcher<3> matcher(work, lz::BucketMatcher<3>::HashLogFor(n, 8, kEncodeHashLog), src, n,
                                 kMaxDistance, kMaxShortDistance);
    lz::ParseSequences(src, n, matcher, sink);
  } else {
    w.Literals(src, n);
  }
  if (w.Room(kEosSize)) {
    const uint8_t eos[kEosSize] = {0x06, 0, 0, 0, 0, 0, 0, 0};
    w.Bytes(eos, kEosSize);
  }
  return w.ok() ? w.size() : 0;
}

}  // namespace ksw::lzvn
