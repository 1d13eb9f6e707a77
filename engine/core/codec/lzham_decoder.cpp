// LZHAM stream decoder. Input is copied into a buffer of our own and decoded unit by unit (the header,
// a block's header, one LZ operation, a run of stored bytes); output goes into the dictionary, a
// linear buffer that keeps at least the last 2^w bytes and slides them down when it is full, and leaves
// from there for the caller's window. Units are decoded quickly while the input buffer holds more than
// any unit can take; at the end of the input they are decoded tentatively, their model updates held
// back, and taken back whole when the input runs out in the middle, to be decoded again once more
// input comes. The decoder never reads past the data it was given.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/base/memory.h"
#include "core/codec/lz_copy.h"
#include "core/codec/lzham.h"
#include "core/codec/lzham_format.h"
#include "core/codec/lzham_symbols.h"

namespace ksw::lzham {

namespace {

constexpr size_t kInCap = size_t(64) << 10;     // the input buffer
constexpr size_t kInPad = 64;                    // zero bytes after the input: tentative reads may go there
constexpr size_t kRefillBelow = kInCap / 2;      // unread bytes below which caller input is taken in
constexpr size_t kFastMargin = 32;  // unread bytes after the read-ahead with which no unit runs out
constexpr size_t kMaxPending = size_t(256) << 10;  // decoded bytes waiting for the caller, at most
constexpr size_t kOpRoom = kMaxDecodedMatchLen + 64;  // room one operation may write, copy slack included
constexpr size_t kFirstDictCap = size_t(1) << 20;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The bits of the input, first bit most significant. `buf` holds `bits` bits read ahead, left-aligned;
// a refill reads 8 bytes at `p`, so at least kInPad readable bytes follow the data.
struct BitReader {
  const uint8_t* p;
  uint64_t buf;
  uint32_t bits;

  void Start(const uint8_t* at, uint32_t skip) {
    p = at;
    buf = 0;
    bits = 0;
    Refill();
    Skip(skip);
  }
  void Refill() {
    buf |= LoadBigEndian64(p) >> bits;
    const uint32_t n = (63 - bits) >> 3;
    p += n;
    bits += n * 8;
  }
  void Need(uint32_t n) {
    if (bits < n) Refill();
  }
  uint32_t Peek16() const { return uint32_t(buf >> 48); }
  void Skip(uint32_t n) {
    buf <<= n;
    bits -= n;
  }
  // n = 1..24 bits.
  uint32_t Get(uint32_t n) {
    Need(24);
    const uint32_t v = uint32_t(buf >> (64 - n));
    Skip(n);
    return v;
  }
  uint32_t GetUpTo24(uint32_t n) { return n ? Get(n) : 0; }
  // Position in bits from `origin`.
  size_t Position(const uint8_t* origin) const { return size_t(p - origin) * 8 - bits; }
  void AlignToByte() { Skip(bits & 7); }
};

enum class Phase : uint8_t { kHeader, kBlockStart, kOps, kRaw, kDone };

enum OpKind : uint8_t { kOpLiteral, kOpMatch, kOpShortRep, kOpRep0, kOpRep1, kOpRep2, kOpRep3, kOpEndOfBlock, kOpReset };

// Model updates of one operation held back until the operation is known to be complete. Each model
// serves at most once in an operation, so holding its update back changes nothing else.
struct HeldUpdates {
  BitModel* bit[6];
  uint8_t bitValue[6];
  int bits = 0;
  HuffmanModel* huff[3];
  uint16_t symbol[3];
  int huffs = 0;

  void Apply() {
    for (int i = 0; i < bits; ++i) UpdateBitModel(*bit[i], bitValue[i]);
    for (int i = 0; i < huffs; ++i) huff[i]->Count(symbol[i]);
  }
};

}  // namespace

class Decoder {
 public:
  explicit Decoder(int windowBits)
      : windowBits_(windowBits),
        dictSize_(size_t(1) << windowBits),
        dictFinalCap_(dictSize_ + kMaxPending + 2 * kOpRoom + std::max(dictSize_ / 4, size_t(1) << 20)) {}
  ~Decoder() {
    ZtkFree(in_);
    ZtkFree(dict_);
  }

