/*
 * A C-style growable array of raw fixed-size elements in the engine heap. Every insert and delete
 * resizes storage through ResizeCapacitySA, and optional callbacks order and release elements.
 * InsertSortedSA and FindSameElemPosSA assume the elements are already in compare order, which the
 * positional inserts do not check.
 */
#include "core/base/static_array.h"

#include <algorithm>
#include <cstring>

#include "core/base/checked.h"
#include "core/base/memory.h"

StaticArray* InitStaticArray_C(uint32_t elementSize, uint32_t growStep) {
  auto* a = static_cast<StaticArray*>(ZtkMalloc(sizeof(StaticArray)));
  if (!a) return nullptr;
  *a = StaticArray{0, 0, elementSize, growStep ? growStep : 1, nullptr, nullptr, nullptr};
  return a;
}

void DeleteStaticArray_C(StaticArray* array) {
  if (!array) return;
  if (array->destructor) {
    for (uint32_t i = 0; i < array->count; ++i) array->destructor(array->storage + uint64_t(i) * array->elementSize);
  }
  ZtkFree(array->storage);
  ZtkFree(array);
}

int SetFuncCompareDataSA(StaticArray* array, StaticArrayCompare compare) {
  // Refused once two elements exist, since only an array of zero or one element is ordered under
  // any compare.
  if (!array || array->count >= 2) return 0;
  array->compare = compare;
  return 1;
}

int SetFuncDestructorSA(StaticArray* array, StaticArrayDestructor destructor) {
  if (!array) return 0;
  array->destructor = destructor;
  return 1;
}

uint32_t GetNbElemSA(const StaticArray* array) { return array ? array->count : 0; }

void* GetElemPtrSA(const StaticArray* array, uint32_t i) {
  if (!array || i >= array->count) return nullptr;
  // The pointer lasts only until the next insert or delete, which may move storage.
  return array->storage + uint64_t(i) * array->elementSize;
}

int ResizeCapacitySA(StaticArray* array, uint32_t n) {
  if (!array) return 0;
  uint32_t capacity;
  if (!ksw::CheckedRoundUp<uint32_t>(n, array->growStep, &capacity)) return 0;
  // Skips reallocation when the rounded capacity is unchanged and already backed. The 16 extra
  // bytes mean even capacity 0 keeps a small block instead of reaching ZtkRealloc's free-on-zero
  // path. Example: growStep 8 and n 10 give capacity 16.
  if (capacity == array->capacity && (array->storage || capacity == 0)) return 1;
  uint64_t bytes;
  if (!ksw::CheckedMul<uint64_t>(capacity, array->elementSize, &bytes) || !ksw::CheckedAdd<uint64_t>(bytes, 16, &bytes))
    return 0;
  void* grown = ZtkRealloc(array->storage, bytes);
  if (!grown) return 0;
  array->storage = static_cast<uint8_t*>(grown);
  array->capacity = capacity;
  return 1;
}

int InsertElemAtSA(StaticArray* array, uint32_t i, const void* element) {
  // i equal to count appends; a count at UINT32_MAX is refused so that count + 1 cannot wrap.
  if (!array || !element || i > array->count || array->count == UINT32_MAX) return 0;
  if (!ResizeCapacitySA(array, array->count + 1)) return 0;
  const uint64_t size = array->elementSize;
  uint8_t* at = array->storage + i * size;
  std::memmove(at + size, at, (array->count - i) * size);
  std::memcpy(at, element, size);
  ++array->count;
  return 1;
}

int AppendElemSA(StaticArray* array, const void* element) {
  return array ? InsertElemAtSA(array, array->count, element) : 0;
}

int SetElemSA(StaticArray* array, uint32_t i, const void* element) {
  if (!array || !element || i > array->count) return 0;
  if (i == array->count) return AppendElemSA(array, element);
  // Copies over the old bytes without running the destructor and without keeping any sort order.
  std::memcpy(array->storage + uint64_t(i) * array->elementSize, element, array->elementSize);
  return 1;
}

namespace {

// Binary search of the engine: `insert` places equal keys behind the existing ones.
uint32_t SearchLow(const StaticArray* a, const void* key, bool insert, bool* found) {
  // Needs a count of at least 1 and a compare, and both callers check this. Trace for keys 1 3 5 7
  // 9 and key 6: it probes 5, then 9, then 7, and returns 3.
  uint32_t low = 0;
  uint32_t step = a->count / 2;
  *found = false;
  for (;;) {
    const uint32_t mid = std::min(a->count - 1, low + step);
    const int r = a->compare(key, a->storage + uint64_t(mid) * a->elementSize);
    if (insert) {
      // Insert mode never stops early; it moves past every probed element not greater than the
      // key.
      if (r >= 0) low = mid + 1;
    } else {
      if (r == 0) {
        *found = true;
        return mid;
      }
      if (r > 0) low = mid + 1;
    }
    if (step == 0) break;
    step /= 2;
  }
  return low;
}

}  // namespace

int InsertSortedSA(StaticArray* array, const void* element) {
  if (!array || !element) return 0;
  if (!array->compare || array->count == 0) return AppendElemSA(array, element);
  bool found;
  uint32_t low = SearchLow(array, element, true, &found);
  // The stepping search can stop one short of the first greater element; settle the place exactly.
  while (low < array->count && array->compare(element, array->storage + uint64_t(low) * array->elementSize) >= 0) ++low;
  while (low > 0 && array->compare(element, array->storage + uint64_t(low - 1) * array->elementSize) < 0) --low;
  // Equal keys therefore land after the existing ones, in insertion order.
  return InsertElemAtSA(array, low, element);
}

int FindSameElemPosSA(const StaticArray* array, const void* key, uint32_t* position) {
  if (!array || !array->compare || array->count == 0) return 0;
  bool found;
  uint32_t low = SearchLow(array, key, false, &found);
  if (!found) {
    // When the halving search misses, the element at the last low, clamped into range, gets one
    // final equality check. Among equal keys, the position is whichever one a probe hits first.
    low = std::min(array->count - 1, low);
    if (array->compare(key, array->storage + uint64_t(low) * array->elementSize) != 0) return 0;
  }
  if (position) *position = low;
  return 1;
}

int DeleteElemSA(StaticArray* array, uint32_t start, uint32_t n) {
  if (!array) return 0;
  // Computed in 64 bits so start + n cannot wrap past the count check. n 0 succeeds and only
  // resizes.
  uint64_t end = uint64_t(start) + n;
  if (end > array->count) return 0;
  const uint64_t size = array->elementSize;
  if (array->destructor) {
    for (uint64_t i = start; i < end; ++i) array->destructor(array->storage + i * size);
  }
  if (n) std::memmove(array->storage + start * size, array->storage + end * size, (array->count - end) * size);
  array->count -= n;
  // Shrinking can only fail for lack of memory; the elements stay valid in the larger block.
  ResizeCapacitySA(array, array->count);
  return 1;
}
