// LZHAM entry points of CodecStream. This build has no LZHAM codec: both initialisers fail and record
// the error text "this build has no LZHAM codec".
#pragma once

#include "core/codec/codec_stream.h"

// Encoder at a level with dictionary log2 = code + 6 and method byte `code`: always -1 here.
KSW_EXTERN_C int LzhamEncodeInit(CodecStream* stream, int level, int code);
// Decoder with dictionary log2 = windowBits: always -4 here.
KSW_EXTERN_C int LzhamDecodeInit(CodecStream* stream, int windowBits);
