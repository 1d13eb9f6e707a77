// Remixing real archives: every kind of plan on the four-version fixture, stored compressed and as a
// reference, each output checked by the independent checker and every output version extracted and
// compared with the source version it came from; copies that must be byte for byte; the guards that
// keep the source untouched; files inserted through a replace plan; appending another archive's
// versions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/version/append_versions.h"
#include "core/version/position_conversion_map.h"
#include "core/version/remix_version.h"
#include "core/version/replace_plan.h"
#include "version/extract_fixture.h"
#include "version/remix_plan_builder.h"

namespace ksw::test {
namespace {

using Tree = std::map<std::string, Bytes>;

// The source archive opened with its version information.
struct Source {
  ZtkFile* h = nullptr;
  DirectoryInfo** infos = nullptr;
  uint32_t count = 0;
  explicit Source(const fs::path& p, uint32_t mode = kZtkModeRead) {
    h = OpenArchive(p, mode);
    EXPECT_NE(h, nullptr);
    int r = 0;
    if (h) infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &r);
    EXPECT_NE(infos, nullptr);
  }
  ~Source() {
    FreeAllDirInfo(infos, count);
    if (h) ZtkClose(h, nullptr);
  }
  uint32_t IndexOf(uint32_t v, const char16_t* name) const {
    for (uint32_t i = 0; i < infos[v]->fileCount; ++i)
      if (std::u16string(infos[v]->files[i].name) == name) return i;
    ADD_FAILURE() << "no such file";
    return 0;
  }
};

// A remix of the fixture: the source versions kept, the flags, and changes to the plan's links.
struct RemixCase {
  const char* what;
  std::vector<uint32_t> versions;
  bool firstAsReference = false;
  bool keepPatches = true;
  bool keepChunks = true;
  int32_t ratio = -1;
  std::function<void(PlanBuilder&, const Source&)> edit;
};

class RemixTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new ScratchDir;
    written_ = new std::vector<fs::path>;
    versions_ = new std::vector<FixtureVersion>(FourVersions());
    WriteArchive(Archive(false), Sources(false), *versions_, TYPEDIR_FILEINSERTING_DEFLATE, kCurrent);
    WriteArchive(Archive(true), Sources(true), *versions_, TYPEDIR_FILECRCONLY, kCurrent);
  }
  static void TearDownTestSuite() {
    const std::vector<ArchiveVerdict> verdicts = CheckArchives(*written_);
    for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_TRUE(ArchiveIsValid(verdicts[i])) << (*written_)[i];
    delete versions_;
    delete written_;
    delete shared_;
  }
  static fs::path Archive(bool reference) { return shared_->path() / (reference ? "reference.ksw" : "compressed.ksw"); }
  // The files of source version v lie in Sources(reference) / src<v>.
  static fs::path Sources(bool reference) { return shared_->path() / (reference ? "r" : "c"); }
  static fs::path SourceFolder(bool reference, uint32_t v) { return Sources(reference) / ("src" + std::to_string(v)); }
  fs::path NewOutput() {
    const fs::path p = shared_->path() / ("out" + std::to_string(written_->size()) + ".ksw");
    written_->push_back(p);
    return p;
  }

  // Remixes with the plan `b`; the reference archive gets its version 0 from the base folder.
  int Remix(Source& s, PlanBuilder& b, const fs::path& out, const RemixCase& c, bool reference,
            ErrorInfoBlock** err = nullptr) {
    CompressionParam param;
    InitDefaultCompressionParam(&param);
    param.compressratio = c.ratio;
    const std::u16string name = U16(out), base = U16(SourceFolder(reference, 0));
    // As the commands do: a reference archive that keeps its version 0 keeps it as a reference.
    const bool firstAsReference = c.firstAsReference || (reference && b.entries_[0].sourceVersion == 0);
    ErrorInfoBlock* own = nullptr;
    const int r = DoReMixZtkEx(s.h, s.count, s.infos, nullptr, name.c_str(), &kCurrent, reference, 0,
                               reference ? base.c_str() : nullptr, nullptr, b.count(), b.entries(), firstAsReference,
                               c.keepPatches, c.keepChunks, c.ratio == -1 ? nullptr : &param, nullptr, nullptr, 0, 0,
                               err ? err : &own);
    lastError = Describe(err ? *err : own);
    FreeErrorInfoBlock(own);
    return r;
  }
  static std::string Describe(const ErrorInfoBlock* e) {
    if (!e) return {};
    const char16_t* f = ErrorFileName(e);
    const char16_t* m = ErrorMessage(e);
    return (f ? Utf16ToUtf8(f) : std::string()) + ": " + (m ? Utf16ToUtf8(m) : std::string());
  }
  std::string lastError;

  // Extracts every version of `archive` and compares it with `expected`; a reference first version
  // takes its files from `baseFolder`.
  void ExpectVersions(const fs::path& archive, const std::vector<Tree>& expected, const fs::path& baseFolder,
                      const std::string& what) {
    Source out(archive);
    ASSERT_EQ(out.count, expected.size()) << what;
    for (uint32_t k = 0; k < expected.size(); ++k) {
      const fs::path dest = scratch.path() / ("x" + std::to_string(extractions_++));
      ExtractRequest q;
      q.version = k;
      q.destination = dest;
      q.baseFolder = baseFolder;
      const ExtractResult r = RunExtraction(archive, q);
      EXPECT_EQ(r.result, 1) << what << ", version " << k << ": " << r.error;
      EXPECT_TRUE(ReadTree(dest) == expected[k]) << what << ", version " << k;
    }
  }

  static ScratchDir* shared_;
  static std::vector<fs::path>* written_;
  static std::vector<FixtureVersion>* versions_;
  ScratchDir scratch;
  TemporaryWatch temporaries{scratch.path() / "tmp"};
  int extractions_ = 0;
};

