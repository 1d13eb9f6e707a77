/*
 * Routes every engine allocation through ZtkRealloc over the C allocator. It wraps the platform
 * lock behind an opaque handle by pointer casts. It also grows caller buffers in whole steps
 * through the same reallocation path.
 */
#include "core/base/memory.h"

#include <cstdlib>
#include <cstring>

#include "core/platform/platform.h"

// Size 0 frees the block and returns nullptr. A size beyond size_t, possible only on 32-bit
// targets, returns nullptr and leaves block untouched, as a failed realloc does.
void* ZtkRealloc(void* block, uint64_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  if (size > SIZE_MAX) return nullptr;
  return std::realloc(block, static_cast<size_t>(size));
}

void* ZtkMalloc(uint64_t size) { return ZtkRealloc(nullptr, size); }

void ZtkFree(void* block) { std::free(block); }

void DeleteArray(void* block) { std::free(block); }

void* ZtkClearStruct(void* block, int value, uint64_t count) {
  if (block && count) std::memset(block, value, static_cast<size_t>(count));
  return block;
}

struct KswCriticalSection {};  // stands for a ksw::plat::Lock

KswCriticalSection* SyncDifCreateMutex(void) {
  return reinterpret_cast<KswCriticalSection*>(ksw::plat::LockCreate());
}

void SyncDifDeleteMutex(KswCriticalSection* lock) {
  ksw::plat::LockDestroy(reinterpret_cast<ksw::plat::Lock*>(lock));
}

void SyncDifEnterMutex(KswCriticalSection* lock) {
  if (lock) ksw::plat::LockEnter(reinterpret_cast<ksw::plat::Lock*>(lock));
}

void SyncDifLeaveMutex(KswCriticalSection* lock) {
  if (lock) ksw::plat::LockLeave(reinterpret_cast<ksw::plat::Lock*>(lock));
}

int EnsureBufferCapacity(void** buffer, uint32_t* capacity, uint32_t needed, uint32_t step) {
  if (!buffer || !capacity) return 0;
  if (*capacity >= needed) return 1;
  // Example: needed 5000 with step 0 rounds to 8192. The 64-bit arithmetic keeps the rounding from
  // wrapping before the 32-bit check.
  const uint64_t s = step ? step : 4096;
  const uint64_t rounded = (uint64_t(needed) + s - 1) / s * s;
  if (rounded > UINT32_MAX) return 0;
  void* grown = ZtkRealloc(*buffer, rounded);
  if (!grown) return 0;
  *buffer = grown;
  *capacity = static_cast<uint32_t>(rounded);
  return 1;
}
