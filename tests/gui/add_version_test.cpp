// The plain rules of adding a version: names of gathered and dropped files, the gathered list and its sort,
// linking renamed files, and the files a new version keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/add_version_rules.h"
#include "test_text.h"

namespace kesgui {
namespace {

using test::U;

TEST(AddVersionNames, GatheredAndJoinedNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{"C:\\a\\b.txt", "b.txt"}, {"C:b.txt", "b.txt"}, {"/x/y/z", "z"},
                                         {"plain", "plain"}, {"C:\\dir\\", ""}})
    EXPECT_EQ(GatheredNameOf(U(c.path)), U(c.name)) << c.path;
  EXPECT_EQ(JoinGatherName(u"", u"f.txt"), u"f.txt");
  EXPECT_EQ(JoinGatherName(u"d", u"f.txt"), u"d/f.txt");
  EXPECT_EQ(JoinGatherName(u"d\\sub", u"f.txt"), u"d/sub/f.txt");  // the drop walk's '\' levels
  EXPECT_EQ(JoinGatherName(u"d/", u"f.txt"), u"d/f.txt");
  EXPECT_EQ(JoinGatherName(u"d\\", u"f.txt"), u"d/f.txt");
}

TEST(AddVersionNames, FolderOfChosenFile) {
  EXPECT_EQ(FolderOfPath("C:\\data\\a.txt"), "C:\\data");
  EXPECT_EQ(FolderOfPath("C:\\a.txt"), "C:\\");        // a root keeps its separator
  EXPECT_EQ(FolderOfPath("\\\\srv\\a.txt"), "\\\\srv");
  EXPECT_EQ(FolderOfPath("a.txt"), "");
}

GatheredFile File(const char* path, const char* name, std::uint64_t size, std::uint32_t day = 1) {
  GatheredFile f;
  f.path = U(path);
  f.name = U(name);
  f.size = size;
  f.date = {2024, 1, day, 0, 0, 0, 0};
  return f;
}

std::vector<std::u16string> RowNames(const GatherList& list) {
  std::vector<std::u16string> names;
  for (std::size_t r = 0; r < list.RowCount(); ++r) names.push_back(list.FileOfRow(r).name);
  return names;
}

TEST(GatherList, SameNameReplacesAndRowsFollowTheSortColumn) {
  GatherList list;
  list.Add(File("C:\\one\\b.txt", "b.txt", 30, 3));
  list.Add(File("C:\\one\\a.txt", "a.txt", 10, 2));
  list.Add(File("C:\\two\\B.TXT", "B.TXT", 20, 1));  // same name, other folder: only the second stays
  ASSERT_EQ(list.Files().size(), 2u);
  EXPECT_EQ(list.Files()[1].path, u"C:\\two\\B.TXT");
  EXPECT_EQ(RowNames(list), (std::vector<std::u16string>{u"a.txt", u"B.TXT"}));
  list.SortBy(GatherList::kSize);
  EXPECT_EQ(RowNames(list), (std::vector<std::u16string>{u"a.txt", u"B.TXT"}));
  list.SortBy(GatherList::kModified);
  EXPECT_EQ(RowNames(list), (std::vector<std::u16string>{u"B.TXT", u"a.txt"}));
  list.SortBy(GatherList::kLocation);
  EXPECT_EQ(RowNames(list), (std::vector<std::u16string>{u"a.txt", u"B.TXT"}));
  // A new file lands at its place in the present order.
  list.Add(File("C:\\a0\\z.txt", "z.txt", 5, 9));
  EXPECT_EQ(RowNames(list), (std::vector<std::u16string>{u"z.txt", u"a.txt", u"B.TXT"}));
  // Removing the rows shown first and last keeps the middle one; the row index follows the array.
  list.RemoveRows({2, 0});
  ASSERT_EQ(list.Files().size(), 1u);
  EXPECT_EQ(RowNames(list), (std::vector<std::u16string>{u"a.txt"}));
  list.Clear();
  EXPECT_EQ(list.RowCount(), 0u);
  EXPECT_TRUE(list.Files().empty());
}

