// LZ4 frame format behind CodecStream: the encoder stages partial blocks so that, without a flush, only
// whole blocks are compressed; the decoder is LZ4's frame decompressor.
#pragma once

#include "core/codec/codec_stream.h"

// level 0..24 (LZ4's frame levels), blockLog 16, 20 or 22 (64 KiB, 1 MiB, 4 MiB blocks),
// favourDecSpeed: LZ4's favour-decompression-speed option. The frame header is produced at once and
// leaves with the first output. 0, or -1.
KSW_EXTERN_C int Lz4FrameEncodeInit(CodecStream* stream, int level, int blockLog, int favourDecSpeed);
// 0 progress, 1 once a flush or the end of the frame has been completely delivered, -1 an error.
KSW_EXTERN_C int Lz4FrameEncodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int Lz4FrameEncodeEnd(CodecStream* stream);

// 0, or -4.
KSW_EXTERN_C int Lz4FrameDecodeInit(CodecStream* stream);
// 1 when the frame is complete, 0 progress, -1 damaged data.
KSW_EXTERN_C int Lz4FrameDecodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int Lz4FrameDecodeEnd(CodecStream* stream);
