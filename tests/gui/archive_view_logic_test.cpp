// The plain functions behind an archive in kesgui's window: the file list's order, type-ahead, selection and
// status texts, command states, anchor layout, archive paths, the overwrite question, version steps and the
// table of version records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lang/resource_ids.h"
#include "logic/anchor_layout.h"
#include "logic/archive_path.h"
#include "logic/command_states.h"
#include "logic/dialog_source.h"
#include "logic/file_order.h"
#include "logic/list_selection.h"
#include "logic/overwrite_question.h"
#include "logic/type_ahead.h"
#include "logic/version_steps.h"
#include "logic/view_texts.h"
#include "test_text.h"

namespace kesgui {
namespace {

using test::U;

TEST(FileOrder, RatioAsShown) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t size, packed;
    std::int64_t ratio;
  } cases[] = {
      {0, 0, 0},           {0, 7, 0},         {100, 50, 50},     {100, 0, 100},       {100, 150, -50},
      {3, 2, 33},          {5 * kGiB, kGiB, 80}, {kMax, 0, 100},  {kMax, kMax / 2, 50}, {kMax, 1, 99}, {1ull << 63, kMax, -99},
      {1, kMax, std::numeric_limits<std::int64_t>::min()},  // too negative to hold: the lowest value
  };
  for (const Case& c : cases) EXPECT_EQ(FileRatio(c.size, c.packed), c.ratio) << c.size << " " << c.packed;
}

// Files with and without dates and status, names that tie in one column and not in another.
std::vector<FileSortKey> MixedFiles() {
  std::vector<FileSortKey> files;
  const char* names[] = {"b.txt", "a.txt", "c.txt", "a.txt", "b.txt", "d.bin", "a.txt", "e.txt"};
  const char* folders[] = {"x", "y", "x", "x", "y", "", "z", "x"};
  for (int i = 0; i < 8; ++i) {
    FileSortKey k;
    k.name = FoldCase(U(names[i]));
    k.folder = FoldCase(U(folders[i]));
    k.type = U(i % 2 ? "text" : "");
    k.size = std::uint64_t(i % 3) * 1000;
    k.packed = std::uint64_t(i % 2) * 700;
    k.crc = std::uint32_t(i % 4) * 0x10000000u;
    k.hasDate = i % 3 != 0;
    k.date = {2020u + i % 2, 5, 1, 0, 0, 0, 0};
    k.hasStatus = i % 4 != 1;
    k.status = std::uint32_t(2 + i % 2);
    files.push_back(k);
  }
  return files;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Every column in both directions is a strict total order: antisymmetric, 0 only for the same file, and
// transitive, so any sort algorithm gives the same order, from any starting order.
TEST(FileOrder, EveryColumnIsATotalOrder) {
  const auto files = MixedFiles();
  const std::uint32_t n = std::uint32_t(files.size());
  for (unsigned column = 0; column < kFileColumnCount; ++column) {
    for (bool descending : {false, true}) {
      for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
          const int ab = Sign(CompareFileEntries(files, a, b, column, descending));
          ASSERT_EQ(ab, -Sign(CompareFileEntries(files, b, a, column, descending))) << column << a << b;
          ASSERT_EQ(ab == 0, a == b) << column << " " << a << " " << b;
          for (std::uint32_t c = 0; c < n; ++c) {
            if (ab < 0 && CompareFileEntries(files, b, c, column, descending) < 0) {
              ASSERT_LT(CompareFileEntries(files, a, c, column, descending), 0) << column << a << b << c;
            }
          }
        }
      }
      std::vector<std::uint32_t> first(n);
      std::iota(first.begin(), first.end(), 0u);
      SortFileRows(first, files, column, descending);
      std::mt19937 random(column * 2 + descending);
      for (int run = 0; run < 20; ++run) {
        std::vector<std::uint32_t> again(n);
        std::iota(again.begin(), again.end(), 0u);
        std::shuffle(again.begin(), again.end(), random);
        SortFileRows(again, files, column, descending);
        ASSERT_EQ(again, first) << "column " << column;
      }
    }
  }
}

