// The test hook that makes file mappings fail as when the address space is full, shared by both platform
// layers: their MapFile asks MapViewAllowed before it maps a view.
#include "core/platform/map_limit.h"

#include <atomic>

namespace ksw::plat {

namespace {
std::atomic<uint64_t> gMapLimit{UINT64_MAX};
}  // namespace

uint64_t SetMapLimitForTest(uint64_t bytes) { return gMapLimit.exchange(bytes); }

bool MapViewAllowed(uint64_t size) {
  const uint64_t limit = gMapLimit.load(std::memory_order_relaxed);
  return limit == UINT64_MAX || size <= limit;
}

}  // namespace ksw::plat
