#include "core/codec/bzip2_codec.h"

#include <bzlib.h>

#include "core/codec/codec_internal.h"

using namespace ksw::codec;

namespace {

struct Bzip2State {
  StateBase base;
  bz_stream bz;
  uint32_t open;  // the library's stream is set up
};

// Runs one bzip2 call over the stream's windows; reports whether anything moved. bzip2's own totals
// are 2 x 32 bits and not used.
template <class Call>
int RunBzip2(CodecStream* s, bool* progress, Call call) {
  bz_stream& bz = StateOf<Bzip2State>(s)->bz;
  bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(s->next_in));
  bz.avail_in = s->avail_in;
  bz.next_out = reinterpret_cast<char*>(s->next_out);
  bz.avail_out = s->avail_out;
  const int r = call(&bz);
  const uint32_t consumed = s->avail_in - bz.avail_in;
  const uint32_t produced = s->avail_out - bz.avail_out;
  Advance(s, consumed, produced);
  *progress = consumed || produced;
  return r;
}

const char* Bzip2ErrorText(int r) {
  switch (r) {
    case BZ_SEQUENCE_ERROR: return "bzip2 calls out of sequence";
    case BZ_PARAM_ERROR: return "bzip2 parameter error";
    case BZ_MEM_ERROR: return "bzip2 out of memory";
    case BZ_DATA_ERROR: return "bzip2 data damaged";
    case BZ_DATA_ERROR_MAGIC: return "bzip2 signature missing";
    default: return "bzip2 error";
  }
}

}  // namespace

int Bzip2EncodeInit(CodecStream* stream, int blockSize) {
  ClearErrorText();
  if (blockSize == -1) blockSize = 9;
  Bzip2State* st = NewState<Bzip2State>(stream);
  if (!st) return -1;
  if (BZ2_bzCompressInit(&st->bz, blockSize, 0, 30) != BZ_OK) {
    SetErrorText("bzip2 refuses its settings");
    FreeState(stream);
    return -1;
  }
  st->open = 1;
  SetEncoder(stream, Bzip2EncodeProcess, Bzip2EncodeEnd, kNoMethodByte);
  return 0;
}

int Bzip2EncodeProcess(CodecStream* stream, int flush) {
  const int action = flush == kCodecFinish ? BZ_FINISH : flush != kCodecNoFlush ? BZ_FLUSH : BZ_RUN;
  bool progress = false;
  const int r = RunBzip2(stream, &progress, [action](bz_stream* bz) { return BZ2_bzCompress(bz, action); });
  switch (r) {
    case BZ_RUN_OK:
    case BZ_FLUSH_OK:
    case BZ_FINISH_OK: return 0;
    case BZ_STREAM_END: return 1;
    default: break;
  }
  // bzip2 reports a run step that found nothing to do as a parameter error; like zlib, that is
  // "no progress possible", not a failure of the stream.
  if (r == BZ_PARAM_ERROR && action == BZ_RUN && !progress) return kCodecBufError;
  SetErrorText(Bzip2ErrorText(r));
  return -1;
}

int Bzip2EncodeEnd(CodecStream* stream) {
  Bzip2State* st = StateOf<Bzip2State>(stream);
  if (st && st->open) BZ2_bzCompressEnd(&st->bz);
  return 0;
}

int Bzip2DecodeInit(CodecStream* stream) {
  Bzip2State* st = NewState<Bzip2State>(stream);
  if (!st) return -4;
  if (BZ2_bzDecompressInit(&st->bz, 0, 0) != BZ_OK) {
    SetErrorText("bzip2 decoder cannot be set up");
    FreeState(stream);
    return -4;
  }
  st->open = 1;
  SetDecoder(stream, Bzip2DecodeProcess, Bzip2DecodeEnd);
  return 0;
}

int Bzip2DecodeProcess(CodecStream* stream, int /*flush*/) {
  bool progress = false;
  const int r = RunBzip2(stream, &progress, [](bz_stream* bz) { return BZ2_bzDecompress(bz); });
  if (r == BZ_STREAM_END) return 1;
  if (r == BZ_OK) return 0;
  SetErrorText(Bzip2ErrorText(r));
  // A missing signature is damaged data; keep -5 for "no progress possible" alone.
  return r == BZ_DATA_ERROR_MAGIC ? kCodecDataError : r;
}

int Bzip2DecodeEnd(CodecStream* stream) {
  Bzip2State* st = StateOf<Bzip2State>(stream);
  if (st && st->open) BZ2_bzDecompressEnd(&st->bz);
  return 0;
}
