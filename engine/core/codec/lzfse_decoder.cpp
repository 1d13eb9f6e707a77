// LZFSE stream decoding. A stream is a sequence of blocks, each starting with a magic: raw ("bvx-"),
// LZVN ("bvxn"), FSE-coded with a v1 or v2 header ("bvx1", "bvx2"), up to the end-of-stream block
// ("bvx$"). Matches may copy from the output of earlier blocks, so the whole output is the history.
//
// An FSE-coded block holds n_literals literal bytes coded with four interleaved states over one
// backward bit stream, then n_matches (L, M, D) triplets over a second one: copy L literals, then M
// bytes from D back (D = 0 repeats the block's previous distance).
#include <cstring>

#include "core/base/bytes.h"
#include "core/codec/lz_copy.h"
#include "core/codec/lzfse.h"
#include "core/codec/lzfse_bits.h"
#include "core/codec/lzfse_format.h"
#include "core/codec/lzfse_fse.h"
#include "core/codec/lzvn.h"

namespace ksw {
namespace {

using namespace lzfse;

// Room after the literals for 16-byte copies that run past the last one.
constexpr size_t kLiteralSlack = 64;

struct DecodeScratch {
  uint8_t literals[kMaxLiterals + kLiteralSlack];
  LiteralDecodeEntry literal_table[kLiteralStates];
  ValueDecodeEntry l_table[kLStates];
  ValueDecodeEntry m_table[kMStates];
  ValueDecodeEntry d_table[kDStates];
};
static_assert(sizeof(DecodeScratch) + alignof(DecodeScratch) <= kLzfseDecodeScratchSize);

DecodeScratch& ScratchOf(void* p) {
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + alignof(DecodeScratch) - 1) & ~(alignof(DecodeScratch) - 1);
  return *reinterpret_cast<DecodeScratch*>(a);
}

// The largest number of bits one group of four literals or one triplet can take.
constexpr uint32_t kMaxLiteralGroupBits = 4 * 10;
constexpr uint32_t kMaxTripletBits = (6 + 8) + (6 + 11) + (8 + 15);

template <bool kChecked>
inline bool DecodeLiteral(BackwardBitReader& r, const LiteralDecodeEntry* table, uint32_t& state, uint8_t& out) {
  const LiteralDecodeEntry e = table[state];
  if (kChecked && e.nbits > r.Ready()) return false;
  out = e.symbol;
  state = e.base + r.Read(e.nbits);
  return true;
}

template <bool kChecked>
inline bool DecodeValue(BackwardBitReader& r, const ValueDecodeEntry* table, uint32_t& state, uint32_t& value) {
  const ValueDecodeEntry e = table[state];
  if (kChecked && e.total_bits > r.Ready()) return false;
  const uint32_t bits = r.Read(e.total_bits);
  state = e.state_base + (bits >> e.value_bits);
  value = e.value_base + (bits & ((1u << e.value_bits) - 1));
  return true;
}

bool DecodeLiterals(const BlockHeader& h, const uint8_t* payload, DecodeScratch& s) {
  uint8_t tail[8];
  BackwardBitReader r;
  if (!r.Init(payload, h.n_literal_payload_bytes, -h.literal_bits, tail)) return false;
  uint32_t s0 = h.literal_state[0], s1 = h.literal_state[1], s2 = h.literal_state[2], s3 = h.literal_state[3];
  const LiteralDecodeEntry* const table = s.literal_table;
  uint8_t* const lit = s.literals;
  for (uint32_t i = 0; i < h.n_literals; i += 4) {
    r.Refill();
    // Decoded into locals and stored together: a byte store through lit could otherwise alias the
    // reader's state and force it out of registers.
    uint8_t g[4];
    if (r.Ready() >= kMaxLiteralGroupBits) {
      DecodeLiteral<false>(r, table, s0, g[0]);
      DecodeLiteral<false>(r, table, s1, g[1]);
      DecodeLiteral<false>(r, table, s2, g[2]);
      DecodeLiteral<false>(r, table, s3, g[3]);
    } else if (!DecodeLiteral<true>(r, table, s0, g[0]) || !DecodeLiteral<true>(r, table, s1, g[1]) ||
               !DecodeLiteral<true>(r, table, s2, g[2]) || !DecodeLiteral<true>(r, table, s3, g[3])) {
      return false;
    }
    std::memcpy(lit + i, g, 4);
  }
  return !r.Overread();
}

// Runs the triplets, writing exactly h.n_raw_bytes bytes at op (the caller checked the room).
bool DecodeTriplets(const BlockHeader& h, const uint8_t* payload, DecodeScratch& s, uint8_t* const dst,
                    uint8_t* op, uint8_t* const dst_end) {
  // Valid payloads start with 8 zero bytes; other decoders rely on them and reject shorter ones.
  if (h.n_lmd_payload_bytes < kLmdZeroPrefix && !(h.n_lmd_payload_bytes == kLmdZeroPrefix - 1 && h.lmd_bits == 0)) {
    return false;
  }
  uint8_t tail[8];
  BackwardBitReader r;
  if (!r.Init(payload, h.n_lmd_payload_bytes, -h.lmd_bits, tail)) return false;
  uint32_t ls = h.l_state, ms = h.m_state, ds = h.d_state;
  uint8_t* const block_end = op + h.n_raw_bytes;
  const uint8_t* lit = s.literals;
  const uint8_t* const lit_end = s.literals + h.n_literals;
  size_t distance = 0;  // undefined until the block's first triplet sets it
  for (uint32_t t = 0; t < h.n_matches; ++t) {
    r.Refill();
    uint32_t l, m, d;
    if (r.Ready() >= kMaxTripletBits) {
      DecodeValue<false>(r, s.l_table, ls, l);
      DecodeValue<false>(r, s.m_table, ms, m);
      DecodeValue<false>(r, s.d_table, ds, d);
    } else if (!DecodeValue<true>(r, s.l_table, ls, l) || !DecodeValue<true>(r, s.m_table, ms, m) ||
               !DecodeValue<true>(r, s.d_table, ds, d)) {
      return false;
    }
    if (d) distance = d;
    if (l > size_t(lit_end - lit) || l + m > size_t(block_end - op)) return false;
    // Every triplet needs a distance within the output, even one that copies nothing.
    if (distance == 0 || distance > size_t(op - dst) + l) return false;
    if (size_t(dst_end - op) >= l + m + 16) {
      lz::CopyLiteralsWild(op, lit, l);
      op += l;
      if (m) lz::CopyMatchWild(op, distance, m);
    } else {
      std::memcpy(op, lit, l);
      op += l;
      lz::CopyMatchExact(op, distance, m);
    }
    op += m;
    lit += l;
  }
  return !r.Overread() && op == block_end;
}

LzfseResult DecodeCompressedBlock(const BlockHeader& h, const uint8_t* payload, DecodeScratch& s, uint8_t* dst,
                                  uint8_t* op, uint8_t* dst_end) {
  if (h.n_literals > kMaxLiterals || h.n_literals % 4 != 0 || h.n_matches > kMaxMatches) return LzfseResult::kDamaged;
  for (uint16_t state : h.literal_state) {
    if (state >= kLiteralStates) return LzfseResult::kDamaged;
  }
  if (h.l_state >= kLStates || h.m_state >= kMStates || h.d_state >= kDStates) return LzfseResult::kDamaged;
  if (h.literal_bits < -8 || h.literal_bits > 0 || h.lmd_bits < -8 || h.lmd_bits > 0) return LzfseResult::kDamaged;
  if (!h.tables_present) {
    // Without tables a block can only be empty.
    return h.n_literals == 0 && h.n_matches == 0 && h.n_raw_bytes == 0 ? LzfseResult::kOk : LzfseResult::kDamaged;
  }
  if (h.n_raw_bytes > size_t(dst_end - op)) return LzfseResult::kOutputFull;
  if (!BuildLiteralDecodeTable(h.literal_freq, s.literal_table) ||
      !BuildValueDecodeTable(h.l_freq, kLSymbols, kLStates, kLExtra, kLBase, s.l_table) ||
      !BuildValueDecodeTable(h.m_freq, kMSymbols, kMStates, kMExtra, kMBase, s.m_table) ||
      !BuildValueDecodeTable(h.d_freq, kDSymbols, kDStates, kD.extra, kD.base, s.d_table)) {
    return LzfseResult::kDamaged;
  }
  if (!DecodeLiterals(h, payload, s) ||
      !DecodeTriplets(h, payload + h.n_literal_payload_bytes, s, dst, op, dst_end)) {
    return LzfseResult::kDamaged;
  }
  return LzfseResult::kOk;
}

}  // namespace

