/*
 * Starts empty file sets and appends to plain growable arrays. AppendFileItem passes the set
 * itself as AddArrayElem's count holder, which works because count is FileSet's first field, and
 * uses a grow step of 16 when the set's step is zero.
 */
#include "core/base/file_set.h"

#include <cstring>

#include "core/base/checked.h"
#include "core/base/memory.h"

int InitFileSet(FileSet* set) {
  if (!set) return -1;
  *set = FileSet{0, 16, 0, 0, nullptr};
  return 0;
}

void* AddArrayElem(void* array, void* countHolder, uint32_t* capacity, uint32_t growStep, uint32_t elementSize,
                   const void* elements, uint32_t n) {
  if (!countHolder || !capacity || (n && !elements)) return nullptr;
  uint32_t count;
  std::memcpy(&count, countHolder, sizeof count);
  const uint64_t step = growStep ? growStep : 1;
  // One element beyond count + n is kept in reserve.
  const uint64_t needed = uint64_t(count) + n + 1;
  if (*capacity < needed || !array) {
    // With count 16, n 1 and step 16: (16 + 16 + 1) / 16 * 16 = 32, which is at least the 18
    // needed.
    uint64_t newCap = (uint64_t(count) + step + n) / step * step;
    if (newCap < needed) newCap += step;
    uint64_t bytes;
    if (newCap > UINT32_MAX || !ksw::CheckedMul<uint64_t>(newCap, elementSize, &bytes)) return nullptr;
    void* grown = ZtkRealloc(array, bytes ? bytes : 1);
    if (!grown) return nullptr;
    array = grown;
    *capacity = static_cast<uint32_t>(newCap);
  }
  // Elements are copied only after any growth succeeds, so a failed call leaves array, count and
  // capacity unchanged.
  if (n) std::memcpy(static_cast<uint8_t*>(array) + uint64_t(count) * elementSize, elements, uint64_t(n) * elementSize);
  count += n;
  std::memcpy(countHolder, &count, sizeof count);
  return array;
}

namespace ksw {

int AppendFileItem(FileSet* set, const FileItem& item) {
  if (!set) return 0;
  void* grown = AddArrayElem(set->items, set, &set->capacity, set->growStep ? set->growStep : 16, sizeof(FileItem),
                             &item, 1);
  if (!grown) return 0;
  set->items = static_cast<FileItem*>(grown);
  return 1;
}

}  // namespace ksw
