// Plain functions behind the property, extraction and list commands of kesgui's window: the type text of
// an unregistered extension, the enable table of the archive commands in the four usual states, and the
// popup menu's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "lang/resource_ids.h"
#include "logic/command_states.h"
#include "logic/context_menu_items.h"
#include "logic/type_names.h"

namespace kesgui {
namespace {

TEST(TypeNames, FallbackIsTheExtensionInCapitals) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"notes.txt", "TXT File"},   {"archive.tar.Gz", "GZ File"}, {"README", ""},
      {"dir.d/file", ""},          {"a\\b.c\\name", ""},          {"trailing.", ""},
      {".profile", "PROFILE File"}, {"c:x.md", "MD File"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FallbackTypeName(c.name), c.type) << c.name;
  EXPECT_EQ(FallbackTypeName(nullptr), "");
}

// The commands of the state tables below, in the order of their columns.
const unsigned kStateColumns[] = {
    IDM_EXTRACT,        IDM_VERSION_PROPERTIES, IDM_EXTRACT_ZIP,     IDM_DELETE_VERSIONS,
    IDM_FILE_PROPERTIES, IDM_DELETE_FILES,      IDM_VERSION_SUBSET,  IDM_APPEND_VERSION,
    IDM_ADD_VERSION,    IDM_ADD_VERSION_ZIP,    IDM_BASE_FOLDER,     IDM_CLOSE};

TEST(CommandStates, FourWindowStatesMatchTheTable) {
  const struct {
    const char* state;
    bool archive, versionCurrent;
    unsigned selected;
    bool reference;
    const char* enabled;  // one digit per id
  } cases[] = {
      {"nothing open", false, false, 0, false, "000000000000"},
      {"versions, none selected", true, false, 0, false, "000000011101"},
      {"versions, none selected, reference", true, false, 0, true, "000000011111"},
      {"two versions selected", true, false, 2, false, "000100111101"},
      {"one version selected", true, false, 1, false, "111100111101"},
      {"a version with one file selected", true, true, 1, false, "111111011101"},
      {"a version, no file selected", true, true, 0, false, "111100011101"},
  };
  for (const auto& c : cases) {
    const CommandStates states = ComputeCommandStates(c.archive, c.versionCurrent, c.selected, c.reference, c.selected);
    for (std::size_t i = 0; i < std::size(kStateColumns); ++i)
      EXPECT_EQ(IsCommandEnabled(states, kStateColumns[i]), c.enabled[i] == '1')
          << c.state << ": " << kStateColumns[i];
  }
}

TEST(CommandStates, ReadOnlyArchiveGreysWhatWrites) {
  // Same columns as above; a read-only archive in the same states: add, add from ZIP, insert, append and
  // both deletes grey, reading commands (extract, properties, subset into another file, base folder) as before.
  const struct {
    const char* state;
    bool versionCurrent;
    unsigned selected;
    bool reference;
    const char* enabled;
  } cases[] = {
      {"versions, none selected, reference", false, 0, true, "000000000011"},
      {"two versions selected", false, 2, false, "000000100001"},
      {"one version selected", false, 1, false, "111000100001"},
      {"a version with one file selected", true, 1, false, "111010000001"},
  };
  for (const auto& c : cases) {
    const CommandStates states =
        ComputeCommandStates(true, c.versionCurrent, c.selected, c.reference, c.selected, true);
    for (std::size_t i = 0; i < std::size(kStateColumns); ++i)
      EXPECT_EQ(IsCommandEnabled(states, kStateColumns[i]), c.enabled[i] == '1')
          << c.state << ": " << kStateColumns[i];
    EXPECT_FALSE(IsCommandEnabled(states, IDM_INSERT_FILES)) << c.state;
  }
  // The commands refused with a reason when asked anyway (a key, a message): exactly those that write.
  for (unsigned id : {IDM_ADD_VERSION, IDM_ADD_VERSION_ZIP, IDM_INSERT_FILES, IDM_APPEND_VERSION, IDM_DELETE_FILES,
                      IDM_DELETE_VERSIONS, IDM_DELETE_KEY})
    EXPECT_TRUE(CommandWritesArchive(id)) << id;
  for (unsigned id : {IDM_EXTRACT, IDM_EXTRACT_ZIP, IDM_VERSION_PROPERTIES, IDM_FILE_PROPERTIES, IDM_VERSION_SUBSET,
                      IDM_BASE_FOLDER, IDM_CLOSE, IDM_OPEN, IDM_NEW, IDM_SETTINGS})
    EXPECT_FALSE(CommandWritesArchive(id)) << id;
}

}  // namespace
}  // namespace kesgui

