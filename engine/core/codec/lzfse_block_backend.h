// The LZFSE backend of the block stream: each block is one whole LZFSE stream, coded with the
// stream's scratch memory (684,384 bytes to compress, 47,368 to decompress).
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Block backend functions (see block_backend.h).
KSW_EXTERN_C uint32_t LzfseBlockCompress(int level, const uint8_t* src, uint32_t n, uint8_t* dst,
                                         uint32_t dstCapacity, void* scratch);
KSW_EXTERN_C int64_t LzfseBlockDecompress(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity,
                                          void* scratch);
