/*
 * Tests the installer's path rules, all on strings: bounded joins, splitting and classifying
 * Windows paths, reading an earlier installation's folder, choosing the target folder, finding
 * where to ask for free space, size and percent conversions, and payload name patterns. Existence
 * checks come from a callback over a set.
 */
#include <gtest/gtest.h>

#include "../../installer/core/free_space.h"
#include "../../installer/core/path_join.h"
#include "../../installer/core/payload_items.h"
#include "../../installer/core/target_folder.h"

#include <set>

namespace packlaunch {
namespace {

// A separator is added only when the folder lacks one and is not a bare drive. A name starting
// with a drive or a server replaces the folder. max counts characters, so C:\Kes\abcd at 11 fits
// and one more is refused.
TEST(InstallerJoinPath, JoinsAndRefusesWhatDoesNotFit) {
  struct Case { const char* folder; const char* name; size_t max; bool ok; const char* out; };
  const Case cases[] = {
      {"C:\\Kes", "a.txt", 259, true, "C:\\Kes\\a.txt"},
      {"C:\\Kes\\", "a.txt", 259, true, "C:\\Kes\\a.txt"},
      {"C:", "a.txt", 259, true, "C:a.txt"},
      {"", "a.txt", 259, true, "a.txt"},
      {"C:\\Kes", "D:\\b.exe", 259, true, "D:\\b.exe"},
      {"C:\\Kes", "\\\\srv\\s", 259, true, "\\\\srv\\s"},
      {"C:\\Kes", "", 259, true, ""},
      {"C:\\Kes", "abcd", 11, true, "C:\\Kes\\abcd"},
      {"C:\\Kes", "abcde", 11, false, ""},  // one character too long: refused, not cut
  };
  for (const Case& c : cases) {
    // Seeded with text to show that out is overwritten in every case and left empty on refusal.
    std::string out = "stale";
    EXPECT_EQ(JoinPathBounded(&out, c.max, c.folder, c.name), c.ok) << c.folder << " + " << c.name;
    EXPECT_EQ(out, c.out) << c.folder << " + " << c.name;
  }
}

TEST(InstallerJoinPath, PathForms) {
  EXPECT_EQ(FileNamePart("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(FileNamePart("C:b.txt"), "b.txt");
  EXPECT_EQ(FileNamePart("b.txt"), "b.txt");
  EXPECT_EQ(FolderPart("C:\\a\\b.txt"), "C:\\a");
  // Absolute means a drive followed by a backslash, or a server and share that are both named.
  for (const char* p : {"C:\\", "c:\\x", "\\\\srv\\share", "\\\\srv\\share\\x"}) EXPECT_TRUE(IsAbsolutePath(p)) << p;
  for (const char* p : {"", "x", "Desktop", "C:", "C:x", "\\x", "\\\\srv", "\\\\srv\\", "\\\\\\x"})
    EXPECT_FALSE(IsAbsolutePath(p)) << p;
  // Roots are a drive or a share, each with or without its backslash, and a lone backslash.
  for (const char* p : {"C:", "C:\\", "\\\\srv\\share", "\\\\srv\\share\\", "\\"}) EXPECT_TRUE(IsRootPath(p)) << p;
  for (const char* p : {"C:\\a", "\\\\srv\\share\\a"}) EXPECT_FALSE(IsRootPath(p)) << p;
}

TEST(InstallerTargetFolder, PreviousInstallation) {
  std::string folder;
  // A quoted program path is taken whole, while an unquoted one ends at the space. Its folder is
  // kept, and a root keeps its backslash.
  ASSERT_TRUE(ParsePreviousInstallFolder("\"C:\\Programs\\Kes\\kesgui.exe\" \"%1\"", &folder));
  EXPECT_EQ(folder, "C:\\Programs\\Kes");
  ASSERT_TRUE(ParsePreviousInstallFolder("C:\\kesgui.exe %1", &folder));
  EXPECT_EQ(folder, "C:\\");
  EXPECT_FALSE(ParsePreviousInstallFolder("", &folder));
  EXPECT_FALSE(ParsePreviousInstallFolder("\"\" x", &folder));
  EXPECT_FALSE(ParsePreviousInstallFolder("\"C:\\" + std::string(300, 'a') + "\\k.exe\"", &folder));
}

// The suffix is appended unless the pick already ends in that folder name, in any case, or equals
// the previous folder. A trailing backslash is dropped, a root previous folder is not reused, and
// relative or empty picks are refused.
TEST(InstallerTargetFolder, PickedFolderBecomesTarget) {
  struct Case { const char* picked; const char* previous; bool ok; const char* target; };
  const Case cases[] = {
      {"C:\\", "", true, "C:\\Kestrowan"},
      {"D:", "", true, "D:\\Kestrowan"},
      {"C:\\Program Files", "", true, "C:\\Program Files\\Kestrowan"},
      {"C:\\Program Files\\", "", true, "C:\\Program Files\\Kestrowan"},
      {"C:\\Program Files\\Kestrowan", "", true, "C:\\Program Files\\Kestrowan"},
      {"C:\\Program Files\\KESTROWAN\\", "", true, "C:\\Program Files\\KESTROWAN"},
      {"C:\\Tools\\Kes", "C:\\Tools\\Kes", true, "C:\\Tools\\Kes"},
      {"C:\\Tools\\Kes\\", "c:\\tools\\kes", true, "C:\\Tools\\Kes"},
      {"C:\\", "C:\\", true, "C:\\Kestrowan"},  // an earlier installation in a root is not kept
      {"C:\\MyKestrowan", "", true, "C:\\MyKestrowan\\Kestrowan"},
      {"\\\\srv\\share", "", true, "\\\\srv\\share\\Kestrowan"},
      {"relative\\dir", "", false, ""},
      {"", "", false, ""},
  };
  for (const Case& c : cases) {
    std::string target;
    EXPECT_EQ(ChooseTargetFolder(c.picked, "\\Kestrowan", c.previous, &target), c.ok) << c.picked;
    if (c.ok) {
      EXPECT_EQ(target, c.target) << c.picked;
    }
  }
  std::string target;
  EXPECT_FALSE(ChooseTargetFolder("C:\\" + std::string(240, 'a'), "\\Kestrowan", "", &target));
}

// Returns the nearest folder upward that the callback reports as existing, asking roots in their
// backslash form. Returns empty when none exists or the path is relative.
TEST(InstallerFreeSpace, AsksTheNearestExistingAncestor) {
  std::set<std::string> existing = {"C:\\", "C:\\Program Files", "\\\\srv\\share\\"};
  auto exists = [&](const std::string& p) { return existing.count(p) > 0; };
  EXPECT_EQ(FreeSpaceQueryFolder("C:\\Program Files\\Kestrowan", exists), "C:\\Program Files");
  EXPECT_EQ(FreeSpaceQueryFolder("C:\\New\\Deeper\\Kestrowan\\", exists), "C:\\");
  EXPECT_EQ(FreeSpaceQueryFolder("\\\\srv\\share\\apps\\Kestrowan", exists), "\\\\srv\\share\\");
  EXPECT_EQ(FreeSpaceQueryFolder("Q:\\Kestrowan", exists), "");
  EXPECT_EQ(FreeSpaceQueryFolder("relative", exists), "");
}

// Kilobytes are bytes / 1024, held at 0xFFFFFFFF, so 4 GiB gives 4194304. A zero cluster leaves
// the size unchanged. A zero total counts as 1 percent, excess stops at 100, and UINT64_MAX / 2 of
// UINT64_MAX still gives 50.
TEST(InstallerFreeSpace, SizesAndPercentages) {
  EXPECT_EQ(BytesToKbCapped(0), 0u);
  EXPECT_EQ(BytesToKbCapped(5ull << 40), 0xFFFFFFFFu);  // 5 TiB does not wrap
  EXPECT_EQ(BytesToKbCapped(4ull << 30), 4u << 20);
  EXPECT_EQ(RoundUpToCluster(1, 4096), 4096u);
  EXPECT_EQ(RoundUpToCluster(4096, 4096), 4096u);
  EXPECT_EQ(RoundUpToCluster(0, 4096), 0u);
  EXPECT_EQ(RoundUpToCluster(7, 0), 7u);
  EXPECT_EQ(ProgressPercent(3000000, 4000000), 75u);
  EXPECT_EQ(ProgressPercent(100, 0), 1u);
  EXPECT_EQ(ProgressPercent(5, 4), 100u);
  EXPECT_EQ(ProgressPercent(UINT64_MAX / 2, UINT64_MAX), 50u);
}

// Commas, semicolons and tabs all separate items, and empty items vanish. Matching covers the
// whole name in any case, where ? takes one character and * any run.
TEST(InstallerPayloadItems, SeparatorsAndPatterns) {
  std::vector<std::string> expected = {"|", "kwpk??20.zip", "kwbn??20.zip"};
  EXPECT_EQ(SplitPayloadItems("|,kwpk??20.zip,kwbn??20.zip"), expected);
  EXPECT_EQ(SplitPayloadItems("|;kwpk??20.zip\tkwbn??20.zip"), expected);
  EXPECT_EQ(SplitPayloadItems(",,|,;kwpk??20.zip,kwbn??20.zip,"), expected);
  EXPECT_TRUE(SplitPayloadItems("").empty());
  EXPECT_TRUE(MatchesPattern("kwpk??20.zip", "KWPKen20.ZIP"));
  EXPECT_FALSE(MatchesPattern("kwpk??20.zip", "kwpk~120.zip.exe"));
  EXPECT_FALSE(MatchesPattern("kwpk??20.zip", "kwpkLONGNAME20.zip"));  // found only by its short alias
  EXPECT_FALSE(MatchesPattern("kwpk??20.zip", "kwpk120.zip"));
  EXPECT_TRUE(MatchesPattern("*.zip", "a.zip"));
  EXPECT_TRUE(MatchesPattern("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(MatchesPattern("a*b*c", "aXXbYY"));
}

}  // namespace
}  // namespace packlaunch
