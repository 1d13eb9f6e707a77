// The FastLZ backend of the block stream: the level-1 coder for levels 0 and 1, the level-2 coder above;
// blocks of either level decode (the level sits in each block's first byte).
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Block backend functions (see block_backend.h). FastLZ needs no scratch memory.
KSW_EXTERN_C uint32_t FastlzBlockCompress(int level, const uint8_t* src, uint32_t n, uint8_t* dst,
                                          uint32_t dstCapacity, void* scratch);
KSW_EXTERN_C int64_t FastlzBlockDecompress(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity,
                                           void* scratch);
