// LZHAM encoder: the stream's framing (header, blocks of BlockSize(w) input bytes, sync blocks, the end
// block and Adler-32) around the block coder. Each block is parsed and coded with the models as they
// stand; when its coded form is not smaller than its input it is stored raw instead and the models go
// back to where they were before it.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/base/memory.h"
#include "core/codec/codec_stream.h"
#include "core/codec/lzham.h"
#include "core/codec/lzham_bit_writer.h"
#include "core/codec/lzham_format.h"
#include "core/codec/lzham_match_finder.h"
#include "core/codec/lzham_op_coder.h"
#include "core/codec/lzham_parser.h"

namespace ksw::lzham {

namespace {

// Matches reach back at most 2^26 bytes (64 MiB): beyond that the match finder's tables would not fit
// a 32-bit program. Larger dictionaries are still written (and read) as such.
constexpr int kMaxHistoryBits = 26;

struct LevelParams {
  bool binaryTree;    // binary trees, or hash chains
  bool shortMatches;  // 2- and 3-byte matches too
  bool lazy;          // the lazy parser, or the price-based one
  uint32_t depth;     // match candidates per position
  uint32_t nice;      // a match this long is taken without weighing others
};
constexpr LevelParams kLevels[10] = {
    {false, false, true, 0, 8},       {false, false, true, 4, 16},   {false, false, true, 12, 24},
    {false, true, true, 24, 32},      {true, true, false, 12, 32},   {true, true, false, 24, 48},
    {true, true, false, 32, 80},      {true, true, false, 48, 128},  {true, true, false, 80, 192},
    {true, true, false, 128, kMaxMatchLen},
};

constexpr size_t kRawHeader = 5;
constexpr size_t kFrameRoom = 16;  // header, sync or end block beside a block

MatchFinderParams FinderParams(int level, int windowBits) {
  const LevelParams& l = kLevels[level];
  return {std::min(windowBits, kMaxHistoryBits), BlockSize(windowBits), l.binaryTree, l.depth, l.shortMatches};
}

}  // namespace

class Encoder {
 public:
  Encoder(int level, int windowBits) : level_(level), windowBits_(windowBits), blockSize_(BlockSize(windowBits)) {}
  ~Encoder() { ZtkFree(out_); }

  bool Init() {
    mf_.Configure(FinderParams(level_, windowBits_));
    if (!parser_.Init(kLevels[level_].nice) || !EnsureOut(kFrameRoom)) return false;
    models_.Init(windowBits_);
    // The header: CM 14 and CINFO, then FLEVEL and FCHECK making the pair a multiple of 31.
    const uint32_t cmf = uint32_t(windowBits_ - kMinWindowBits) << 4 | kHeaderMethod;
    uint32_t flg = HeaderLevelField(level_) << 6;
    if (const uint32_t r = (cmf * 256 + flg) % 31) flg += 31 - r;
    out_[outLen_++] = uint8_t(cmf);
    out_[outLen_++] = uint8_t(flg);
    return true;
  }

  int Step(Windows* w, int flush) {
    if (error_) return error_;
    bool progress = Drain(w);
    if (finished_) return outPos_ == outLen_ ? kStreamEnd : kOk;
    while (outPos_ == outLen_) {
      if (w->avail_in) {
        const size_t n = std::min<size_t>(w->avail_in, blockSize_ - mf_.Ahead());
        if (!mf_.Append(w->next_in, n)) return Fail(kMemError);
        adler_ = uint32_t(adler32_z(adler_, w->next_in, n));
        w->next_in += n;
        w->avail_in -= n;
        progress = true;
        flushed_ = false;
        if (mf_.Ahead() == blockSize_) {
          if (!CodeBlock()) return Fail(kMemError);
          Drain(w);
        }
        continue;
      }
      if (flush == kCodecNoFlush) break;
      // A sync flush repeated with nothing new (its output had filled the window) adds nothing.
      if (flush == kCodecSyncFlush && flushed_ && mf_.Ahead() == 0) break;
      if (!CodeBlock() || !EnsureOut(outLen_ + kFrameRoom)) return Fail(kMemError);
      if (flush == kCodecFinish) {
        const uint8_t end[5] = {kEofBlockByte, uint8_t(adler_ >> 24), uint8_t(adler_ >> 16), uint8_t(adler_ >> 8),
                                uint8_t(adler_)};
        Append(end, 5);
        finished_ = true;
      } else {
        const uint8_t sync[5] = {uint8_t(kFlushSync << 4), 0, 0, 0xFF, 0xFF};
        Append(sync, 5);
        flushed_ = true;
      }
      Drain(w);
      if (finished_) return outPos_ == outLen_ ? kStreamEnd : kOk;
      return kOk;
    }
    return progress ? kOk : kBufError;
  }

 private:
  int Fail(int code) {
    error_ = code;
    return code;
  }

