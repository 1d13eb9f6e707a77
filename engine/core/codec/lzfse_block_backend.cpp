#include "core/codec/lzfse_block_backend.h"

#include <algorithm>

#include "core/codec/block_backend.h"
#include "core/codec/lzfse.h"

uint32_t LzfseBlockCompress(int /*level*/, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t dstCapacity,
                            void* scratch) {
  // LZFSE has no levels. A stream of n bytes or more is useless (the block is stored): with less room
  // the encoder reports 0 instead of falling back to a raw LZFSE block.
  if (!scratch || n == 0) return 0;
  return uint32_t(ksw::LzfseEncode(src, n, dst, std::min(dstCapacity, n - 1), scratch));
}

int64_t LzfseBlockDecompress(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity, void* scratch) {
  if (!scratch) return -1;
  size_t produced = 0;
  return ksw::LzfseDecode(src, n, dst, capacity, scratch, &produced) == ksw::LzfseResult::kOk ? int64_t(produced)
                                                                                             : -1;
}

namespace ksw {
const BlockBackend kLzfseBlockBackend = {"LZFSE", LzfseBlockCompress, LzfseBlockDecompress,
                                         uint32_t(kLzfseEncodeScratchSize), uint32_t(kLzfseDecodeScratchSize)};
}  // namespace ksw
