// Block stream: turns a block compressor (FastLZ, LZ4 blocks, LZFSE) into a zlib-like streaming codec;
// every block is compressed on its own and framed by a 16-byte header, the stream ends with an empty block.
//
// Block header, little-endian:
//   0  6  "FastLZ"
//   6  1  0
//   7  1  block type in the high four bits (0x10 stored, 0xC0 compressed),
//         log2(stream block size) - 10 in the low four bits
//   8  4  stored size: data bytes following the header
//  12  4  decoded size: bytes the block decodes to
// The end marker is a compressed block with both sizes 0.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

typedef void* (*BlockStreamAllocFunc)(void* opaque, uint32_t items, uint32_t size);
typedef void (*BlockStreamFreeFunc)(void* opaque, void* block);

typedef struct BlockStreamState BlockStreamState;

typedef struct BlockStream {
  const uint8_t* next_in;
  uint32_t avail_in;
  uint32_t total_in;  // wraps above 4 GiB; callers that need 64-bit totals count deltas
  uint8_t* next_out;
  uint32_t avail_out;
  uint32_t total_out;
  const char* message;  // constant text of the last error, NULL when none
  BlockStreamState* state;
  BlockStreamAllocFunc allocFunc;  // NULL: the engine heap
  BlockStreamFreeFunc freeFunc;
  void* opaque;
} BlockStream;

enum : uint32_t {
  kBlockHeaderSize = 16,
  kBlockTypeStored = 0x10,
  kBlockTypeCompressed = 0xC0,
  kBlockTypeInvalid = 0xFFFF,
  kBlockStreamMinBlock = 1u << 10,
  kBlockStreamMaxBlock = 1u << 24,
};

enum : int { kBlockStreamDecompress = -2 };  // mode of a decompressing stream; else the level 0..9

// Sets up a stream for blocks of blockSize bytes (a power of two from 2^10 to 2^24): 0, -2 for a bad
// size, -4 when out of memory. The stream starts with the FastLZ backend and level 0; the caller then
// sets the mode (BlockStreamSetMode) and the backend.
KSW_EXTERN_C int BlockStreamInit(BlockStream* stream, uint32_t blockSize);
// 0 FastLZ, 1 LZ4, 2 LZFSE: 0; an unknown backend or one not in this build: -6.
KSW_EXTERN_C int BlockStreamSetBackend(BlockStream* stream, int backend);
// kBlockStreamDecompress or a compression level 0..9 (others become 9): 0, -2 without state.
KSW_EXTERN_C int BlockStreamSetMode(BlockStream* stream, int mode);
// One step in the stream's direction; when it made no output but consumed input under a flush, a second.
KSW_EXTERN_C int BlockStreamProcess(BlockStream* stream, int flush);
// One step: 0 progress, 1 end of stream, negative an error (message set).
KSW_EXTERN_C int BlockStreamStep(BlockStream* stream, int flush);
// Frees the state and its buffers: 0, -2 for a NULL stream.
KSW_EXTERN_C int BlockStreamEnd(BlockStream* stream);

// Writes a header at dst (16 bytes); returns 16.
KSW_EXTERN_C int WriteBlockStreamHeader(uint8_t* dst, uint32_t type, uint32_t blockSize, uint32_t storedSize,
                                        uint32_t decodedSize);
// Parses a header. Without the magic: type kBlockTypeInvalid and sizes 0. Otherwise type = byte 7 & 0xF0,
// block size = 2^((byte 7 & 0x0F) + 10).
KSW_EXTERN_C void ReadBlockStreamHeader(const uint8_t* src, uint32_t* type, uint32_t* blockSize,
                                        uint32_t* storedSize, uint32_t* decodedSize);
// log2(size) - 10 for a power of two from 2^10 to 2^24, else -1.
KSW_EXTERN_C int BlockSizeCode(uint32_t size);