LzfseResult LzfseDecode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, void* scratch,
                        size_t* produced) {
  DecodeScratch& s = ScratchOf(scratch);
  const uint8_t* ip = src;
  const uint8_t* const ip_end = src + n;
  uint8_t* op = dst;
  uint8_t* const dst_end = dst + capacity;
  LzfseResult result = LzfseResult::kDamaged;
  for (;;) {
    const size_t left = size_t(ip_end - ip);
    if (left < 4) break;  // cut before the end-of-stream block
    const uint32_t magic = LoadU32(ip);
    if (magic == kMagicEnd) {
      // Nothing may follow: the container knows the stream's exact length.
      if (left == 4) result = LzfseResult::kOk;
      break;
    }
    if (magic == kMagicRaw) {
      if (left < kRawHeaderSize) break;
      const size_t n_raw = LoadU32(ip + 4);
      if (n_raw > left - kRawHeaderSize) break;
      if (n_raw > size_t(dst_end - op)) {
        result = LzfseResult::kOutputFull;
        break;
      }
      if (n_raw) std::memcpy(op, ip + kRawHeaderSize, n_raw);
      ip += kRawHeaderSize + n_raw;
      op += n_raw;
    } else if (magic == kMagicLzvn) {
      if (left < kLzvnHeaderSize) break;
      const size_t n_raw = LoadU32(ip + 4);
      const size_t n_payload = LoadU32(ip + 8);
      if (n_payload > left - kLzvnHeaderSize) break;
      if (n_raw > size_t(dst_end - op)) {
        result = LzfseResult::kOutputFull;
        break;
      }
      if (!lzvn::Decode(ip + kLzvnHeaderSize, n_payload, dst, op, n_raw)) break;
      ip += kLzvnHeaderSize + n_payload;
      op += n_raw;
    } else if (magic == kMagicV1 || magic == kMagicV2) {
      BlockHeader h;
      size_t header_size;
      const bool parsed = magic == kMagicV1 ? ParseV1Header(ip, left, &h, &header_size)
                                            : ParseV2Header(ip, left, &h, &header_size);
      if (!parsed) break;
      // The whole block must be present before decoding starts.
      const uint64_t block_size = uint64_t(header_size) + h.n_literal_payload_bytes + h.n_lmd_payload_bytes;
      if (block_size > left) break;
      const LzfseResult r = DecodeCompressedBlock(h, ip + header_size, s, dst, op, dst_end);
      if (r != LzfseResult::kOk) {
        result = r;
        break;
      }
      ip += block_size;
      op += h.n_raw_bytes;
    } else {
      break;  // unknown magic
    }
  }
  *produced = size_t(op - dst);
  return result;
}

}  // namespace ksw
