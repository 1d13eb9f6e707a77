/*
 * Wraps zlib's deflate and inflate behind CodecStream. Each init allocates a zero-filled ZlibState
 * and sets zlib up with window bits that pick the framing: -15 raw, 15 zlib or 31 gzip. It then
 * installs the step and end callbacks. Each step copies the stream's windows into the z_stream,
 * makes one zlib call and advances the stream by what that call consumed and produced. A setup
 * that fails frees the state before returning zlib's result.
 */
#define ZLIB_CONST
#include "core/codec/deflate_codec.h"

#include <zlib.h>

#include "core/codec/codec_internal.h"

using namespace ksw::codec;

namespace {

struct ZlibState {
  StateBase base;
  z_stream z;
};

// methodByte 0x01 makes SetEncoder arm methodByteMode, so CodecStreamEncode writes that byte
// before the first deflate call; kNoMethodByte leaves zlib's or gzip's own header first.
int InitDeflate(CodecStream* s, int level, int windowBits, uint32_t methodByte) {
  ClearErrorText();
  ZlibState* st = NewState<ZlibState>(s);
  if (!st) return Z_MEM_ERROR;
  const int r = deflateInit2(&st->z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) {
    // With method, memory level and strategy fixed, Z_STREAM_ERROR points at the caller's level.
    SetErrorText(r == Z_STREAM_ERROR ? "deflate level outside -1..9" : "deflate cannot be set up");
    FreeState(s);
    return r;
  }
  SetEncoder(s, DeflateProcess, DeflateFinish, methodByte);
  return 0;
}

// Runs one zlib call over the stream's windows; the library's own totals are not used.
template <class Call>
int RunZlib(CodecStream* s, Call call) {
  ZlibState* st = StateOf<ZlibState>(s);
  z_stream& z = st->z;
  z.next_in = s->next_in;
  z.avail_in = s->avail_in;
  z.next_out = s->next_out;
  z.avail_out = s->avail_out;
  int r = call(&z);
  // The windows are advanced by differences: avail_in 100 with 30 left after the call gives 70
  // consumed.
  Advance(s, s->avail_in - z.avail_in, s->avail_out - z.avail_out);
  // Z_BUF_ERROR only means no progress, so it leaves the error text alone.
  if (r < 0 && r != Z_BUF_ERROR) SetErrorText(z.msg ? z.msg : "deflate stream error");
  return r;
}

}  // namespace

int RawDeflateEncodeInit(CodecStream* stream, int level) { return InitDeflate(stream, level, -15, kNoMethodByte); }
int RawDeflateEncodeInitMethodByte(CodecStream* stream, int level) { return InitDeflate(stream, level, -15, 0x01); }
int ZlibEncodeInit(CodecStream* stream, int level) { return InitDeflate(stream, level, 15, kNoMethodByte); }
int GzipEncodeInit(CodecStream* stream, int level) { return InitDeflate(stream, level, 31, kNoMethodByte); }

int DeflateProcess(CodecStream* stream, int flush) {
  return RunZlib(stream, [flush](z_stream* z) { return deflate(z, flush); });
}

int DeflateFinish(CodecStream* stream) {
  ZlibState* st = StateOf<ZlibState>(stream);
  // A null state means no encoder was set up: there is nothing to end, result 0.
  return st ? deflateEnd(&st->z) : 0;
}

int InflateInitWindow(CodecStream* stream, int windowBits) {
  ZlibState* st = NewState<ZlibState>(stream);
  if (!st) return Z_MEM_ERROR;
  const int r = inflateInit2(&st->z, windowBits);
  if (r != Z_OK) {
    SetErrorText("inflate cannot be set up");
    FreeState(stream);
    return r;
  }
  SetDecoder(stream, InflateProcess, InflateFinish);
  return 0;
}

int InflateProcess(CodecStream* stream, int flush) {
  const int r = RunZlib(stream, [flush](z_stream* z) { return inflate(z, flush); });
  // Z_NEED_DICT is 2, above the step results' ceiling of 1, so it must not escape as success.
  if (r == Z_NEED_DICT) {
    // Nothing in this system writes preset dictionaries: such data cannot be decoded here.
    SetErrorText("zlib stream needs a preset dictionary");
    return Z_DATA_ERROR;
  }
  return r;
}

int InflateFinish(CodecStream* stream) {
  ZlibState* st = StateOf<ZlibState>(stream);
  return st ? inflateEnd(&st->z) : 0;
}

int CodecStreamInitRawInflate(CodecStream* stream) {
  if (!stream) return Z_STREAM_ERROR;
  // ResetStream clears totals, callbacks and error text before the new state is made.
  ResetStream(stream);
  return InflateInitWindow(stream, -15);
}

int CodecStreamInitZlibInflate(CodecStream* stream) {
  if (!stream) return Z_STREAM_ERROR;
  ResetStream(stream);
  return InflateInitWindow(stream, 15);
}
