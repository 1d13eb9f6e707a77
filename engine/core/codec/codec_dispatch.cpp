// The decoding side of CodecStream: auto-detection by the first byte (the method-byte dispatcher reads
// the codec families' table), the decode step and its end.
#include "core/codec/codec_families.h"
#include "core/codec/codec_internal.h"
#include "core/codec/codec_stream.h"

using namespace ksw::codec;

namespace {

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
    const CodecFamilyRow* family = FamilyOfFirstByte(first);
    // Bytes that begin a codec's own header stay in place for the codec to read.
    const bool consumed = !family || FirstByteIsMethodByte(*family);
    if (consumed) {
      Advance(stream, 1, 0);
      stream->methodByte = 1;
    }
    if (!family) {
      stream->process = StepReturnMinusOne;
      stream->end = EndReturnMinusOne;
      SetErrorText("unknown compression method byte");
      return -1;
    }
    if (family->decode(stream, first) != 0) {
      stream->process = StepReturnMinusFour;  // stays failed; ending it gives -1 (no end step)
      stream->end = nullptr;
      return -4;
    }
    const int r = RunDecoder(stream);
    return r == kCodecBufError && consumed ? 0 : r;  // the method byte was progress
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
