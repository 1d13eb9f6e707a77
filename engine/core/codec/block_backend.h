// Block backends of the block stream: compress and decompress one independent block in memory that
// the caller provides (FastLZ = 0, LZ4 = 1, LZFSE = 2), and the table that finds them by number.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

enum : int {
  kBlockBackendFastlz = 0,
  kBlockBackendLz4 = 1,
  kBlockBackendLzfse = 2,
};

// Compresses the block src[0, n) (65 <= n <= 2^24) into dst, which holds dstCapacity bytes
// (at least n + n/10 + 16). level is 0..9. Returns the compressed length, or 0 when the block does not
// fit dstCapacity or cannot be compressed. The block stream keeps the result only when
// 0 < result < n and stores the block unchanged otherwise, so a backend may give up early.
// scratch: compressScratchBytes of memory owned by the stream (16-byte aligned, contents undefined
// on entry, NULL when the backend asks for none); no other allocation is needed per block.
typedef uint32_t (*BlockCompressFunc)(int level, const uint8_t* src, uint32_t n, uint8_t* dst,
                                      uint32_t dstCapacity, void* scratch);

// Decodes the compressed block src[0, n) into dst (capacity bytes: the block's announced decoded
// size). Returns the number of bytes written, or a negative value when the data is damaged. Whatever
// src holds, it never reads outside src[0, n) nor writes outside dst[0, capacity).
// scratch: decompressScratchBytes of memory owned by the stream, as above.
typedef int64_t (*BlockDecompressFunc)(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity,
                                       void* scratch);

namespace ksw {

struct BlockBackend {
  const char* name;  // "FastLZ", "LZ4", "LZFSE": used in error texts
  BlockCompressFunc compress;
  BlockDecompressFunc decompress;
  uint32_t compressScratchBytes;
  uint32_t decompressScratchBytes;
};

// Each backend defines its descriptor next to its coder; the table in block_backend.cpp lists those
// that are part of the build.
extern const BlockBackend kFastlzBlockBackend;
extern const BlockBackend kLz4BlockBackend;
extern const BlockBackend kLzfseBlockBackend;

// The backend with this number; NULL when the number is unknown or the backend is not in this build.
const BlockBackend* FindBlockBackend(int id);
// Name of a known backend number ("FastLZ", "LZ4", "LZFSE"), also when it is not in this build.
const char* BlockBackendName(int id);

}  // namespace ksw
