// The test hook that makes file writes fail as on a full disk, shared by both platform layers: their
// FileWrite asks WriteAllowance how much of a write may still go through.
#include "core/platform/write_limit.h"

#include <atomic>

namespace ksw::plat {

namespace {
std::atomic<uint64_t> gWriteLimit{UINT64_MAX};
}  // namespace

uint64_t SetWriteLimitForTest(uint64_t bytes) { return gWriteLimit.exchange(bytes); }

uint32_t WriteAllowance(uint32_t n) {
  uint64_t left = gWriteLimit.load(std::memory_order_relaxed);
  while (left != UINT64_MAX) {
    const uint64_t take = left < n ? left : n;
    if (gWriteLimit.compare_exchange_weak(left, left - take)) return uint32_t(take);
  }
  return n;
}

}  // namespace ksw::plat
