// Deflate through zlib behind CodecStream: raw, zlib-wrapped and gzip-wrapped encoders; inflate decoders.
#pragma once

#include "core/codec/codec_stream.h"

// Encoders at a deflate level (-1..9; others fail with zlib's -2). Raw deflate with or without the
// method byte 0x01, zlib wrapper (window bits 15), gzip wrapper (window bits 31).
KSW_EXTERN_C int RawDeflateEncodeInit(CodecStream* stream, int level);
KSW_EXTERN_C int RawDeflateEncodeInitMethodByte(CodecStream* stream, int level);
KSW_EXTERN_C int ZlibEncodeInit(CodecStream* stream, int level);
KSW_EXTERN_C int GzipEncodeInit(CodecStream* stream, int level);
KSW_EXTERN_C int DeflateProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int DeflateFinish(CodecStream* stream);

// Inflate with zlib's window bits: -15 raw, 15 zlib, 47 zlib or gzip detected. zlib's result, or -4.
KSW_EXTERN_C int InflateInitWindow(CodecStream* stream, int windowBits);
KSW_EXTERN_C int InflateProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int InflateFinish(CodecStream* stream);
