// FastLZ block compression (levels 1 and 2) and bounded decompression, compatible with the public
// FastLZ block format: buffers written here decode with other FastLZ decoders and the other way round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw {

// Largest compressed size for n >= 1 input bytes: every byte a literal, one run header per 32 bytes.
// Matches never cost more than the literals they replace, so compression stays within this.
constexpr size_t FastLzCompressBound(size_t n) { return n + n / 32 + 1; }

// Compresses src[0, n) into dst at level 1 (distances up to 8191, lengths up to 264 per instruction)
// or level 2 (lengths without limit, far distances up to 73,724). Levels below 1 mean 1, above 2 mean 2.
// Returns the compressed length, or 0 when n is 0, n exceeds 2^32 - 1, or the output would exceed
// `capacity` (a capacity of FastLzCompressBound(n) always suffices). The block starts with a literal
// run carrying the level marker and always ends with a literal run.
size_t FastLzCompress(int level, const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

enum class FastLzResult {
  kOk,          // the whole input was decoded; *produced holds the decoded length
  kDamaged,     // the input is not a valid FastLZ block (or is truncated)
  kOutputFull,  // the block decodes to more than `capacity` bytes
};

// Decompresses one FastLZ block of either level (taken from the first byte). Never reads outside
// src[0, n) nor writes outside dst[0, capacity). The format carries no length: the caller compares
// *produced with the size it expects, because a block cut at an instruction boundary decodes
// without error to fewer bytes.
FastLzResult FastLzDecompress(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity,
                              size_t* produced);

}  // namespace ksw
