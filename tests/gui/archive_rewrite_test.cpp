// Rewriting archives: deletion spreading over synthetic version tables, the version-range check, the
// delete-versions refusal, and the rewrite's steps over a simulated folder with failures at each step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "logic/deletion_spread.h"
#include "logic/rewrite_steps.h"
#include "logic/version_range.h"

namespace kesgui {
namespace {

// A synthetic version table: each file as "name" (stored whole), "name=p" (identical to file p of the
// previous version) or "name~p" (patched from it).
std::vector<SpreadVersion> Table(const std::vector<std::vector<std::string>>& rows) {
  // Each row is one version. The number after '=' or '~' is an index into the previous version's
  // files.
  std::vector<SpreadVersion> versions;
  for (const auto& row : rows) {
    SpreadVersion version;
    for (const std::string& cell : row) {
      SpreadFile file;
      // When there is no mark, substr with npos keeps the whole cell as the name.
      const std::size_t mark = cell.find_first_of("=~");
      const std::string name = cell.substr(0, mark);
      // The bytes are widened one by one, which is correct only for the ASCII names these tables
      // use.
      file.name.assign(name.begin(), name.end());
      // 4 means stored whole; '=' gives 2 (identical) and '~' gives 3 (patched), both with a
      // predecessor.
      file.storage = 4;
      if (mark != std::string::npos) {
        file.storage = cell[mark] == '=' ? 2 : 3;
        file.hasPredecessor = true;
        // The index is not checked against the previous version, so "x=5" can name a file that
        // does not exist, as one case needs.
        file.predecessor = std::uint32_t(std::stoul(cell.substr(mark + 1)));
      }
      version.push_back(file);
    }
    versions.push_back(version);
  }
  return versions;
}

// The names' keys of these tables: letters in capitals, ASCII and the Greek and Cyrillic letters the
// cases below use (the window passes the system's own upper-casing).
std::u16string Capitals(const std::u16string& name) {
  std::u16string key = name;
  for (char16_t& c : key) {
    // Only a to z move down by 32; the two Greek and Cyrillic letters below are the only other
    // characters changed.
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (c == u'\u03c9') c = u'\u03a9';  // omega
    if (c == u'\u044f') c = u'\u042f';  // ya
  }
  return key;
}

// Which files remain: "x" kept, "-" dropped, per version.
std::vector<std::string> Remaining(const std::vector<std::vector<std::int32_t>>& links) {
  std::vector<std::string> out;
  for (const auto& version : links) {
    std::string row;
    // Any value other than kSpreadDropped, including the -2 the links start with, counts as kept.
    for (std::int32_t link : version) row += link == kSpreadDropped ? '-' : 'x';
    out.push_back(row);
  }
  return out;
}

TEST(DeletionSpread, CasesOverVersionTables) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> table;
    std::uint32_t deletedIn, dropFile, first, last;
    bool alsoRenamed;
    std::vector<std::string> expected;
  };
  // x is stored whole in version 0 and identical in 1 to 4. y is patched in version 1 and
  // identical after it.
  const std::vector<std::vector<std::string>> unchanged = {
      {"x.txt", "y.txt"}, {"x.txt=0", "y.txt~1"}, {"x.txt=0", "y.txt=1"}, {"x.txt=0", "y.txt=1"}, {"x.txt=0", "y.txt=1"}};
  // Example for the first case: x is dropped in version 2 and the range is 1 to 4. The drop
  // spreads back to version 1 and forward to versions 3 and 4, and version 0 lies outside the
  // range.
  const std::vector<Case> cases = {
      {"unchanged file, range 1-4: gone from 1-4, version 0 untouched", unchanged, 2, 0, 1, 4, false,
       {"xx", "-x", "-x", "-x", "-x"}},
      {"range 2-3 bounds both directions", unchanged, 2, 0, 2, 3, false, {"xx", "xx", "-x", "-x", "xx"}},
      {"range starting at 0 reaches version 0", unchanged, 2, 0, 0, 4, false, {"-x", "-x", "-x", "-x", "-x"}},
      {"a patch is a successor too", unchanged, 1, 1, 0, 2, false, {"x-", "x-", "x-", "xx", "xx"}},
      {"renamed successor survives without the flag",
       {{"a.txt"}, {"a.txt=0"}, {"b.txt=0"}, {"b.txt=0"}}, 1, 0, 0, 3, false, {"-", "-", "x", "x"}},
      {"renamed successor goes with the flag",
       {{"a.txt"}, {"a.txt=0"}, {"b.txt=0"}, {"b.txt=0"}}, 1, 0, 0, 3, true, {"-", "-", "-", "-"}},
      {"names compared without case", {{"Read.ME"}, {"READ.me=0"}}, 1, 0, 0, 1, false, {"-", "-"}},
      {"a whole-stored file of the same name stops the spreading forward",
       {{"x"}, {"x=0"}, {"x"}, {"x=0"}}, 1, 0, 0, 3, false, {"-", "-", "x", "x"}},
      {"a whole-stored deleted file stops the spreading backward",
       {{"x"}, {"x"}, {"x=0"}}, 2, 0, 0, 2, false, {"x", "-", "-"}},
      {"a predecessor index past the previous version is no link",
       {{"x"}, {"x=5"}, {"x=0"}}, 1, 0, 0, 2, false, {"x", "-", "-"}},
      {"other files follow their own links", {{"a", "b"}, {"b=1", "a=0"}, {"a=1", "b=0"}}, 1, 1, 0, 2, false,
       {"-x", "x-", "-x"}},
  };
  for (const Case& c : cases) {
    const std::vector<SpreadVersion> versions = Table(c.table);
    std::vector<std::vector<std::int32_t>> links;
    // Every link starts at -2, and exactly one file, at (deletedIn, dropFile), is marked dropped
    // before spreading.
    for (const SpreadVersion& v : versions) links.emplace_back(v.size(), -2);
    links[c.deletedIn][c.dropFile] = kSpreadDropped;
    // In the last case, dropping "a=0" in version 1 reaches "a" in version 0 and "a=1" in version
    // 2, while both b files stay.
    SpreadFileDeletion(links, versions, c.deletedIn, c.first, c.last, c.alsoRenamed, Capitals);
    EXPECT_EQ(Remaining(links), c.expected) << c.what;
  }
}