ScratchDir* RemixTest::shared_ = nullptr;
std::vector<fs::path>* RemixTest::written_ = nullptr;
std::vector<FixtureVersion>* RemixTest::versions_ = nullptr;

TEST_F(RemixTest, EveryPlanTypeKeepsEveryVersionsFiles) {
  const auto link = [](const char16_t* file, uint32_t k, const char16_t* to) {
    return [=](PlanBuilder& b, const Source& s) {
      const uint32_t v = b.entries_[k].sourceVersion, before = b.entries_[k - 1].sourceVersion;
      b.link(k, s.IndexOf(v, file)) = RemixFileLink{int32_t(s.IndexOf(before, to)), 0};
    };
  };
  const std::vector<RemixCase> cases = {
      {"all kept", {0, 1, 2, 3}},
      {"middle version dropped, re-encoded", {0, 1, 3}},
      {"middle version dropped, new patches", {0, 1, 3}, false, false, false},
      {"subset from version 2", {2, 3}},
      {"subset from version 2 as reference", {2, 3}, true},
      {"recompressed chunks", {0, 1, 2, 3}, false, true, false},
      {"rebuilt patches", {0, 1, 2, 3}, false, false, true},
      {"rebuilt both, ratio 45", {0, 1, 2, 3}, false, false, false, 45},
      // A moved file linked to its old name, and a file linked to another file than its own.
      {"rename links", {0, 1, 3}, false, true, true, -1,
       [&](PlanBuilder& b, const Source& s) {
         link(u"sub/moved.txt", 2, u"sub/deep/file.txt")(b, s);
         link(u"same.txt", 2, u"text.txt")(b, s);
       }},
      // Some file rebuilt both as content and in memory.
      {"dual extraction", {0, 2, 3}, false, true, false},
  };
  for (const bool reference : {false, true}) {
    for (const RemixCase& c : cases) {
      const std::string what = std::string(c.what) + (reference ? " (reference)" : " (compressed)");
      Source s(Archive(reference));
      PlanBuilder b(s.infos, c.versions);
      if (c.edit) c.edit(b, s);
      const fs::path out = NewOutput();
      testing::internal::CaptureStdout();
      const int r = Remix(s, b, out, c, reference);
      const std::string printed = testing::internal::GetCapturedStdout();
      ASSERT_EQ(r, 0) << what << " " << lastError;
      // The engine reports through its results and error blocks: nothing on standard output, also when
      // a file is rebuilt both as content and in memory.
      EXPECT_EQ(printed, "") << what;
      std::vector<Tree> expected;
      for (uint32_t v : c.versions) expected.push_back(AsTree((*versions_)[v]));
      const bool referenceFirst = c.firstAsReference || (reference && c.versions[0] == 0);
      ExpectVersions(out, expected, referenceFirst ? SourceFolder(reference, c.versions[0]) : fs::path(), what);
      EXPECT_TRUE(temporaries.Left().empty()) << what;
    }
  }
}