TEST(RenameLinks, ByNameIgnoringCaseFirstOldWins) {
  std::uint32_t matches = 99;
  const auto links = LinkFilesByName({u"a.txt", u"B.txt", u"b.TXT"}, {u"b.txt", u"new.txt", u"A.TXT"}, &matches);
  EXPECT_EQ(links, (std::vector<std::int32_t>{1, -1, 0}));
  EXPECT_EQ(matches, 2u);
  // The dialog only when both sides keep unmatched files.
  EXPECT_FALSE(NeedsLinkDialog(2, 2, 5));
  EXPECT_FALSE(NeedsLinkDialog(2, 3, 2));
  EXPECT_TRUE(NeedsLinkDialog(0, 1, 1));
  EXPECT_FALSE(NeedsLinkDialog(0, 0, 3));
}

TEST(RenameLinks, LinkUnlinkAndAutomaticLinks) {
  RenameLinks links({u"keep.txt", u"a.txt", u"c.txt"}, {u"KEEP.txt", u"b.txt", u"d.txt"});
  EXPECT_TRUE(links.IsAutomaticOld(0));
  EXPECT_EQ(links.PartnerOfNew(0), 0);
  EXPECT_FALSE(links.Unlink(0));            // an automatic link stays
  EXPECT_FALSE(links.Link(0, 1));           // the old file is taken
  EXPECT_TRUE(links.Link(1, 1));
  EXPECT_FALSE(links.Link(2, 1));           // the new file is taken
  EXPECT_EQ(links.Result(), (std::vector<std::int32_t>{0, 1, -1}));
  EXPECT_TRUE(links.Unlink(1));             // both come back free
  EXPECT_EQ(links.PartnerOfOld(1), -1);
  EXPECT_EQ(links.Result(), (std::vector<std::int32_t>{0, -1, -1}));
  EXPECT_FALSE(links.Unlink(1));
  EXPECT_FALSE(links.Link(7, 0));
  EXPECT_EQ(LinkRowText(u"a.txt", u"b.txt"), u"a.txt  -->  b.txt ");
}

TEST(RenameLinks, TwoNewFilesOfOneNameTakeTheOldFileOnce) {
  RenameLinks links({u"a.txt"}, {u"a.txt", u"A.TXT"});
  EXPECT_EQ(links.Result(), (std::vector<std::int32_t>{0, -1}));
}

TEST(KeepPrevious, OldFilesMissingFromTheNewSet) {
  EXPECT_EQ(KeptPreviousFiles({u"a.txt", u"d/B.txt", u"c.txt"}, {u"D/b.TXT", u"x.txt"}),
            (std::vector<std::size_t>{0, 2}));
  EXPECT_TRUE(KeptPreviousFiles({u"a"}, {u"A"}).empty());
}

}  // namespace
}  // namespace kesgui

namespace kesgui {
namespace {
TEST(SourceFolder, TheFolderTheNamesAreRelativeTo) {
  const struct {
    std::vector<std::pair<std::u16string, std::u16string>> files;  // source, name in the archive
    std::u16string folder;
  } cases[] = {
      {{{u"C:\\src\\d\\sub\\f.txt", u"d/sub/f.txt"}, {u"C:\\SRC\\d\\g.txt", u"d/g.txt"}}, u"C:\\src"},
      {{{u"C:\\a.txt", u"a.txt"}}, u"C:\\"},
      {{{u"C:\\one\\a.txt", u"a.txt"}, {u"C:\\two\\b.txt", u"b.txt"}}, u""},  // two folders
      {{{u"C:\\tmp\\zip0001.tmp", u"docs/readme.txt"}}, u""},                  // a temporary copy
      {{{u"C:\\xa.txt", u"a.txt"}}, u""},                                      // no separator before the name
      {{}, u""},
  };
  for (const auto& c : cases) {
    std::vector<SourceAndName> files;
    for (const auto& [source, name] : c.files) files.push_back({&source, &name});
    EXPECT_EQ(SourceFolderOf(files), c.folder) << (c.files.empty() ? 0 : c.files[0].first.size());
  }
}
}  // namespace
}  // namespace kesgui