TEST(DeletionSpread, NamesAreComparedByTheirKeys) {
  // A Greek and a Cyrillic name renamed in case only: the same names under the key, so the deletion
  // spreads though the flag for renamed files is off; another name stops it.
  std::vector<SpreadVersion> versions(3);
  for (const char16_t* name : {u"\u03a9mega.txt", u"\u042f.txt", u"keep.txt"}) versions[0].push_back({name});
  for (const char16_t* name : {u"\u03c9mega.txt", u"\u044f.txt", u"Kept.txt"}) {
    // Each file is identical to the file at its own position in the previous version: the index is
    // the size before the push.
    versions[1].push_back({name, 2, true, std::uint32_t(versions[1].size())});
    versions[2].push_back({name, 2, true, std::uint32_t(versions[2].size())});
  }
  std::vector<std::vector<std::int32_t>> links(3, std::vector<std::int32_t>(3, -2));
  // All three files of version 0 are dropped. "keep.txt" and "Kept.txt" differ even under the key,
  // so only the third file survives in versions 1 and 2.
  for (std::int32_t& link : links[0]) link = kSpreadDropped;
  SpreadFileDeletion(links, versions, 0, 0, 2, false, Capitals);
  EXPECT_EQ(Remaining(links), (std::vector<std::string>{"---", "--x", "--x"}));
  // Without a key that folds them, the renamed-case names are other names.
  links.assign(3, std::vector<std::int32_t>(3, -2));
  links[0][0] = kSpreadDropped;
  // An identity key keeps Ωmega and ωmega apart, so the drop of file 0 stays in version 0.
  SpreadFileDeletion(links, versions, 0, 0, 2, false, [](const std::u16string& name) { return name; });
  EXPECT_EQ(Remaining(links), (std::vector<std::string>{"-xx", "xxx", "xxx"}));
}

TEST(DeletionSpread, LinksOutOfStepWithTheTableAreLeftAlone) {
  const std::vector<SpreadVersion> versions = Table({{"x"}, {"x=0"}, {"x=0"}});
  // The links hold two rows for a three-version table, so the spreading must not follow the table
  // past them.
  std::vector<std::vector<std::int32_t>> links = {{-2}, {-1}};  // one version short
  SpreadFileDeletion(links, versions, 1, 0, 2, false, Capitals);
  EXPECT_EQ(Remaining(links), (std::vector<std::string>{"-", "-"}));
  // A deletion version of 7 lies past the table, and the call must return without touching the
  // links.
  SpreadFileDeletion(links, versions, 7, 0, 2, false, Capitals);  // a version past the table: nothing
}

