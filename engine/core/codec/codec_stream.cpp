// The encoding side of CodecStream: the encoder a compress ratio chooses (codec_families.h), the method
// byte, the end of an encoder;
// and what every codec shares (error text, fixed-result callbacks).
#include "core/codec/codec_stream.h"

#include "core/codec/codec_families.h"
#include "core/codec/codec_internal.h"
#include "core/codec/deflate_codec.h"
#include "core/codec/stored_codec.h"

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

// A ratio that no family row claims is a deflate level.
int InitByRatio(CodecStream* s, int v, uint32_t wantMethodByte) {
  if (const CodecFamilyRow* row = FamilyOfRatio(v)) return row->encode(s, v - row->levelBase, *row);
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

bool NearestCodecRatios(int ratio, int* first, int* last, const char** codec) {
  const CodecFamilyRow* row = NearestFamilyOfRatio(ratio);
  if (!row) return false;
  if (first) *first = row->firstRatio;
  if (last) *last = row->lastRatio;
  if (codec) *codec = row->family;
  return true;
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
