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

// "1 files" is wrong for its count: the English texts count one file or version in the singular; other
// counts, other nouns and other languages' texts stay as they are.
TEST(FormatFill, OneFileIsSingular) {
  struct Case {
    const char* format;
    unsigned long long count;
    const char* expected;
  } cases[] = {
      {"You have selected %u files occupying %u bytes for suppression", 1,
       "You have selected %u file occupying %u bytes for suppression"},
      {"%u files (%s bytes)", 1, "%u file (%s bytes)"},
      {"%u files selected (%s bytes)", 1, "%u file selected (%s bytes)"},
      {"%u versions", 1, "%u version"},
      {"You have selected %u versions.\nAre you sure you want delete them", 1,
       "You have selected %u version.\nAre you sure you want delete them"},
      {"%u files (%s bytes)", 0, "%u files (%s bytes)"},
      {"%u files (%s bytes)", 2, "%u files (%s bytes)"},
      {"%u fichiers (%s octets)", 1, "%u fichiers (%s octets)"},
      {"%u filesystems", 1, "%u filesystems"},
      {"(unnamed version %u)", 1, "(unnamed version %u)"},
      {"files: %u", 1, "files: %u"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatForCount(c.format, c.count), c.expected) << c.format << " " << c.count;
}

}  // namespace
}  // namespace kesgui
