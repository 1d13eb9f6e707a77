#include "core/patch/patch_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/codec/deflate_codec.h"
#include "core/patch/match_finder.h"

namespace ksw::patch {
namespace {

constexpr int32_t kDefaultRatio = 9;
constexpr int32_t kDefaultStreamKb = 16;
constexpr uint32_t kMergeRoom = 10;         // an instruction is merged in place only with more room
constexpr int kMaxIdleCodecCalls = 8;
constexpr uint64_t kWorkSlice = 256 * 1024;  // target bytes consumed between two deliveries

}  // namespace

int InitChannelCodec(CodecStream* stream, int32_t compressratio, int c, bool* methodByte) {
  std::memset(stream, 0, sizeof(*stream));
  const uint32_t v = uint32_t(compressratio == -1 ? kDefaultRatio : compressratio);
  const uint32_t r = v >= 11 ? v : 1;
  if (r <= 20) {
    // Raw deflate without a method byte: the default level for ratios up to 10, else level 9.
    *methodByte = false;
    return RawDeflateEncodeInit(stream, r < 6 ? Z_DEFAULT_COMPRESSION : 9);
  }
  uint32_t h = r;
  if (r & (1u << 30)) {
    h = c == kChannelInstructions ? (r & 0xFFFF) : ((r >> 16) & 0x3FFF);  // two ratios in one value
  } else if (c == kChannelInstructions && r >= 51 && r <= 59) {
    h = 9;  // instructions in deflate, literals in xz
  }
  *methodByte = true;
  return CodecStreamInitByRatio(stream, int(h), 1);
}

int PatchEncoder::Init(int32_t compressratio, int32_t sizestreamkb) {
  End();
  for (Channel& c : ch_) c = Channel();
  allConsumed_ = 0;
  methodByte_ = false;
  last_ = Last();
  identical_ = true;
  cur_ = pos_ = 0;
  stats_ = MakeDifStats{};
  error_ = 0;
  int32_t kb = sizestreamkb < 0 ? kDefaultStreamKb : sizestreamkb == 0 ? 1 : sizestreamkb;
  kb = std::min(kb, kMaxStreamKb);
  cap_ = uint32_t(kb) * 1024;
  for (int c = 0; c < 2; ++c) {
    bool mb = false;
    if (InitChannelCodec(&ch_[c].codec, compressratio, c, &mb) != 0) return Fail();
    ch_[c].open = true;
    methodByte_ = mb;
    ch_[c].buf = HeapAlloc<uint8_t>(cap_);
    if (!ch_[c].buf) return Fail();
  }
  outCap_ = 2 * uint64_t(cap_);
  out_ = HeapAlloc<uint8_t>(outCap_);
  if (!out_) return Fail();
  return 0;
}

void PatchEncoder::End() {
  for (Channel& c : ch_) {
    if (c.open) CodecStreamEncodeEnd(&c.codec);
    c.open = false;
    ZtkFree(c.buf);
    c.buf = nullptr;
  }
  ZtkFree(out_);
  out_ = nullptr;
  outCap_ = outFill_ = outSent_ = 0;
}

int PatchEncoder::Fail() {
  error_ = kPatchError;
  return kPatchError;
}

uint32_t PatchEncoder::Deliver(uint8_t* out, uint32_t room) {
  const uint32_t n = uint32_t(std::min<uint64_t>(room, outFill_ - outSent_));
  if (n) std::memcpy(out, out_ + outSent_, n);
  outSent_ += n;
  if (outSent_ == outFill_) outSent_ = outFill_ = 0;
  return n;
}

// Makes room for `needRoom` more framed bytes: drops what the caller already took (only between
// blocks, when `compact`), then grows by 4k KiB steps.
bool PatchEncoder::GrowOutput(uint64_t needRoom, bool compact) {
  // Moving the undelivered bytes to the front only once at least as much was delivered keeps the
  // cost of compaction proportional to the bytes produced.
  if (compact && outSent_ > 0 && outSent_ >= outFill_ - outSent_) {
    std::memmove(out_, out_ + outSent_, outFill_ - outSent_);
    outFill_ -= outSent_;
    outSent_ = 0;
  }
  if (outCap_ - outFill_ >= needRoom) return true;
  const uint64_t step = 4 * uint64_t(cap_);
  uint64_t cap = outCap_;
  while (cap - outFill_ < needRoom) cap += step;
  uint8_t* grown = static_cast<uint8_t*>(ZtkRealloc(out_, cap));
  if (!grown) return false;
  out_ = grown;
  outCap_ = cap;
  return true;
}

// Compresses channel c's buffer into one framed block: header byte, size field, codec output.
int PatchEncoder::Compress(int c, bool finish) {
  Channel& ch = ch_[c];
  if (ch.ended) return Fail();
  // 4-byte size field once the channel has taken in 128 raw bytes or more.
  const bool wide = ch.consumed + ch.fill >= 128;
  if (!GrowOutput(8, true)) return Fail();
  const uint64_t at = outFill_;
  uint8_t header = kHeaderNewForm | (wide ? kHeaderSize4 : kHeaderSize1) | uint8_t(c);
  if (finish) header |= kHeaderLast;
  if (methodByte_) header |= kHeaderMethodByte;
  const uint64_t payload = at + 1 + (wide ? 4 : 1);
  outFill_ = payload;

  CodecStream& s = ch.codec;
  s.next_in = ch.buf;
  s.avail_in = ch.fill;
  int idle = 0;
  for (;;) {
    if (outFill_ == outCap_ && !GrowOutput(1, false)) return Fail();
    const uint64_t room = std::min<uint64_t>(outCap_ - outFill_, UINT32_MAX);
    s.next_out = out_ + outFill_;
    s.avail_out = uint32_t(room);
    const uint32_t inBefore = s.avail_in;
    const int r = CodecStreamEncode(&s, finish ? kCodecFinish : kCodecSyncFlush);
    const uint64_t made = room - s.avail_out;
    outFill_ += made;
    if (r < 0 && r != kCodecBufError) return Fail();
    // Sync: done once all input is taken and the codec stopped with room left. Finish: at the end.
    if (finish ? r == kCodecStreamEnd : (s.avail_in == 0 && s.avail_out > 0)) break;
    if (made == 0 && s.avail_in == inBefore && s.avail_out > 0) {
      if (++idle > kMaxIdleCodecCalls) return Fail();
    } else {
      idle = 0;
    }
  }
  ch.consumed += ch.fill;
  allConsumed_ += ch.fill;
  ch.fill = 0;
  ch.lastBlockAt = allConsumed_;

  const uint64_t size = outFill_ - payload;
  if (size == 0) {
    if (!finish) {
      outFill_ = at;  // nothing came out: the header is taken back
      return 0;
    }
    out_[at] = uint8_t(header & ~kHeaderSize4);  // a last block without payload
    outFill_ = at + 1;
    ch.ended = true;
    return 0;
  }
  if (!wide && size > 0xFF) {
    // A short channel whose codec wrote more than a one-byte field holds: widen the field.
    if (!GrowOutput(3, false)) return Fail();
    std::memmove(out_ + payload + 3, out_ + payload, size);
    outFill_ += 3;
    header = uint8_t(header | kHeaderSize4);
    StoreU32(out_ + at + 1, uint32_t(size));
  } else if (wide) {
    if (size > UINT32_MAX) return Fail();
    StoreU32(out_ + at + 1, uint32_t(size));
  } else {
    out_[at + 1] = uint8_t(size);
  }
  out_[at] = header;
  ch.produced += size;
  if (finish) ch.ended = true;
  return 0;
}

// A full channel buffer: first every other channel that lags 4k KiB of consumed raw bytes behind
// is flushed (so that a reader never buffers more than that of one channel while waiting for the
// other), then the full one.
int PatchEncoder::BufferFull(int c) {
  const uint64_t lag = 4 * uint64_t(cap_);
  if (allConsumed_ >= lag) {
    for (int o = 0; o < 2; ++o) {
      Channel& other = ch_[o];
      if (o == c || other.ended || other.fill == 0) continue;
      if (other.lastBlockAt <= allConsumed_ - lag && Compress(o, false) != 0) return kPatchError;
    }
  }
  return Compress(c, false);
}

int PatchEncoder::Write(int c, const uint8_t* p, uint64_t n) {
  Channel& ch = ch_[c];
  if (ch.ended) return Fail();  // data after the channel was finished
  while (n > 0) {
    const uint32_t take = uint32_t(std::min<uint64_t>(n, cap_ - ch.fill));
    std::memcpy(ch.buf + ch.fill, p, take);
    ch.fill += take;
    ch.rawWritten += take;
    p += take;
    n -= take;
    if (ch.fill == cap_ && BufferFull(c) != 0) return kPatchError;
  }
  return 0;
}

// Takes the previous instruction back out of channel 0 when it is still buffered there whole and
// the buffer has more than 10 bytes free.
bool PatchEncoder::Takeback(const Last& last) {
  Channel& ch = ch_[kChannelInstructions];
  if (ch.fill < last.size || cap_ - ch.fill <= kMergeRoom) return false;
  ch.fill -= last.size;
  ch.rawWritten -= last.size;
  return true;
}

int PatchEncoder::EmitInsert(const uint8_t* bytes, uint64_t n) {
  if (error_) return error_;
  if (n == 0) return 0;
  identical_ = false;
  cur_ += n;
  pos_ += n;
  stats_.literal_bytes += n;
  uint64_t length = n;
  if (last_.kind == Kind::kInsert && Takeback(last_)) length += last_.length;
  uint8_t ins[kMaxInstructionSize];
  const size_t size = EncodeInsert(length, ins);
  if (Write(kChannelInstructions, ins, size) != 0) return kPatchError;
  last_ = Last{Kind::kInsert, uint32_t(size), length, 0, 0};
  return Write(kChannelLiterals, bytes, n);
}

int PatchEncoder::EmitCopy(uint64_t source, uint64_t length) {
  if (error_) return error_;
  if (length == 0) return 0;
  uint64_t expected = cur_;
  if (source != expected) identical_ = false;
  if (source == pos_) {
    stats_.same_position_bytes += length;
  } else {
    stats_.other_position_bytes += length;
  }
  cur_ = source + length;
  pos_ += length;
  if (last_.kind == Kind::kCopy && last_.source + last_.length == source && expected >= last_.length &&
      Takeback(last_)) {
    source = last_.source;
    length += last_.length;
    expected = last_.expected;
  }
  uint8_t ins[kMaxInstructionSize];
  const size_t size = EncodeCopy(source, length, expected, ins);
  if (Write(kChannelInstructions, ins, size) != 0) return kPatchError;
  last_ = Last{Kind::kCopy, uint32_t(size), length, source, expected};
  return 0;
}

int PatchEncoder::Finish() {
  if (error_) return error_;
  for (int c = 0; c < 2; ++c) {
    Channel& ch = ch_[c];
    if (ch.ended) continue;
    if (ch.rawWritten == 0 && ch.produced == 0) {
      // A channel that never carried data: the single byte 0x88 + channel.
      if (!GrowOutput(1, true)) return Fail();
      out_[outFill_++] = uint8_t(kHeaderNewForm | kHeaderLast | c);
      ch.ended = true;
      continue;
    }
    if (Compress(c, true) != 0) return kPatchError;
  }
  return 0;
}

}  // namespace ksw::patch

