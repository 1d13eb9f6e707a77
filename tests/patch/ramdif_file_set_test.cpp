// Releasing file sets: strings, RamDif references and the engine's temporary files.
#include <gtest/gtest.h>

#include "core/base/file_set.h"
#include "core/base/wide_string.h"
#include "core/patch/file_set_release.h"
#include "core/patch/ramdif.h"

namespace {

FileItem Item(const char16_t* name, const char16_t* path, RamDif* ramdif) {
  FileItem item{};
  item.name = zkUnicodeCopyAlloc(name);
  item.path = path ? zkUnicodeCopyAlloc(path) : nullptr;
  item.previousIndex = -1;
  item.mode = kFileItemAsFile;
  item.ramDif = ramdif;
  return item;
}

}  // namespace

TEST(FreeFileSet, ReleasesStringsAndRamDifReferences) {
  FileSet set;
  ASSERT_EQ(InitFileSet(&set), 0);
  EXPECT_EQ(FreeFileSet(&set, 1), 0);  // empty: left as it is
  EXPECT_EQ(set.growStep, 16u);

  RamDif* shared = CreateRamDif(0);
  RamDif* owned = CreateRamDif(0);
  ASSERT_TRUE(shared && owned);
  ASSERT_EQ(AppendRamDifCopy(owned, 0, 10), 0);
  shared->referenceCount = 2;  // another holder keeps it
  ASSERT_EQ(ksw::AppendFileItem(&set, Item(u"a.txt", nullptr, owned)), 1);  // RamDif without a path
  ASSERT_EQ(ksw::AppendFileItem(&set, Item(u"b.txt", u"/nowhere/b.txt", shared)), 1);
  ASSERT_EQ(ksw::AppendFileItem(&set, Item(u"c.txt", u"/nowhere/c.txt", nullptr)), 1);
  set.carry = 1;

  EXPECT_EQ(FreeFileSet(&set, 0), 0);
  EXPECT_EQ(set.count, 0u);
  EXPECT_EQ(set.capacity, 0u);
  EXPECT_EQ(set.carry, 0u);
  EXPECT_EQ(set.items, nullptr);
  EXPECT_EQ(shared->referenceCount, 1u);  // released once, still alive for its other holder
  FreeRamDif(shared);
  EXPECT_EQ(FreeFileSet(nullptr, 0), -1);
}