TEST(FileOrder, MissingValuesFirstThenNameThenIndex) {
  const auto files = MixedFiles();
  std::vector<std::uint32_t> rows(files.size());
  std::iota(rows.begin(), rows.end(), 0u);
  // Dates: missing (files 0, 3, 6) first, by name then index; then 2020 (2, 4), then 2021 (1, 5, 7), each group by name.
  SortFileRows(rows, files, kColumnModified, false);
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{3, 6, 0, 4, 2, 1, 5, 7}));
  // Status: the files without one (1, 5) first.
  SortFileRows(rows, files, kColumnStatus, false);
  EXPECT_EQ(rows[0], 1u);
  EXPECT_EQ(rows[1], 5u);
  // The same name in other folders: the path column orders by folder, the name column by index.
  SortFileRows(rows, files, kColumnName, false);
  EXPECT_EQ(std::vector<std::uint32_t>(rows.begin(), rows.begin() + 3), (std::vector<std::uint32_t>{1, 3, 6}));
  SortFileRows(rows, files, kColumnPath, false);
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{5, 3, 0, 2, 7, 1, 4, 6}));
  // A row naming no file stays last in both directions.
  std::vector<std::uint32_t> withStray = {99, 2, 0};
  SortFileRows(withStray, files, kColumnSize, true);
  EXPECT_EQ(withStray.back(), 99u);
}

// Clicking the Size header twice reverses the order exactly, ties included.
TEST(FileOrder, SecondClickReversesTiesToo) {
  const auto files = MixedFiles();
  SortState state;
  state = SortAfterColumnClick(state, kColumnSize);
  EXPECT_EQ(state.column, unsigned(kColumnSize));
  EXPECT_FALSE(state.descending);
  std::vector<std::uint32_t> up(files.size());
  std::iota(up.begin(), up.end(), 0u);
  SortFileRows(up, files, state.column, state.descending);
  state = SortAfterColumnClick(state, kColumnSize);
  EXPECT_TRUE(state.descending);
  std::vector<std::uint32_t> down = up;
  SortFileRows(down, files, state.column, state.descending);
  std::reverse(down.begin(), down.end());
  EXPECT_EQ(down, up);
  EXPECT_FALSE(SortAfterColumnClick(state, kColumnSize).descending);
  EXPECT_FALSE(SortAfterColumnClick({kColumnName, true}, kColumnSize).descending);
}

TEST(FileOrder, RatioColumnFollowsTheShownRatioPast2GiB) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  std::vector<FileSortKey> files(3);
  files[0].size = 6 * kGiB, files[0].packed = 3 * kGiB;  // 50
  files[1].size = 100, files[1].packed = 90;              // 10
  files[2].size = 5 * kGiB, files[2].packed = 6 * kGiB;   // -20
  std::vector<std::uint32_t> rows = {0, 1, 2};
  SortFileRows(rows, files, kColumnRatio, false);
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{2, 1, 0}));
}

// Above 5.0 the header draws its own arrow; 5.0 and older (Windows 2000, 98, Me, NT 4.0) get the bitmaps.
TEST(FileOrder, SortMarkArrowAbove5BitmapUpTo5) {
  struct Case {
    unsigned version;
    bool descending;
    SortMark mark;
  };
  const Case cases[] = {
      {0x0400, false, SortMark::BitmapUp},  {0x040A, true, SortMark::BitmapDown}, {0x045A, false, SortMark::BitmapUp},
      {0x0500, true, SortMark::BitmapDown}, {0x0500, false, SortMark::BitmapUp},  {0x0501, true, SortMark::ArrowDown},
      {0x0501, false, SortMark::ArrowUp},   {0x0600, true, SortMark::ArrowDown},  {0x0A00, false, SortMark::ArrowUp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseSortMark(c.version, true, c.descending), c.mark) << std::hex << c.version;
    EXPECT_EQ(ChooseSortMark(c.version, false, c.descending), SortMark::None) << std::hex << c.version;
  }
}