namespace kesgui {
namespace {

TEST(ContextMenu, EnabledCopiesInPaneOrder) {
  const auto only = [](std::vector<unsigned> enabled) {
    return [enabled](unsigned id) { return std::find(enabled.begin(), enabled.end(), id) != enabled.end(); };
  };
  using V = std::vector<unsigned>;
  const auto all = [](unsigned) { return true; };
  EXPECT_EQ(ContextMenuItems(ContextSource::kFileList, all),
            (V{IDM_EXTRACT, IDM_EXTRACT_ZIP, IDM_FILE_PROPERTIES, 0, IDM_DELETE_FILES, IDM_INSERT_FILES}));
  EXPECT_EQ(ContextMenuItems(ContextSource::kTree, all),
            (V{IDM_EXTRACT, IDM_EXTRACT_ZIP, IDM_DELETE_VERSIONS, IDM_VERSION_PROPERTIES, IDM_ADD_VERSION}));
  EXPECT_EQ(ContextMenuItems(ContextSource::kVersionList, all),
            (V{IDM_EXTRACT, IDM_EXTRACT_ZIP, IDM_DELETE_VERSIONS, IDM_VERSION_PROPERTIES, IDM_VERSION_SUBSET}));
  // Only insert enabled: the separator stays with it; nothing enabled: an empty popup (not shown).
  EXPECT_EQ(ContextMenuItems(ContextSource::kFileList, only({IDM_INSERT_FILES})), (V{0, IDM_INSERT_FILES}));
  EXPECT_EQ(ContextMenuItems(ContextSource::kFileList, only({IDM_EXTRACT})), (V{IDM_EXTRACT}));
  EXPECT_TRUE(ContextMenuItems(ContextSource::kTree, only({})).empty());
}

TEST(ContextMenu, KeyboardPointComesFromTheFocusedPane) {
  const MenuPoint keyboard{-1, -1};
  PaneItemBox list, tree;
  list.windowLeft = 300;
  list.windowTop = 100;
  list.item = {20, 40, 90, 56};
  tree.windowLeft = 10;
  tree.windowTop = 100;
  tree.item = {18, 0, 60, 16};
  const auto point = [](std::optional<MenuPoint> p) { return p ? std::pair(p->x, p->y) : std::pair(-9, -9); };
  // A mouse point stays as it is, whatever has the focus.
  EXPECT_EQ(point(ContextMenuPoint({5, 7}, list, tree)), std::pair(5, 7));
  // The keyboard: nothing focused gives no menu; the focused pane's item gives its left edge, middle height.
  EXPECT_FALSE(ContextMenuPoint(keyboard, list, tree));
  list.focused = true;
  EXPECT_FALSE(ContextMenuPoint(keyboard, list, tree)) << "a list without an item";
  list.found = true;
  EXPECT_EQ(point(ContextMenuPoint(keyboard, list, tree)), std::pair(320, 148));
  list.focused = false;
  tree.focused = true;
  EXPECT_FALSE(ContextMenuPoint(keyboard, list, tree)) << "a tree without a caret item";
  tree.found = true;
  EXPECT_EQ(point(ContextMenuPoint(keyboard, list, tree)), std::pair(28, 108));
  // An item whose point is (-1, -1) again gives no menu.
  tree.windowLeft = -19;
  tree.windowTop = -9;
  EXPECT_FALSE(ContextMenuPoint(keyboard, list, tree));
}

TEST(ContextMenu, TheCursorChoosesThePane) {
  const ScreenBox tree{0, 50, 100, 400}, list{102, 50, 600, 400};
  EXPECT_EQ(ContextMenuPane({0, 50}, tree, list), ContextPane::kTree);
  EXPECT_EQ(ContextMenuPane({99, 399}, tree, list), ContextPane::kTree);
  EXPECT_EQ(ContextMenuPane({100, 200}, tree, list), ContextPane::kNone);  // the splitter
  EXPECT_EQ(ContextMenuPane({102, 200}, tree, list), ContextPane::kList);
  EXPECT_EQ(ContextMenuPane({300, 400}, tree, list), ContextPane::kNone);  // the status bar below
  EXPECT_EQ(ContextMenuPane({-1, 60}, tree, list), ContextPane::kNone);
}

}  // namespace
}  // namespace kesgui

namespace kesgui {
namespace {
TEST(FileTypeCache, OneLookupPerExtensionCaseIgnored) {
  const struct {
    const char* name;
    const char* key;
    bool afterDot;
  } keys[] = {
      {"notes.txt", "txt", true}, {"archive.tar.Gz", "Gz", true}, {"README", "README", false},
      {"dir.d/file", "file", false}, {"c:x", "x", false},        {"trailing.", "", true},
  };
  for (const auto& k : keys) {
    const FileTypeKey key = FileTypeKeyOf(k.name);
    EXPECT_EQ(key.text, k.key) << k.name;
    EXPECT_EQ(key.afterDot, k.afterDot) << k.name;
  }
  FileTypeCache cache;
  std::vector<std::string> asked;
  const auto typeName = [&](const FileTypeKey& key) {
    asked.push_back(key.text);
    return key.afterDot ? key.text + " type" : std::string();
  };
  EXPECT_EQ(cache.TypeName("a.txt", typeName), "txt type");
  EXPECT_EQ(cache.TypeName("sub/B.TXT", typeName), "txt type");  // the same extension: no second lookup
  EXPECT_EQ(cache.TypeName("txt", typeName), "");                // a whole name is another key
  EXPECT_EQ(cache.TypeName("x.tar.gz", typeName), "gz type");    // the last dot
  EXPECT_EQ(asked, (std::vector<std::string>{"txt", "txt", "gz"}));
  int iconLookups = 0;
  const auto icon = [&](const FileTypeKey& key) { return ++iconLookups * 100 + int(key.text.size()); };
  EXPECT_EQ(cache.Icon("a.txt", icon), 103);  // icons are kept apart from the type names
  EXPECT_EQ(cache.Icon("b.Txt", icon), 103);
  EXPECT_EQ(cache.Icon("c.md", icon), 202);
  cache.Clear();
  EXPECT_EQ(cache.Icon("a.txt", icon), 303);
}
}  // namespace
}  // namespace kesgui
