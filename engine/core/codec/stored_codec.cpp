/*
 * Both directions copy input to output unchanged, and the stored decoder's init installs that copy
 * as its process step, with no state of its own.
 */
#include "core/codec/stored_codec.h"

#include "core/codec/codec_internal.h"

int StoredEncodeProcess(CodecStream* stream, int flush) {
  // -2 when a buffer that has bytes to move has no pointer.
  if ((stream->avail_in && !stream->next_in) || (stream->avail_out && !stream->next_out)) return -2;
  ksw::codec::CopyThrough(stream);
  // Done only on a finish call once all input is copied; otherwise the caller calls again.
  return flush == kCodecFinish && stream->avail_in == 0 ? 1 : 0;
}

int StoredDecodeProcess(CodecStream* stream, int flush) { return StoredEncodeProcess(stream, flush); }

int CodecStreamInitStoredDecode(CodecStream* stream) {
  if (!stream) return -2;
  ksw::codec::ResetStream(stream);
  ksw::codec::SetDecoder(stream, StoredDecodeProcess, ksw::codec::EndReturnZero);
  return 0;
}
