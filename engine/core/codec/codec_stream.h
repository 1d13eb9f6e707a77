// CodecStream: one zlib-like stream record over every codec of the engine. Encoders are chosen by a
// compress ratio, decoders by the first byte of the data (an engine method byte or a codec's own header).
#pragma once

#include <cstdint>

#include "core/platform/export.h"

typedef struct CodecStream CodecStream;
typedef int (*CodecStreamProcessFunc)(CodecStream* stream, int flush);
typedef int (*CodecStreamEndFunc)(CodecStream* stream);

// The caller zero-fills the record, calls an init, then the step (encode or decode) repeatedly, then
// the matching end function. The step consumes from next_in/avail_in and produces into
// next_out/avail_out, advancing both windows and the 64-bit totals.
struct CodecStream {
  const uint8_t* next_in;
  uint32_t avail_in;
  uint64_t total_in;
  uint8_t* next_out;
  uint32_t avail_out;
  uint64_t total_out;
  CodecStreamProcessFunc process;  // the codec's step
  CodecStreamEndFunc end;          // the codec's end; NULL when it has nothing to release
  void* state;                     // zero-filled block owned by the stream
  uint32_t methodByteMode;  // encoders: a method byte goes in front of the data; decoders: auto-detect
  uint32_t done;            // encoders: the method byte is written (or none is due); decoders: detected
  uint32_t markerCount;     // encoders: bytes of total_out that are the method byte (0/1); xz decoder: stream ended
  uint32_t methodByte;      // encoders: the method byte; decoders: bytes consumed by detection (0/1)
};

// Flush values (zlib's).
enum : int {
  kCodecNoFlush = 0,
  kCodecSyncFlush = 2,  // everything given so far becomes decodable output
  kCodecFinish = 4,     // end of stream
};

// Step results: never above 1. 0 and 1 are success; -5 means no progress was possible with the windows
// given (not fatal: call again with more input or output room); every other negative value is fatal,
// the stream repeats it on every later step and can only be ended.
enum : int {
  kCodecOk = 0,
  kCodecStreamEnd = 1,        // end of stream (for some encoders also: a sync flush completed)
  kCodecError = -1,           // the codec's own failure (xz, Zstandard, LZ4 frame, unknown method byte)
  kCodecStreamError = -2,     // stream or parameter error; block stream: a block that does not decode
  kCodecDataError = -3,       // damaged data; block stream: bad block magic
  kCodecMemError = -4,        // out of memory, or a decoder that cannot be set up (e.g. codec not in this build)
  kCodecBufError = -5,        // no progress possible; block stream: end marker missing
  kCodecBadBlockHeader = -6,  // block stream: bad block header
};

// ---- encoding ----------------------------------------------------------------------------------
// Chooses and initialises the encoder for a compress ratio. wantMethodByte matters only for ratios
// that select zlib/raw deflate (-1, 0..9 and every ratio no other row claims): set, raw deflate
// behind the method byte 0x01; clear, a zlib stream. 0 on success; -1 when the codec is unknown or
// refuses its settings or memory is short; zlib's result (-2) for a deflate level outside -1..9.
KSW_API int CodecStreamInitByRatio(CodecStream* stream, int ratio, uint32_t wantMethodByte);
// For a ratio that no codec claims (a deflate level above 9, such as 110 or 240): the nearest range of
// ratios that one codec takes (the higher range when two are as near: 110 is the step before 111-119)
// and that codec's name, for telling the user what to give instead. false when a codec claims the ratio.
bool NearestCodecRatios(int ratio, int* first, int* last, const char** codec);
// Writes a pending method byte (returns 0 at once when there is no output room), then runs the codec
// with the caller's flush (kCodecNoFlush, kCodecSyncFlush, kCodecFinish).
KSW_API int CodecStreamEncode(CodecStream* stream, int flush);
// Releases the encoder; returns its end result (0 when it has nothing to release).
KSW_API int CodecStreamEncodeEnd(CodecStream* stream);

// ---- decoding ----------------------------------------------------------------------------------
// Auto-detect: the first byte of the data names the codec. 0, or -4 when out of memory.
KSW_API int CodecStreamInitAutoDecode(CodecStream* stream);
// Raw deflate (no header) / zlib-wrapped deflate. zlib's result, or -4.
KSW_API int CodecStreamInitRawInflate(CodecStream* stream);
KSW_API int CodecStreamInitZlibInflate(CodecStream* stream);
// Bytes copied unchanged; the step never reports the end: the caller knows the size.
KSW_API int CodecStreamInitStoredDecode(CodecStream* stream);
// One decoding step; always decodes as far as the input allows (the flush argument is not used).
// 1 at the end of the stream.
KSW_API int CodecStreamDecode(CodecStream* stream, int flush);
// Releases the decoder; -1 when auto-detection never happened or the decoder has no end step,
// else the decoder's end result. The state is freed in every case.
KSW_API int CodecStreamDecodeEnd(CodecStream* stream);

// ---- internal ----------------------------------------------------------------------------------
// Encoder that copies bytes unchanged (no method byte); 1 once finishing has copied all input.
KSW_EXTERN_C int CodecStreamInitStoredEncode(CodecStream* stream);
// Text describing the most recent failure of a codec stream on this thread, NULL when none was
// recorded. Constant storage; valid until the next failure on this thread.
KSW_EXTERN_C const char* CodecStreamErrorText(void);