// Keeping every version with patches and chunks kept moves every stored block byte for byte.
TEST_F(RemixTest, KeptPlanCopiesEveryStoredBlock) {
  for (const bool reference : {false, true}) {
    Source s(Archive(reference));
    PlanBuilder b(s.infos, {0, 1, 2, 3});
    const fs::path out = NewOutput();
    ASSERT_EQ(Remix(s, b, out, RemixCase{"all", {}}, reference), 0);
    std::map<std::u16string, Bytes> refs;
    for (const FixtureFile& f : (*versions_)[0]) refs[U16(f.name)] = f.data;
    const std::vector<StoredVersion> before = Contents(Archive(reference), refs), after = Contents(out, refs);
    ASSERT_EQ(before.size(), after.size());
    for (size_t v = 0; v < before.size(); ++v) {
      EXPECT_EQ(before[v].type, after[v].type);
      ASSERT_EQ(before[v].files.size(), after[v].files.size());
      for (size_t i = 0; i < before[v].files.size(); ++i) {
        const StoredFile &x = before[v].files[i], &y = after[v].files[i];
        EXPECT_EQ(x.kind, y.kind) << v << " " << i;
        EXPECT_TRUE(x.encoded == y.encoded) << v << " " << i;
        EXPECT_TRUE(x.tags.count(kTagPreviousIndex) == y.tags.count(kTagPreviousIndex) &&
                    (!x.tags.count(kTagPreviousIndex) || x.tags.at(kTagPreviousIndex) == y.tags.at(kTagPreviousIndex)))
            << v << " " << i;
      }
    }
  }
}

// Version names, comments and user tags follow their versions.
TEST_F(RemixTest, VersionTagsFollowTheirVersions) {
  const fs::path copy = shared_->path() / "named.ksw";
  fs::copy_file(Archive(false), copy, fs::copy_options::overwrite_existing);
  {
    Source s(copy, kZtkModeReadWrite);
    for (uint32_t v = 0; v < s.count; ++v) {
      const std::u16string n = u"version " + U16(std::to_string(v));
      SetDirectoryTag(GetZtkTagBlockFloat(s.h), v, kTagVersionName, n.c_str(), uint32_t(2 * (n.size() + 1)));
      SetDirectoryTag(GetZtkTagBlockFloat(s.h), v, kTagVersionComment, u"c", 4);
    }
    MarkZtkChanged(s.h);
  }
  Source s(copy);
  PlanBuilder b(s.infos, {1, 3});
  const fs::path out = NewOutput();
  ASSERT_EQ(Remix(s, b, out, RemixCase{"tags", {}}, false), 0);
  const std::vector<StoredVersion> after = Contents(out);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].name, u"version 1");
  EXPECT_EQ(after[1].name, u"version 3");
  EXPECT_EQ(after[1].comment, u"c");
}

