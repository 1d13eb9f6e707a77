// Extracting several versions: the four-version fixture in a compressed and in a reference archive
// extracts identically in every mode and budget without leaving temporary files; damaged data, wrong
// and missing base files are reported with the file named and leave nothing wrong on disk; hostile
// stored names write nothing outside the target; the overwrite question's answers; positions.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/bytes.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/platform/utf.h"
#include "core/patch/file_set_release.h"
#include "core/version/insert_workers.h"
#include "version/extract_fixture.h"

using namespace ksw::test;

namespace {

class MultiExtractTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    versions_ = new std::vector<FixtureVersion>(FourVersions());
    WriteArchive(Compressed(), dir_->path() / "c", *versions_, TYPEDIR_FILEINSERTING_DEFLATE, kAllDigests);
    WriteArchive(Reference(), dir_->path() / "r", *versions_, TYPEDIR_FILECRCONLY, kFirstGeneration);
  }
  static void TearDownTestSuite() {
    delete versions_;
    delete dir_;
  }
  static fs::path Compressed() { return dir_->path() / "compressed.ksw"; }
  static fs::path Reference() { return dir_->path() / "reference.ksw"; }
  // A fresh copy of version 0's files: in-place extraction consumes them.
  fs::path FreshBase() {
    const fs::path base = work_ / ("base" + std::to_string(++runs_));
    WriteTree(base, (*versions_)[0]);
    return base;
  }
  fs::path FreshFolder(const std::string& name) { return work_ / (name + std::to_string(++runs_)); }

  static ScratchDir* dir_;
  static std::vector<FixtureVersion>* versions_;
  ScratchDir scratch_;
  fs::path work_ = scratch_.path();
  int runs_ = 0;
};

ScratchDir* MultiExtractTest::dir_ = nullptr;
std::vector<FixtureVersion>* MultiExtractTest::versions_ = nullptr;

TEST_F(MultiExtractTest, ArchivesPassTheChecker) {
  for (const ArchiveVerdict& v : CheckArchives({Compressed(), Reference()})) EXPECT_TRUE(ArchiveIsValid(v));
}

struct ModeCase {
  bool reference;
  uint32_t mode;
  bool zeroBudget;
};

std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase>& i) {
  static const char* const kNames[] = {"", "ByStep", "InPlace", "InPlaceNoChecksum", "Merging"};
  return std::string(i.param.reference ? "Reference" : "Compressed") + kNames[i.param.mode] +
         (i.param.zeroBudget ? "OnDisk" : "");
}

