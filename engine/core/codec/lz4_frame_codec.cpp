#include "core/codec/lz4_frame_codec.h"

#include <lz4frame.h>

#include <algorithm>
#include <cstring>

#include "core/codec/codec_internal.h"

using namespace ksw::codec;

namespace {

struct Lz4FrameState {
  StateBase base;
  LZ4F_cctx* cctx;
  LZ4F_dctx* dctx;
  LZ4F_preferences_t prefs;
  uint32_t blockSize;
  uint8_t* inStage;  // a partial block waiting for the rest (one block)
  uint32_t inFill;
  uint8_t* outStage;  // compressed bytes waiting for output room
  uint32_t outStageSize;
  uint32_t outPending;
  uint32_t outRead;
  uint32_t flushDone;  // a sync flush has been completely delivered and no input came since
  uint32_t finished;   // the frame is ended and completely delivered
  uint32_t ending;     // the end of the frame sits in the output staging buffer
};

bool Failed(size_t r) {
  if (!LZ4F_isError(r)) return false;
  SetErrorText(LZ4F_getErrorName(r));
  return true;
}

void ReleaseEncoder(Lz4FrameState* st) {
  LZ4F_freeCompressionContext(st->cctx);
  st->cctx = nullptr;
  ZtkFree(st->inStage);
  ZtkFree(st->outStage);
  st->inStage = st->outStage = nullptr;
}

// Delivers staged output into the window; true when nothing is left staged.
bool Drain(CodecStream* s, Lz4FrameState* st) {
  const uint32_t n = std::min(st->outPending - st->outRead, s->avail_out);
  if (n) {
    std::memcpy(s->next_out, st->outStage + st->outRead, n);
    Advance(s, 0, n);
    st->outRead += n;
  }
  if (st->outRead < st->outPending) return false;
  st->outRead = st->outPending = 0;
  return true;
}

// Destination of the next library call: the window when it holds `bound` bytes, else the (empty)
// staging buffer.
struct Target {
  uint8_t* dst;
  size_t capacity;
  bool direct;
};
Target Destination(CodecStream* s, Lz4FrameState* st, size_t bound) {
  if (s->avail_out >= bound) return {s->next_out, s->avail_out, true};
  return {st->outStage, st->outStageSize, false};
}
void Produced(CodecStream* s, Lz4FrameState* st, const Target& t, size_t n) {
  if (t.direct) {
    Advance(s, 0, n);
  } else {
    st->outPending = uint32_t(n);
    st->outRead = 0;
  }
}

// Compresses n bytes (at most one block); false on a library error.
bool CompressBlock(CodecStream* s, Lz4FrameState* st, const uint8_t* src, size_t n) {
  const Target t = Destination(s, st, LZ4F_compressBound(n, &st->prefs));
  const size_t r = LZ4F_compressUpdate(st->cctx, t.dst, t.capacity, src, n, nullptr);
  if (Failed(r)) return false;
  Produced(s, st, t, r);
  return true;
}

}  // namespace

int Lz4FrameEncodeInit(CodecStream* stream, int level, int blockLog, int favourDecSpeed) {
  ClearErrorText();
  LZ4F_blockSizeID_t id;
  switch (blockLog) {
    case 16: id = LZ4F_max64KB; break;
    case 20: id = LZ4F_max1MB; break;
    case 22: id = LZ4F_max4MB; break;
    default: SetErrorText("LZ4 frame block size not supported"); return -1;
  }
  Lz4FrameState* st = NewState<Lz4FrameState>(stream);
  if (!st) return -1;
  st->prefs.frameInfo.blockSizeID = id;
  st->prefs.autoFlush = 1;  // the library keeps nothing back: partial blocks are staged here
  st->prefs.compressionLevel = level;
  st->prefs.favorDecSpeed = favourDecSpeed ? 1 : 0;
  st->blockSize = 1u << blockLog;
  const size_t bound = std::max({LZ4F_compressBound(st->blockSize, &st->prefs),
                                 LZ4F_compressBound(0, &st->prefs), size_t(LZ4F_HEADER_SIZE_MAX)});
  st->outStageSize = uint32_t(bound);
  st->inStage = static_cast<uint8_t*>(ZtkMalloc(st->blockSize));
  st->outStage = static_cast<uint8_t*>(ZtkMalloc(st->outStageSize));
  bool ok = st->inStage && st->outStage && !Failed(LZ4F_createCompressionContext(&st->cctx, LZ4F_VERSION));
  if (ok) {
    // The frame header leaves with the first output.
    const size_t r = LZ4F_compressBegin(st->cctx, st->outStage, st->outStageSize, &st->prefs);
    ok = !Failed(r);
    if (ok) st->outPending = uint32_t(r);
  } else if (!st->inStage || !st->outStage) {
    SetErrorText("LZ4 frame encoder out of memory");
  }
  if (!ok) {
    ReleaseEncoder(st);
    FreeState(stream);
    return -1;
  }
  SetEncoder(stream, Lz4FrameEncodeProcess, Lz4FrameEncodeEnd, kNoMethodByte);
  return 0;
}

