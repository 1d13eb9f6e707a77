// LZFSE stream encoding. Inputs below 8 bytes are stored; below 4096 bytes they become one LZVN
// block (or stay stored when that does not shrink them); larger inputs are parsed into (L, M, D)
// triplets that are cut into FSE-coded v2 blocks of at most 10,000 triplets and 40,000 literals.
// A block whose coded form is not smaller than the raw bytes it covers is written as a raw block
// instead; later matches may still copy from it, since the decoder's history is its whole output.
#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/codec/lz_parser.h"
#include "core/codec/lzfse.h"
#include "core/codec/lzfse_bits.h"
#include "core/codec/lzfse_format.h"
#include "core/codec/lzfse_fse.h"
#include "core/codec/lzvn.h"

namespace ksw {
namespace {

using namespace lzfse;
using lz::Read32;

constexpr size_t kMinCodedInput = 8;       // below this, a raw block
constexpr size_t kMinFseInput = 4096;      // below this, LZVN
constexpr int kMaxHashLog = 14;
constexpr size_t kLiteralSlack = 64;

struct Triplet {
  uint16_t l;
  uint16_t m;
  uint32_t d;  // as coded: 0 repeats the block's previous distance
};

struct EncodeScratch {
  lz::MatchBucket buckets[size_t(1) << kMaxHashLog];
  uint8_t literals[kMaxLiterals + kLiteralSlack];
  Triplet triplets[kMaxMatches];
  uint32_t literal_counts[kLiteralSymbols];
  uint32_t l_counts[kLSymbols];
  uint32_t m_counts[kMSymbols];
  uint32_t d_counts[kDSymbols];
  EncodeEntry literal_enc[kLiteralSymbols];
  EncodeEntry l_enc[kLSymbols];
  EncodeEntry m_enc[kMSymbols];
  EncodeEntry d_enc[kDSymbols];
  BlockHeader header;
};
static_assert(sizeof(EncodeScratch) + alignof(EncodeScratch) <= kLzfseEncodeScratchSize);
static_assert(sizeof(EncodeScratch::buckets) >= lzvn::kEncodeWorkSize);

EncodeScratch& ScratchOf(void* p) {
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + alignof(EncodeScratch) - 1) & ~(alignof(EncodeScratch) - 1);
  return *reinterpret_cast<EncodeScratch*>(a);
}

inline void EncodeSymbol(ForwardBitWriter& w, uint32_t& x, const EncodeEntry& e) {
  const bool low = x < e.s0;
  const uint32_t n = e.k - (low ? 1 : 0);
  w.Write(x & ((1u << n) - 1), n);
  x = uint32_t((low ? e.delta_lo : e.delta_hi) + int32_t(x >> n));
}

size_t WriteRawBlock(const uint8_t* src, size_t n, uint8_t* out, size_t capacity) {
  if (capacity < kRawHeaderSize || n > capacity - kRawHeaderSize || n > UINT32_MAX) return 0;
  StoreU32(out, kMagicRaw);
  StoreU32(out + 4, uint32_t(n));
  if (n) std::memcpy(out + kRawHeaderSize, src, n);
  return kRawHeaderSize + n;
}

class StreamEncoder {
 public:
  StreamEncoder(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, EncodeScratch& s)
      : src_(src), n_(n), out_(dst), out_start_(dst), out_end_(dst + capacity), s_(s) {}

  // Encodes the whole input and the end-of-stream block; false when the output did not fit.
  bool Run();
  size_t size() const { return size_t(out_ - out_start_); }

  // The parser's sink.
  bool ok() const { return ok_; }
  void Sequence(const uint8_t* lits, size_t l, size_t m, uint32_t d);

 private:
  void Parse();
  void Push(const uint8_t* lits, uint32_t l, uint32_t m, uint32_t d);
  void FlushBlock();
  size_t EncodeBlock(uint8_t* out, size_t capacity);

  const uint8_t* const src_;
  const size_t n_;
  uint8_t* out_;
  uint8_t* const out_start_;
  uint8_t* const out_end_;
  EncodeScratch& s_;
  bool ok_ = true;