// Nothing is written onto the source, a bad plan creates nothing, a missing base file fails cleanly.
TEST_F(RemixTest, RefusalsLeaveEverythingAsItWas) {
  const Bytes original = ReadFile(Archive(false));
  {
    Source s(Archive(false));
    PlanBuilder b(s.infos, {0, 1});
    ErrorInfoBlock* err = nullptr;
    EXPECT_EQ(Remix(s, b, Archive(false), RemixCase{"onto itself", {}}, false, &err), kKswBadParameter);
    FreeErrorInfoBlock(err);
    // Through another spelling of the same file.
    const fs::path other = Sources(false) / ".." / "compressed.ksw";
    EXPECT_EQ(Remix(s, b, other, RemixCase{"onto itself", {}}, false), kKswBadParameter);
  }
  EXPECT_TRUE(ReadFile(Archive(false)) == original);

  Source s(Archive(false));
  const fs::path out = scratch.path() / "never.ksw";
  {
    PlanBuilder b(s.infos, {2, 1});
    EXPECT_EQ(Remix(s, b, out, RemixCase{"falling", {}}, false), kKswBadParameter);
  }
  {
    PlanBuilder b(s.infos, {0, 1});
    b.link(1, 0) = RemixFileLink{int32_t(s.infos[0]->fileCount), 0};  // beyond the previous version
    EXPECT_EQ(Remix(s, b, out, RemixCase{"link", {}}, false), kKswBadParameter);
  }
  EXPECT_FALSE(fs::exists(out));

  // The reference archive's content cannot come from a base folder without its files.
  Source r(Archive(true));
  PlanBuilder b(r.infos, {0, 1});
  const std::u16string name = U16(out), empty = U16(scratch.path() / "nothing");
  fs::create_directories(scratch.path() / "nothing");
  ErrorInfoBlock* err = nullptr;
  EXPECT_NE(DoReMixZtkEx(r.h, r.count, r.infos, nullptr, name.c_str(), &kCurrent, 1, 0, empty.c_str(), nullptr,
                         b.count(), b.entries(), 0, 1, 0, nullptr, nullptr, nullptr, 0, 0, &err),
            0);
  FreeErrorInfoBlock(err);
  EXPECT_TRUE(temporaries.Left().empty());
}

// Subsets: selection flags, success 1 / failure 0, positions rising to the range's end.
TEST_F(RemixTest, SubsetsBySelectionFlags) {
  Source s(Archive(false));
  const fs::path out = NewOutput();
  const std::u16string name = U16(out);
  const int32_t selected[] = {1, 0, 1, 1};
  std::vector<uint32_t> positions;
  const PositionCallback record = [](uint32_t p, uint32_t, void* user) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(p);
  };
  EXPECT_EQ(DoGenerateSubZtkEmul(s.h, s.infos, nullptr, name.c_str(), nullptr, 0, 0, nullptr, nullptr, s.count,
                                 selected, 0, 1, nullptr, record, &positions, 100, 200, nullptr),
            1);
  ExpectVersions(out, {AsTree((*versions_)[0]), AsTree((*versions_)[2]), AsTree((*versions_)[3])}, {}, "subset");
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), 200u);
  const int32_t none[] = {0, 0, 0, 0};
  EXPECT_EQ(DoGenerateSubZtkEmulEx(s.h, s.infos, nullptr, name.c_str(), nullptr, 0, 0, nullptr, nullptr, s.count,
                                   none, 0, 1, 1, nullptr, nullptr, nullptr, 0, 0, nullptr),
            0);
}

