// The decoding side of CodecStream: auto-detection by the first byte, the decode step and its end.
#include "core/codec/codec_dispatch.h"

#include "core/codec/block_stream_codec.h"
#include "core/codec/bzip2_codec.h"
#include "core/codec/codec_internal.h"
#include "core/codec/deflate_codec.h"
#include "core/codec/lz4_frame_codec.h"
#include "core/codec/lzham_codec.h"
#include "core/codec/stored_codec.h"
#include "core/codec/xz_codec.h"
#include "core/codec/zstd_codec.h"

using namespace ksw::codec;

namespace ksw {

DecoderChoice ChooseDecoder(uint8_t b) {
  DecoderChoice c{DecoderKind::kNone, true, 0, 0, 0};
  // Bytes that begin a codec's own header stay in place for the codec to read.
  if ((b & 0x0F) == 8 && b != 0x28) return {DecoderKind::kZlib, false, 15, 0, 0};
  switch (b) {
    case 0x1F: return {DecoderKind::kGzipOrZlib, false, 47, 0, 0};
    case 0x42: return {DecoderKind::kBzip2, false, 0, 0, 0};
    case 0xFD: return {DecoderKind::kXz, false, 0, 0, 0};
    case 0x04: return {DecoderKind::kLz4Frame, false, 0, 0, 0};
    case 0x28: return {DecoderKind::kZstd, false, 0, 0, 0};
    // Method bytes of the engine, consumed.
    case 0x00: c.kind = DecoderKind::kStored; return c;
    case 0x01: c.kind = DecoderKind::kRawDeflate; c.windowBits = -15; return c;
    case 0x05: c.kind = DecoderKind::kZstd; return c;
    case 0x80:
    case 0xC0: c.kind = DecoderKind::kXz; return c;
    default: break;
  }
  if (b >= 0x09 && b <= 0x17) {
    c.kind = DecoderKind::kLzham;
    c.windowBits = b + 6;
    return c;
  }
  if (BlockStreamMethodByte(b, &c.backend, &c.blockSize)) c.kind = DecoderKind::kBlockStream;
  return c;
}

}  // namespace ksw

namespace {

int InitDecoder(CodecStream* s, const ksw::DecoderChoice& c) {
  using ksw::DecoderKind;
  switch (c.kind) {
    case DecoderKind::kZlib:
    case DecoderKind::kGzipOrZlib:
    case DecoderKind::kRawDeflate: return InflateInitWindow(s, c.windowBits);
    case DecoderKind::kStored:
      SetDecoder(s, StoredDecodeProcess, EndReturnZero);
      return 0;
    case DecoderKind::kLz4Frame: return Lz4FrameDecodeInit(s);
    case DecoderKind::kZstd: return ZstdDecodeInit(s);
    case DecoderKind::kLzham: return LzhamDecodeInit(s, c.windowBits);
    case DecoderKind::kBzip2: return Bzip2DecodeInit(s);
    case DecoderKind::kXz: return XzDecodeInit(s);
    case DecoderKind::kBlockStream: return BlockStreamDecodeInit(s, c.backend, c.blockSize);
    case DecoderKind::kNone: break;
  }
  return -1;
}

// Runs the decoder's step; keeps a failed decoder failed and an ended one ended.
int RunDecoder(CodecStream* s) {
  StateBase* base = static_cast<StateBase*>(s->state);
  if (base && base->error) return base->error;
  if (base && base->ended) return 1;
  const int r = s->process(s, kCodecSyncFlush);
  if (base) {
    if (r < 0 && r != kCodecBufError) base->error = r;
    if (r == 1) base->ended = 1;
  }
  return r;
}

}  // namespace

int CodecStreamInitAutoDecode(CodecStream* stream) {
  if (!stream) return -2;
  // The decoder's state is allocated once the first byte has named it.
  ResetStream(stream);
  stream->methodByteMode = 1;
  stream->done = 0;
  return 0;
}

int CodecStreamDecode(CodecStream* stream, int /*flush*/) {
  if (!stream) return -2;
  if (stream->methodByteMode && !stream->done) {
    if (stream->avail_in == 0) return 0;
    if (!stream->next_in) return -2;
    stream->done = 1;
    const uint8_t first = stream->next_in[0];
    const ksw::DecoderChoice choice = ksw::ChooseDecoder(first);
    if (choice.consumed) {
      Advance(stream, 1, 0);
      stream->methodByte = 1;
    }
    if (choice.kind == ksw::DecoderKind::kNone) {
      stream->process = StepReturnMinusOne;
      stream->end = EndReturnMinusOne;
      SetErrorText("unknown compression method byte");
      return -1;
    }
    if (InitDecoder(stream, choice) != 0) {
      stream->process = StepReturnMinusFour;  // stays failed; ending it gives -1 (no end step)
      stream->end = nullptr;
      return -4;
    }
    const int r = RunDecoder(stream);
    return r == kCodecBufError && choice.consumed ? 0 : r;  // the method byte was progress
  }
  if (!stream->process) return -2;
  return RunDecoder(stream);
}

int CodecStreamDecodeEnd(CodecStream* stream) {
  if (!stream) return -2;
  int r;
  if ((stream->methodByteMode && !stream->done) || !stream->end) {
    r = -1;
  } else {
    r = stream->end(stream);
  }
  FreeState(stream);
  stream->process = nullptr;
  stream->end = nullptr;
  return r;
}
