// Helpers shared by the codecs behind CodecStream: state blocks, window accounting, method bytes and
// the thread's last error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/base/memory.h"
#include "core/codec/codec_stream.h"

namespace ksw::codec {

// The thread's last error text (CodecStreamErrorText).
void SetErrorText(const char* text);
void ClearErrorText();

// Every codec state starts with this; CodecStreamEncode/Decode use it to keep a failed stream failed
// and an ended stream ended without calling the library again.
struct StateBase {
  int32_t error;   // first fatal result, 0 while none
  uint32_t ended;  // the codec reported the end of the stream
};

// Method byte value meaning "none is written".
constexpr uint32_t kNoMethodByte = 0x100;

// Allocates the stream's zero-filled state of type T (a plain record starting with StateBase).
template <class T>
T* NewState(CodecStream* stream) {
  static_assert(std::is_trivially_destructible_v<T> && std::is_standard_layout_v<T>);
  static_assert(offsetof(T, base) == 0);
  void* block = ZtkMalloc(sizeof(T));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(T));
  stream->state = block;
  return static_cast<T*>(block);
}

template <class T>
T* StateOf(CodecStream* stream) {
  return static_cast<T*>(stream->state);
}

inline void FreeState(CodecStream* stream) {
  ZtkFree(stream->state);
  stream->state = nullptr;
}

// Sets the callbacks and the method-byte fields of a freshly initialised encoder.
inline void SetEncoder(CodecStream* stream, CodecStreamProcessFunc process, CodecStreamEndFunc end,
                       uint32_t methodByte) {
  stream->process = process;
  stream->end = end;
  stream->methodByteMode = methodByte != kNoMethodByte ? 1 : 0;
  stream->done = stream->methodByteMode ? 0 : 1;
  stream->markerCount = 0;
  stream->methodByte = methodByte != kNoMethodByte ? methodByte : 0;
}

inline void SetDecoder(CodecStream* stream, CodecStreamProcessFunc process, CodecStreamEndFunc end) {
  stream->process = process;
  stream->end = end;
}

// Advances the caller's windows and 64-bit totals by what one library call consumed and produced.
// Totals are accumulated here, never copied back from a library's (possibly 32-bit) counters.
inline void Advance(CodecStream* stream, size_t consumed, size_t produced) {
  if (consumed) {
    stream->next_in += consumed;
    stream->avail_in -= uint32_t(consumed);
    stream->total_in += consumed;
  }
  if (produced) {
    stream->next_out += produced;
    stream->avail_out -= uint32_t(produced);
    stream->total_out += produced;
  }
}

// Copies min(avail_in, avail_out) bytes; returns the count.
inline uint32_t CopyThrough(CodecStream* stream) {
  const uint32_t n = stream->avail_in < stream->avail_out ? stream->avail_in : stream->avail_out;
  if (n) {
    std::memcpy(stream->next_out, stream->next_in, n);
    Advance(stream, n, n);
  }
  return n;
}


// Steps and ends that do nothing but return a fixed result.
inline int EndReturnZero(CodecStream*) { return 0; }
inline int EndReturnMinusOne(CodecStream*) { return -1; }
inline int StepReturnMinusOne(CodecStream*, int) { return -1; }
inline int StepReturnMinusFour(CodecStream*, int) { return -4; }

// Starts a stream afresh at init: no state, no callbacks, totals and method-byte fields cleared.
inline void ResetStream(CodecStream* stream) {
  stream->total_in = 0;
  stream->total_out = 0;
  stream->process = nullptr;
  stream->end = nullptr;
  stream->state = nullptr;
  stream->methodByteMode = 0;
  stream->done = 1;
  stream->markerCount = 0;
  stream->methodByte = 0;
  ClearErrorText();
}

}  // namespace ksw::codec