  bool EnsureOut(size_t n) {
    if (n <= outCap_) return true;
    const size_t cap = std::max(n, std::min<size_t>(outCap_ * 2, blockSize_ + kRawHeader + 2 * kFrameRoom));
    uint8_t* grown = static_cast<uint8_t*>(ZtkRealloc(out_, cap));
    if (!grown) return false;
    out_ = grown;
    outCap_ = cap;
    return true;
  }

  void Append(const uint8_t* p, size_t n) {
    std::memcpy(out_ + outLen_, p, n);
    outLen_ += n;
  }

  // Codes the input not yet coded as one block (compressed, or raw when that is not smaller).
  bool CodeBlock() {
    const uint32_t len = uint32_t(mf_.Ahead());
    if (len == 0) return true;
    if (!EnsureOut(outLen_ + kRawHeader + len + kFrameRoom) || !writer_.Reserve(len)) return false;
    const uint8_t* const block = mf_.Cur();
    saved_ = models_;

    // Compressed: only worth keeping when smaller than the input.
    writer_.Begin(out_ + outLen_, len - 1);
    writer_.PutBits(kBlockCompressed, 2);
    writer_.ArithStart();
    writer_.PutBits(kFlushNone, 2);
    LzState state;
    state.Reset();
    uint32_t left = len;
    while (left && !writer_.Overflowed()) {
      const uint8_t* at = mf_.Cur();
      const Op* ops;
      const uint32_t n = kLevels[level_].lazy ? parser_.ParseLazy(mf_, models_, state, left, &ops)
                                              : parser_.Parse(mf_, models_, state, left, &ops);
      for (uint32_t i = 0; i < n; ++i) {
        CodeOp(writer_, models_, state, ops[i], at);
        at += ops[i].len;
        left -= ops[i].len;
      }
    }
    if (left) mf_.Skip(left, kLevels[level_].nice);  // given up: the rest only enters the tables
    CodeEndOfBlock(writer_, models_, state);
    const size_t size = writer_.Finish();
    if (size) {
      outLen_ += size;
      return true;
    }

    // Raw: 2 bits of type, 24 of length - 1, 8 of check, 6 of padding, then the bytes.
    models_ = saved_;
    const uint32_t m = len - 1;
    const uint32_t check = (m ^ (m >> 8) ^ (m >> 16)) & 0xFF;
    const uint64_t bits = (uint64_t(kBlockRaw) << 38) | (uint64_t(m) << 14) | (uint64_t(check) << 6);
    const uint8_t header[kRawHeader] = {uint8_t(bits >> 32), uint8_t(bits >> 24), uint8_t(bits >> 16),
                                        uint8_t(bits >> 8), uint8_t(bits)};
    Append(header, kRawHeader);
    Append(block, len);
    return true;
  }

  bool Drain(Windows* w) {
    const size_t n = std::min<size_t>(outLen_ - outPos_, w->avail_out);
    if (n) std::memcpy(w->next_out, out_ + outPos_, n);
    outPos_ += n;
    w->next_out += n;
    w->avail_out -= n;
    if (outPos_ == outLen_ && !finished_) outPos_ = outLen_ = 0;
    return n != 0;
  }

  const int level_, windowBits_;
  const uint32_t blockSize_;
  MatchFinder mf_;
  Parser parser_;
  BlockWriter writer_;
  Models models_;
  Models saved_;  // the models before the block being coded
  uint8_t* out_ = nullptr;
  size_t outCap_ = 0, outLen_ = 0, outPos_ = 0;
  uint32_t adler_ = 1;
  int error_ = 0;
  bool finished_ = false;
  bool flushed_ = false;  // the last thing written is a sync block
};

Encoder* NewEncoder(int level, int windowBits) {
  if (windowBits < kMinWindowBits || windowBits > kMaxWindowBits) return nullptr;
  level = level < 1 ? 1 : level > 9 ? 9 : level;
  Encoder* e = new (std::nothrow) Encoder(level, windowBits);
  if (e && !e->Init()) {
    delete e;
    return nullptr;
  }
  return e;
}

void DeleteEncoder(Encoder* e) { delete e; }

int Encode(Encoder* e, Windows* w, int flush) { return e->Step(w, flush); }

uint64_t EncoderMemoryBound(int level, int windowBits) {
  level = std::clamp(level, 1, 9);
  windowBits = std::clamp(windowBits, kMinWindowBits, kMaxWindowBits);
  const uint64_t block = BlockSize(windowBits);
  return sizeof(Encoder) + MatchFinder::MemoryBound(FinderParams(level, windowBits)) + Parser::MemoryBound() +
         (block + kRawHeader + 2 * kFrameRoom) + (block + 16) * (sizeof(uint8_t) + sizeof(uint32_t));
}

}  // namespace ksw::lzham