  // The block being collected: it decodes to src_[block_start_, block_start_ + block_raw_).
  size_t block_start_ = 0;
  size_t block_raw_ = 0;
  uint32_t n_literals_ = 0;
  uint32_t n_triplets_ = 0;
  uint32_t block_distance_ = 0;  // the decoder's current distance; 0 while undefined
};

void StreamEncoder::Parse() {
  lz::BucketMatcher<4> matcher(s_.buckets, lz::BucketMatcher<4>::HashLogFor(n_, 10, kMaxHashLog), src_, n_, kMaxD);
  lz::ParseSequences(src_, n_, matcher, *this);
}

// Splits a sequence into triplets within the L and M limits: long literal runs into literal-only
// triplets, long matches into pieces at the same distance.
void StreamEncoder::Sequence(const uint8_t* lits, size_t l, size_t m, uint32_t d) {
  while (l > kMaxL) {
    Push(lits, kMaxL, 0, 0);
    lits += kMaxL;
    l -= kMaxL;
  }
  if (l == 0 && m == 0) return;
  uint32_t piece = uint32_t(std::min<size_t>(m, kMaxM));
  Push(lits, uint32_t(l), piece, d);
  m -= piece;
  while (m) {
    piece = uint32_t(std::min<size_t>(m, kMaxM));
    Push(nullptr, 0, piece, d);
    m -= piece;
  }
}

// Appends one triplet; d = 0 for a literal-only triplet, which takes whatever distance is valid.
void StreamEncoder::Push(const uint8_t* lits, uint32_t l, uint32_t m, uint32_t d) {
  if (n_triplets_ == kMaxMatches || n_literals_ + l > kMaxLiterals) FlushBlock();
  if (l) {
    // The literal buffer has slack for 16-byte copies; the input may not, near its end.
    if (size_t(src_ + n_ - lits) >= l + 16) {
      lz::CopyLiteralsWild(s_.literals + n_literals_, lits, l);
    } else {
      std::memcpy(s_.literals + n_literals_, lits, l);
    }
  }
  n_literals_ += l;
  uint32_t coded;
  if (d == 0) {
    // Even a triplet without a match needs a distance within the output; 1 always is (l >= 1).
    coded = block_distance_ ? 0 : 1;
    if (!block_distance_) block_distance_ = 1;
  } else if (d == block_distance_) {
    coded = 0;
  } else {
    coded = d;
    block_distance_ = d;
  }
  s_.triplets[n_triplets_++] = {uint16_t(l), uint16_t(m), coded};
  block_raw_ += l + m;
}

void StreamEncoder::FlushBlock() {
  if (n_triplets_ == 0 || !ok_) return;
  const size_t room = size_t(out_end_ - out_);
  size_t written = EncodeBlock(out_, room);
  if (written == 0 || written >= kRawHeaderSize + block_raw_) {
    written = WriteRawBlock(src_ + block_start_, block_raw_, out_, room);
    if (written == 0) ok_ = false;
  }
  out_ += written;
  block_start_ += block_raw_;
  block_raw_ = 0;
  n_literals_ = 0;
  n_triplets_ = 0;
  block_distance_ = 0;
}

// Writes the collected triplets as a v2 block; 0 when it does not fit.
size_t StreamEncoder::EncodeBlock(uint8_t* out, size_t capacity) {
  EncodeScratch& s = s_;
  BlockHeader& h = s.header;
  // The literal count is padded to a multiple of 4 with zero bytes that no triplet uses.
  const uint32_t n_literals = (n_literals_ + 3) & ~3u;
  std::memset(s.literals + n_literals_, 0, n_literals - n_literals_);

  std::memset(s.literal_counts, 0, sizeof s.literal_counts);
  std::memset(s.l_counts, 0, sizeof s.l_counts);
  std::memset(s.m_counts, 0, sizeof s.m_counts);
  std::memset(s.d_counts, 0, sizeof s.d_counts);
  for (uint32_t i = 0; i < n_literals; ++i) ++s.literal_counts[s.literals[i]];
  for (uint32_t t = 0; t < n_triplets_; ++t) {
    const Triplet& tr = s.triplets[t];
    ++s.l_counts[LSymbol(tr.l)];
    ++s.m_counts[MSymbol(tr.m)];
    ++s.d_counts[DSymbol(tr.d)];
  }
  NormalizeCounts(s.literal_counts, kLiteralSymbols, kLiteralStates, h.literal_freq);
  NormalizeCounts(s.l_counts, kLSymbols, kLStates, h.l_freq);
  NormalizeCounts(s.m_counts, kMSymbols, kMStates, h.m_freq);
  NormalizeCounts(s.d_counts, kDSymbols, kDStates, h.d_freq);
  BuildEncodeTable(h.literal_freq, kLiteralSymbols, kLiteralStates, s.literal_enc);
  BuildEncodeTable(h.l_freq, kLSymbols, kLStates, s.l_enc);
  BuildEncodeTable(h.m_freq, kMSymbols, kMStates, s.m_enc);
  BuildEncodeTable(h.d_freq, kDSymbols, kDStates, s.d_enc);

  const size_t header_size = V2HeaderSize(h);
  if (capacity < header_size) return 0;
  uint8_t* const end = out + capacity;
  bool overflow = false;

  // Literals: last group first, each group's four bytes from last to first, with four states.
  ForwardBitWriter lw(out + header_size, end);
  uint32_t x0 = 0, x1 = 0, x2 = 0, x3 = 0;
  for (uint32_t i = n_literals; i > 0; i -= 4) {
    const uint8_t* g = s.literals + i - 4;
    EncodeSymbol(lw, x3, s.literal_enc[g[3]]);
    EncodeSymbol(lw, x2, s.literal_enc[g[2]]);
    EncodeSymbol(lw, x1, s.literal_enc[g[1]]);
    EncodeSymbol(lw, x0, s.literal_enc[g[0]]);
    lw.Flush();
    if (lw.overflow()) return 0;
  }
  int literal_pad;
  const size_t literal_bytes = lw.Finish(&literal_pad, &overflow);
  if (overflow) return 0;

  // Triplets: the zero prefix, then last triplet first, each as D, M, L (extra bits, then state bits).
  ForwardBitWriter mw(out + header_size + literal_bytes, end);
  mw.Write(0, 32);
  mw.Write(0, 32);
  mw.Flush();
  uint32_t xl = 0, xm = 0, xd = 0;
  for (uint32_t t = n_triplets_; t > 0; --t) {
    const Triplet& tr = s.triplets[t - 1];
    const uint32_t ds = DSymbol(tr.d), ms = MSymbol(tr.m), ls = LSymbol(tr.l);
    mw.Write(tr.d - kD.base[ds], kD.extra[ds]);
    EncodeSymbol(mw, xd, s.d_enc[ds]);
    mw.Write(tr.m - kMBase[ms], kMExtra[ms]);
    EncodeSymbol(mw, xm, s.m_enc[ms]);
    mw.Write(tr.l - kLBase[ls], kLExtra[ls]);
    EncodeSymbol(mw, xl, s.l_enc[ls]);
    mw.Flush();
    if (mw.overflow()) return 0;
  }
  int lmd_pad;
  const size_t lmd_bytes = mw.Finish(&lmd_pad, &overflow);
  if (overflow) return 0;

  h.n_raw_bytes = uint32_t(block_raw_);
  h.n_literals = n_literals;
  h.n_matches = n_triplets_;
  h.n_literal_payload_bytes = uint32_t(literal_bytes);
  h.n_lmd_payload_bytes = uint32_t(lmd_bytes);
  h.literal_bits = -literal_pad;
  h.lmd_bits = -lmd_pad;
  h.literal_state[0] = uint16_t(x0);
  h.literal_state[1] = uint16_t(x1);
  h.literal_state[2] = uint16_t(x2);
  h.literal_state[3] = uint16_t(x3);
  h.l_state = uint16_t(xl);
  h.m_state = uint16_t(xm);
  h.d_state = uint16_t(xd);
  h.tables_present = true;
  WriteV2Header(h, out, capacity);
  return header_size + literal_bytes + lmd_bytes;
}

bool StreamEncoder::Run() {
  Parse();
  FlushBlock();
  if (!ok_ || out_end_ - out_ < 4) return false;
  StoreU32(out_, kMagicEnd);
  out_ += 4;
  return true;
}

}  // namespace

