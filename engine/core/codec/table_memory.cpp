/*
 * Allocates blocks with a 64-byte head that records the whole block's size: small blocks come from
 * malloc, larger ones from a reserved and committed platform mapping with a large-page hint, and
 * the free function reads the head to choose the matching release.
 */
#include "core/codec/table_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/platform/platform.h"

namespace ksw::codec {

namespace {

// Each block carries its size (and so its kind) in a head of its own.
constexpr size_t kTableHead = 64;
constexpr size_t kLargeTable = size_t(2) << 20;

}  // namespace

void* TableMemoryAlloc(size_t bytes) {
  // Keeps adding the head from overflowing size_t.
  if (bytes > SIZE_MAX - kTableHead) return nullptr;
  bytes += kTableHead;
  uint8_t* block = nullptr;
  if (bytes < kLargeTable) {
    block = static_cast<uint8_t*>(std::malloc(bytes));
  } else if ((block = static_cast<uint8_t*>(plat::MemoryReserve(bytes))) != nullptr) {
    if (!plat::MemoryCommit(block, bytes)) {
      plat::MemoryRelease(block, bytes);
      return nullptr;
    }
    plat::MemoryPreferLargePages(block, bytes);
  }
  if (!block) return nullptr;
  // The stored size includes the head, so freeing compares the same value against the 2 MiB
  // threshold that allocation did.
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kTableHead;
}

void TableMemoryFree(void* address) {
  if (!address) return;
  uint8_t* block = static_cast<uint8_t*>(address) - kTableHead;
  size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  if (bytes < kLargeTable)
    std::free(block);
  else
    plat::MemoryRelease(block, bytes);
}

}  // namespace ksw::codec