// Files added into recorded versions through a replace plan: one replacing text.txt in versions 1
// and 2, one new name in versions 2 and 3.
TEST_F(RemixTest, ReplacePlanInsertsFilesIntoVersions) {
  for (const bool reference : {false, true}) {
    const fs::path disk = scratch.path() / "new";
    fs::create_directories(disk);
    const Bytes replacement = TextBytes(50000, 77), fresh = TextBytes(7000, 78);
    WriteFile(disk / "text.txt", replacement);
    WriteFile(disk / "fresh.txt", fresh);
    const std::u16string p1 = U16(disk / "text.txt"), p2 = U16(disk / "fresh.txt");
    Source s(Archive(reference));
    // One request per new file, applied one after the other through remixes.
    ReplaceRequestFile f1{p1.c_str(), u"text.txt"};
    int32_t receives1[] = {0, 1, 1, 0};
    ReplaceRequest q1{&f1, 1, 4, receives1, kReplaceModeReplace};
    InsertingPlan* plan = CreateInsertingForReplaceCurrentZtk(s.count, s.infos, &q1, 0, 0, nullptr, nullptr);
    ASSERT_NE(plan, nullptr);
    const fs::path step = NewOutput();
    const std::u16string stepName = U16(step), base = U16(SourceFolder(reference, 0));
    ASSERT_EQ(DoReMixZtkEx(s.h, s.count, s.infos, nullptr, stepName.c_str(), &kCurrent, reference, 0,
                           reference ? base.c_str() : nullptr, nullptr, s.count, plan, reference, 1, 1, nullptr, nullptr,
                           nullptr, 0, 0, nullptr),
              0);
    FreeInsertingPlan(plan, s.count);

    Source t(step);
    ReplaceRequestFile f2{p2.c_str(), u"fresh.txt"};
    int32_t receives2[] = {0, 0, 1, 1};
    ReplaceRequest q2{&f2, 1, 4, receives2, kReplaceModeReplace};
    plan = CreateInsertingForReplaceCurrentZtk(t.count, t.infos, &q2, 0, 0, nullptr, nullptr);
    ASSERT_NE(plan, nullptr);
    const fs::path out = NewOutput();
    const std::u16string outName = U16(out);
    ASSERT_EQ(DoReMixZtkEx(t.h, t.count, t.infos, nullptr, outName.c_str(), &kCurrent, reference, 0,
                           reference ? base.c_str() : nullptr, nullptr, t.count, plan, reference, 1, 1, nullptr, nullptr,
                           nullptr, 0, 0, nullptr),
              0);
    FreeInsertingPlan(plan, t.count);

    std::vector<Tree> expected;
    for (const FixtureVersion& v : *versions_) expected.push_back(AsTree(v));
    expected[1]["text.txt"] = expected[2]["text.txt"] = replacement;
    expected[2]["fresh.txt"] = expected[3]["fresh.txt"] = fresh;
    ExpectVersions(out, expected, reference ? SourceFolder(reference, 0) : fs::path(), "replace");
    EXPECT_TRUE(temporaries.Left().empty());
  }
}

// A file added into a reference-only first version is recorded by its sums; the next version's
// file of that name, inserted from the same disk file, is identical to it.
TEST_F(RemixTest, FileAddedIntoAReferenceFirstVersion) {
  const fs::path base = scratch.path() / "base";
  fs::copy(SourceFolder(true, 0), base, fs::copy_options::recursive);
  const Bytes fresh = TextBytes(9000, 79);
  WriteFile(base / "fresh.txt", fresh);
  const std::u16string path = U16(base / "fresh.txt"), baseName = U16(base);
  Source s(Archive(true));
  ReplaceRequestFile file{path.c_str(), u"fresh.txt"};
  int32_t receives[] = {1, 1, 0, 0};
  ReplaceRequest q{&file, 1, 4, receives, kReplaceModeReplace};
  InsertingPlan* plan = CreateInsertingForReplaceCurrentZtk(s.count, s.infos, &q, 0, 0, nullptr, nullptr);
  ASSERT_NE(plan, nullptr);
  const fs::path out = NewOutput();
  const std::u16string outName = U16(out);
  EXPECT_EQ(DoReMixZtkEx(s.h, s.count, s.infos, nullptr, outName.c_str(), &kCurrent, 1, 0, baseName.c_str(), nullptr,
                         s.count, plan, 1, 1, 1, nullptr, nullptr, nullptr, 0, 0, nullptr),
            0);
  FreeInsertingPlan(plan, s.count);
  std::vector<Tree> expected;
  for (const FixtureVersion& v : *versions_) expected.push_back(AsTree(v));
  expected[0]["fresh.txt"] = expected[1]["fresh.txt"] = fresh;
  ExpectVersions(out, expected, base, "added into a reference version");
}

