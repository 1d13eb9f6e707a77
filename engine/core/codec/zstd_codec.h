// Zstandard behind CodecStream: streaming encoders (level; window log and worker threads) and the
// decoder, which accepts windows up to 2 GiB.
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"

// level 1..22; methodByte 0..255 or 0x100 for none. 0, or -1.
KSW_EXTERN_C int ZstdEncodeInit(CodecStream* stream, int level, uint32_t methodByte);
// windowMode 2: window log 30, 1: window log 27, 0: the library's choice; workers: one worker thread
// per processor. No method byte. 0, or -1.
KSW_EXTERN_C int ZstdEncodeInitParams(CodecStream* stream, int level, int windowMode, int workers);
// 0 progress, 1 when finishing and everything is written, -1 a library error.
KSW_EXTERN_C int ZstdEncoderStep(CodecStream* stream, int flush);
KSW_EXTERN_C int ZstdEncoderStepWithParams(CodecStream* stream, int flush);
// 0; when the library reports an error, -4 (-1 for the encoder with parameters).
KSW_EXTERN_C int ZstdEncodeEnd(CodecStream* stream);

// What an encoder of ZstdEncodeInitParams may take at most, in bytes, with its worker threads (one per
// processor, as it starts them): each worker's tables and output buffer, and the input ring the workers'
// jobs share, of several jobs of up to four windows each. Without workers: the library's own estimate of
// one stream.
uint64_t ZstdEncoderMemory(int level, int windowMode, int workers);

// 0, or -4.
KSW_EXTERN_C int ZstdDecodeInit(CodecStream* stream);
// 1 when a frame is complete and all input of the call was used, 0 progress, -1 damaged data.
KSW_EXTERN_C int ZstdDecodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int ZstdDecodeEnd(CodecStream* stream);