// ---- the writer's C interface ------------------------------------------------------------------
struct MakeDifState {
  ksw::patch::PatchEncoder encoder;
  ksw::patch::MatchFinder finder;
  CompressionParam param;
  uint64_t totalReference = 0;
  uint32_t adler = 1;
  bool inputEnded = false;  // the first FlushMakeDif call ended the target
};

using ksw::patch::kPatchError;

namespace {

void Deliver(MakeDifContext* ctx) {
  if (ctx->avail_out == 0 || !ctx->next_out) return;
  const uint32_t n = ctx->state->encoder.Deliver(ctx->next_out, ctx->avail_out);
  ctx->next_out += n;
  ctx->avail_out -= n;
  ctx->total_out += n;
  ctx->out_last_call += n;
}

// Consumes target bytes while input and output room remain.
int Work(MakeDifContext* ctx) {
  MakeDifState* st = ctx->state;
  for (;;) {
    Deliver(ctx);
    if (ctx->avail_in == 0 || ctx->avail_out == 0) return 0;
    if (!ctx->next_in) return kPatchError;
    const uint32_t n = uint32_t(std::min<uint64_t>(ctx->avail_in, ksw::patch::kWorkSlice));
    if (st->finder.Consume(st->encoder, ctx->next_in, n) != 0) return kPatchError;
    st->adler = ksw::patch::Adler32(st->adler, ctx->next_in, n);
    ctx->next_in += n;
    ctx->avail_in -= n;
    ctx->total_in += n;
    ctx->in_last_call += n;
  }
}

int Close(MakeDifContext* ctx, uint32_t* adler, uint32_t* identical, MakeDifStats* stats) {
  if (!ctx) return kPatchError;
  MakeDifState* st = ctx->state;
  if (!st) return 0;
  if (adler) *adler = st->adler;
  if (identical) {
    *identical = st->encoder.identical_so_far() && ctx->total_in == st->totalReference ? 1 : 0;
  }
  if (stats) *stats = st->encoder.stats();
  st->~MakeDifState();
  ZtkFree(st);
  ctx->state = nullptr;
  return 0;
}

}  // namespace

