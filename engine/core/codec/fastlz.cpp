// FastLZ block format, levels 1 and 2.
//
// A block is a sequence of instructions, each starting with a ctrl byte:
//   000rrrrr + (r+1) literal bytes                        literal run of 1..32 bytes
//   nnnhhhhh llllllll                 (n = 1..6)          match of n+2 bytes
//   111hhhhh <length> llllllll                            match of 9 + <length> bytes
// The distance is ((h << 8) | l) + 1. Level 1 has one length byte; level 2 has a run of 255 bytes plus a
// final byte below 255, and a far form: h = 31, l = 255, then a big-endian u16 F gives 8192 + F.
// The first instruction is always a literal run, and the top three bits of its ctrl hold level - 1.
#include "core/codec/fastlz.h"

#include <algorithm>
#include <cstring>

#include "core/codec/lz_copy.h"

namespace ksw {
namespace {

using lz::Read32;

constexpr size_t kMaxLiteralRun = 32;
constexpr size_t kMinInputForMatches = 16;  // shorter inputs are stored as one literal run
// Matches start before n - kSearchTail and end at most at n - kMatchTail, so every block ends with a
// literal run: the reference decoder needs that after a level-2 far match.
constexpr size_t kSearchTail = 12;
constexpr size_t kMatchTail = 4;
constexpr size_t kMaxNearDistance = 8191;
constexpr size_t kFarDistanceBase = 8192;
constexpr size_t kMaxFarDistance = kFarDistanceBase + 65532;
constexpr size_t kMinFarMatch = 5;  // a far match costs 4 bytes, so shorter ones do not pay
constexpr size_t kLevel1MaxMatch = 264;
constexpr size_t kLevel1MatchPiece = 262;  // longer level-1 matches are cut into these

inline uint32_t HashOf3Bytes(uint32_t four_bytes, int hash_log) {
  return ((four_bytes << 8) * 2654435761u) >> (32 - hash_log);
}

// Writes count literal bytes as runs of at most 32; false when they would pass op_end.
inline bool EmitLiterals(uint8_t*& op, uint8_t* op_end, const uint8_t* lit, size_t count) {
  if (size_t(op_end - op) < count + (count + kMaxLiteralRun - 1) / kMaxLiteralRun) return false;
  while (count >= kMaxLiteralRun) {
    *op++ = kMaxLiteralRun - 1;
    std::memcpy(op, lit, kMaxLiteralRun);
    op += kMaxLiteralRun;
    lit += kMaxLiteralRun;
    count -= kMaxLiteralRun;
  }
  if (count) {
    *op++ = uint8_t(count - 1);
    std::memcpy(op, lit, count);
    op += count;
  }
  return true;
}

inline bool EmitMatchLevel1(uint8_t*& op, uint8_t* op_end, size_t distance, size_t length) {
  const size_t code = distance - 1;
  const uint8_t high = uint8_t(code >> 8);
  const uint8_t low = uint8_t(code);
  if (size_t(op_end - op) < 3 * (length / kLevel1MatchPiece + 1)) return false;
  while (length > kLevel1MaxMatch) {
    op[0] = 0xE0 | high;
    op[1] = uint8_t(kLevel1MatchPiece - 9);
    op[2] = low;
    op += 3;
    length -= kLevel1MatchPiece;
  }
  if (length < 9) {
    op[0] = uint8_t((length - 2) << 5) | high;
    op[1] = low;
    op += 2;
  } else {
    op[0] = 0xE0 | high;
    op[1] = uint8_t(length - 9);
    op[2] = low;
    op += 3;
  }
  return true;
}

inline bool EmitMatchLevel2(uint8_t*& op, uint8_t* op_end, size_t distance, size_t length) {
  if (size_t(op_end - op) < 6 + length / 255) return false;
  const bool far = distance > kMaxNearDistance;
  const size_t code = far ? distance - kFarDistanceBase : distance - 1;
  const uint8_t high = far ? 31 : uint8_t(code >> 8);
  if (length < 9) {
    *op++ = uint8_t((length - 2) << 5) | high;
  } else {
    *op++ = 0xE0 | high;
    size_t rest = length - 9;
    if (rest >= 255) {
      const size_t full = rest / 255;
      std::memset(op, 255, full);
      op += full;
      rest -= full * 255;
    }
    *op++ = uint8_t(rest);
  }
  if (far) {
    op[0] = 255;
    op[1] = uint8_t(code >> 8);
    op[2] = uint8_t(code);
    op += 3;
  } else {
    *op++ = uint8_t(code);
  }
  return true;
}

template <int kLevel>
size_t CompressLevel(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
  uint8_t* op = dst;
  uint8_t* const op_end = dst + capacity;
  const uint8_t* anchor = src;

  if (n >= kMinInputForMatches) {
    // One candidate per bucket, as positions relative to src. A fresh table points everywhere at
    // position 0, which is a real position: the byte comparison below sorts out false candidates.
    constexpr int kMaxHashLog = kLevel == 1 ? 13 : 14;
    int hash_log = 8;
    while (hash_log < kMaxHashLog && (size_t(1) << hash_log) < n) ++hash_log;
    uint32_t table[size_t(1) << kMaxHashLog];
    std::memset(table, 0, sizeof(uint32_t) << hash_log);

    constexpr size_t kMaxDistance = kLevel == 1 ? kMaxNearDistance : kMaxFarDistance;
    const uint8_t* ip = src + 1;
    const uint8_t* const ip_bound = src + n - kSearchTail;
    const uint8_t* const match_limit = src + n - kMatchTail;
    // Step faster through data that keeps failing to match: one byte more per 64 failed searches.
    constexpr uint32_t kSkipShift = 6;
    uint32_t searches = 1u << kSkipShift;
    while (ip < ip_bound) {
      // Search: the next position's bytes and hash are computed before the current candidate is
      // tested, so that the two overlap.
      uint32_t seq = Read32(ip) & 0xFFFFFF;
      uint32_t h = HashOf3Bytes(seq, hash_log);
      const uint8_t* ref;
      size_t distance;
      for (;;) {
        ref = src + table[h];
        table[h] = uint32_t(ip - src);
        const uint8_t* const next = ip + (searches++ >> kSkipShift);
        const uint32_t next_seq = next < ip_bound ? Read32(next) & 0xFFFFFF : 0;
        distance = size_t(ip - ref);
        if (distance - 1 < kMaxDistance && (Read32(ref) & 0xFFFFFF) == seq) {
          const size_t length = 3 + lz::MatchLength(ip + 3, ref + 3, match_limit);
          if (kLevel == 1 || distance <= kMaxNearDistance || length >= kMinFarMatch) {
            if (!EmitLiterals(op, op_end, anchor, size_t(ip - anchor))) return 0;
            const bool ok = kLevel == 1 ? EmitMatchLevel1(op, op_end, distance, length)
                                        : EmitMatchLevel2(op, op_end, distance, length);
            if (!ok) return 0;
            ip += length;
            anchor = ip;
            // Let the bytes just before the next search position be found again.
            table[HashOf3Bytes(Read32(ip - 2) & 0xFFFFFF, hash_log)] = uint32_t(ip - 2 - src);
            table[HashOf3Bytes(Read32(ip - 1) & 0xFFFFFF, hash_log)] = uint32_t(ip - 1 - src);
            searches = 1u << kSkipShift;
            break;
          }
        }
        ip = next;
        if (ip >= ip_bound) break;
        seq = next_seq;
        h = HashOf3Bytes(seq, hash_log);
      }
    }
  }
  if (!EmitLiterals(op, op_end, anchor, size_t(src + n - anchor))) return 0;
  dst[0] |= uint8_t((kLevel - 1) << 5);
  return size_t(op - dst);
}

template <int kLevel>
FastLzResult DecompressLevel(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity,
                             size_t* produced) {
  const uint8_t* ip = src;
  const uint8_t* const ip_end = src + n;
  uint8_t* op = dst;
  uint8_t* const op_end = dst + capacity;
  FastLzResult result = FastLzResult::kOk;

  uint32_t ctrl = *ip++ & 31;
  for (;;) {
    // Fast path: with this much input and output left, no instruction except a level-2 match with
    // more than one length byte can reach either end, so only the distance needs checking.
    constexpr size_t kFastInput = 40, kFastOutput = 264 + 32;
    while (size_t(ip_end - ip) >= kFastInput && size_t(op_end - op) >= kFastOutput) {
      if (ctrl < 32) {
        lz::Copy16(op, ip);
        lz::Copy16(op + 16, ip + 16);
        ip += ctrl + 1;
        op += ctrl + 1;
      } else {
        size_t length = (ctrl >> 5) + 2;
        const size_t high = ctrl & 31;
        if (length == 9) {
          if (kLevel == 2 && *ip == 255) break;  // a length run: the careful path reads it
          length += *ip++;
        }
        const size_t low = *ip++;
        size_t distance = ((high << 8) | low) + 1;
        if (kLevel == 2 && high == 31 && low == 255) {
          distance = ((size_t(ip[0]) << 8) | ip[1]) + kFarDistanceBase;
          ip += 2;
        }
        if (distance > size_t(op - dst)) {
          *produced = size_t(op - dst);
          return FastLzResult::kDamaged;
        }
        lz::CopyMatchWild(op, distance, length);
        op += length;
      }
      ctrl = *ip++;
    }
    if (ctrl < 32) {
      const size_t run = ctrl + 1;
      if (size_t(ip_end - ip) < run) {
        result = FastLzResult::kDamaged;
        break;
      }
      if (size_t(op_end - op) < run) {
        result = FastLzResult::kOutputFull;
        break;
      }
      if (ip_end - ip >= 32 && op_end - op >= 32) {
        lz::Copy16(op, ip);
        lz::Copy16(op + 16, ip + 16);
      } else {
        std::memcpy(op, ip, run);
      }
      ip += run;
      op += run;
    } else {
      size_t length = (ctrl >> 5) + 2;
      size_t high = ctrl & 31;
      if (length == 9) {
        // Long match: the length byte(s) and the distance byte must follow.
        if (kLevel == 1) {
          if (ip_end - ip < 2) {
            result = FastLzResult::kDamaged;
            break;
          }
          length += *ip++;
        } else {
          uint32_t add;
          do {
            if (ip_end - ip < 2) {
              result = FastLzResult::kDamaged;
              break;
            }
            add = *ip++;
            length += add;
          } while (add == 255);
          if (result != FastLzResult::kOk) break;
        }
      } else if (ip == ip_end) {
        result = FastLzResult::kDamaged;  // the distance byte is missing
        break;
      }
      const size_t low = *ip++;
      size_t distance = ((high << 8) | low) + 1;
      if (kLevel == 2 && high == 31 && low == 255) {
        // Far form. Like the reference, insist on the following instruction too: valid blocks end
        // with a literal run.
        if (ip_end - ip < 3) {
          result = FastLzResult::kDamaged;
          break;
        }
        distance = ((size_t(ip[0]) << 8) | ip[1]) + kFarDistanceBase;
        ip += 2;
      }
      if (distance > size_t(op - dst)) {
        result = FastLzResult::kDamaged;
        break;
      }
      if (size_t(op_end - op) < length) {
        result = FastLzResult::kOutputFull;
        break;
      }
      if (size_t(op_end - op) >= length + 16) {
        lz::CopyMatchWild(op, distance, length);
      } else {
        lz::CopyMatchExact(op, distance, length);
      }
      op += length;
    }
    if (ip == ip_end) break;
    // Every level-1 instruction has at least two bytes, so a lone trailing byte is damage (the
    // reference ignores it silently).
    if (kLevel == 1 && ip_end - ip < 2) {
      result = FastLzResult::kDamaged;
      break;
    }
    ctrl = *ip++;
  }
  *produced = size_t(op - dst);
  return result;
}

}  // namespace

size_t FastLzCompress(int level, const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
  if (n == 0 || n > UINT32_MAX) return 0;
  return level <= 1 ? CompressLevel<1>(src, n, dst, capacity) : CompressLevel<2>(src, n, dst, capacity);
}

FastLzResult FastLzDecompress(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity,
                              size_t* produced) {
  *produced = 0;
  if (n == 0) return FastLzResult::kDamaged;
  switch (src[0] >> 5) {
    case 0:
      return DecompressLevel<1>(src, n, dst, capacity, produced);
    case 1:
      return DecompressLevel<2>(src, n, dst, capacity, produced);
    default:
      return FastLzResult::kDamaged;
  }
}

}  // namespace ksw
