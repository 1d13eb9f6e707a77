// Releasing file sets: strings, RamDif references and the engine's temporary files.
#include <gtest/gtest.h>

#include "core/base/file_set.h"
#include "core/base/wide_string.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/patch/file_set_release.h"
#include "core/patch/ramdif.h"
#include "support/test_support.h"

namespace {

// Builds a file item whose name and path come from zkUnicodeCopyAlloc, with the path left null
// when none is given. The previous index is set to -1, the mode to file, and the given RamDif is
// attached by plain assignment, so its reference count does not change.
FileItem Item(const char16_t* name, const char16_t* path, RamDif* ramdif) {
  FileItem item{};
  item.name = zkUnicodeCopyAlloc(name);
  item.path = path ? zkUnicodeCopyAlloc(path) : nullptr;
  item.previousIndex = -1;
  item.mode = kFileItemAsFile;
  item.ramDif = ramdif;
  return item;
}

// Opening for reading is the existence test. The handle is closed at once, so the check leaves
// nothing open. The tests below use it for both disk paths and the star-prefixed virtual name.
bool Exists(const std::u16string& name) {
  LowLevelHandle* h = OpenLowLevel(name.c_str(), kLowLevelRead, 0, 0, 0, nullptr);
  if (!h) return false;
  LowLevelClose(h, nullptr);
  return true;
}

// Each file gets three bytes of content. The ASSERT_ macros inside this void helper only return
// from the helper, so a failure here does not by itself stop the calling test.
void Create(const std::u16string& name) {
  LowLevelHandle* h = OpenLowLevel(name.c_str(), kLowLevelCreate, 0, 0, 3, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(LowLevelWrite(h, "abc", 3, nullptr), 3u);
  ASSERT_EQ(LowLevelClose(h, nullptr), 1);
}

}  // namespace

TEST(FreeFileSet, ReleasesStringsAndRamDifReferences) {
  FileSet set;
  ASSERT_EQ(InitFileSet(&set), 0);
  EXPECT_EQ(FreeFileSet(&set, 1), 0);  // empty: left as it is
  // Freeing an empty set keeps the grow step that InitFileSet chose.
  EXPECT_EQ(set.growStep, 16u);

  RamDif* shared = CreateRamDif(0);
  RamDif* owned = CreateRamDif(0);
  ASSERT_TRUE(shared && owned);
  ASSERT_EQ(AppendRamDifCopy(owned, 0, 10), 0);
  shared->referenceCount = 2;  // another holder keeps it
  ASSERT_EQ(ksw::AppendFileItem(&set, Item(u"a.txt", nullptr, owned)), 1);  // RamDif without a path
  ASSERT_EQ(ksw::AppendFileItem(&set, Item(u"b.txt", u"/nowhere/b.txt", shared)), 1);
  ASSERT_EQ(ksw::AppendFileItem(&set, Item(u"c.txt", u"/nowhere/c.txt", nullptr)), 1);
  // carry is made non-zero so the checks below show that FreeFileSet resets it along with the item
  // storage.
  set.carry = 1;

  // With flag 0, strings and the items array are released and each attached RamDif loses one
  // reference. The copy in owned had only its creator's reference.
  EXPECT_EQ(FreeFileSet(&set, 0), 0);
  EXPECT_EQ(set.count, 0u);
  EXPECT_EQ(set.capacity, 0u);
  EXPECT_EQ(set.carry, 0u);
  EXPECT_EQ(set.items, nullptr);
  EXPECT_EQ(shared->referenceCount, 1u);  // released once, still alive for its other holder
  // The test drops the last reference of shared itself.
  FreeRamDif(shared);
  // A null set is refused with -1.
  EXPECT_EQ(FreeFileSet(nullptr, 0), -1);
}

TEST(FreeFileSet, DeletesTemporaryFilesOnlyWhenAsked) {
  ksw::test::ScratchDir dir;
  const std::u16string diskTemp = ksw::test::U16(dir / "temp.bin");
  const std::u16string diskKept = ksw::test::U16(dir / "kept.bin");
  const std::u16string virtualTemp = u"*FreeFileSetTemp";
  // Runs once keeping temporaries and once deleting them. All three files are recreated at the
  // start of each pass, so both passes begin from existing files.
  for (bool deleteTemporaries : {false, true}) {
    SCOPED_TRACE(deleteTemporaries);
    for (const auto& name : {diskTemp, diskKept, virtualTemp}) Create(name);
    FileSet set;
    InitFileSet(&set);
    FileItem a = Item(u"a", diskTemp.c_str(), nullptr);
    a.temporary = 1;
    FileItem b = Item(u"b", diskKept.c_str(), nullptr);
    // A temporary that carries a RamDif and a virtual name is expected to follow the same rule as
    // the disk temporary.
    FileItem c = Item(u"c", virtualTemp.c_str(), CreateRamDif(0));
    c.temporary = 1;
    for (const FileItem& item : {a, b, c}) ASSERT_EQ(ksw::AppendFileItem(&set, item), 1);
    EXPECT_EQ(FreeFileSet(&set, deleteTemporaries), 0);
    EXPECT_EQ(Exists(diskTemp), !deleteTemporaries);
    EXPECT_EQ(Exists(virtualTemp), !deleteTemporaries);
    // b is not marked temporary, so it survives both passes.
    EXPECT_TRUE(Exists(diskKept));
    // FreeFileSet kept the virtual file in this pass, so it is removed by hand.
    if (!deleteTemporaries) DeleteVirtualFile(virtualTemp.c_str(), 0);
  }
}
