// bzip2 behind CodecStream: encoder (block size 1..9 x 100000 bytes, work factor 30) and decoder.
#pragma once

#include "core/codec/codec_stream.h"

// blockSize 1..9 (-1 gives 9). 0, or -1 when bzip2 refuses or memory is short.
KSW_EXTERN_C int Bzip2EncodeInit(CodecStream* stream, int blockSize);
// 0 progress (also a flush still under way), 1 end of stream, -5 nothing to do, -1 anything else.
KSW_EXTERN_C int Bzip2EncodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int Bzip2EncodeEnd(CodecStream* stream);

// 0, or -4.
KSW_EXTERN_C int Bzip2DecodeInit(CodecStream* stream);
// 1 end of stream; otherwise bzip2's own result (0, or its negative errors; bad magic as -3).
KSW_EXTERN_C int Bzip2DecodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int Bzip2DecodeEnd(CodecStream* stream);
