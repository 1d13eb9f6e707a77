#include "core/codec/lz4_block_backend.h"

#include <lz4.h>
#include <lz4hc.h>

#include <climits>

#include "core/codec/block_backend.h"

uint32_t Lz4BlockCompress(int level, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t dstCapacity,
                          void* /*scratch*/) {
  if (n > uint32_t(LZ4_MAX_INPUT_SIZE)) return 0;
  const int capacity = dstCapacity > uint32_t(INT_MAX) ? INT_MAX : int(dstCapacity);
  const char* in = reinterpret_cast<const char*>(src);
  char* out = reinterpret_cast<char*>(dst);
  // Both coders return 0 when the result does not fit `capacity`: the block is then stored.
  const int m = level == 9 ? LZ4_compress_HC(in, out, int(n), capacity, LZ4HC_CLEVEL_DEFAULT)
                           : LZ4_compress_default(in, out, int(n), capacity);
  return m > 0 ? uint32_t(m) : 0;
}

int64_t Lz4BlockDecompress(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity, void* /*scratch*/) {
  if (n > uint32_t(INT_MAX) || capacity > uint32_t(INT_MAX)) return -1;
  // The safe decoder never reads past n input bytes nor writes past capacity.
  return LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst), int(n),
                             int(capacity));
}

namespace ksw {
const BlockBackend kLz4BlockBackend = {"LZ4", Lz4BlockCompress, Lz4BlockDecompress, 0, 0};
}  // namespace ksw