  bool Init() {
    in_ = static_cast<uint8_t*>(ZtkMalloc(kInCap + kInPad));
    dictCap_ = std::min(dictFinalCap_, kFirstDictCap + kMaxPending + 2 * kOpRoom);
    dict_ = static_cast<uint8_t*>(ZtkMalloc(dictCap_));
    if (!in_ || !dict_) return false;
    std::memset(in_, 0, kInCap + kInPad);
    const uint32_t mainSymbols = MainSymbols(windowBits_);
    literal_.Init(kLiteralSymbols, kDefaultUpdateRate, true);
    delta_.Init(kLiteralSymbols, kDefaultUpdateRate, true);
    main_.Init(mainSymbols, kDefaultUpdateRate, true);
    for (int m = 0; m < 2; ++m) {
      repLen_[m].Init(kRepLenSymbols, kDefaultUpdateRate, true);
      largeLen_[m].Init(kLargeLenSymbols, kDefaultUpdateRate, true);
    }
    distLsb_.Init(kDistLsbSymbols, kDefaultUpdateRate, true);
    ResetBitModels();
    return true;
  }

  int Step(Windows* w) {
    if (error_) return errorCode_;
    bool progress = Deliver(w);
    for (;;) {
      progress = TakeInput(w) || progress;
      if (phase_ == Phase::kDone) {
        if (inFill_ > inPos_ || w->avail_in) return Fail("data after the end of the LZHAM stream");
        return wpos_ == rpos_ ? kStreamEnd : progress ? kOk : kBufError;
      }
      const bool decoded = DecodeUnits();
      if (error_) return errorCode_;
      const bool delivered = Deliver(w);
      progress = progress || delivered;
      if (phase_ == Phase::kDone) continue;
      // Stop when nothing more can be decoded (input used up or output waiting) and nothing moved.
      if (!decoded && !delivered && !(w->avail_in && inFill_ - inPos_ < kRefillBelow)) break;
    }
    return progress ? kOk : kBufError;
  }

  const char* ErrorText() const { return error_ ? error_ : "LZHAM stream error"; }

 private:
  int Fail(const char* why, int code = kDataError) {
    error_ = why;
    errorCode_ = code;
    return code;
  }

  void ResetBitModels() {
    for (BitModel* set : {isMatch_, isRep_, isRep0_, isRep0Single_, isRep1_, isRep2_}) {
      for (int s = 0; s < kStates; ++s) set[s] = kBitModelInit;
    }
  }
  void ForEachHuffman(void (HuffmanModel::*op)()) {
    for (HuffmanModel* m : {&literal_, &delta_, &main_, &repLen_[0], &repLen_[1], &largeLen_[0], &largeLen_[1], &distLsb_})
      (m->*op)();
  }
  void ApplyFlush(uint32_t flushType) {
    if (flushType == kFlushTable) {
      ForEachHuffman(&HuffmanModel::ResetUpdateRate);
    } else if (flushType == kFlushFull) {
      ForEachHuffman(&HuffmanModel::Reset);
      ResetBitModels();
    }
  }

  // ---- input ---------------------------------------------------------------------------------
  // Moves caller input into the input buffer once its unread part runs low.
  bool TakeInput(Windows* w) {
    if (!w->avail_in || inFill_ - inPos_ >= kRefillBelow || phase_ == Phase::kDone) return false;
    if (inPos_) {
      std::memmove(in_, in_ + inPos_, inFill_ - inPos_);
      inFill_ -= inPos_;
      inPos_ = 0;
    }
    const size_t n = std::min(w->avail_in, kInCap - inFill_);
    std::memcpy(in_ + inFill_, w->next_in, n);
    inFill_ += n;
    std::memset(in_ + inFill_, 0, kInPad);
    w->next_in += n;
    w->avail_in -= n;
    return n != 0;
  }
  size_t Unread() const { return inFill_ - inPos_; }
  void LoadReader(BitReader* r) const { r->Start(in_ + inPos_, inBit_); }
  void SaveReader(const BitReader& r) {
    const size_t pos = r.Position(in_);
    inPos_ = pos >> 3;
    inBit_ = uint32_t(pos & 7);
  }
  // Whether a tentative unit read only bits that are there.
  bool WithinInput(const BitReader& r) const { return r.Position(in_) <= inFill_ * 8; }