size_t LzfseEncode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, void* scratch) {
  EncodeScratch& s = ScratchOf(scratch);
  if (n >= kMinFseInput && n <= UINT32_MAX - kMaxD) {
    StreamEncoder encoder(src, n, dst, capacity, s);
    if (encoder.Run()) return encoder.size();
  } else if (n >= kMinCodedInput && n < kMinFseInput && capacity > kLzvnHeaderSize + 4) {
    // Worth it only when smaller than the raw block (8 + n bytes).
    const size_t room = std::min(capacity - kLzvnHeaderSize - 4, n - 5);
    const size_t payload =
        lzvn::Encode(src, n, dst + kLzvnHeaderSize, room, s.buckets);
    if (payload) {
      StoreU32(dst, kMagicLzvn);
      StoreU32(dst + 4, uint32_t(n));
      StoreU32(dst + 8, uint32_t(payload));
      StoreU32(dst + kLzvnHeaderSize + payload, kMagicEnd);
      return kLzvnHeaderSize + payload + 4;
    }
  }
  const size_t raw = capacity >= 4 ? WriteRawBlock(src, n, dst, capacity - 4) : 0;
  if (raw == 0) return 0;
  StoreU32(dst + raw, kMagicEnd);
  return raw + 4;
}

}  // namespace ksw
