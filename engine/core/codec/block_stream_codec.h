// The block stream behind CodecStream: method bytes 0xE1..0xE3 (FastLZ), 0xE5..0xE7 (LZFSE) and
// 0xF1..0xF3 (LZ4 blocks) for blocks of 64 KiB, 256 KiB and 1 MiB (kMethod*Blocks, codec_families.h).
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"

namespace ksw {
// Backend number and block size named by a method byte; false for any other byte.
bool BlockStreamMethodByte(uint32_t methodByte, int* backend, uint32_t* blockSize);
}  // namespace ksw

// Encoder for a method byte (written in front of the stream); level -1 or outside 0..9 becomes 9.
// 0, or -1 for another byte, a backend not in this build, or short memory.
KSW_EXTERN_C int BlockStreamEncodeInit(CodecStream* stream, int level, uint32_t methodByte);
KSW_EXTERN_C int BlockStreamEncodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int BlockStreamEncodeEnd(CodecStream* stream);

// Decoder for a backend and block size. 0, or -4 (also for a backend not in this build).
KSW_EXTERN_C int BlockStreamDecodeInit(CodecStream* stream, int backend, uint32_t blockSize);
KSW_EXTERN_C int BlockStreamDecodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int BlockStreamDecodeEnd(CodecStream* stream);
