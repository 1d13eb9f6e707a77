// The plain functions of kesgui (no window needed): start line, filters, paths, geometry, recent files,
// language table, texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "logic/command_arguments.h"
#include "logic/command_states.h"
#include "logic/compression_choice.h"
#include "logic/file_filter.h"
#include "logic/language_table.h"
#include "logic/path_parts.h"
#include "logic/recent_file_list.h"
#include "logic/ui_text.h"
#include "logic/uninstall_rules.h"
#include "logic/window_geometry.h"

namespace kesgui {
namespace {

// Each row gives a command-line text, the argument ParseNextArgument should copy out, the text
// left after it, and the too-long flag. Quotes group blanks and are dropped even mid-word, an
// unclosed quote runs to the end, and a space or tab ends an unquoted argument.
TEST(ParseNextArgument, Table) {
  struct Case {
    const char* text;
    const char* argument;
    const char* rest;
    bool tooLong;
  };
  const Case cases[] = {
      {"", "", "", false},
      {"   ", "", "", false},
      {"abc", "abc", "", false},
      {"  abc   def ghi", "abc", "def ghi", false},
      {"\"C:\\My Files\\a b.ksw\" second", "C:\\My Files\\a b.ksw", "second", false},
      {"pre\"fix mid\"dle rest", "prefix middle", "rest", false},
      {"\"unclosed quote rest", "unclosed quote rest", "", false},
      {"\"\" next", "", "next", false},
      {"tab\there", "tab", "here", false},
  };
  for (const Case& c : cases) {
    char out[kArgumentCapacity];
    // The flag starts true so that every row proves the call clears it for an argument that fits.
    bool tooLong = true;
    const char* rest = ParseNextArgument(c.text, out, sizeof out, &tooLong);
    ASSERT_NE(rest, nullptr) << c.text;
    EXPECT_STREQ(out, c.argument) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
    EXPECT_EQ(tooLong, c.tooLong) << c.text;
  }
  // The buffer starts as "x" to show that a null text still leaves an empty string in it while the
  // call returns null.
  char out[8] = "x";
  EXPECT_EQ(ParseNextArgument(nullptr, out, sizeof out), nullptr);
  EXPECT_STREQ(out, "");
}

// An argument longer than the buffer is cut inside it, reported, and the rest still starts at the next one.
TEST(ParseNextArgument, BoundedByCapacity) {
  // 2000 characters is far beyond kArgumentCapacity, so the quoted name has to be cut.
  const std::string longName(2000, 'n');
  const std::string line = "\"" + longName + "\" tail";
  // The buffer is 16 bytes longer than the capacity passed and filled with '#', so the loop below
  // can show that no byte past the capacity is touched.
  std::vector<char> out(kArgumentCapacity + 16, '#');
  bool tooLong = false;
  const char* rest = ParseNextArgument(line.c_str(), out.data(), kArgumentCapacity, &tooLong);
  EXPECT_TRUE(tooLong);
  EXPECT_STREQ(rest, "tail");
  // The cut keeps capacity - 1 characters and leaves the last byte for the terminator.
  EXPECT_EQ(std::strlen(out.data()), kArgumentCapacity - 1);
  for (std::size_t i = kArgumentCapacity; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << i;
  // Exactly capacity - 1 characters fit.
  const std::string fits(kArgumentCapacity - 1, 'f');
  // The flag is still true from the call above, so the false expected next shows the call resets
  // it.
  ParseNextArgument(fits.c_str(), out.data(), kArgumentCapacity, &tooLong);
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(std::string(out.data()), fits);
}

// A prefix counts only in its exact case, followed by a space and some text. Otherwise the kind is
// Window and rest is the whole text, as for "DoRemix " with nothing after it or "RunCommandLinel"
// with no space.
TEST(StartText, PrefixesNeedTextBehindThem) {
  struct Case {
    const char* text;
    StartKind kind;
    const char* rest;
  };
  const Case cases[] = {
      {"DoRemix a.ksw 0-2", StartKind::DoRemix, "a.ksw 0-2"},
      {"DoRemix ", StartKind::Window, "DoRemix "},
      {"doremix a.ksw", StartKind::Window, "doremix a.ksw"},
      {"RunCommandLine l a.ksw", StartKind::RunCommandLine, "l a.ksw"},
      {"RunCommandLine ", StartKind::Window, "RunCommandLine "},
      {"RunCommandLinel", StartKind::Window, "RunCommandLinel"},
      {"a.ksw", StartKind::Window, "a.ksw"},
  };
  for (const Case& c : cases) {
    const char* rest = nullptr;
    EXPECT_EQ(ClassifyStartText(c.text, &rest), c.kind) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

// The first argument, the program's own path, is skipped and switches match in any case.
// "/dumpcrash" is passed over to the next argument, and anything that is not exactly a known
// switch, like "/uninstallx", is taken as the archive path with its quotes removed.
TEST(StartArguments, Switches) {
  struct Case {
    const char* line;
    StartSwitch kind;
    const char* archive;
  };
  const Case cases[] = {
      {"kesgui.exe", StartSwitch::None, ""},
      {"\"C:\\Program Files\\kesgui.exe\"  /hideregister", StartSwitch::HideRegister, ""},
      {"kesgui.exe /REGISTER", StartSwitch::Register, ""},
      {"kesgui.exe /dumpcrash /UNINSTALL", StartSwitch::Uninstall, ""},
      {"kesgui.exe /DUMPCRASH", StartSwitch::None, ""},
      {"kesgui.exe \"C:\\a b\\x.ksw\"", StartSwitch::Archive, "C:\\a b\\x.ksw"},
      {"kesgui.exe /uninstallx", StartSwitch::Archive, "/uninstallx"},
  };
  for (const Case& c : cases) {
    // Starting from "?" shows that the call always writes the archive, as "" when no path is
    // given.
    std::string archive = "?";
    EXPECT_EQ(ClassifyStartArguments(c.line, &archive), c.kind) << c.line;
    EXPECT_EQ(archive, c.archive) << c.line;
  }
  std::string archive;
  // 600 characters plus ".ksw" exceed kArgumentCapacity, so the path comes back cut to capacity -
  // 1 characters and the kind reports it.
  const std::string line = "kesgui.exe \"" + std::string(600, 'p') + ".ksw\"";
  EXPECT_EQ(ClassifyStartArguments(line.c_str(), &archive), StartSwitch::ArchiveTooLong);
  EXPECT_EQ(archive.size(), kArgumentCapacity - 1);
}

// SplitFilter turns each '|' into a terminator, so the text becomes a list of description and
// pattern strings ended by an empty one. A trailing "||" adds no empty entries, and empty text
// gives an empty list.
TEST(SplitFilter, Table) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"Zip File (*.zip)|*.zip", {"Zip File (*.zip)", "*.zip"}},
      {"Zip File (*.zip)|*.zip||", {"Zip File (*.zip)", "*.zip"}},
      {"A|*.a|B|*.b||", {"A", "*.a", "B", "*.b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // The 'x' fill proves that both terminators after the text are written by SplitFilter and are
    // not left over in the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    std::strcpy(buffer, c.text);
    const std::size_t length = std::strlen(c.text);
    ASSERT_TRUE(SplitFilter(buffer, sizeof buffer)) << c.text;
    EXPECT_EQ(buffer[length], '\0');
    EXPECT_EQ(buffer[length + 1], '\0');
    std::vector<std::string> entries;
    // Walks the strings one after another until the empty one that ends the list.
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) entries.emplace_back(p);
    EXPECT_EQ(entries, c.entries) << c.text;
  }
  // "a|bc" and its terminator fill all 5 bytes and leave no room for the second terminator, so the
  // call refuses and leaves the text unchanged.
  char tight[5] = "a|bc";
  EXPECT_FALSE(SplitFilter(tight, sizeof tight));
  EXPECT_STREQ(tight, "a|bc");
}

// In a double-byte code page a trail byte equal to '|' or '\' is part of its character.
bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// With ShiftJisLead, 0x83 is a lead byte, so the '|' after it stays as its trail byte. Only the
// second '|' splits, which ends the first entry at byte 3 and starts "y" at byte 4.
TEST(SplitFilter, TrailBytesOfDoubleByteCharactersStay) {
  char buffer[16] = "\x83|x|y";
  ASSERT_TRUE(SplitFilter(buffer, sizeof buffer, ShiftJisLead));
  EXPECT_EQ(std::string(buffer), "\x83|x");
  EXPECT_STREQ(buffer + 4, "y");
}

// The name starts after the last '\' or ':'. '/' is not a separator, and a path ending in '\' has
// an empty name.
TEST(FindFileNamePart, Table) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\dir\\file.ksw", "file.ksw"},
      {"C:file.ksw", "file.ksw"},
      {"file.ksw", "file.ksw"},
      {"C:\\dir\\", ""},
      {"", ""},
      {"\\\\server\\share\\a.b", "a.b"},
      {"dir/sub/x", "dir/sub/x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FindFileNamePart(c.path), c.name) << c.path;
  // "\x95\\" is one Shift-JIS character (the trail byte is 0x5C), not a folder separator.
  const char* sjis = "C:\\d\\\x95\\.txt";
  // With the lead-byte test, 0x95 0x5C is one character, so the name begins at it. Without the
  // test, 0x5C reads as '\' and only ".txt" remains.
  EXPECT_STREQ(FindFileNamePart(sjis, ShiftJisLead), "\x95\\.txt");
  EXPECT_STREQ(FindFileNamePart(sjis), ".txt");
}

// The extension runs from the first dot to a tab or the end, so "a.tar.gz" gives "tar.gz" and a
// trailing dot gives "". The true argument takes the whole text as the extension.
TEST(ExtractExtension, Table) {
  EXPECT_EQ(ExtractExtension("a.tar.gz", false), "tar.gz");
  EXPECT_EQ(ExtractExtension("readme", false), "");
  EXPECT_EQ(ExtractExtension("x.TXT\tmore", false), "TXT");
  EXPECT_EQ(ExtractExtension("html", true), "html");
  EXPECT_EQ(ExtractExtension("name.", false), "");
}

// Boxes are left, top, right, bottom on a 1024x768 screen. In the first row the parent is 400 by
// 300, so x = 100 + (400 - 200) / 2 = 200 and y = 100 + (300 - 100) / 2 = 200.
TEST(ComputeCenteredPosition, Table) {
  struct Case {
    Box window;
    bool hasParent;
    Box parent;
    Point expected;
  };
  // Third row: the centred x = 900 + (200 - 300) / 2 = 850 would end at 1150, past 1024, so it
  // moves to 1024 - 300 = 724. y goes the same way, from 600 to 768 - 300 = 468. Second row: -190
  // is raised to 0.
  const Case cases[] = {
      {{0, 0, 200, 100}, true, {100, 100, 500, 400}, {200, 200}},
      // Larger than its parent near the screen's left edge: x = 0.
      {{0, 0, 600, 100}, true, {10, 100, 210, 400}, {0, 200}},
      // Would pass the right and bottom edges of a 1024x768 screen.
      {{0, 0, 300, 300}, true, {900, 700, 1100, 800}, {724, 468}},
      // Without a parent: the screen's centre, not clamped.
      {{0, 0, 200, 100}, false, {}, {412, 334}},
      {{0, 0, 2000, 1000}, false, {}, {-488, -116}},
  };
  for (const Case& c : cases) {
    const Point p = ComputeCenteredPosition(c.window, c.hasParent ? &c.parent : nullptr, 1024, 768);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
  }
}

// The status bar gets what the client area keeps below the toolbar, at most its own height, and
// the pane gets the rest, never below 0. For example, a client of 50 with a 40 px toolbar leaves a
// 10 px status bar and a 0 px pane.
TEST(PaneLayout, HeightsTreeWidthAndSplitter) {
  struct HeightCase {
    int client, toolbar, status, pane, statusOut;
  };
  const HeightCase heights[] = {
      {600, 40, 20, 540, 20}, {30, 40, 20, 0, 0}, {50, 40, 20, 0, 10}, {60, 40, 20, 0, 20}, {61, 40, 20, 1, 20},
  };
  for (const HeightCase& c : heights) {
    const PaneHeights h = ComputePaneHeights(c.client, c.toolbar, c.status);
    EXPECT_EQ(h.pane, c.pane) << c.client;
    EXPECT_EQ(h.status, c.statusOut) << c.client;
  }
  // The tree stays at least 50 px wide and at most the client width - 50, so 390 in a 400 px
  // client becomes 350. A client below 100 px leaves the tree at 50.
  EXPECT_EQ(ClampTreeWidth(200, 80), 50);   // narrower than 100 px
  EXPECT_EQ(ClampTreeWidth(10, 400), 50);
  EXPECT_EQ(ClampTreeWidth(390, 400), 350);
  EXPECT_EQ(ClampTreeWidth(200, 400), 200);
  // The bar keeps 50 px from both sides of a 400 px client area.
  EXPECT_EQ(SplitterBarX(0, 2, 400), 51);
  EXPECT_EQ(SplitterBarX(399, 2, 400), 351);
  EXPECT_EQ(SplitterBarX(201, 2, 400), 201);
  // TreeWidthFromSplitterBar takes the half bar off again: 51 - 1 = 50, and 0 stops at 0 rather
  // than going to -1.
  EXPECT_EQ(TreeWidthFromSplitterBar(51, 2), 50);
  EXPECT_EQ(TreeWidthFromSplitterBar(0, 2), 0);
  // Edges are counted from the right, each part being its width plus 8 px: 400 - (40 + 8) = 352,
  // then 352 - (60 + 8) = 284.
  const StatusPartEdges edges = ComputeStatusPartEdges(400, 60, 40);
  EXPECT_EQ(edges.part1, 352);
  EXPECT_EQ(edges.part0, 284);
  EXPECT_EQ(edges.part2, 400);
  // With negative widths, the first edge is expected at 0.
  EXPECT_EQ(ComputeStatusPartEdges(400, -1, -1).part0, 0);
}

// Copies the entries, newest first, so whole lists can be compared.
std::vector<std::string> Entries(const RecentFileList& list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list.Count(); ++i) out.emplace_back(list.Entry(i));
  return out;
}

// The list holds at most 9 entries, and adding a path already held moves it to the top. Matching
// is case-sensitive, and commands number the entries from 40011.
TEST(RecentFileList, OrderMovesAndLimits) {
  RecentFileList list;
  // Ten adds to a list of 9 drop the first path added.
  for (int i = 0; i < 10; ++i) list.Add(("C:\\a" + std::to_string(i) + ".ksw").c_str());
  ASSERT_EQ(list.Count(), 9u);
  EXPECT_EQ(list.Entry(0), std::string("C:\\a9.ksw"));
  EXPECT_EQ(list.Entry(8), std::string("C:\\a1.ksw"));  // the oldest, a0, was dropped
  list.Add("C:\\a4.ksw");                                // entry 5 moves to the top, the others keep order
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"C:\\a4.ksw", "C:\\a9.ksw", "C:\\a8.ksw", "C:\\a7.ksw",
                                                     "C:\\a6.ksw", "C:\\a5.ksw", "C:\\a3.ksw", "C:\\a2.ksw",
                                                     "C:\\a1.ksw"}));
  // The new entry pushes the oldest, a1, out, so the count stays at 9.
  list.Add("c:\\A4.KSW");  // differs in case: a new entry
  EXPECT_EQ(list.Entry(0), std::string("c:\\A4.KSW"));
  // ShownCount reports 6 here while 9 entries are held.
  EXPECT_EQ(list.ShownCount(), 6u);
  // 40010 lies below the first command, and 40020 would be index 9, one past the last entry. 40012
  // removes index 1, "C:\a4.ksw", and the later entries move up.
  EXPECT_FALSE(list.RemoveByCommand(40010));
  EXPECT_FALSE(list.RemoveByCommand(40011 + 9));
  EXPECT_TRUE(list.RemoveByCommand(40011 + 1));
  EXPECT_EQ(list.Entry(1), std::string("C:\\a9.ksw"));
  EXPECT_EQ(list.Count(), 8u);
}

