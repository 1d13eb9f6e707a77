// Plain rules of the commands that write versions: the progress bar's position while a file is read, and
// one entry per name in an add request.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "logic/add_version_rules.h"
#include "logic/file_order.h"
#include "logic/progress_position.h"
#include "logic/unique_names.h"

namespace kesgui {
namespace {

TEST(InFilePosition, PlacesTheReadPartBetweenTheBounds) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint32_t start, end;
    std::uint64_t done, size;
    bool moves;
    std::uint32_t position;
  };
  const Case cases[] = {
      {100, 200, 0, 1000, true, 100},          // the file begins
      {100, 200, 500, 1000, true, 150},        // half read
      {100, 200, 1000, 1000, true, 200},       // read completely
      {0, 100, 1, 3, true, 33},                // rounds down
      {100, 200, 2000, 1000, true, 200},       // more than the size read: never past the end
      {0, 2000, kMax / 4, kMax, true, 500},    // the product would overflow: size divided by the span first
      {0, 100, 5, 0, false, 0},                // an empty file
      {0, 0, 5, 10, false, 0},                 // no end: no positions
      {100, 100, 5, 10, false, 0},             // no span
  };
  for (const Case& c : cases) {
    std::uint32_t position = 12345;
    EXPECT_EQ(InFilePosition(c.start, c.end, c.done, c.size, &position), c.moves)
        << c.start << ".." << c.end << " " << c.done << "/" << c.size;
    EXPECT_EQ(position, c.moves ? c.position : 12345u) << c.start << ".." << c.end << " " << c.done << "/" << c.size;
  }
}

std::u16string Same(const std::u16string& name) { return name; }

TEST(UniqueNames, TheLaterOfTwoEqualNamesStays) {
  struct Case {
    std::vector<std::u16string> names;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {{u"a.txt", u"b.txt"}, {0, 1}},
      {{u"a.txt", u"b.txt", u"A.TXT"}, {1, 2}},                    // letter case aside: the later one replaces
      {{u"d/x", u"D/X", u"d/X", u"e"}, {2, 3}},                    // three of one name
      {{u"d/x", u"e/x"}, {0, 1}},                                  // same base name, other folders
      {{u"\u00e9t\u00e9", u"\u00c9T\u00c9"}, {1}},                 // beyond ASCII
      {{u"", u""}, {0, 1}},                                        // no name to compare
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LastOfEachName(c.names, FoldCase), c.kept);
  // The key decides: without folding, names of other case stay apart.
  EXPECT_EQ(LastOfEachName({u"a", u"A"}, Same), (std::vector<std::size_t>{0, 1}));
}

TEST(UniqueNames, DropsKeepWhatTheAddDialogsListKeeps) {
  // The add dialogs' list replaces an earlier file of the same name too; both give the same files in order.
  const std::vector<std::u16string> names = {u"a", u"b", u"A", u"c", u"B"};
  GatherList list;
  for (const auto& n : names) list.Add(GatheredFile{u"C:\\" + n, n});
  std::vector<std::u16string> listed;
  for (const GatheredFile& f : list.Files()) listed.push_back(f.name);
  std::vector<std::u16string> kept;
  for (std::size_t i : LastOfEachName(names, FoldCase)) kept.push_back(names[i]);
  EXPECT_EQ(kept, listed);
}

}  // namespace
}  // namespace kesgui
