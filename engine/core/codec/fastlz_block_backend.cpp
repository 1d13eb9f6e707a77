#include "core/codec/fastlz_block_backend.h"

#include <algorithm>

#include "core/codec/block_backend.h"
#include "core/codec/fastlz.h"

uint32_t FastlzBlockCompress(int level, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t dstCapacity,
                             void* /*scratch*/) {
  if (n == 0) return 0;
  // Output of n bytes or more is useless (the block is stored), so the coder may give up there.
  return uint32_t(ksw::FastLzCompress(level <= 1 ? 1 : 2, src, n, dst, std::min(dstCapacity, n - 1)));
}

int64_t FastlzBlockDecompress(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t capacity, void* /*scratch*/) {
  size_t produced = 0;
  return ksw::FastLzDecompress(src, n, dst, capacity, &produced) == ksw::FastLzResult::kOk ? int64_t(produced) : -1;
}

namespace ksw {
const BlockBackend kFastlzBlockBackend = {"FastLZ", FastlzBlockCompress, FastlzBlockDecompress, 0, 0};
}  // namespace ksw