  // ---- output --------------------------------------------------------------------------------
  bool Deliver(Windows* w) {
    const size_t n = std::min(wpos_ - rpos_, w->avail_out);
    if (!n) return false;
    std::memcpy(w->next_out, dict_ + rpos_, n);
    rpos_ += n;
    w->next_out += n;
    w->avail_out -= n;
    return true;
  }
  // Room for one more operation: the dictionary grows until it has its full size, then slides down
  // what must stay (the last 2^w bytes and any not yet delivered).
  bool MakeRoom() {
    if (wpos_ + kOpRoom <= dictCap_) return true;
    if (dictCap_ < dictFinalCap_) {
      const size_t cap = std::min(dictFinalCap_, dictCap_ * 2);
      uint8_t* grown = static_cast<uint8_t*>(ZtkRealloc(dict_, cap));
      if (!grown) {
        Fail("LZHAM out of memory", kMemError);
        return false;
      }
      dict_ = grown;
      dictCap_ = cap;
      return true;
    }
    const size_t keepFrom = std::min(rpos_, wpos_ > dictSize_ ? wpos_ - dictSize_ : 0);
    SumChecksum();
    std::memmove(dict_, dict_ + keepFrom, wpos_ - keepFrom);
    wpos_ -= keepFrom;
    rpos_ -= keepFrom;
    adlerPos_ -= keepFrom;
    return true;
  }
  void SumChecksum() {
    adler_ = uint32_t(adler32_z(adler_, dict_ + adlerPos_, wpos_ - adlerPos_));
    adlerPos_ = wpos_;
  }

  // ---- units ---------------------------------------------------------------------------------
  // Decodes units until the input runs out, enough output waits, the stream ends or fails. Whether
  // anything was decoded.
  bool DecodeUnits() {
    bool any = false;
    while (phase_ != Phase::kDone && !error_ && wpos_ - rpos_ < kMaxPending) {
      if (!MakeRoom()) break;
      bool done;
      switch (phase_) {
        case Phase::kHeader: done = DecodeHeader(); break;
        case Phase::kBlockStart: done = DecodeBlockStart(); break;
        case Phase::kRaw: done = CopyRaw(); break;
        case Phase::kOps:
          done = Unread() >= kFastMargin + 8 ? DecodeOps<false>() : DecodeOps<true>();
          break;
        default: done = false;
      }
      if (!done) break;
      any = true;
    }
    return any;
  }

  bool DecodeHeader() {
    if (Unread() < 2) return false;
    const uint32_t cmf = in_[inPos_], flg = in_[inPos_ + 1];
    inPos_ += 2;
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 15) != kHeaderMethod) {
      Fail("LZHAM header damaged");
    } else if (flg & kHeaderDictFlag) {
      Fail("LZHAM stream needs a preset dictionary");
    } else if (int(cmf >> 4) + kMinWindowBits != windowBits_) {
      Fail("LZHAM stream written with another dictionary size");
    } else {
      phase_ = Phase::kBlockStart;
    }
    return true;
  }

  // The 2-bit block type and what follows it up to the block's contents, all or nothing.
  bool DecodeBlockStart() {
    BitReader r;
    LoadReader(&r);
    const uint32_t type = r.Get(2);
    uint32_t a = 0, b = 0;
    switch (type) {
      case kBlockSync:
        a = r.Get(2);
        r.AlignToByte();
        b = r.Get(16) << 16;
        b |= r.Get(16);
        break;
      case kBlockCompressed:
        b = r.Get(16) << 16;  // the arithmetic decoder's first four bytes
        b |= r.Get(16);
        a = r.Get(2);
        break;
      case kBlockRaw:
        a = r.Get(24);
        b = r.Get(8);
        r.AlignToByte();
        break;
      default:
        r.AlignToByte();
        a = r.Get(16) << 16;
        a |= r.Get(16);
        break;
    }
    if (!WithinInput(r)) return false;
    SaveReader(r);
    switch (type) {
      case kBlockSync:
        if (b != kSyncMarker) return Fail("LZHAM sync block damaged"), true;
        ApplyFlush(a);
        break;
      case kBlockCompressed:
        value_ = b;
        range_ = ~uint32_t(0);
        for (uint32_t& d : rep_) d = 1;
        state_ = 0;
        ApplyFlush(a);
        phase_ = Phase::kOps;
        break;
      case kBlockRaw:
        if (b != ((a ^ (a >> 8) ^ (a >> 16)) & 0xFF)) return Fail("LZHAM raw block damaged"), true;
        rawLeft_ = a + 1;
        phase_ = Phase::kRaw;
        break;
      default:
        SumChecksum();
        if (a != adler_) return Fail("LZHAM checksum mismatch: the data is damaged"), true;
        phase_ = Phase::kDone;
        break;
    }
    return true;
  }

  bool CopyRaw() {
    const size_t n = std::min({size_t(rawLeft_), Unread(), dictCap_ - wpos_,
                               kMaxPending - (wpos_ - rpos_)});
    if (!n) return false;
    std::memcpy(dict_ + wpos_, in_ + inPos_, n);
    wpos_ += n;
    inPos_ += n;
    rawLeft_ -= uint32_t(n);
    if (!rawLeft_) phase_ = Phase::kBlockStart;
    return true;
  }

  // LZ operations: quickly, many at a time, while the input holds more than any operation takes and
  // output has room; tentatively (kCareful), one at a time, near the end of the input.
  template <bool kCareful>
  bool DecodeOps();

  int windowBits_;
  size_t dictSize_, dictFinalCap_;
  const char* error_ = nullptr;
  int errorCode_ = 0;
  Phase phase_ = Phase::kHeader;

  uint8_t* in_ = nullptr;
  size_t inPos_ = 0, inFill_ = 0;
  uint32_t inBit_ = 0;

  uint8_t* dict_ = nullptr;
  size_t dictCap_ = 0;
  size_t wpos_ = 0, rpos_ = 0, adlerPos_ = 0;
  uint32_t adler_ = 1;
  uint32_t rawLeft_ = 0;

  uint32_t value_ = 0, range_ = 0;
  uint32_t state_ = 0;
  uint32_t rep_[4] = {1, 1, 1, 1};

  BitModel isMatch_[kStates], isRep_[kStates], isRep0_[kStates], isRep0Single_[kStates], isRep1_[kStates],
      isRep2_[kStates];
  HuffmanModel literal_, delta_, main_, repLen_[2], largeLen_[2], distLsb_;
};

