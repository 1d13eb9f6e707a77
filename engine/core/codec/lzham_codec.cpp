#include "core/codec/lzham_codec.h"

#include "core/codec/codec_internal.h"

namespace {
constexpr const char* kNoLzham = "this build has no LZHAM codec";
}

int LzhamEncodeInit(CodecStream* stream, int /*level*/, int /*code*/) {
  ksw::codec::SetErrorText(kNoLzham);
  stream->state = nullptr;
  return -1;
}

int LzhamDecodeInit(CodecStream* stream, int /*windowBits*/) {
  ksw::codec::SetErrorText(kNoLzham);
  stream->state = nullptr;
  return -4;
}
