// The LZ4 backend of the block stream: LZ4's fast coder, or its high-compression coder at level 9.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Block backend functions (see block_backend.h). LZ4 needs no scratch memory.
KSW_EXTERN_C uint32_t Lz4BlockCompress(int level, const uint8_t* src, uint32_t n, uint8_t* dst,
                                       uint32_t dstCapacity, void* scratch);
KSW_EXTERN_C int64_t Lz4BlockDecompress(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity,
                                        void* scratch);
