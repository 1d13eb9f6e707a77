// Sorted arrays and file sets.
#include <gtest/gtest.h>

#include <vector>

#include "core/base/file_set.h"
#include "core/base/memory.h"
#include "core/base/static_array.h"

namespace {

// Element type for the sorted-array tests; only `key` takes part in ordering, while `tag` records
// arrival order so the tests can check that equal keys keep the order they were inserted in.
struct Pair {
  int key;
  int tag;
};

// Compare callback handed two element pointers; it returns the key difference (negative, zero or
// positive) and ignores `tag`, so elements with equal keys compare equal. Subtraction cannot
// overflow with the small test keys.
int ComparePair(const void* key, const void* element) {
  return static_cast<const Pair*>(key)->key - static_cast<const Pair*>(element)->key;
}

// Counts destructor calls; each test resets it to 0 just before the step it measures.
int destroyed = 0;
// Destructor callback that only counts calls and returns 1.
int CountDestroy(void*) {
  ++destroyed;
  return 1;
}

// Copies the elements out by index through `GetElemPtrSA`, so the vector shows the array's stored
// order.
std::vector<Pair> Contents(StaticArray* a) {
  std::vector<Pair> v;
  for (uint32_t i = 0; i < GetNbElemSA(a); ++i) v.push_back(*static_cast<Pair*>(GetElemPtrSA(a, i)));
  return v;
}

}  // namespace

// Key 2 arrives three times with tags 1, 2 and 3, and the expected tags 1, 2, 3 show that each new
// equal element is placed after the ones already there.
TEST(StaticArray, SortedInsertKeepsEqualKeysInArrivalOrder) {
  StaticArray* a = InitStaticArray_C(sizeof(Pair), 4);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(SetFuncCompareDataSA(a, ComparePair), 1);
  for (Pair p : {Pair{3, 0}, Pair{1, 0}, Pair{2, 1}, Pair{2, 2}, Pair{0, 0}, Pair{2, 3}}) ASSERT_EQ(InsertSortedSA(a, &p), 1);
  const auto v = Contents(a);
  ASSERT_EQ(v.size(), 6u);
  const int keys[] = {0, 1, 2, 2, 2, 3};
  const int tags[] = {0, 0, 1, 2, 3, 0};
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].key, keys[i]) << i;
    EXPECT_EQ(v[i].tag, tags[i]) << i;
  }
  EXPECT_EQ(SetFuncCompareDataSA(a, nullptr), 0);  // refused with two or more elements
  DeleteStaticArray_C(a);
}

// Keys are (i*37)%23, with 37 and 23 sharing no factor: i=1 gives 14 and i=2 gives 51%23=5. The
// keys cycle through 0..22, so duplicates appear once n passes 23, and a starting capacity of 8
// forces many growths.
TEST(StaticArray, SortedInsertMatchesOrderForManySizes) {
  for (uint32_t n = 1; n < 70; ++n) {
    StaticArray* a = InitStaticArray_C(sizeof(Pair), 8);
    SetFuncCompareDataSA(a, ComparePair);
    for (uint32_t i = 0; i < n; ++i) {
      Pair p{int((i * 37) % 23), int(i)};
      ASSERT_EQ(InsertSortedSA(a, &p), 1);
    }
    const auto v = Contents(a);
    for (size_t i = 1; i < v.size(); ++i) {
      ASSERT_LE(v[i - 1].key, v[i].key);
      if (v[i - 1].key == v[i].key) {
        // Rising tags within a run of equal keys is the stability check.
        ASSERT_LT(v[i - 1].tag, v[i].tag);
      }
    }
    for (const Pair& p : v) {
      // `pos` starts at 99 so a hit must actually write it. With duplicate keys any equal element
      // may be returned, which is why only the key at `pos` is compared.
      uint32_t pos = 99;
      ASSERT_EQ(FindSameElemPosSA(a, &p, &pos), 1);
      EXPECT_EQ(v[pos].key, p.key);
    }
    DeleteStaticArray_C(a);
  }
}