// Entries hold 387 characters; a long path is read back whole by its command when the buffer has the
// entry's size.
TEST(RecentFileList, LongPathsComeBackWhole) {
  // 380 characters fit within the 387 that an entry holds.
  RecentFileList list;
  const std::string longPath = "C:\\" + std::string(376, 'L') + ".ksw";  // 380 characters
  list.Add("C:\\short.ksw");
  list.Add(longPath.c_str());
  char buffer[RecentFileList::kEntrySize];
  // With true the number is a command, so 40011 is entry 0, the long path added last. With false
  // it is an index, so 1 is the short path. 40013 is index 2, past the 2 entries.
  ASSERT_TRUE(list.Get(40011, true, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), longPath);
  ASSERT_TRUE(list.Get(1, false, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\short.ksw");
  EXPECT_FALSE(list.Get(40013, true, buffer, sizeof buffer));
  // A 500-character path is kept, cut to kEntrySize - 1 characters.
  const std::string tooLong(500, 'x');
  list.Add(tooLong.c_str());
  EXPECT_EQ(std::strlen(list.Entry(0)), RecentFileList::kEntrySize - 1u);
}

TEST(LanguageTable, ModuleChecksAndChoice) {
  // A module is usable only when its first flag is true and its version text is exactly "2.0".
  // Numeric texts parse as numbers, anything else as 0.
  EXPECT_TRUE(IsUsableLanguageModule(true, "2.0"));
  EXPECT_FALSE(IsUsableLanguageModule(true, "2.00"));
  EXPECT_FALSE(IsUsableLanguageModule(true, "2.0 "));
  EXPECT_FALSE(IsUsableLanguageModule(true, "4.0"));
  EXPECT_FALSE(IsUsableLanguageModule(false, "2.0"));
  EXPECT_FALSE(IsUsableLanguageModule(true, nullptr));
  EXPECT_EQ(ParseCodePage("1251"), 1251u);
  EXPECT_EQ(ParseCodePage("Exit the Kestrowan application"), 0u);
  EXPECT_EQ(ParsePrimaryLanguageId("12"), 12);
  std::vector<LanguageModuleInfo> table(3);
  table[0].builtIn = true;
  table[0].codes = "ENU|ENG";
  table[0].primaryId = 9;
  table[1].codes = "DEU|GER";
  table[1].primaryId = 7;
  table[2].codes = "FRA|FRE";
  table[2].primaryId = 12;
  // Codes match in any case, but only as the whole "|"-joined text.
  EXPECT_EQ(FindLanguageByCode(table, "fra|fre"), 2);
  EXPECT_EQ(FindLanguageByCode(table, "FRA"), -1);
  // The user's language matches by primary language, the low 10 bits of the id. 0x040C and 0x080C
  // both give 12, the third entry. 0x0410 gives 16, which no entry has, so the built-in entry at
  // index 0 is chosen.
  EXPECT_EQ(FindLanguageForUser(table, 0x040C), 2);  // French (France)
  EXPECT_EQ(FindLanguageForUser(table, 0x080C), 2);  // French (Belgium)
  EXPECT_EQ(FindLanguageForUser(table, 0x0410), 0);  // Italian: the built-in entry
}

// A translation may change its words but must keep the same conversions in the same order. A
// swapped pair, an extra or missing conversion, %s replaced by %n, a '*' width, or a lone '%'
// where the original has "%%" all make it differ.
TEST(LanguageTable, TranslatedFormatsNeedTheSameConversions) {
  struct Case {
    const char* builtIn;
    const char* translated;
    bool same;
  };
  const Case cases[] = {
      {"Kestrowan - %s", "Kestrowan - %s", true},
      {"%u files (%s bytes)", "%u fichiers (%s octets)", true},
      {"%u files (%s bytes)", "%s fichiers (%u octets)", false},
      {"Kestrowan - %s", "Kestrowan - %s %s", false},
      {"Kestrowan - %s", "Kestrowan - %n", false},
      {"Kestrowan - %s", "Kestrowan", false},
      {"An error occured while opening file %ws\n%ws", "Erreur sur %ws\n%ws", true},
      {"%02d %%", "%02d %%", true},
      {"100 %%", "100 %", false},
      {"(unnamed version %u)", "(version %*u)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HaveSameConversions(c.builtIn, c.translated), c.same) << c.translated;
}

TEST(UiText, TitleIsCutToItsBuffer) {
  char title[kTitleCapacity];
  // FormatBounded writes no more than the buffer size, cutting and terminating the text.
  FormatBounded(title, sizeof title, "Kestrowan - %s", "C:\\a.ksw");
  EXPECT_STREQ(title, "Kestrowan - C:\\a.ksw");
  const std::string name(520, 'n');
  // The '#' fill shows that the terminator is written at kTitleCapacity - 1 after a 520-character
  // name.
  std::memset(title, '#', sizeof title);
  FormatBounded(title, sizeof title, "Kestrowan - %s", name.c_str());
  EXPECT_EQ(std::strlen(title), kTitleCapacity - 1);
  EXPECT_EQ(std::string(title).substr(0, 12), "Kestrowan - ");
  // "%%" comes out as a single '%'.
  FormatBounded(title, sizeof title, "100 %% %s", "x");
  EXPECT_STREQ(title, "100 % x");
}

// The text splits at its first '$' into caption and address, so "a$b$c" gives "a" and "b$c". Text
// without '$' serves as both.
TEST(UiText, HyperlinkTextAndAddresses) {
  struct Case {
    const char* text;
    const char* caption;
    const char* url;
  };
  const Case cases[] = {
      {"Home page$https://kestrowan.example/", "Home page", "https://kestrowan.example/"},
      {"https://kestrowan.example/", "https://kestrowan.example/", "https://kestrowan.example/"},
      {"$http://x.example/", "", "http://x.example/"},
      {"a$b$c", "a", "b$c"},
  };
  for (const Case& c : cases) {
    const HyperlinkParts parts = SplitHyperlinkText(c.text);
    EXPECT_EQ(parts.caption, c.caption);
    EXPECT_EQ(parts.url, c.url);
  }
  // Only http, https and mailto addresses open, with the scheme in any case and something after
  // the colon. Paths, other schemes, a leading space and empty text are refused.
  for (const char* good : {"http://a.example/", "HTTPS://a.example/", "mailto:someone@a.example"})
    EXPECT_TRUE(IsOpenableLinkAddress(good)) << good;
  for (const char* bad : {"C:\\Windows\\system32\\calc.exe", "file:///C:/x.exe", "calc", "\\\\server\\share\\x.exe",
                          "javascript:alert(1)", "http:", " http://a.example/", ""})
    EXPECT_FALSE(IsOpenableLinkAddress(bad)) << bad;
}

// ComputeCommandStates takes whether an archive is open, whether a version is shown, a selection
// count, the reference flag and a second count. Each block below checks one window state.
TEST(CommandStates, Table) {
  // No archive: everything grey.
  CommandStates s = ComputeCommandStates(false, false, 0, false, 0);
  EXPECT_FALSE(s.extract || s.versionProperties || s.extractZip || s.deleteVersions || s.fileProperties ||
               s.deleteFiles || s.versionSubset || s.appendVersion || s.addVersion || s.addVersionZip ||
               s.baseFolder || s.close);
  // Versions listed, none selected: append, add, add from ZIP, close, base folder for a reference archive.
  s = ComputeCommandStates(true, false, 0, true, 0);
  EXPECT_TRUE(s.appendVersion && s.addVersion && s.addVersionZip && s.close && s.baseFolder);
  EXPECT_FALSE(s.extract || s.versionProperties || s.deleteVersions || s.versionSubset || s.fileProperties);
  // Two versions selected: delete and subset, no extract or properties.
  s = ComputeCommandStates(true, false, 2, false, 2);
  EXPECT_TRUE(s.deleteVersions && s.versionSubset);
  EXPECT_FALSE(s.extract || s.versionProperties || s.baseFolder);
  // A version shown with one file selected.
  s = ComputeCommandStates(true, true, 1, false, 1);
  EXPECT_TRUE(s.fileProperties && s.deleteFiles && s.extract && s.deleteVersions);
  EXPECT_FALSE(s.versionSubset);
}

// Each row is a slider choice and the ratio it saves. Reading that ratio back must give the same
// method and position, so a saved setting reopens as it was shown.
TEST(CompressionChoice, SavedRatiosComeBackAsShown) {
  struct Case {
    CompressionMethod method;
    int position;
    int ratio;
  };
  const Case cases[] = {{CompressionMethod::Deflate, 3, 16}, {CompressionMethod::Xz, 0, 49},
                        {CompressionMethod::Zstd, 3, 182},  {CompressionMethod::Zstd, 0, 190},
                        {CompressionMethod::Lz4, 4, 115},   {CompressionMethod::Lzham, 7, 252},
                        {CompressionMethod::Deflate, 6, 3},  {CompressionMethod::Deflate, 9, 160}};
  for (const Case& c : cases) {
    EXPECT_EQ(RatioFromChoice({c.method, c.position}), c.ratio);
    const CompressionChoice back = ChoiceFromRatio(c.ratio);
    EXPECT_EQ(back.method, c.method) << c.ratio;
    EXPECT_EQ(back.position, c.position) << c.ratio;
  }
  // Ratio 1 is deflate's position 8 in the table further down.
  EXPECT_EQ(ChoiceFromRatio(1).method, CompressionMethod::Deflate);
  EXPECT_EQ(ChoiceFromRatio(1).position, 8);
}

// Every LZHAM ratio opens as LZHAM, whichever dictionary it names (231-239, 241-249, 251-259, 261-269; the
// slider saves 251-259), at the position of its level; the gap ratios at the "Faster" end, like level 1.
TEST(CompressionChoice, SavedLzhamRatiosOpenAsLzham) {
  // The last digit, 1 to 9, is the level, and the position is 9 minus the level, with level 1 at
  // position 9: 236 gives 3 and 252 gives 7. Ratios ending in 0 also open at position 9.
  const struct {
    int ratio, position;
  } cases[] = {{231, 9}, {236, 3}, {239, 0}, {240, 9}, {245, 4}, {250, 9}, {251, 9},
               {252, 7}, {259, 0}, {260, 9}, {261, 9}, {269, 0}};
  for (const auto& c : cases) {
    const CompressionChoice shown = ChoiceFromRatio(c.ratio);
    EXPECT_EQ(shown.method, CompressionMethod::Lzham) << c.ratio;
    EXPECT_EQ(shown.position, c.position) << c.ratio;
  }
  // Just outside: Zstandard's last ratio and deflate's reading of the ratios no range claims.
  EXPECT_EQ(ChoiceFromRatio(222).method, CompressionMethod::Zstd);
  for (int outside : {223, 230, 270})
    EXPECT_EQ(ChoiceFromRatio(outside).method, CompressionMethod::Deflate) << outside;
}

// The left end is labelled "Smaller", the right end "Faster": for the methods with levels the left end
// saves the codec's strongest level and each step right a level no stronger (xz 41-49, LZ4 111-119, LZHAM
// 251-259: the level is the last digit; Zstandard 171-190: the level rises with the ratio). Deflate's
// three outcomes, and what every method's ends write, are tried on the engine (compression_effect_test).
TEST(CompressionChoice, TheSliderEndsDoWhatTheirLabelsSay) {
  // For each method with levels, position 0 saves the strongest level and no step to the right
  // saves a higher ratio.
  for (CompressionMethod method : {CompressionMethod::Xz, CompressionMethod::Lz4, CompressionMethod::Zstd,
                                   CompressionMethod::Lzham}) {
    int previous = RatioFromChoice({method, 0});
    // The left-end ratio ends in 9, level 9, except for Zstandard, whose 190 stands for level 20.
    EXPECT_EQ(previous % 10, method == CompressionMethod::Zstd ? 0 : 9) << int(method);  // 190: Zstandard 20
    for (int position = 1; position <= 9; ++position) {
      const int ratio = RatioFromChoice({method, position});
      EXPECT_LE(ratio, previous) << int(method) << " position " << position;
      previous = ratio;
    }
    EXPECT_LT(RatioFromChoice({method, 9}), RatioFromChoice({method, 0})) << int(method);
  }
  // Deflate's ratios do not fall steadily: 19 down to 15, then 4 down to 1, then 160 at the right
  // end.
  const int deflate[10] = {19, 18, 17, 16, 15, 4, 3, 2, 1, 160};
  for (int position = 0; position <= 9; ++position)
    EXPECT_EQ(RatioFromChoice({CompressionMethod::Deflate, position}), deflate[position]) << position;
}

// The number beside the slider is the level its position saves: the strongest level at the "Smaller" end.
TEST(CompressionChoice, TheNumberShowsTheLevelSaved) {
  using M = CompressionMethod;
  // Each row joins LevelOfRatio of the ratio saved at each position, so the number shown is the
  // level written; level 1 fills both of the last two positions for xz, LZ4 and LZHAM.
  const struct {
    M method;
    const char* shown;  // the number at positions 0 to 9, one word each
  } cases[] = {
      {M::Xz, "9 8 7 6 5 4 3 2 1 1"},           {M::Lz4, "9 8 7 6 5 4 3 2 1 1"},
      {M::Lzham, "9 8 7 6 5 4 3 2 1 1"},        {M::Zstd, "20 16 14 12 10 8 6 4 2 1"},
      {M::Deflate, "9 8 7 6 5 4 3 2 1 0"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (int position = 0; position <= 9; ++position)
      shown += (position ? " " : "") + std::to_string(LevelOfRatio(RatioFromChoice({c.method, position})));
    EXPECT_EQ(shown, c.shown) << int(c.method);
  }
  // Ratios saved by the console: Zstandard's levels without a method byte too; deflate's as their digit.
  const struct {
    int ratio, level;
  } saved[] = {{201, 1}, {222, 22}, {192, 22}, {6, 6}, {10, 0}, {-1, 0}, {69, 9}, {129, 9}};
  // Per the table, 201 to 222 give their last two digits as Zstandard levels and 192 also gives
  // 22. 6, 69 and 129 give their last digit, while 10 and -1 give 0.
  for (const auto& c : saved) EXPECT_EQ(LevelOfRatio(c.ratio), c.level) << c.ratio;
}

TEST(UninstallRules, RecordedValuesThatMayBeDeleted) {
  // A bare file name has no drive, no separator, and no ".." anywhere in it.
  for (const char* good : {"kesgui.url", "README.TXT", "kstrwnfr.t32"}) EXPECT_TRUE(IsBareFileName(good)) << good;
  for (const char* bad : {"", "..", ".", "..\\..\\Windows\\win.ini", "C:\\boot.ini", "C:x", "sub\\file.txt",
                          "sub/file.txt", "\\\\server\\share\\x", "a..b"})
    EXPECT_FALSE(IsBareFileName(bad)) << bad;
  // A shortcut must be a full drive or UNC path with '\' separators, ending in .lnk or .url in any
  // case, with no "..", no stream colon and no "\\?\" prefix.
  for (const char* good : {"C:\\Users\\me\\Desktop\\Kestrowan.lnk", "D:\\Menu\\Kestrowan Web.URL",
                           "\\\\server\\share\\Kestrowan.lnk"})
    EXPECT_TRUE(IsDeletableShortcut(good)) << good;
  for (const char* bad : {"C:\\Windows\\notepad.exe", "Kestrowan.lnk", "..\\Kestrowan.lnk", "\\Kestrowan.lnk",
                          "C:\\Menu\\..\\..\\Windows\\x.lnk", "C:Kestrowan.lnk", "C:/Menu/Kestrowan.lnk",
                          "C:\\Menu\\x.lnk:stream", "\\\\?\\C:\\x.lnk", "C:\\Menu\\lnk", ""})
    EXPECT_FALSE(IsDeletableShortcut(bad)) << bad;
  // A folder must be a full path with no ".." parts.
  EXPECT_TRUE(IsRemovableFolder("C:\\ProgramData\\Start Menu\\Kestrowan"));
  for (const char* bad : {"Kestrowan", "..\\Kestrowan", "C:\\a\\..\\..", "\\Kestrowan", ""})
    EXPECT_FALSE(IsRemovableFolder(bad)) << bad;
  // Leading spaces are skipped; text that is not a number, or a number too large, gives 0.
  EXPECT_EQ(ParseDeleteCount("3"), 3u);
  EXPECT_EQ(ParseDeleteCount(" 12"), 12u);
  EXPECT_EQ(ParseDeleteCount("x"), 0u);
  EXPECT_EQ(ParseDeleteCount("99999999999"), 0u);
}

TEST(UninstallRules, BatchTextTakesPathsAsTheyStand) {
  // '%' is doubled so that batch never expands part of a path as a variable.
  EXPECT_EQ(EscapeBatchText("C:\\100% sure\\%PATH%"), "C:\\100%% sure\\%%PATH%%");
  // The batch tries to delete the program up to 60 times, waiting with two pings between tries. It
  // then removes the folder and finally deletes its own file.
  const std::string text =
      BuildUninstallBatch("C:\\My 50% Tools\\kesgui.exe", "C:\\My 50% Tools", "C:\\windows\\system32\\ping.exe", 60);
  EXPECT_EQ(text,
            "@echo off\r\n"
            "set tries=0\r\n"
            ":repeat\r\n"
            "del /f \"C:\\My 50%% Tools\\kesgui.exe\" >nul 2>&1\r\n"
            "if not exist \"C:\\My 50%% Tools\\kesgui.exe\" goto removed\r\n"
            "set /a tries=%tries%+1\r\n"
            "if %tries% geq 60 goto removed\r\n"
            "\"C:\\windows\\system32\\ping.exe\" -n 2 127.0.0.1 >nul 2>&1\r\n"
            "goto repeat\r\n"
            ":removed\r\n"
            "rd \"C:\\My 50%% Tools\" >nul 2>&1\r\n"
            "del \"%~f0\" >nul 2>&1 & exit\r\n");
}

}  // namespace
}  // namespace kesgui
