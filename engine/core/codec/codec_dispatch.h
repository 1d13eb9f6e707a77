// The method-byte dispatcher of decoding CodecStreams: which decoder the first byte of the data names,
// and whether that byte is the engine's method byte (consumed) or the codec's own header (left in place).
#pragma once

#include <cstdint>

namespace ksw {

enum class DecoderKind {
  kNone,  // no codec: the stream fails with -1
  kZlib,
  kGzipOrZlib,
  kStored,
  kRawDeflate,
  kLz4Frame,
  kZstd,
  kLzham,
  kBzip2,
  kXz,
  kBlockStream,
};

struct DecoderChoice {
  DecoderKind kind;
  bool consumed;     // the byte is a method byte and not part of the codec's data
  int windowBits;    // inflate window bits; LZHAM dictionary log2
  int backend;       // block stream backend
  uint32_t blockSize;  // block stream block size
};

DecoderChoice ChooseDecoder(uint8_t firstByte);

}  // namespace ksw