template <bool kCareful>
bool Decoder::DecodeOps() {
  BitReader r;
  LoadReader(&r);
  uint32_t value = value_, range = range_, state = state_;
  uint32_t rep0 = rep_[0], rep1 = rep_[1], rep2 = rep_[2], rep3 = rep_[3];
  uint8_t* const dict = dict_;
  size_t wpos = wpos_;
  // An operation starts only where it has room (as MakeRoom made it) and while output waits below the limit.
  const size_t lastStart = dictCap_ - kOpRoom, pendingEnd = rpos_ + kMaxPending;
  const uint8_t* const fastEnd = in_ + inFill_ - kFastMargin;
  HeldUpdates held;
  bool any = false;

  auto bit = [&](BitModel& m) -> uint32_t {
    if (range < kArithTop) {
      value = (value << 8) | r.Get(8);
      range <<= 8;
    }
    const uint32_t x = m * (range >> kBitModelBits);
    uint32_t b;
    if (value < x) {
      range = x;
      b = 0;
    } else {
      value -= x;
      range -= x;
      b = 1;
    }
    if constexpr (kCareful) {
      held.bit[held.bits] = &m;
      held.bitValue[held.bits++] = uint8_t(b);
    } else {
      UpdateBitModel(m, b);
    }
    return b;
  };
  auto symbol = [&](HuffmanModel& m) -> uint32_t {
    r.Need(16);
    uint32_t len;
    const uint32_t s = m.Decode(r.Peek16(), &len);
    r.Skip(len);
    if constexpr (kCareful) {
      held.huff[held.huffs] = &m;
      held.symbol[held.huffs++] = uint16_t(s);
    } else {
      m.Count(s);
    }
    return s;
  };
  auto huge = [&]() -> uint32_t {
    uint32_t k = 0;
    while (k < 3 && r.Get(1)) ++k;
    return kHugeBase[k] + r.Get(kHugeBits[k]);
  };

  for (;;) {
    if constexpr (!kCareful) {
      if (r.p > fastEnd || wpos > lastStart || wpos >= pendingEnd) break;
    } else {
      if (any || wpos > lastStart || wpos >= pendingEnd) break;
    }
    const BitReader start = r;
    const uint32_t startValue = value, startRange = range;
    const uint32_t s = state;
    const uint32_t m = s >= kFirstMatchState ? 1 : 0;
    OpKind kind;
    uint32_t len = 0, dist = 0, lit = 0;
    if (!bit(isMatch_[s])) {
      kind = kOpLiteral;
      lit = symbol(s < kFirstMatchState ? literal_ : delta_);
    } else if (!bit(isRep_[s])) {
      const uint32_t sym = symbol(main_);
      if (sym < kMainFirstMatch) {
        kind = sym == kMainEndOfBlock ? kOpEndOfBlock : kOpReset;
      } else {
        kind = kOpMatch;
        const uint32_t v = sym - kMainFirstMatch;
        const uint32_t slot = (v >> 3) + 1;
        len = (v & 7) + kMinMatchLen;
        if ((v & 7) == 7) {
          const uint32_t e = symbol(largeLen_[m]);
          len = e == kLargeLenSymbols - 1 ? huge() : 9 + e;
        }
        const uint32_t n = kSlots.extra[slot];
        uint32_t x;
        if (n < 3) {
          x = r.GetUpTo24(n);
        } else {
          x = n > kDistLsbBits ? r.Get(n - kDistLsbBits) << kDistLsbBits : 0;
          x += symbol(distLsb_);
        }
        dist = kSlots.base[slot] + x;
      }
    } else if (bit(isRep0_[s])) {
      if (bit(isRep0Single_[s])) {
        kind = kOpShortRep;
        len = 1;
      } else {
        kind = kOpRep0;
        const uint32_t sym = symbol(repLen_[m]);
        len = sym == kRepLenSymbols - 1 ? huge() : sym + kMinMatchLen;
      }
    } else {
      const uint32_t sym = symbol(repLen_[m]);
      len = sym == kRepLenSymbols - 1 ? huge() : sym + kMinMatchLen;
      kind = bit(isRep1_[s]) ? kOpRep1 : bit(isRep2_[s]) ? kOpRep2 : kOpRep3;
    }
    if constexpr (kCareful) {
      if (!WithinInput(r)) {
        // The operation runs past the input: taken back whole, it is decoded again with more input.
        r = start;
        value = startValue;
        range = startRange;
        break;
      }
      held.Apply();
    }
    any = true;

    switch (kind) {
      case kOpLiteral:
        if (s >= kFirstMatchState) {
          if (rep0 > wpos) goto distance_error;
          lit ^= dict[wpos - rep0];
        }
        dict[wpos++] = uint8_t(lit);
        state = kNextAfterLiteral[s];
        continue;
      case kOpMatch:
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = dist;
        state = NextAfterFullMatch(int(s));
        break;
      case kOpShortRep: state = NextAfterShortRep(int(s)); break;
      case kOpRep0: state = NextAfterRep(int(s)); break;
      case kOpRep1:
        std::swap(rep0, rep1);
        state = NextAfterRep(int(s));
        break;
      case kOpRep2: {
        const uint32_t d = rep2;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = d;
        state = NextAfterRep(int(s));
        break;
      }
      case kOpRep3: {
        const uint32_t d = rep3;
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = d;
        state = NextAfterRep(int(s));
        break;
      }
      case kOpReset:
        rep0 = rep1 = rep2 = rep3 = 1;
        state = 0;
        continue;
      case kOpEndOfBlock:
        r.AlignToByte();
        phase_ = Phase::kBlockStart;
        goto out;
    }
    // A match: its distance must stay within the data decoded so far.
    if (rep0 > wpos) goto distance_error;
    lz::CopyMatchWild(dict + wpos, rep0, len);
    wpos += len;
  }
out:
  SaveReader(r);
  value_ = value;
  range_ = range;
  state_ = state;
  rep_[0] = rep0;
  rep_[1] = rep1;
  rep_[2] = rep2;
  rep_[3] = rep3;
  wpos_ = wpos;
  return any;

distance_error:
  wpos_ = wpos;
  Fail("LZHAM distance before the start of the data");
  return true;
}

Decoder* NewDecoder(int windowBits) {
  if (windowBits < kMinWindowBits || windowBits > kMaxWindowBits) return nullptr;
  Decoder* d = new (std::nothrow) Decoder(windowBits);
  if (d && !d->Init()) {
    delete d;
    return nullptr;
  }
  return d;
}

void DeleteDecoder(Decoder* d) { delete d; }

int Decode(Decoder* d, Windows* w) { return d->Step(w); }

const char* DecoderErrorText(const Decoder* d) { return d ? d->ErrorText() : "LZHAM decoder missing"; }

}  // namespace ksw::lzham