int Lz4FrameEncodeProcess(CodecStream* stream, int flush) {
  Lz4FrameState* st = StateOf<Lz4FrameState>(stream);
  if ((stream->avail_in && !stream->next_in) || (stream->avail_out && !stream->next_out)) return -2;
  if (!Drain(stream, st)) return 0;
  if (st->ending) {
    // The end of the frame (or a flush) was staged and has now left.
    st->ending = 0;
    if (st->finished) return 1;
    st->flushDone = 1;
    return 1;
  }
  if (st->finished) return 1;
  if (st->flushDone) {
    if (stream->avail_in == 0 && flush == kCodecSyncFlush) return 1;
    st->flushDone = 0;
  }

  while (stream->avail_in && stream->avail_out && st->outPending == 0) {
    if (st->inFill == 0 && (stream->avail_in >= st->blockSize || flush != kCodecNoFlush)) {
      // Straight from the caller's input.
      const uint32_t n = std::min(stream->avail_in, st->blockSize);
      if (!CompressBlock(stream, st, stream->next_in, n)) return -1;
      Advance(stream, n, 0);
    } else {
      const uint32_t n = std::min(st->blockSize - st->inFill, stream->avail_in);
      std::memcpy(st->inStage + st->inFill, stream->next_in, n);
      st->inFill += n;
      Advance(stream, n, 0);
      if (st->inFill == st->blockSize) {
        if (!CompressBlock(stream, st, st->inStage, st->inFill)) return -1;
        st->inFill = 0;
      }
    }
    if (!Drain(stream, st)) return 0;
  }
  if (stream->avail_in || flush == kCodecNoFlush) return 0;

  // All input is taken and a flush or the end is asked: the staged partial block first.
  if (st->inFill) {
    if (!CompressBlock(stream, st, st->inStage, st->inFill)) return -1;
    st->inFill = 0;
    if (!Drain(stream, st)) return 0;
  }
  const Target t = Destination(stream, st, LZ4F_compressBound(0, &st->prefs));
  const size_t r = flush == kCodecFinish ? LZ4F_compressEnd(st->cctx, t.dst, t.capacity, nullptr)
                                         : LZ4F_flush(st->cctx, t.dst, t.capacity, nullptr);
  if (Failed(r)) return -1;
  Produced(stream, st, t, r);
  if (flush == kCodecFinish) st->finished = 1;
  if (!Drain(stream, st)) {
    st->ending = 1;
    return 0;
  }
  if (!st->finished) st->flushDone = 1;
  return 1;
}

int Lz4FrameEncodeEnd(CodecStream* stream) {
  Lz4FrameState* st = StateOf<Lz4FrameState>(stream);
  if (st) ReleaseEncoder(st);
  return 0;
}

int Lz4FrameDecodeInit(CodecStream* stream) {
  Lz4FrameState* st = NewState<Lz4FrameState>(stream);
  if (!st) return -4;
  if (Failed(LZ4F_createDecompressionContext(&st->dctx, LZ4F_VERSION))) {
    FreeState(stream);
    return -4;
  }
  SetDecoder(stream, Lz4FrameDecodeProcess, Lz4FrameDecodeEnd);
  return 0;
}

int Lz4FrameDecodeProcess(CodecStream* stream, int /*flush*/) {
  Lz4FrameState* st = StateOf<Lz4FrameState>(stream);
  size_t srcSize = stream->avail_in;
  size_t dstSize = stream->avail_out;
  const size_t hint = LZ4F_decompress(st->dctx, stream->next_out, &dstSize, stream->next_in, &srcSize, nullptr);
  if (Failed(hint)) return -1;
  Advance(stream, srcSize, dstSize);
  return hint == 0 ? 1 : 0;
}

int Lz4FrameDecodeEnd(CodecStream* stream) {
  Lz4FrameState* st = StateOf<Lz4FrameState>(stream);
  if (st) {
    LZ4F_freeDecompressionContext(st->dctx);
    st->dctx = nullptr;
  }
  return 0;
}
