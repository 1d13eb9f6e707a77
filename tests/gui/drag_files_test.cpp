// Dragging files out of the window: the files a drag takes, their paths in the drag's folder, and the
// commands that wait while dragged data lives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/resource_ids.h"
#include "logic/drag_files.h"

namespace kesgui {
namespace {

TEST(DragFiles, ChosenFiles) {
  struct Case {
    std::uint32_t count;
    std::vector<std::uint32_t> selected;
    bool fromVersionList;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {4, {}, false, {0, 1, 2, 3}},     // nothing selected: the whole version
      {4, {3, 1}, false, {1, 3}},       // the selected rows, in file order
      {4, {2, 2}, false, {2}},          // a file named twice goes once
      {4, {1}, true, {0, 1, 2, 3}},     // from the version list: every file
      {3, {7}, false, {0, 1, 2}},       // a stale index beyond the version chooses nothing
      {3, {7, 0}, false, {0}},
      {0, {}, false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseDraggedFiles(c.count, c.selected, c.fromVersionList), c.expected);
}

TEST(DragFiles, PathsKeepFoldersApart) {
  const DragPaths got = BuildDragPaths(u"C:\\T\\kd1\\", {u"a.txt", u"docs/a.txt", u"docs\\sub/b.txt"}, 260);
  ASSERT_EQ(got.problem, DragNameProblem::None);
  EXPECT_EQ(got.paths, (std::vector<std::u16string>{u"C:\\T\\kd1\\a.txt", u"C:\\T\\kd1\\docs\\a.txt",
                                                     u"C:\\T\\kd1\\docs\\sub\\b.txt"}));
}

TEST(DragFiles, PathsRefused) {
  struct Case {
    std::vector<std::u16string> names;
    DragNameProblem problem;
    std::size_t file;
  } cases[] = {
      {{u"ok", u""}, DragNameProblem::Unsafe, 1},
      {{u"."}, DragNameProblem::Unsafe, 0},
      {{u"x", u".."}, DragNameProblem::Unsafe, 1},
      {{u"../up.txt"}, DragNameProblem::Unsafe, 0},
      {{u"a/../../up.txt"}, DragNameProblem::Unsafe, 0},
      {{u"dir/"}, DragNameProblem::Unsafe, 0},
      {{u"/rooted"}, DragNameProblem::Unsafe, 0},
      {{u"a//b"}, DragNameProblem::Unsafe, 0},
      {{u"c:evil"}, DragNameProblem::Unsafe, 0},
      {{u"file.txt:stream"}, DragNameProblem::Unsafe, 0},
      {{std::u16string(u"nul\0x", 5)}, DragNameProblem::Unsafe, 0},
      {{u"A/x.txt", u"b.txt", u"a\\X.TXT"}, DragNameProblem::Duplicate, 2},
      {{u"same", u"same"}, DragNameProblem::Duplicate, 1},
      {{u"s", std::u16string(10, u'n')}, DragNameProblem::TooLong, 1},
  };
  for (const Case& c : cases) {
    const DragPaths got = BuildDragPaths(u"C:\\kd\\", c.names, 16);
    EXPECT_EQ(got.problem, c.problem) << std::string(c.names.back().begin(), c.names.back().end());
    EXPECT_EQ(got.file, c.file);
    EXPECT_TRUE(got.paths.empty());
  }
  // The limit counts the terminator: 15 characters fit 16, 16 do not.
  EXPECT_EQ(BuildDragPaths(u"C:\\kd\\", {std::u16string(9, u'n')}, 16).problem, DragNameProblem::None);
  EXPECT_EQ(BuildDragPaths(u"C:\\kd\\", {std::u16string(10, u'n')}, 16).problem, DragNameProblem::TooLong);
}

TEST(DragFiles, CommandsThatWaitForTheDrag) {
  for (unsigned id : {IDM_OPEN, IDM_NEW, IDM_CLOSE, IDM_RECENT_FIRST, IDM_RECENT_LAST, IDM_ADD_VERSION,
                      IDM_DELETE_FILES, IDM_DELETE_VERSIONS, IDM_DELETE_KEY, IDM_INSERT_FILES, IDM_APPEND_VERSION,
                      IDM_VERSION_PROPERTIES, IDM_FILE_PROPERTIES, IDM_BASE_FOLDER, IDM_NEW_FROM_ZIP})
    EXPECT_TRUE(CommandChangesArchive(id)) << id;
  for (unsigned id : {IDM_EXIT, IDM_ABOUT, IDM_EXTRACT, IDM_SETTINGS, IDM_VIEW_DETAILS, IDM_RECENT_SEPARATOR,
                      IDM_HELP_CONTENTS, IDM_SWITCH_PANE})
    EXPECT_FALSE(CommandChangesArchive(id)) << id;
}

}  // namespace
}  // namespace kesgui
