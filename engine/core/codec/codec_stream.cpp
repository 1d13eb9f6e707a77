// The encoding side of CodecStream: the compress-ratio table, the method byte, the end of an encoder;
// and what every codec shares (error text, fixed-result callbacks).
#include "core/codec/codec_stream.h"

#include "core/codec/block_stream_codec.h"
#include "core/codec/bzip2_codec.h"
#include "core/codec/codec_internal.h"
#include "core/codec/deflate_codec.h"
#include "core/codec/lz4_frame_codec.h"
#include "core/codec/lzham_codec.h"
#include "core/codec/stored_codec.h"
#include "core/codec/xz_codec.h"
#include "core/codec/zstd_codec.h"

namespace ksw::codec {

namespace {
thread_local const char* tLastError = nullptr;
}  // namespace

void SetErrorText(const char* text) { tLastError = text; }
void ClearErrorText() { tLastError = nullptr; }

}  // namespace ksw::codec

using namespace ksw::codec;

const char* CodecStreamErrorText(void) {
  return ksw::codec::tLastError;
}

namespace {

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The compress-ratio table. The ranges do not overlap; any ratio outside them is a deflate level.
int InitByRatio(CodecStream* s, int v, uint32_t wantMethodByte) {
  if (In(v, 10, 19)) return GzipEncodeInit(s, v - 10);
  if (In(v, 21, 29)) return Bzip2EncodeInit(s, v - 20);
  if (In(v, 151, 159)) return Bzip2EncodeInit(s, v - 150);
  if (In(v, 31, 39)) return XzEncodeInit(s, v - 30, 0, 0xC0, 0);
  if (In(v, 41, 49)) return XzEncodeInit(s, v - 40, 0, 0xC0, 0);
  if (In(v, 51, 59)) return XzEncodeInit(s, v - 50, 0, 0xC0, 0);
  if (In(v, 61, 69)) return XzEncodeInit(s, v - 60, 1, 0xC0, 0);
  if (In(v, 131, 139)) return XzEncodeInit(s, v - 130, 0, kNoMethodByte, 0);
  if (In(v, 141, 149)) return XzEncodeInit(s, v - 140, 1, kNoMethodByte, 0);
  if (In(v, 270, 279)) return XzEncodeInit(s, v - 270, 0, kNoMethodByte, 1);
  if (In(v, 280, 289)) return XzEncodeInit(s, v - 280, 1, kNoMethodByte, 1);
  if (In(v, 71, 79)) return BlockStreamEncodeInit(s, v - 70, 0xE1);
  if (In(v, 81, 89)) return BlockStreamEncodeInit(s, v - 80, 0xE2);
  if (In(v, 91, 99)) return BlockStreamEncodeInit(s, v - 90, 0xE3);
  if (In(v, 101, 109)) return BlockStreamEncodeInit(s, v - 100, 0xF1);
  if (In(v, 111, 119)) return BlockStreamEncodeInit(s, v - 110, 0xF2);
  if (In(v, 121, 129)) return BlockStreamEncodeInit(s, v - 120, 0xF3);
  if (v == 160) return RawDeflateEncodeInitMethodByte(s, 0);
  if (In(v, 161, 163)) return BlockStreamEncodeInit(s, 10, 0xE5 + uint32_t(v - 161));  // level 10: held at 9
  if (In(v, 171, 192)) return ZstdEncodeInit(s, v - 170, 0x05);
  if (In(v, 201, 222)) return ZstdEncodeInit(s, v - 200, kNoMethodByte);
  if (In(v, 231, 239)) return LzhamEncodeInit(s, v - 230, 0x10);
  if (In(v, 241, 249)) return LzhamEncodeInit(s, v - 240, 0x11);
  if (In(v, 251, 259)) return LzhamEncodeInit(s, v - 250, 0x12);
  if (In(v, 261, 269)) return LzhamEncodeInit(s, v - 260, 0x14);
  if (In(v, 308, 332)) return Lz4FrameEncodeInit(s, v - 308, 16, 0);
  if (In(v, 338, 362)) return Lz4FrameEncodeInit(s, v - 338, 20, 0);
  if (In(v, 368, 392)) return Lz4FrameEncodeInit(s, v - 368, 22, 0);
  if (In(v, 408, 432)) return Lz4FrameEncodeInit(s, v - 408, 16, 1);
  if (In(v, 438, 462)) return Lz4FrameEncodeInit(s, v - 438, 20, 1);
  if (In(v, 468, 492)) return Lz4FrameEncodeInit(s, v - 468, 22, 1);
  if (In(v, 501, 522)) return ZstdEncodeInitParams(s, v - 500, 2, 0);
  if (In(v, 531, 552)) return ZstdEncodeInitParams(s, v - 530, 1, 0);
  if (In(v, 571, 592)) return ZstdEncodeInitParams(s, v - 570, 0, 0);
  if (In(v, 601, 622)) return ZstdEncodeInitParams(s, v - 600, 2, 1);
  if (In(v, 631, 652)) return ZstdEncodeInitParams(s, v - 630, 1, 1);
  if (In(v, 671, 692)) return ZstdEncodeInitParams(s, v - 670, 0, 1);
  return wantMethodByte ? RawDeflateEncodeInitMethodByte(s, v) : ZlibEncodeInit(s, v);
}

}  // namespace

int CodecStreamInitByRatio(CodecStream* stream, int ratio, uint32_t wantMethodByte) {
  if (!stream) return -1;
  ResetStream(stream);
  const int r = InitByRatio(stream, ratio, wantMethodByte);
  if (r != 0) {
    // An initialiser that fails has released what it allocated.
    stream->process = nullptr;
    stream->end = nullptr;
  }
  return r;
}

int CodecStreamEncode(CodecStream* stream, int flush) {
  if (!stream || !stream->process) return -2;
  StateBase* base = static_cast<StateBase*>(stream->state);
  if (base && base->error) return base->error;
  if (base && base->ended) return 1;
  bool wroteByte = false;
  if (stream->methodByteMode && !stream->done) {
    if (stream->avail_out == 0) return 0;
    if (!stream->next_out) return -2;
    *stream->next_out++ = uint8_t(stream->methodByte);
    stream->avail_out--;
    stream->total_out++;
    stream->markerCount = 1;
    stream->done = 1;
    wroteByte = true;
  }
  int r = stream->process(stream, flush);
  if (r == kCodecBufError && wroteByte) r = 0;  // the method byte was progress
  if (base) {
    if (r < 0 && r != kCodecBufError) base->error = r;
    if (r == 1 && flush == kCodecFinish) base->ended = 1;
  }
  return r;
}

int CodecStreamEncodeEnd(CodecStream* stream) {
  if (!stream) return -2;
  // An encoder without an end step (stored bytes) has nothing to release: result 0.
  const int r = stream->end ? stream->end(stream) : 0;
  FreeState(stream);
  stream->process = nullptr;
  stream->end = nullptr;
  return r;
}

int CodecStreamInitStoredEncode(CodecStream* stream) {
  if (!stream) return -1;
  ResetStream(stream);
  SetEncoder(stream, StoredEncodeProcess, nullptr, kNoMethodByte);
  return 0;
}
