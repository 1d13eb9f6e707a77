/*
 * Connects the codec stream interface to the LZHAM encoder and decoder. Each Init allocates a
 * per-stream state, creates one encoder or decoder in it and registers the matching process and
 * end callbacks. Each process call wraps the stream's windows through RunStep, runs one Encode or
 * Decode step and sets error text for any negative result except kBufError. The end callbacks
 * delete the codec object and clear its pointer.
 */
#include "core/codec/lzham_codec.h"

#include "core/codec/codec_internal.h"
#include "core/codec/lzham.h"
#include "core/codec/lzham_format.h"

using namespace ksw::codec;

namespace {

struct LzhamState {
  StateBase base;
  ksw::lzham::Encoder* encoder;
  ksw::lzham::Decoder* decoder;
};

// Runs one step of the codec over the stream's windows and advances them.
template <class Step>
int RunStep(CodecStream* s, Step step) {
  ksw::lzham::Windows w{s->next_in, s->avail_in, s->next_out, s->avail_out};
  const int r = step(&w);
  // Consumed and produced counts are what the step took off the windows: with avail_in 100 before
  // and 30 after, 70 bytes were consumed.
  Advance(s, s->avail_in - w.avail_in, s->avail_out - w.avail_out);
  return r;
}

}  // namespace

int LzhamEncodeInit(CodecStream* stream, int level, int code) {
  ClearErrorText();
  // The method byte fixes the dictionary: code 14 gives windowBits 20, a 1 MiB dictionary, checked
  // before anything is allocated.
  const int windowBits = code + 6;
  if (windowBits < ksw::lzham::kMinWindowBits || windowBits > ksw::lzham::kMaxWindowBits) {
    SetErrorText("LZHAM dictionary size not supported");
    return -1;
  }
  LzhamState* st = NewState<LzhamState>(stream);
  if (!st) return -1;
  st->encoder = ksw::lzham::NewEncoder(level == -1 ? 9 : level, windowBits);
  if (!st->encoder) {
    SetErrorText("LZHAM out of memory");
    // Freeing the state on failure leaves the stream without a half-built codec.
    FreeState(stream);
    return -1;
  }
  SetEncoder(stream, LzhamEncodeProcess, LzhamEncodeEnd, uint32_t(code));
  return 0;
}

int LzhamEncodeProcess(CodecStream* stream, int flush) {
  LzhamState* st = StateOf<LzhamState>(stream);
  const int r = RunStep(stream, [&](ksw::lzham::Windows* w) { return ksw::lzham::Encode(st->encoder, w, flush); });
  // kBufError only means no progress with these windows, so it leaves the error text alone.
  if (r == ksw::lzham::kMemError) SetErrorText("LZHAM out of memory");
  else if (r < 0 && r != ksw::lzham::kBufError) SetErrorText("LZHAM stream error");
  return r;
}

int LzhamEncodeEnd(CodecStream* stream) {
  LzhamState* st = StateOf<LzhamState>(stream);
  if (st) {
    ksw::lzham::DeleteEncoder(st->encoder);
    st->encoder = nullptr;
  }
  return 0;
}

int LzhamDecodeInit(CodecStream* stream, int windowBits) {
  LzhamState* st = NewState<LzhamState>(stream);
  // Returns -4 both when the state cannot be allocated and when NewDecoder fails, including for a
  // windowBits outside 15..29.
  if (!st) return -4;
  st->decoder = ksw::lzham::NewDecoder(windowBits);
  if (!st->decoder) {
    SetErrorText("LZHAM decoder cannot be set up");
    FreeState(stream);
    return -4;
  }
  SetDecoder(stream, LzhamDecodeProcess, LzhamDecodeEnd);
  return 0;
}

int LzhamDecodeProcess(CodecStream* stream, int /*flush*/) {
  LzhamState* st = StateOf<LzhamState>(stream);
  const int r = RunStep(stream, [&](ksw::lzham::Windows* w) { return ksw::lzham::Decode(st->decoder, w); });
  // The decoder keeps its own failure reason, which becomes the stream's error text.
  if (r < 0 && r != ksw::lzham::kBufError) SetErrorText(ksw::lzham::DecoderErrorText(st->decoder));
  return r;
}

int LzhamDecodeEnd(CodecStream* stream) {
  LzhamState* st = StateOf<LzhamState>(stream);
  if (st) {
    ksw::lzham::DeleteDecoder(st->decoder);
    // Cleared so the state no longer points at the deleted decoder.
    st->decoder = nullptr;
  }
  return 0;
}
