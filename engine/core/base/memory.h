// Engine heap: every block the engine hands out comes from here and goes back through ZtkFree.
// Also the engine's critical-section helpers and a growable-buffer helper.
#pragma once

#include <cstdint>
#include <memory>

#include "core/platform/export.h"

KSW_API void* ZtkRealloc(void* block, uint64_t size);
KSW_API void* ZtkMalloc(uint64_t size);
KSW_API void ZtkFree(void* block);
KSW_API void DeleteArray(void* block);
KSW_API void* ZtkClearStruct(void* block, int value, uint64_t count);

// A critical section (recursive lock) in the engine heap.
typedef struct KswCriticalSection KswCriticalSection;
KSW_EXTERN_C KswCriticalSection* SyncDifCreateMutex(void);
KSW_API void SyncDifDeleteMutex(KswCriticalSection* lock);
KSW_EXTERN_C void SyncDifEnterMutex(KswCriticalSection* lock);  // nullptr: no locking
KSW_EXTERN_C void SyncDifLeaveMutex(KswCriticalSection* lock);

// Grows *buffer to hold at least `needed` bytes (rounded up to `step`, 4096 when 0). 1 on success,
// 0 when out of memory or when the rounded size does not fit 32 bits (buffer unchanged).
KSW_EXTERN_C int EnsureBufferCapacity(void** buffer, uint32_t* capacity, uint32_t needed, uint32_t step);

namespace ksw {

struct ZtkFreeDeleter {
  void operator()(void* p) const { ZtkFree(p); }
};
// Owning pointer to an engine heap block.
template <class T>
using HeapPtr = std::unique_ptr<T, ZtkFreeDeleter>;

template <class T>
inline T* HeapAlloc(uint64_t count) {
  uint64_t bytes;
  if (__builtin_mul_overflow(count, uint64_t(sizeof(T)), &bytes)) return nullptr;
  return static_cast<T*>(ZtkMalloc(bytes));
}

// Scoped hold of an engine lock (nullptr lock: nothing).
class LockGuard {
 public:
  explicit LockGuard(KswCriticalSection* lock) : lock_(lock) { SyncDifEnterMutex(lock_); }
  ~LockGuard() { SyncDifLeaveMutex(lock_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  KswCriticalSection* lock_;
};

}  // namespace ksw