void InitDefaultCompressionParam(CompressionParam* param) {
  if (!param) return;
  param->size = 64;
  param->compressratio = 9;
  param->blocksize = -1;
  for (int32_t& v : param->unused3to6) v = -1;
  param->hashmemorykb = -1;
  param->alignthreshold = -1;
  param->maxalignedsearch = -1;
  param->nbhashbits = -1;
  param->minalign = -1;
  param->sizestreamkb = 16;
}

uint32_t GetCompressionParamSize(void) { return sizeof(CompressionParam); }

int MakeDifInit(MakeDifContext* ctx, const CompressionParam* param) {
  if (!ctx) return kPatchError;
  ctx->state = nullptr;
  ClearMakeDifWindows(ctx);
  ctx->checksum = 1;

  CompressionParam p;
  InitDefaultCompressionParam(&p);
  if (param) {
    std::memcpy(&p, param, sizeof(p));
    if (p.alignthreshold == -1) p.alignthreshold = 8;
    if (p.maxalignedsearch == -1) p.maxalignedsearch = 8;
  }
  // The index and the search cover the first buffer; the sizes of all count as the reference size.
  const uint8_t* ref = nullptr;
  uint64_t refSize = 0, total = 0;
  if (ctx->reference_count > 0 && ctx->references) {
    ref = ctx->references[0].data;
    refSize = ref ? ctx->references[0].size : 0;
    for (uint32_t i = 0; i < ctx->reference_count; ++i) {
      total = ksw::SaturatingAdd<uint64_t>(total, ctx->references[i].size);
    }
  }
  void* mem = ZtkMalloc(sizeof(MakeDifState));
  if (!mem) return kPatchError;
  MakeDifState* st = new (mem) MakeDifState();
  st->param = p;
  st->totalReference = total;
  if (st->encoder.Init(p.compressratio, p.sizestreamkb) != 0 ||
      st->finder.Init(ref, refSize, total, p) != 0) {
    st->~MakeDifState();
    ZtkFree(st);
    return kPatchError;
  }
  ctx->state = st;
  return 0;
}

