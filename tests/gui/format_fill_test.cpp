// Language-module formats filled without printf: places taken in turn, used up, repeated, and the texts
// put in as they are.
#include <gtest/gtest.h>

#include "logic/format_fill.h"

namespace kesgui {
namespace {

TEST(FormatFill, PlacesTakeTheirTextsInTurn) {
  const std::vector<FormatPlaces> fileError = {{"ws", {"a.txt", "Access denied."}}};
  const std::vector<FormatPlaces> replace = {{"ws", {"x.txt", "C:\\new\\x.txt"}, true}, {"u", {"2"}, true}};
  const std::vector<FormatPlaces> compare = {{"ws", {"C:\\b\\a.txt", "a.txt"}}, {"s", {"gone"}}};
  struct Case {
    const char* format;
    const std::vector<FormatPlaces>& places;
    const char* expected;
  } cases[] = {
      {"Cannot open %ws: %ws", fileError, "Cannot open a.txt: Access denied."},
      // Used up: the place stays as it stands, as does any other conversion.
      {"%ws %ws %ws %d %s", fileError, "a.txt Access denied. %ws %d %s"},
      {"%ws only", fileError, "a.txt only"},
      // Repeating: the last text again, for every "%u" and every "%ws" past the second.
      {"Replace %ws in version %u by %ws? (%u, %ws)", replace,
       "Replace x.txt in version 2 by C:\\new\\x.txt? (2, C:\\new\\x.txt)"},
      // "%s" is not "%ws"; "%%" is one percent sign; a lone "%" at the end stays.
      {"%s: %ws with %ws (100%%) %s %", compare, "gone: C:\\b\\a.txt with a.txt (100%) %s %"},
      {"", compare, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FillFormat(c.format, c.places), c.expected) << c.format;
  // Texts holding conversions stay text.
  EXPECT_EQ(FillFormat("%ws/%u", {{"ws", {"%u%ws"}}, {"u", {"%%"}}}), "%u%ws/%%");
  // Repeating without any text leaves the place.
  EXPECT_EQ(FillFormat("%u", {{"u", {}, true}}), "%u");
}

}  // namespace
}  // namespace kesgui
