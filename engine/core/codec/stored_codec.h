// Stored bytes behind CodecStream: the encoder and decoder that copy their input unchanged.
#pragma once

#include "core/codec/codec_stream.h"

// Copy min(avail_in, avail_out) bytes; 1 when finishing (flush 4) with all input copied, else 0.
KSW_EXTERN_C int StoredEncodeProcess(CodecStream* stream, int flush);
KSW_EXTERN_C int StoredDecodeProcess(CodecStream* stream, int flush);