int DoMakeDifWork(MakeDifContext* ctx) {
  if (!ctx || !ctx->state) return kPatchError;
  ctx->in_last_call = ctx->out_last_call = 0;
  if (ctx->state->inputEnded && ctx->avail_in > 0) return kPatchError;
  return Work(ctx);
}

int FlushMakeDif(MakeDifContext* ctx) {
  if (!ctx || !ctx->state) return kPatchError;
  MakeDifState* st = ctx->state;
  ctx->in_last_call = ctx->out_last_call = 0;
  if (!st->inputEnded) {
    if (Work(ctx) != 0) return kPatchError;
    if (ctx->avail_in > 0) return 0;  // more output room first
    st->inputEnded = true;
    if (st->finder.Finish(st->encoder) != 0 || st->encoder.Finish() != 0) return kPatchError;
  } else if (ctx->avail_in > 0) {
    return kPatchError;  // input after the end of the target
  }
  if (st->encoder.error()) return kPatchError;
  Deliver(ctx);
  return st->encoder.pending() == 0 && st->encoder.finished() ? 1 : 0;
}

int CloseMakeDif(MakeDifContext* ctx, uint32_t* adler, uint32_t* identical) {
  return Close(ctx, adler, identical, nullptr);
}

int CloseMakeDifWithStats(MakeDifContext* ctx, uint32_t* adler, uint32_t* identical, MakeDifStats* stats) {
  return Close(ctx, adler, identical, stats);
}