class EveryModeTest : public MultiExtractTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EveryModeTest, EveryVersionExtractsIdenticallyWithoutTemporaries) {
  const ModeCase& c = GetParam();
  TemporaryWatch temps(work_ / "tmp");
  if (c.zeroBudget) SetVirtualFileNameMaximumMemory(1, 0);
  for (uint32_t v = 0; v < versions_->size(); ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    ExtractRequest q;
    q.version = v;
    q.mode = c.mode;
    q.destination = FreshFolder("out");
    const fs::path base = c.reference ? FreshBase() : fs::path();
    q.baseFolder = base;
    Callbacks cb;
    const ExtractResult r = RunExtraction(c.reference ? Reference() : Compressed(), q, &cb);
    ASSERT_EQ(r.result, 1) << r.error << " " << r.errorNumber;
    EXPECT_EQ(r.errorNumber, 0) << r.error;
    EXPECT_TRUE(ReadTree(q.destination) == AsTree((*versions_)[v]));
    // Every file has the date its source had when it was inserted, to the millisecond.
    const fs::path sources = dir_->path() / (c.reference ? "r" : "c") / ("src" + std::to_string(v));
    for (const FixtureFile& f : (*versions_)[v]) {
      using std::chrono::milliseconds;
      const auto got = std::chrono::floor<milliseconds>(fs::last_write_time(q.destination / f.name));
      EXPECT_EQ(got, std::chrono::floor<milliseconds>(fs::last_write_time(sources / f.name))) << f.name;
    }
    EXPECT_TRUE(temps.Left().empty()) << temps.Left().front();
    // Events: the versions begin and end, each wanted file begins and ends.
    ASSERT_GE(cb.events.size(), 2u);
    EXPECT_EQ(cb.events.back(), kExtractEventVersionEnds);
    const size_t fileEnds = std::count(cb.events.begin(), cb.events.end(), kExtractEventFileEnds);
    EXPECT_GE(fileEnds, (*versions_)[v].size());
    // Every mode but in place leaves the base files as they were.
    if (c.reference && c.mode != kExtractModeInPlace && c.mode != kExtractModeInPlaceNoChecksum) {
      EXPECT_TRUE(ReadTree(base) == AsTree((*versions_)[0]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EveryModeTest,
    ::testing::Values(ModeCase{false, kExtractModeByStep, false}, ModeCase{false, kExtractModeInPlace, false},
                      ModeCase{false, kExtractModeInPlaceNoChecksum, false}, ModeCase{false, kExtractModeMerging, false},
                      ModeCase{true, kExtractModeByStep, false}, ModeCase{true, kExtractModeInPlace, false},
                      ModeCase{true, kExtractModeInPlaceNoChecksum, false}, ModeCase{true, kExtractModeMerging, false},
                      ModeCase{false, kExtractModeByStep, true}, ModeCase{false, kExtractModeInPlace, true},
                      ModeCase{false, kExtractModeInPlaceNoChecksum, true}, ModeCase{false, kExtractModeMerging, true},
                      ModeCase{true, kExtractModeByStep, true}, ModeCase{true, kExtractModeInPlace, true},
                      ModeCase{true, kExtractModeInPlaceNoChecksum, true}, ModeCase{true, kExtractModeMerging, true}),
    ModeCaseName);

TEST_F(MultiExtractTest, InPlaceTurnsTheBaseFilesIntoTheTarget) {
  const fs::path base = FreshBase();
  ExtractRequest q;
  q.version = 3;
  q.mode = kExtractModeInPlace;
  q.destination = base;  // the base folder is the destination: files are rewritten where they lie
  q.baseFolder = base;
  const ExtractResult r = RunExtraction(Reference(), q);
  ASSERT_EQ(r.result, 1) << r.error;
  // The moved file takes its new name; the removed file's base file is left alone (never needed).
  std::map<std::string, Bytes> expected = AsTree((*versions_)[3]);
  EXPECT_TRUE(ReadTree(base) == expected);
}

TEST_F(MultiExtractTest, MergingWritesNoFileBetweenBaseAndTarget) {
  ExtractRequest q;
  q.version = 3;
  q.mode = kExtractModeMerging;
  q.destination = FreshFolder("merge");
  q.baseFolder = FreshBase();
  Callbacks cb;
  ASSERT_EQ(RunExtraction(Reference(), q, &cb).result, 1);
  // Versions 1 and 2 live in memory only: every file written belongs to version 3.
  ASSERT_FALSE(cb.written.empty());
  for (const auto& [version, target] : cb.written) EXPECT_EQ(version, 3u) << ksw::Utf16ToUtf8(target);
  // By step, the files of the versions between are written out (as temporary files).
  Callbacks step;
  q.mode = kExtractModeByStep;
  q.destination = FreshFolder("step");
  q.baseFolder = FreshBase();
  ASSERT_EQ(RunExtraction(Compressed(), q, &step).result, 1);
  EXPECT_NE(step.written.front().first, 3u);
}

TEST_F(MultiExtractTest, ToTemporaryFilesHandsBackTheSet) {
  TemporaryWatch temps(work_ / "tmp");
  for (const bool reference : {false, true}) {
    for (uint32_t v : {0u, 2u}) {
      ExtractRequest q;
      q.version = v;
      q.toTemporary = true;
      q.baseFolder = reference ? FreshBase() : fs::path();
      const ExtractResult r = RunExtraction(reference ? Reference() : Compressed(), q);
      ASSERT_EQ(r.result, 1) << r.error;
      ASSERT_NE(r.finalSet, nullptr);
      std::map<std::string, Bytes> got;
      for (uint32_t i = 0; i < r.finalSet->count; ++i) {
        const FileItem& it = r.finalSet->items[i];
        ASSERT_NE(it.path, nullptr);
        got[ksw::Utf16ToUtf8(it.name)] = ReadAny(it.path);
      }
      EXPECT_TRUE(got == AsTree((*versions_)[v]));
      FreeFileSet(r.finalSet, 1);
      ZtkFree(r.finalSet);
      EXPECT_TRUE(temps.Left().empty());
      // The base files stand for version 0 of a reference archive and are never deleted.
      if (reference) {
        EXPECT_TRUE(ReadTree(q.baseFolder) == AsTree((*versions_)[0]));
      }
    }
  }
}

TEST_F(MultiExtractTest, ChosenFilesOnlyAndModeListsShorterThanTheFiles) {
  // Only the first two files are named; the rest keep their default. The list is exactly as long as
  // its count, so reading past it would be caught.
  for (uint32_t v : {0u, 3u}) {
    ExtractRequest q;
    q.version = v;
    q.destination = FreshFolder("pick");
    q.modes = {kExtractModeNotWanted, kExtractModeMerging};
    const ExtractResult r = RunExtraction(Compressed(), q);
    ASSERT_EQ(r.result, 1) << r.error;
    std::map<std::string, Bytes> expected = AsTree((*versions_)[v]);
    expected.erase((*versions_)[v][0].name);
    EXPECT_TRUE(ReadTree(q.destination) == expected);
  }
  // Every file unwanted: the sets are built, nothing is written, success.
  ExtractRequest none;
  none.version = 3;
  none.destination = FreshFolder("none");
  none.modes.assign((*versions_)[3].size(), kExtractModeNotWanted);
  EXPECT_EQ(RunExtraction(Compressed(), none).result, 1);
  EXPECT_TRUE(ReadTree(none.destination).empty());
}

TEST_F(MultiExtractTest, PerVersionModeListsAndFlattening) {
  // The list of the target replaces the per-file modes; the earlier lists ask for files that the
  // target does not need, which are rebuilt on the way and deleted again.
  const uint32_t none[] = {0, 0, 0, 0, 0, 0};
  const uint32_t all[] = {1, 1, 1, 1, 1, 1};
  const uint32_t target[] = {kExtractModeMerging, kExtractModeNotWanted, kExtractModeInPlace, kExtractModeByStep};
  const ExtractModeList lists[] = {{5, all}, {6, none}, {6, all}, {4, target}};
  TemporaryWatch temps(work_ / "tmp");
  ExtractRequest q;
  q.version = 3;
  q.destination = FreshFolder("lists");
  q.modes = {0};  // replaced by the list
  q.perVersion = lists;
  q.flatten = true;
  ASSERT_EQ(RunExtraction(Compressed(), q).result, 1);
  // Version 3's files but the second; the fifth has no value in the list and keeps its default. All
  // are placed by their base names.
  const FixtureVersion& v = (*versions_)[3];
  const std::map<std::string, Bytes> expected = {
      {"same.txt", v[0].data}, {"bin.dat", v[2].data}, {"empty.txt", v[3].data}, {"moved.txt", v[4].data}};
  EXPECT_TRUE(ReadTree(q.destination) == expected);
  EXPECT_TRUE(temps.Left().empty());
}

TEST_F(MultiExtractTest, BaseFilesOfALaterVersion) {
  // The caller holds version 2 of the reference archive: versions 2 and 3 start from those files.
  for (const uint32_t target : {2u, 3u}) {
    const fs::path base = FreshFolder("base2");
    WriteTree(base, (*versions_)[2]);
    ExtractRequest q;
    q.version = target;
    q.baseVersion = 2;
    q.baseFolder = base;
    q.destination = FreshFolder("from2");
    const ExtractResult r = RunExtraction(Reference(), q);
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_TRUE(ReadTree(q.destination) == AsTree((*versions_)[target]));
  }
  // A base version above the target cannot serve.
  ExtractRequest q;
  q.version = 1;
  q.baseVersion = 2;
  q.baseFolder = FreshBase();
  q.destination = FreshFolder("below");
  EXPECT_EQ(RunExtraction(Reference(), q).result, 0);
}

TEST_F(MultiExtractTest, PositionsStayInTheRangeAndReachItsEnd) {
  for (const uint32_t mode : {kExtractModeByStep, kExtractModeInPlace}) {
    ExtractRequest q;
    q.version = 3;
    q.mode = mode;
    q.destination = FreshFolder("pos");
    q.rangeEnd = 1000;
    Callbacks cb;
    ASSERT_EQ(RunExtraction(Compressed(), q, &cb).result, 1);
    ASSERT_FALSE(cb.positions.empty());
    for (uint32_t p : cb.positions) EXPECT_LE(p, 1000u);
    EXPECT_EQ(cb.positions.back(), 1000u);
  }
}

// The overwrite question: asked for every target; write, skip, always, never and cancel.
class OverwriteTest : public MultiExtractTest {
 protected:
  // A console-like answerer: "always" and "never" answer every later question themselves.
  struct Answerer {
    std::vector<char> keys;  // 'y' write, 'n' skip, 'A' always, 'N' never, 's' cancel
    size_t next = 0;
    int always = 0, never = 0;
    std::vector<std::u16string> asked;
    static int Query(const char16_t* path, uint32_t, void* user) {
      auto* a = static_cast<Answerer*>(user);
      a->asked.emplace_back(path);
      if (a->always) return kOverwriteWrite;
      if (a->never) return kOverwriteSkip;
      const char key = a->next < a->keys.size() ? a->keys[a->next++] : 'y';
      switch (key) {
        case 'A':
          a->always = 1;
          return kOverwriteWrite;
        case 'N':
          a->never = 1;
          return kOverwriteSkip;
        case 'n':
          return kOverwriteSkip;
        case 's':
          return kOverwriteCancel;
        default:
          return kOverwriteWrite;
      }
    }
  };

  // Extracts `version` over a folder holding an old copy of every file, answering with `keys`.
  std::map<std::string, Bytes> Run(bool reference, uint32_t version, const std::string& keys, Answerer* a,
                                   int* result) {
    const fs::path out = FreshFolder("over");
    FixtureVersion old = (*versions_)[version];
    for (FixtureFile& f : old) f.data = {'o', 'l', 'd'};
    WriteTree(out, old);
    a->keys.assign(keys.begin(), keys.end());
    ZtkFile* h = OpenArchive(reference ? Reference() : Compressed(), kZtkModeRead);
    uint32_t count = 0;
    int read = 0;
    DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &read);
    const std::u16string dest = U16(out);
    const fs::path base = reference ? FreshBase() : fs::path();
    const std::u16string baseName = U16(base);
    *result = DoMultiExtracting(h, dest.c_str(), nullptr, 0, version, infos, reference, 0, baseName.c_str(), nullptr,
                                0, nullptr, nullptr, nullptr, nullptr, Answerer::Query, a, nullptr, nullptr, 0, 0, 0, 0,
                                nullptr);
    FreeAllDirInfo(infos, count);
    ZtkClose(h, nullptr);
    return ReadTree(out);
  }
};

TEST_F(OverwriteTest, AnswersDoWhatTheySay) {
  for (const bool reference : {false, true}) {
    for (const uint32_t version : {0u, 2u}) {
      SCOPED_TRACE(std::string(reference ? "reference" : "compressed") + " version " + std::to_string(version));
      const FixtureVersion& v = (*versions_)[version];
      const Bytes old = {'o', 'l', 'd'};
      int result = 0;
      // Write, skip, then always: every later file is written without a choice of its own.
      Answerer a;
      std::map<std::string, Bytes> got = Run(reference, version, "ynA", &a, &result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(a.asked.size(), v.size());  // asked for every file
      for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(got[v[i].name], i == 1 ? old : v[i].data) << v[i].name;
      // Never: this and every later file are skipped.
      Answerer b;
      got = Run(reference, version, "yN", &b, &result);
      EXPECT_EQ(result, 1);
      for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(got[v[i].name], i == 0 ? v[i].data : old) << v[i].name;
      // Cancel at the third file: the first two are written, nothing after; a stop counts as success.
      Answerer c;
      got = Run(reference, version, "yys", &c, &result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(c.asked.size(), 3u);
      for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(got[v[i].name], i < 2 ? v[i].data : old) << v[i].name;
    }
  }
}

// Damage and wrong inputs: the failing file is named, and nothing wrong is left on disk.
class DamageTest : public MultiExtractTest {
 protected:
  // Flips one byte in the middle of the stored data of `name` in version `version`.
  static void CorruptStoredData(const fs::path& archive, uint32_t version, const std::string& name) {
    ZtkFile* h = OpenArchive(archive, kZtkModeRead);
    ASSERT_NE(h, nullptr);
    DirectoryInfo* info = nullptr;
    ASSERT_EQ(ReadDirectoryInfo(h, version, &info, nullptr, 0, nullptr), 0);
    uint64_t at = 0;
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      if (ksw::Utf16ToUtf8(info->files[i].name) != name) continue;
      const void* data = nullptr;
      uint32_t length = 0;
      ASSERT_TRUE(GetTag(info->fileTagLists[i], kTagFileLocation, &data, &length));
      ksw::ztk::FileLocation loc;
      ASSERT_TRUE(ksw::ztk::ParseFileLocation(data, length, &loc));
      ASSERT_GT(loc.encodedSize, 40u);
      // Data area start + block position * alignment + a 24-byte head + a 16-byte empty tag list.
      at = ksw::ztk::kHeaderSize + loc.blockPosition * 4 + 24 + 16 + loc.encodedSize / 2;
    }
    FreeDirectoryInfo(&info, nullptr);
    ZtkClose(h, nullptr);
    ASSERT_NE(at, 0u);
    Bytes bytes = ReadFile(archive);
    bytes[at] ^= 0x40;
    WriteFile(archive, bytes);
  }
};

// One damaged file does not stop the extraction: every file that is not made from it is written, the
// file of the target made from it is refused by its events and named, the run fails, and a file of
// the user at its name is left as it was; alike with one worker and with eight.
TEST_F(DamageTest, CorruptedStoredDataFailsOnlyTheFilesMadeFromIt) {
  struct Case {
    uint32_t type;
    uint32_t version;
    std::string name;
  };
  const Case cases[] = {{TYPEDIR_FILEINSERTING_DEFLATE, 0, "text.txt"},
                        {TYPEDIR_FILEINSERTING_DEFLATE, 2, "bin.dat"},
                        {TYPEDIR_FILEINSERTING_STORE, 1, "text.txt"}};
  const Bytes users = {'m', 'i', 'n', 'e'};
  std::vector<fs::path> intact;
  for (const Case& c : cases) {
    const fs::path archive = FreshFolder("damaged").replace_extension(".ksw");
    WriteArchive(archive, FreshFolder("src"), *versions_, c.type, kAllDigests);
    intact.push_back(FreshFolder("intact").replace_extension(".ksw"));
    fs::copy_file(archive, intact.back());
    CorruptStoredData(archive, c.version, c.name);
    for (const uint32_t mode : {kExtractModeByStep, kExtractModeInPlace, kExtractModeMerging}) {
      SCOPED_TRACE(c.name + " in version " + std::to_string(c.version) + ", mode " + std::to_string(mode));
      std::vector<uint32_t> events[2];
      std::vector<std::pair<uint32_t, std::u16string>> begun[2];
      const fs::path out = FreshFolder("out");  // the same names in both runs' events
      for (const uint32_t workers : {1u, 8u}) {
        ksw::SetInsertWorkerLimit(workers);
        TemporaryWatch temps(work_ / ("tmp" + std::to_string(++runs_)));
        ExtractRequest q;
        q.version = 3;
        q.mode = mode;
        q.destination = out;
        fs::remove_all(out);
        WriteTree(out, {{c.name, users, ""}});
        Callbacks cb;
        const ExtractResult r = RunExtraction(archive, q, &cb);
        ksw::SetInsertWorkerLimit(0);
        EXPECT_EQ(r.result, 0);
        EXPECT_NE(r.errorNumber, 0);
        // The file is named: the damaged file, or its successor rebuilt from it.
        EXPECT_TRUE(r.error.find(c.name) != std::string::npos) << r.error;
        // Every other file is written, and right; the user's file at the failing name is untouched.
        std::map<std::string, Bytes> expected = AsTree((*versions_)[3]);
        expected[c.name] = users;
        EXPECT_EQ(ReadTree(q.destination), expected);
        EXPECT_TRUE(temps.Left().empty());
        events[workers > 1] = cb.events;
        for (const auto& written : cb.written) {
          if (written.first == 3) begun[workers > 1].push_back(written);
        }
      }
      EXPECT_EQ(events[1], events[0]);
      // The failing file of the target is begun and ended like every other one, so it is named.
      EXPECT_EQ(begun[0].size(), (*versions_)[3].size());
      EXPECT_EQ(begun[1], begun[0]);
    }
  }
  for (const ArchiveVerdict& v : CheckArchives(intact)) EXPECT_TRUE(ArchiveIsValid(v));
}

TEST_F(DamageTest, WrongBaseFileIsReportedAndLeftUnchanged) {
  for (const uint32_t mode : {kExtractModeByStep, kExtractModeInPlace, kExtractModeMerging}) {
    for (const uint32_t version : {0u, 1u, 3u}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", version " + std::to_string(version));
      const fs::path base = FreshBase();
      // Same size, other contents: only the checksums can tell.
      Bytes wrong = ReadFile(base / "text.txt");
      wrong[5000] ^= 0x01;
      WriteFile(base / "text.txt", wrong);
      ExtractRequest q;
      q.version = version;
      q.mode = mode;
      q.destination = FreshFolder("out");
      q.baseFolder = base;
      const ExtractResult r = RunExtraction(Reference(), q);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.errorNumber, kKswChecksumMismatch);
      EXPECT_NE(r.error.find("text.txt"), std::string::npos) << r.error;
      EXPECT_FALSE(fs::exists(q.destination / "text.txt"));
      // In place checks before it rewrites: the wrong base file is left as it was.
      EXPECT_EQ(ReadFile(base / "text.txt"), wrong);
    }
  }
}

TEST_F(DamageTest, MissingBaseFileFailsBeforeAnythingIsWritten) {
  for (const uint32_t version : {0u, 2u}) {
    const fs::path base = FreshBase();
    fs::remove(base / "sub/deep/file.txt");
    ExtractRequest q;
    q.version = version;
    q.destination = FreshFolder("out");
    q.baseFolder = base;
    const ExtractResult r = RunExtraction(Reference(), q);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errorNumber, kKswFileNotFound);
    EXPECT_NE(r.error.find("file.txt"), std::string::npos) << r.error;
    EXPECT_TRUE(ReadTree(q.destination).empty());
  }
  // Without base files a reference archive cannot be extracted at all.
  ExtractRequest q;
  q.version = 1;
  q.destination = FreshFolder("out");
  EXPECT_EQ(RunExtraction(Reference(), q).result, 0);
  EXPECT_TRUE(ReadTree(q.destination).empty());
}

}  // namespace