// The find returns 0 with no compare callback, on an empty array, and for an absent key, and it
// accepts a null position pointer.
TEST(StaticArray, FindMissesAndHits) {
  StaticArray* a = InitStaticArray_C(sizeof(Pair), 16);
  Pair k{4, 0};
  EXPECT_EQ(FindSameElemPosSA(a, &k, nullptr), 0);  // no compare callback
  SetFuncCompareDataSA(a, ComparePair);
  EXPECT_EQ(FindSameElemPosSA(a, &k, nullptr), 0);  // empty
  for (int x : {1, 3, 5}) {
    Pair p{x, 0};
    InsertSortedSA(a, &p);
  }
  EXPECT_EQ(FindSameElemPosSA(a, &k, nullptr), 0);
  Pair five{5, 0};
  uint32_t pos = 0;
  EXPECT_EQ(FindSameElemPosSA(a, &five, &pos), 1);
  // After 1, 3 and 5 are inserted, 5 sits at index 2.
  EXPECT_EQ(pos, 2u);
  DeleteStaticArray_C(a);
}

// With a step of 256, appending 257 elements raises capacity to 512; deleting 2 leaves 255 and
// capacity drops back to 256, so capacity also shrinks. The destructor runs once per deleted
// element.
TEST(StaticArray, CapacityFollowsCountInSteps) {
  StaticArray* a = InitStaticArray_C(sizeof(int), 256);
  SetFuncDestructorSA(a, CountDestroy);
  for (int i = 0; i < 257; ++i) ASSERT_EQ(AppendElemSA(a, &i), 1);
  EXPECT_EQ(a->capacity, 512u);
  destroyed = 0;
  ASSERT_EQ(DeleteElemSA(a, 0, 2), 1);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(a->capacity, 256u);
  EXPECT_EQ(*static_cast<int*>(GetElemPtrSA(a, 0)), 2);
  // Start 250 plus count 10 passes the 255 elements, so the call is refused.
  EXPECT_EQ(DeleteElemSA(a, 250, 10), 0);
  EXPECT_EQ(DeleteElemSA(a, UINT32_MAX, 2), 0);  // start + n wraps in 32 bits
  EXPECT_EQ(GetNbElemSA(a), 255u);
  EXPECT_EQ(GetElemPtrSA(a, 255), nullptr);
  int x = 7;
  // Inserting at 256 is refused because that index is past the count of 255.
  EXPECT_EQ(InsertElemAtSA(a, 256, &x), 0);
  EXPECT_EQ(SetElemSA(a, 255, &x), 1);  // index == count appends
  EXPECT_EQ(GetNbElemSA(a), 256u);
  destroyed = 0;
  DeleteStaticArray_C(a);
  // Deleting the array runs the destructor on each of the 256 remaining elements.
  EXPECT_EQ(destroyed, 256);
}

TEST(StaticArray, SmallArrayEdge) {
  StaticArray* a = InitStaticArray_C(sizeof(int), 4);
  for (int i = 0; i < 4; ++i) AppendElemSA(a, &i);
  // Start 2 plus count 3 passes the 4 elements; the refusal leaves the count unchanged.
  EXPECT_EQ(DeleteElemSA(a, 2, 3), 0);
  EXPECT_EQ(GetNbElemSA(a), 4u);
  DeleteStaticArray_C(a);
}

// `InitFileSet` signals success with 0 and sets a grow step of 16.
TEST(FileSet, AddArrayElemGrowsByStep) {
  FileSet set;
  ASSERT_EQ(InitFileSet(&set), 0);
  EXPECT_EQ(set.growStep, 16u);
  FileItem item{};
  item.previousIndex = -1;
  // The second argument is where the count is kept: `set.count` goes from 0 to 1. The returned
  // block must be stored back because growing may move it.
  void* grown = AddArrayElem(set.items, &set, &set.capacity, set.growStep, sizeof(FileItem), &item, 1);
  ASSERT_NE(grown, nullptr);
  set.items = static_cast<FileItem*>(grown);
  EXPECT_EQ(set.count, 1u);
  EXPECT_EQ(set.capacity, 16u);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ksw::AppendFileItem(&set, item), 1);
  EXPECT_EQ(set.count, 16u);
  // Worked trace: 1 item gives a capacity of 16, and by 16 items it has grown by one step to 32.
  EXPECT_EQ(set.capacity, 32u);
  ZtkFree(set.items);
}

TEST(FileSet, AddArrayElemRefusesOverflow) {
  struct {
    uint32_t count;
  } holder{UINT32_MAX - 1};
  uint32_t capacity = 0;
  int x = 0;
  // Adding 5 to a count of UINT32_MAX-1 would pass 32 bits, so the call returns nullptr and leaves
  // the count untouched.
  EXPECT_EQ(AddArrayElem(nullptr, &holder, &capacity, 16, sizeof(int), &x, 5), nullptr);
  EXPECT_EQ(holder.count, UINT32_MAX - 1);
}
