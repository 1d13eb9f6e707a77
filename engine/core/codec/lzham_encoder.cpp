// LZHAM encoder. For now every block is stored raw: a valid stream that any LZHAM decoder reads.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/base/memory.h"
#include "core/codec/codec_stream.h"
#include "core/codec/lzham.h"
#include "core/codec/lzham_format.h"

namespace ksw::lzham {

class Encoder {
 public:
  Encoder(int level, int windowBits) : level_(level), windowBits_(windowBits) {}
  ~Encoder() {
    ZtkFree(block_);
    ZtkFree(out_);
  }

  bool Init() {
    blockCap_ = BlockSize(windowBits_);
    block_ = static_cast<uint8_t*>(ZtkMalloc(blockCap_));
    out_ = static_cast<uint8_t*>(ZtkMalloc(blockCap_ + kFrame));
    if (!block_ || !out_) return false;
    // The header: CM 14 and CINFO, then FLEVEL and FCHECK making the pair a multiple of 31.
    const uint32_t cmf = uint32_t(windowBits_ - kMinWindowBits) << 4 | kHeaderMethod;
    uint32_t flg = HeaderLevelField(level_) << 6;
    if (const uint32_t r = (cmf * 256 + flg) % 31) flg += 31 - r;
    out_[outLen_++] = uint8_t(cmf);
    out_[outLen_++] = uint8_t(flg);
    return true;
  }

  int Step(Windows* w, int flush) {
    bool progress = Drain(w);
    if (finished_) return outPos_ == outLen_ ? kStreamEnd : kOk;
    while (outPos_ == outLen_) {
      if (w->avail_in) {
        const size_t n = std::min<size_t>(w->avail_in, blockCap_ - fill_);
        std::memcpy(block_ + fill_, w->next_in, n);
        adler_ = uint32_t(adler32_z(adler_, w->next_in, n));
        w->next_in += n;
        w->avail_in -= n;
        fill_ += n;
        progress = true;
        flushed_ = false;
        if (fill_ == blockCap_) {
          EmitBlock();
          Drain(w);
        }
        continue;
      }
      if (flush == kCodecNoFlush) break;
      // A sync flush repeated with nothing new (its output had filled the window) adds nothing.
      if (flush == kCodecSyncFlush && flushed_ && fill_ == 0) break;
      if (fill_) EmitBlock();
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
  static constexpr size_t kFrame = 16;

  void Append(const uint8_t* p, size_t n) {
    std::memcpy(out_ + outLen_, p, n);
    outLen_ += n;
  }

  // The buffered input as a raw block: 2 bits of type, 24 of length - 1, 8 of check, 6 of padding.
  void EmitBlock() {
    const uint32_t m = uint32_t(fill_ - 1);
    const uint32_t check = (m ^ (m >> 8) ^ (m >> 16)) & 0xFF;
    const uint64_t bits = (uint64_t(kBlockRaw) << 38) | (uint64_t(m) << 14) | (uint64_t(check) << 6);
    const uint8_t header[5] = {uint8_t(bits >> 32), uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8),
                               uint8_t(bits)};
    Append(header, 5);
    Append(block_, fill_);
    fill_ = 0;
  }

  bool Drain(Windows* w) {
    const size_t n = std::min<size_t>(outLen_ - outPos_, w->avail_out);
    std::memcpy(w->next_out, out_ + outPos_, n);
    outPos_ += n;
    w->next_out += n;
    w->avail_out -= n;
    if (outPos_ == outLen_ && !finished_) outPos_ = outLen_ = 0;
    return n != 0;
  }

  int level_, windowBits_;
  uint8_t* block_ = nullptr;
  uint8_t* out_ = nullptr;
  size_t blockCap_ = 0, fill_ = 0, outLen_ = 0, outPos_ = 0;
  uint32_t adler_ = 1;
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

uint64_t EncoderMemoryBound(int, int windowBits) { return BlockSize(windowBits) + 4096; }

}  // namespace ksw::lzham