TEST(TypeAhead, PrefixWrapAndLimits) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(U(("file" + std::to_string(i) + ".txt").c_str()));
  names[700] = U("ReadMe.txt");
  names[20] = U("reader.bin");
  auto nameOf = [&](std::uint32_t row) { return names[row]; };
  const std::uint32_t n = std::uint32_t(names.size());
  struct Case {
    const char* text;
    int start;
    bool partial, wrap;
    int row;
  } cases[] = {
      {"read", 0, true, false, 20},    {"READ", 21, true, false, 700}, {"read", 701, true, true, 20},
      {"read", 701, true, false, -1},  {"readme.txt", 0, false, true, 700}, {"readme", 0, false, true, -1},
      {"file99", 0, true, false, 99},  {"", 5, true, false, 5},       {"read", -3, true, false, 20},
      {"read", 5000, true, true, 20},  {"zzz", 0, true, true, -1},
  };
  for (const Case& c : cases) {
    TypeAheadRequest request{U(c.text), c.start, c.partial, c.wrap};
    EXPECT_EQ(FindTypeAheadRow(request, n, nameOf), c.row) << c.text << " from " << c.start;
  }
  // Only the first 260 characters of the typed text count.
  std::vector<std::u16string> longNames = {std::u16string(300, u'q')};
  TypeAheadRequest request{std::u16string(260, u'q') + u"x", 0, true, false};
  EXPECT_EQ(FindTypeAheadRow(request, 1, [&](std::uint32_t r) { return longNames[r]; }), 0);
  EXPECT_EQ(FindTypeAheadRow(request, 0, [&](std::uint32_t r) { return longNames[r]; }), -1);
}

TEST(ListSelection, StatsStatusLineAndChosenRow) {
  const std::vector<std::uint64_t> sizes = {1000, 200, 34};
  const std::vector<std::uint32_t> rows = {2, 0, 1};
  SelectionStats stats = ComputeSelectionStats(sizes, rows, {false, false, false});
  StatusLine line = ChooseStatusLine(true, false, 4, stats);
  ASSERT_EQ(line.stringId, unsigned(IDS_STATUS_FILES));
  EXPECT_EQ(FormatCountText("%u files (%s bytes)", line.count, GroupDigits(line.bytes), 300), "3 files (1,234 bytes)");
  stats = ComputeSelectionStats(sizes, rows, {true, false, true});
  line = ChooseStatusLine(true, false, 4, stats);
  EXPECT_EQ(line.stringId, unsigned(IDS_STATUS_FILES_SELECTED));
  EXPECT_EQ(line.count, 2u);
  EXPECT_EQ(line.bytes, 234u);
  stats = ComputeSelectionStats(sizes, rows, {false, true, false});
  line = ChooseStatusLine(true, false, 4, stats);
  EXPECT_EQ(FormatCountText("%u files selected (%s bytes)", line.count, GroupDigits(line.bytes), 300),
            "1 file selected (1,000 bytes)");
  EXPECT_EQ(ChooseStatusLine(true, true, 4, stats).stringId, unsigned(IDS_STATUS_VERSIONS));
  EXPECT_EQ(ChooseStatusLine(true, true, 4, stats).count, 4u);
  EXPECT_EQ(ChooseStatusLine(false, true, 4, stats).stringId, unsigned(IDS_WINDOW_TITLE));
  // A row naming no file counts for nothing.
  EXPECT_EQ(ComputeSelectionStats(sizes, {7}, {true}).selectedCount, 0u);

  struct Case {
    std::vector<std::uint32_t> states;
    std::uint32_t count;
    int row;
  } cases[] = {
      {{0, 0, 0}, 0, -1},
      {{kRowFocused, kRowSelected, 0}, 1, 1},  // focused but not selected: the selected row
      {{kRowSelected, kRowFocused | kRowSelected, kRowSelected}, 3, 1},
      {{kRowSelected, 0, kRowSelected}, 2, 0},
  };
  for (const Case& c : cases) {
    const SingleSelection pick = PickSingleSelection(c.states);
    EXPECT_EQ(pick.selectedCount, c.count);
    EXPECT_EQ(pick.row, c.row);
  }
}

TEST(ViewTexts, GroupingFormatsAndVersionNames) {
  EXPECT_EQ(GroupDigits(0), "0");
  EXPECT_EQ(GroupDigits(999), "999");
  EXPECT_EQ(GroupDigits(1234567), "1,234,567");
  EXPECT_EQ(GroupDigits(18446744073709551615ull, '.'), "18.446.744.073.709.551.615");
  EXPECT_EQ(FormatCountText("%s: %u%% %d", 7, "x", 100), "x: 7% %d");
  EXPECT_EQ(FormatCountText("%u files", 12345, "", 6), "12345");
  EXPECT_EQ(VersionItemText("", 1, "(unnamed version %u)", nullptr), "(unnamed version 1)");
  EXPECT_EQ(VersionItemText("Spring", 1, "(unnamed version %u)", "C:\\base"), "Spring C:\\base");
}

