// xz through liblzma behind CodecStream: single-threaded and multithreaded encoders (CRC-32 check),
// and the single-stream decoder.
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"

// level 0..9 (-1 gives 9), extreme adds the extreme flag; methodByte 0..255 or 0x100 for none.
// multithreaded: see XzEncodeInitMultithreaded. 0, or -1.
KSW_EXTERN_C int XzEncodeInit(CodecStream* stream, int level, int extreme, uint32_t methodByte, int multithreaded);
// One thread per processor; preset 1..9 kept, any other becomes 6 without the extreme flag.
KSW_EXTERN_C int XzEncodeInitMultithreaded(CodecStream* stream, int preset, int extreme);
// 0 progress (also a completed sync flush), 1 end of stream, -5 no progress possible, -1 an error.
KSW_EXTERN_C int XzEncodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int XzEncodeEnd(CodecStream* stream);

// Dictionaries up to 2 GiB are accepted. 0, or -4.
KSW_EXTERN_C int XzDecodeInit(CodecStream* stream);
// 1 at the end of the xz stream, 0 progress, -5 no progress possible, -1 damaged data.
KSW_EXTERN_C int XzDecodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int XzDecodeEnd(CodecStream* stream);
