// LZFSE buffer encoding and decoding, compatible with the public LZFSE stream format: raw, LZVN and
// FSE-coded (v1 and v2 header) blocks. The caller provides the working memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw {

// Working memory the encoder and the decoder need, in bytes (any alignment the heap gives).
constexpr size_t kLzfseEncodeScratchSize = 684384;
constexpr size_t kLzfseDecodeScratchSize = 47368;

// Encodes src[0, n) as one LZFSE stream ending with its end-of-stream block. Inputs below 4096
// bytes become an LZVN block, larger ones FSE-coded blocks; a block that would not shrink is
// stored raw. When the coded stream does not fit in `capacity` bytes the whole input is stored as one
// raw block; returns the stream length, or 0 when not even that fits (n + 12 bytes always do).
// `scratch` holds kLzfseEncodeScratchSize bytes.
size_t LzfseEncode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, void* scratch);

enum class LzfseResult {
  kOk,          // the whole stream up to its end-of-stream block was decoded
  kDamaged,     // malformed, truncated, or followed by stray bytes
  kOutputFull,  // the stream decodes to more than `capacity` bytes
};

// Decodes one LZFSE stream. Never reads outside src[0, n) nor writes outside dst[0, capacity);
// *produced receives the number of bytes decoded. `scratch` holds kLzfseDecodeScratchSize bytes.
LzfseResult LzfseDecode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, void* scratch,
                        size_t* produced);

}  // namespace ksw
