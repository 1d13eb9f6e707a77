// LZHAM behind CodecStream: the zlib-compatible stream of our own LZHAM encoder and decoder, with a
// dictionary of 2^(method byte + 6) bytes.
#pragma once

#include "core/codec/codec_stream.h"

// Encoder at a level (-1 gives 9) with dictionary log2 = code + 6 and method byte `code`. 0, or -1
// when the dictionary size is not one LZHAM has or memory is short.
KSW_EXTERN_C int LzhamEncodeInit(CodecStream* stream, int level, int code);
KSW_EXTERN_C int LzhamEncodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int LzhamEncodeEnd(CodecStream* stream);
// Decoder with dictionary log2 = windowBits (15..29). 0, or -4 when it cannot be set up.
KSW_EXTERN_C int LzhamDecodeInit(CodecStream* stream, int windowBits);
KSW_EXTERN_C int LzhamDecodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int LzhamDecodeEnd(CodecStream* stream);