TEST(VersionRange, Checks) {
  struct Case {
    std::vector<std::int32_t> choices;
    std::int32_t current;
    int result;
    std::uint32_t first, last;
  };
  // Each choice marks a version as chosen, and the range reported is the first and last chosen
  // version.
  const std::vector<Case> cases = {
      {{0, 0, 1, 1, 0, 1}, 2, kRangeNotContiguous, 2, 5},   // 2, 3, 5 with 2 current
      {{0, 0, 1, 1, 0, 1}, 3, kRangeNotContiguous, 2, 5},
      {{0, 1, 1, 1, 0, 0}, 2, kRangeOk, 1, 3},
      {{0, 1, 0, 1, 0}, 2, kRangeCurrentNotChosen, 1, 3},  // the current version is checked first
      {{1, 1, 0}, -1, kRangeOk, 0, 1},
      {{0, 0, 0}, -1, kRangeOk, 0, 0},
      {{1, 0, 0}, 7, kRangeCurrentNotChosen, 0, 0},  // a current version past the table is not chosen
  };
  for (const Case& c : cases) {
    // Starting the outputs at 99 shows that the function writes them in every case, including the
    // failing ones.
    std::uint32_t first = 99, last = 99;
    EXPECT_EQ(ValidateVersionRange(c.choices, c.current, &first, &last), c.result);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(VersionRange, DeletingVersionsKeepsAtLeastOne) {
  // kNothing when no version is chosen and kAll when every one is. Either way, deleting would not
  // leave a valid state.
  EXPECT_EQ(CheckDeleteVersions({false, false}), DeleteVersionsCheck::kNothing);
  EXPECT_EQ(CheckDeleteVersions({true, true}), DeleteVersionsCheck::kAll);
  EXPECT_TRUE(KeptVersions({true, true, true}).empty());
  // KeptVersions lists the indices of the versions that are not marked for deletion.
  EXPECT_EQ(KeptVersions({true, false, true, false}), (std::vector<std::uint32_t>{1, 3}));
  // 5000000000 does not fit 32 bits, so it is clamped to 0xFFFFFFFF; 4294967295 fits and passes
  // unchanged.
  EXPECT_EQ(BoundedForText(5000000000ull), 0xFFFFFFFFu);
  EXPECT_EQ(BoundedForText(4294967295ull), 4294967295u);
}

TEST(VersionRange, DeleteSummaryTakesOnlyItsTwoCounts) {
  // A language module's text is filled, never read as a printf format: places it should not hold stay.
  const struct {
    const char* format;
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {"You have selected %u files occupying %u bytes for suppression", 429,
       "You have selected 2 files occupying 429 bytes for suppression"},
      {"%s %s %s %s", 429, "%s %s %s %s"},
      {"%u %n %u %u %ws 100%%", 429, "2 %n 429 %u %ws 100%"},
      {"%u files, %u bytes", 5000000000ull, "2 files, 4294967295 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeleteSummaryText(c.format, 2, c.bytes), c.shown) << c.format;
  // With a count of 1, "files" becomes "file".
  EXPECT_EQ(DeleteSummaryText("You have selected %u files occupying %u bytes for suppression", 1, 429),
            "You have selected 1 file occupying 429 bytes for suppression");
}

// A folder in memory: each name with its content; the open archive by name.
struct Folder {
  // The folder's contents: each file name mapped to its text.
  std::map<std::string, std::string> files;
  // The name of the archive open now; it is empty once closeArchive runs.
  std::string open;
  // The number of temporary names handed out so far; it gives the suffix of the next one.
  int tempCounter = 0;
  // Failures: step names that fail.
  bool failTemp = false, failSecondTemp = false, failRemix = false, failReopenNew = false;
  MoveResult replaceResult = MoveResult::kDone;
  std::vector<std::string> failRenames;  // "from>to" pairs (by role: archive, temp, aside)

  RewriteOperations Ops(const std::string& archive) {
    RewriteOperations ops;
    ops.makeTempName = [this](std::string* name) {
      // A name comes back already created as an empty file, so the rewrite must delete it when a
      // later step fails.
      if (failTemp || (failSecondTemp && tempCounter == 1)) return false;
      *name = "KSW" + std::to_string(++tempCounter) + ".tmp";
      files[*name] = "";
      return true;
    };
    ops.remix = [this](const std::string& temp) {
      // A failing remix leaves "half" in the temporary file and returns -2. The cases then expect
      // the file to be gone.
      files[temp] = failRemix ? "half" : "new";
      return failRemix ? -2 : 0;
    };
    ops.deleteFile = [this](const std::string& path) { files.erase(path); };
    ops.closeArchive = [this] { open.clear(); };
    ops.replace = [this](const std::string& from, const std::string& to) {
      // Only kDone moves the file; kFailed and kNotImplemented leave both files as they were.
      if (replaceResult == MoveResult::kDone) {
        files[to] = files[from];
        files.erase(from);
      }
      return replaceResult;
    };
    ops.rename = [this, archive](const std::string& from, const std::string& to) {
      // Any name other than the archive or KSW1.tmp, such as the second temporary name, counts as
      // "aside".
      auto role = [&](const std::string& n) { return n == archive ? std::string("archive") : n == "KSW1.tmp" ? "temp" : "aside"; };
      for (const std::string& f : failRenames) {
        if (f == role(from) + ">" + role(to)) return false;
      }
      // A rename fails when the source is missing or the target already exists.
      if (!files.count(from) || files.count(to)) return false;
      files[to] = files[from];
      files.erase(from);
      return true;
    };
    ops.reopen = [this](const std::string& path) {
      // With failReopenNew set, a file whose text is "new" cannot be opened, but the old archive
      // still can.
      if (!files.count(path) || (failReopenNew && files[path] == "new")) return false;
      open = path;
      return true;
    };
    return ops;
  }
};

TEST(ArchiveRewrite, EveryFailureLeavesTheArchiveOrTheNewOne) {
  struct Case {
    const char* what;
    void (*setup)(Folder&);
    RewriteFailure failure;
    const char* archiveContent;
    std::vector<std::string> otherFiles;
    bool open;
  };
  const std::vector<Case> cases = {
      {"success", [](Folder&) {}, RewriteFailure::kNone, "new", {}, true},
      {"no temporary name", [](Folder& f) { f.failTemp = true; }, RewriteFailure::kTempName, "old", {}, true},
      {"engine failure", [](Folder& f) { f.failRemix = true; }, RewriteFailure::kRemix, "old", {}, true},
      {"replace fails", [](Folder& f) { f.replaceResult = MoveResult::kFailed; }, RewriteFailure::kMove, "old",
       {"KSW1.tmp"}, true},
      {"fallback succeeds", [](Folder& f) { f.replaceResult = MoveResult::kNotImplemented; }, RewriteFailure::kNone,
       "new", {}, true},
      {"fallback: no second name",
       [](Folder& f) { f.replaceResult = MoveResult::kNotImplemented; f.failSecondTemp = true; },
       RewriteFailure::kMove, "old", {"KSW1.tmp"}, true},
      {"fallback: the archive cannot step aside",
       [](Folder& f) { f.replaceResult = MoveResult::kNotImplemented; f.failRenames = {"archive>aside"}; },
       RewriteFailure::kMove, "old", {"KSW1.tmp"}, true},
      {"fallback: the new file cannot take the name, the archive goes back",
       [](Folder& f) { f.replaceResult = MoveResult::kNotImplemented; f.failRenames = {"temp>archive"}; },
       RewriteFailure::kMove, "old", {"KSW1.tmp"}, true},
      {"new archive does not open", [](Folder& f) { f.failReopenNew = true; }, RewriteFailure::kReopen, "new", {},
       false},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh folder holding an open "a.ksw" with the text "old".
    Folder folder;
    folder.files["a.ksw"] = "old";
    folder.open = "a.ksw";
    c.setup(folder);
    const RewriteOutcome outcome = RunArchiveRewrite("a.ksw", folder.Ops("a.ksw"));
    EXPECT_EQ(outcome.failure, c.failure) << c.what;
    EXPECT_EQ(folder.files["a.ksw"], c.archiveContent) << c.what;
    std::vector<std::string> others;
    for (const auto& [name, content] : folder.files) {
      if (name != "a.ksw") others.push_back(name);
    }
    // In every case but a failed move, no temporary file remains.
    EXPECT_EQ(others, c.otherFiles) << c.what;
    EXPECT_EQ(outcome.archiveOpen, c.open) << c.what;
    EXPECT_EQ(folder.open, c.open ? "a.ksw" : "") << c.what;
    // After a failed move the new archive survives in KSW1.tmp, and the outcome names that file.
    if (c.failure == RewriteFailure::kMove) {
      EXPECT_EQ(outcome.keptTemp, "KSW1.tmp") << c.what;
      // In the fallback cases the second name, KSW2.tmp, holds the old archive set aside. When
      // temp>archive fails it is renamed back, so "a.ksw" reads "old" again.
      EXPECT_EQ(folder.files["KSW1.tmp"], "new") << c.what;
    }
  }
}

}  // namespace
}  // namespace kesgui