TEST(CommandStates, InsertFilesNeedsAnArchive) {
  const CommandStates closed = ComputeCommandStates(false, false, 0, false, 0);
  EXPECT_FALSE(closed.insertFiles);
  EXPECT_FALSE(IsCommandEnabled(closed, IDM_INSERT_FILES));
  EXPECT_FALSE(IsCommandEnabled(closed, IDM_CLOSE));
  EXPECT_TRUE(IsCommandEnabled(closed, IDM_OPEN));  // not governed by the table
  const CommandStates versions = ComputeCommandStates(true, false, 0, false, 0);
  EXPECT_TRUE(versions.insertFiles);
  EXPECT_TRUE(IsCommandEnabled(versions, IDM_INSERT_FILES));
  const CommandStates files = ComputeCommandStates(true, true, 1, false, 1);
  for (unsigned id : {IDM_FILE_PROPERTIES, IDM_DELETE_FILES, IDM_INSERT_FILES, IDM_EXTRACT, IDM_DELETE_VERSIONS})
    EXPECT_TRUE(IsCommandEnabled(files, id)) << id;
  EXPECT_FALSE(IsCommandEnabled(files, IDM_VERSION_SUBSET));
}

TEST(AnchorLayout, MulDivRounding) {
  struct Case {
    int a, b, c, r;
  } cases[] = {
      {100, 2048, 4096, 50}, {101, 2048, 4096, 51}, {-101, 2048, 4096, -51}, {100, 682, 4096, 17},
      {60, 4096, 4096, 60},  {7, 1, 2, 4},          {-7, 1, 2, -4},          {7, -1, 2, -4},
      {5, 3, 0, 0},          {2000000000, 2000000000, 1, std::numeric_limits<int>::max()},
      {-5, 3, -2, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDivRounded(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

// The delete-files dialog grown by 100 x 60: each control moves and grows by its share, and going back to the
// attach size restores every rectangle.
TEST(AnchorLayout, DeleteFilesDialogGrowsAndComesBack) {
  std::vector<AnchorItem> items;
  int top = 10;
  for (const AnchorSpec* s = DeleteFilesAnchors(); s->id; ++s, top += 30) items.push_back({*s, 7, top, 80, 20});
  ASSERT_EQ(items.size(), 7u);
  struct Expected {
    int id, left, top, width, height;
  } expected[] = {
      {1130, 7, 10, 180, 80}, {1131, 7, 100, 80, 20}, {1, 107, 70, 80, 20},  {2, 107, 100, 80, 20},
      {1198, 24, 190, 80, 20}, {1199, 57, 220, 80, 20}, {IDC_HELP_BUTTON, 90, 250, 80, 20},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Box grown = AnchoredRect(items[i], 100, 60, kAnchorUnit4096);
    EXPECT_EQ(items[i].spec.id, expected[i].id);
    EXPECT_EQ(grown.left, expected[i].left) << expected[i].id;
    EXPECT_EQ(grown.top, expected[i].top) << expected[i].id;
    EXPECT_EQ(grown.Width(), expected[i].width) << expected[i].id;
    EXPECT_EQ(grown.Height(), expected[i].height) << expected[i].id;
    const Box back = AnchoredRect(items[i], 0, 0, kAnchorUnit4096);
    EXPECT_EQ(back.left, items[i].left);
    EXPECT_EQ(back.top, items[i].top);
    EXPECT_EQ(back.Width(), items[i].width);
    EXPECT_EQ(back.Height(), items[i].height);
  }
  // Shrinking moves back and shrinks; the 65536 unit of a fresh layout gives the same shares.
  const Box shrunk = AnchoredRect(items[0], -20, -10, kAnchorUnit4096);
  EXPECT_EQ(shrunk.Width(), 60);
  EXPECT_EQ(shrunk.Height(), 10);
  AnchorItem half{{5, 32768, 0, 65536, 0, 0}, 0, 0, 10, 10};
  EXPECT_EQ(AnchoredRect(half, 100, 0, kAnchorUnitDefault).left, 50);
  EXPECT_EQ(AnchoredRect(half, 100, 0, kAnchorUnitDefault).Width(), 110);

  int count = 0;
  for (const AnchorSpec* s = InsertFilesAnchors(); s->id; ++s) ++count;
  EXPECT_EQ(count, 14);
  for (const AnchorSpec* s = VersionPropertiesAnchors(); s->id; ++s) ++count;
  EXPECT_EQ(count, 19);
}

TEST(AnchorLayout, GripPositionAndRegion) {
  const Point grip = SizeGripPosition(300, 200, 17, 17);
  EXPECT_EQ(grip.x, 283);
  EXPECT_EQ(grip.y, 183);
  const auto rows = SizeGripRegionRows(4, 4);
  ASSERT_EQ(rows.size(), 3u);  // row 0 keeps nothing
  EXPECT_EQ(rows[0].y, 1);
  EXPECT_EQ(rows[0].left, 3);
  EXPECT_EQ(rows[2].left, 1);
  EXPECT_EQ(rows[2].right, 4);
}

TEST(ArchivePath, FitsWholeOrNotAtAll) {
  EXPECT_TRUE(ArchivePathFits(3));
  EXPECT_TRUE(ArchivePathFits(259));
  EXPECT_FALSE(ArchivePathFits(260));  // would lose its last character
  EXPECT_FALSE(ArchivePathFits(0));
  EXPECT_TRUE(FullPathComplete(519, kFullPathBufferSize));
  EXPECT_FALSE(FullPathComplete(520, kFullPathBufferSize));  // the size needed: it did not fit
  EXPECT_FALSE(FullPathComplete(0, kFullPathBufferSize));
}

TEST(OverwriteQuestion, AnswersAndFallbacks) {
  int asked = 0;
  auto answer = [&](int button) {
    return [&asked, button] {
      ++asked;
      return button;
    };
  };
  struct Case {
    TargetProbe probe;
    int button;
    int result;
    int questions;
  } cases[] = {
      {TargetProbe::kNotFound, kButtonYes, kOverwriteWrite, 0},
      {TargetProbe::kUnknown, kButtonNo, kOverwriteSkip, 1},  // locked: asked, not taken as absent
      {TargetProbe::kPresent, kButtonYes, kOverwriteWrite, 1},
      {TargetProbe::kPresent, kButtonCancel, kOverwriteCancel, 1},
      {TargetProbe::kPresent, 0, kOverwriteCancel, 1},
      {TargetProbe::kPresent, 4711, kOverwriteWrite, 1},
  };
  for (const Case& c : cases) {
    OverwriteQuestionState state;
    asked = 0;
    EXPECT_EQ(DecideOverwrite(state, c.probe, answer(c.button), answer(kButtonNo)), c.result) << c.button;
    EXPECT_EQ(asked, c.questions);
  }
  // Yes to all: one question, then every present file is written; No to all: every one skipped.
  for (int yesToAll : {kButtonYesToAll, kButtonYesToAllOld}) {
    OverwriteQuestionState state;
    asked = 0;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(DecideOverwrite(state, TargetProbe::kPresent, answer(yesToAll), nullptr), kOverwriteWrite);
    EXPECT_EQ(asked, 1);
  }
  OverwriteQuestionState never;
  asked = 0;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(DecideOverwrite(never, TargetProbe::kPresent, answer(kButtonNoToAll), nullptr), kOverwriteSkip);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(DecideOverwrite(never, TargetProbe::kNotFound, nullptr, nullptr), kOverwriteWrite);
  // The setting to overwrite always asks nothing.
  OverwriteQuestionState always{true, false};
  EXPECT_EQ(DecideOverwrite(always, TargetProbe::kPresent, answer(kButtonCancel), nullptr), kOverwriteWrite);
  // A module without the dialog: the built-in one asks; when that fails too, the extraction stops.
  OverwriteQuestionState state;
  asked = 0;
  EXPECT_EQ(DecideOverwrite(state, TargetProbe::kPresent, answer(-1), answer(kButtonNo)), kOverwriteSkip);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(DecideOverwrite(state, TargetProbe::kPresent, answer(-1), answer(-1)), kOverwriteCancel);
  EXPECT_EQ(DecideOverwrite(state, TargetProbe::kPresent, nullptr, nullptr), kOverwriteCancel);
}

TEST(OverwriteQuestion, ReplaceQuestionOfInsertingFiles) {
  const std::pair<int, ReplaceChoice> cases[] = {
      {kButtonYes, ReplaceChoice::kReplace},         {kButtonYesToAll, ReplaceChoice::kReplaceAll},
      {kButtonYesToAllOld, ReplaceChoice::kReplaceAll}, {kButtonNo, ReplaceChoice::kKeep},
      {kButtonNoToAll, ReplaceChoice::kKeepAll},     {kButtonCancel, ReplaceChoice::kCancel},
      {-1, ReplaceChoice::kCancel},  // the dialog could not be shown: nothing is replaced unasked
      {0, ReplaceChoice::kCancel},   {4711, ReplaceChoice::kReplace},
  };
  for (const auto& [button, choice] : cases) EXPECT_EQ(DecideReplace(button), choice) << button;
}

TEST(DialogSource, ModuleTemplateThenTheProgramsOwn) {
  struct Case {
    bool moduleIsProgram;
    std::intptr_t fromModule, fromProgram;
    std::intptr_t result;
    std::vector<bool> tried;  // builtIn of each attempt
  } cases[] = {
      {false, 1, 7, 1, {false}},                // the module's dialog was shown: its result
      {false, 0, 7, 0, {false}},                // cancelled in the module's dialog: no second dialog
      {false, -1, 1, 1, {false, true}},         // the module lacks the template: the program's own
      {false, -1, -1, -1, {false, true}},       // neither can be shown
      {true, -1, -1, -1, {true}},               // the program's own is not tried twice
      {true, -1, 2, 2, {true}},                 // (the module is the program: its templates are the own)
  };
  for (const Case& c : cases) {
    std::vector<bool> tried;
    const std::intptr_t result = ShowDialogFromEitherTemplate(c.moduleIsProgram, [&](bool builtIn) {
      tried.push_back(builtIn);
      return builtIn ? c.fromProgram : c.fromModule;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tried, c.tried);
  }
}

// Seven versions of one file: identical from version 2 to 5, changed in 6; a second file only in 0 and 1.
TEST(VersionSteps, NextAndPreviousVersionAndModification) {
  StepVersions v(7);
  v[0] = {{}, {}};
  v[1] = {{true, 1, false}, {true, 0, true}};  // the file is index 1 here, the other file index 0
  v[2] = {{true, 1, false}};
  for (int i = 3; i <= 5; ++i) v[i] = {{true, 0, true}};
  v[6] = {{false, 0, false}, {true, 0, false}};
  struct Case {
    VersionStep (*step)(const StepVersions&, std::uint32_t, std::uint32_t);
    std::uint32_t version, file;
    bool found;
    std::uint32_t toVersion, toFile;
  } cases[] = {
      {NextModifiedOf, 2, 0, true, 6, 1}, {NextVersionOf, 2, 0, true, 3, 0},  {NextVersionOf, 6, 1, false, 0, 0},
      {PrevVersionOf, 6, 1, true, 5, 0},  {PrevModifiedOf, 6, 1, true, 5, 0}, {PrevModifiedOf, 5, 0, true, 1, 1},
      {PrevVersionOf, 0, 0, false, 0, 0}, {PrevVersionOf, 6, 0, false, 0, 0}, {NextVersionOf, 1, 0, false, 0, 0},
      {NextModifiedOf, 0, 0, true, 2, 0}, {PrevVersionOf, 9, 0, false, 0, 0}, {NextVersionOf, 2, 5, false, 0, 0},
  };
  for (const Case& c : cases) {
    const VersionStep step = c.step(v, c.version, c.file);
    EXPECT_EQ(step.found, c.found) << c.version << "/" << c.file;
    if (step.found && c.found) {
      EXPECT_EQ(step.version, c.toVersion) << c.version << "/" << c.file;
      EXPECT_EQ(step.file, c.toFile) << c.version << "/" << c.file;
    }
  }
}

TEST(VersionSteps, EditedTextChangesTheTagOnlyWhenItDiffers) {
  EXPECT_EQ(DecideTextTagChange(true, u"Spring", u"Spring"), TextTagChange::kNone);
  EXPECT_EQ(DecideTextTagChange(true, u"Spring", u"spring"), TextTagChange::kStore);
  EXPECT_EQ(DecideTextTagChange(true, u"Spring", u""), TextTagChange::kDelete);
  EXPECT_EQ(DecideTextTagChange(false, u"", u""), TextTagChange::kNone);
  EXPECT_EQ(DecideTextTagChange(false, u"", u"New"), TextTagChange::kStore);
}

}  // namespace
}  // namespace kesgui