// Appending: a second archive that starts from the first one's latest version.
class AppendTest : public RemixTest {
 protected:
  // An archive of the fixture's versions [from, to], version `from` compressed.
  fs::path Partial(uint32_t from, uint32_t to, const std::string& tag, std::vector<FixtureVersion> v = {}) {
    if (v.empty()) v = *versions_;
    std::vector<FixtureVersion> part(v.begin() + from, v.begin() + to + 1);
    const fs::path p = scratch.path() / (tag + ".ksw");
    WriteArchive(p, scratch.path() / tag, part, TYPEDIR_FILEINSERTING_DEFLATE, kCurrent);
    return p;
  }
  int Append(const fs::path& into, const fs::path& from, int32_t* mapOverride = nullptr, uint32_t countOverride = 0) {
    Source a(into, kZtkModeReadWrite), b(from);
    uint32_t n = 0;
    int32_t* map = GetPositionConversionMapList(b.infos[0], a.infos[a.count - 1], &n);
    if (!map) return 99;
    if (mapOverride) map[0] = *mapOverride;
    AdaptZtkFileFeature(a.h, a.infos, a.count);  // as the callers do
    const int r = DoAppendZtk(a.h, countOverride ? countOverride : a.count, b.h, b.infos, 1, b.count - 1, map, n,
                              nullptr, nullptr, 0, 0, nullptr);
    ZtkRealloc(map, 0);
    return r;
  }
};

TEST_F(AppendTest, LaterVersionsOfAnotherArchiveRebuildFromThisOne) {
  const fs::path a = Partial(0, 1, "a"), b = Partial(1, 3, "b");
  const Bytes encodedBefore = ReadFile(b);
  ASSERT_EQ(Append(a, b), 0);
  EXPECT_ARCHIVE_VALID(a);
  std::vector<Tree> expected;
  for (const FixtureVersion& v : *versions_) expected.push_back(AsTree(v));
  ExpectVersions(a, expected, {}, "appended");
  // The appended blocks are the other archive's, byte for byte.
  const std::vector<StoredVersion> mine = Contents(a), theirs = Contents(b);
  for (size_t v = 2; v < 4; ++v)
    for (size_t i = 0; i < mine[v].files.size(); ++i)
      EXPECT_TRUE(mine[v].files[i].encoded == theirs[v - 1].files[i].encoded)
          << v << " " << i << " " << mine[v].files[i].encoded.size() << " " << theirs[v - 1].files[i].encoded.size();
  EXPECT_TRUE(ReadFile(b) == encodedBefore);
  EXPECT_TRUE(temporaries.Left().empty());
}

TEST_F(AppendTest, BadArgumentsAndDamagedIndexesWriteNothing) {
  const fs::path b = Partial(1, 3, "b");
  struct Bad {
    const char* what;
    int32_t mapEntry;  // replaces the map's first entry; INT32_MIN keeps it
    uint32_t count;    // the version count given; 0 the right one
    int expected;
  };
  for (const Bad& c : {Bad{"count not the archive's", INT32_MIN, 5, kKswBadParameter},
                       Bad{"map entry beyond the latest version", 999, 0, kKswIoError},
                       Bad{"negative map entry", -7, 0, kKswIoError}}) {
    const fs::path a = Partial(0, 1, std::string("a") + c.what[0]);
    const Bytes before = ReadFile(a);
    int32_t entry = c.mapEntry;
    EXPECT_EQ(Append(a, b, c.mapEntry == INT32_MIN ? nullptr : &entry, c.count), c.expected) << c.what;
    EXPECT_TRUE(ReadFile(a) == before) << c.what;
  }
  // Zero versions: nothing to do.
  EXPECT_EQ(DoAppendZtk(nullptr, 0, nullptr, nullptr, 1, 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr), 0);
}

}  // namespace
}  // namespace ksw::test
