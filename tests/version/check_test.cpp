// Checking a recorded version against real files: unchanged files pass; a changed byte, a shorter
// file, a missing file and a file with the same size and CRC-32 but other bytes are caught.
#include <gtest/gtest.h>

#include <cstring>

#include "core/version/check_version.h"
#include "version/version_test_util.h"

using namespace ksw::test;
namespace fs = std::filesystem;

namespace {

// Every test gets its own scratch folder and archive, and the archive is rebuilt in SetUp, so
// nothing one test writes into dir/v0 reaches another test.
class CheckTest : public ::testing::Test {
 protected:
  // Version 0 (MD5 stored) of a, b and an empty file; version 1 (SHA-256 stored) patches a and keeps
  // b identical (recorded with its CRC-32 alone).
  void SetUp() override {
    ZtkFeatureParam feature{1, 1, 0, 0};
    ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &feature);
    ASSERT_NE(h, nullptr);
    FileList v0(dir / "v0");
    v0.Add("a.txt", a0);
    v0.Add("b.bin", b0);
    v0.Add("empty", {});
    ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 9), 0);
    feature = {1, 0, 0, 1};
    SetZtkFeatureParam(h, &feature);
    FileList v1(dir / "v1");
    // The trailing 0 is a.txt's index in version 0, so version 1 records a.txt as a patch of that
    // file.
    v1.Add("a.txt", a1, v0.PathOf("a.txt"), 0);
    // Index 1 is b.bin's place in version 0 (after a.txt), so b.bin is recorded as an unchanged
    // copy of it.
    v1.AddIdentical("b.bin", b0, 1);
    ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, 9), 0);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    // The archive is closed and reopened for reading, so every check reads what was actually
    // written to disk.
    h_ = OpenArchive(archive, kZtkModeRead);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { ZtkClose(h_, nullptr); }

  // Entries over the files of a version's folder, `same` preset to 7 to see which were written.
  std::vector<FileToCheck> Entries(const std::string& folder, const std::vector<std::string>& names) {
    // Each call also appends to paths_. That is a deque, so pushing new paths never moves earlier
    // strings, and the c_str pointers in entries from earlier calls stay valid.
    std::vector<FileToCheck> entries;
    for (const std::string& n : names) {
      paths_.push_back(U16(dir / folder / n));
      entries.push_back(FileToCheck{paths_.back().c_str(), u"shown", 0, 7});
    }
    return entries;
  }
  static std::vector<uint32_t> Same(const std::vector<FileToCheck>& entries) {
    std::vector<uint32_t> same;
    for (const FileToCheck& e : entries) same.push_back(e.same);
    return same;
  }
  int Check(uint32_t version, std::vector<FileToCheck>& entries, ErrorInfoBlock** err = nullptr,
            ProgressCallback cb = nullptr, uintptr_t user = 0) {
    // The entry count comes from the vector, and it must equal the version's recorded file count.
    // For example, two entries against version 0's three files give kKswBadParameter.
    return CheckDirectoryCrcWithRealFileSet(h_, version, uint32_t(entries.size()), entries.data(), cb, user, err);
  }

  // Declared before archive, because members are built in declaration order and archive is made
  // from dir.
  ScratchDir dir;
  fs::path archive = dir / "a.ksw";
  Bytes a0 = TextBytes(200000, 1);
  Bytes a1 = TextBytes(210000, 2);
  Bytes b0 = RandomBytes(70000, 3);
  std::deque<std::u16string> paths_;
  ZtkFile* h_ = nullptr;
};

TEST_F(CheckTest, UnchangedFilesPass) {
  auto v0 = Entries("v0", {"a.txt", "b.bin", "empty"});
  EXPECT_EQ(Check(0, v0), 0);
  EXPECT_EQ(Same(v0), (std::vector<uint32_t>{1, 1, 1}));
  // Version 1 records only a.txt and b.bin. After a.txt is rewritten with a1, the v0 folder holds
  // exactly version 1's contents.
  auto v1 = Entries("v0", {"a.txt", "b.bin"});
  WriteFile(dir / "v0" / "a.txt", a1);  // the version-1 contents under the same names
  EXPECT_EQ(Check(1, v1), 0);
  EXPECT_EQ(Same(v1), (std::vector<uint32_t>{1, 1}));
}

TEST_F(CheckTest, ChangedFilesAreReportedDifferent) {
  struct Case {
    const char* what;
    uint32_t version;
    std::function<Bytes()> contents;  // of a.txt
    bool sameCrc = false;
  };
  const Case cases[] = {
      {"one changed byte", 0, [&] { Bytes b = a0; b[123456] ^= 1; return b; }},
      {"one byte shorter", 0, [&] { return Bytes(a0.begin(), a0.end() - 1); }},
      {"one byte longer", 0, [&] { Bytes b = a0; b.push_back('x'); return b; }},
      {"same size and CRC-32, other bytes (MD5 recorded)", 0, [&] { return SameCrcDifferentBytes(a0, 1000, 5000); },
       true},
      {"same size and CRC-32, other bytes (SHA-256 recorded)", 1, [&] { return SameCrcDifferentBytes(a1, 7, 100); },
       true},
  };
  for (const Case& c : cases) {
    const Bytes changed = c.contents();
    // These asserts prove the built bytes really share size and CRC-32 with the recorded file.
    // Then only the stored MD5 (version 0) or SHA-256 (version 1) can tell them apart.
    if (c.sameCrc) {
      const Bytes& recorded = c.version ? a1 : a0;
      ASSERT_EQ(changed.size(), recorded.size());
      ASSERT_EQ(Crc(changed), Crc(recorded));
      ASSERT_NE(changed, recorded);
    }
    WriteFile(dir / "v0" / "a.txt", changed);
    // The entry list follows the chosen version's file count: three for version 0, two for version
    // 1.
    auto entries = Entries("v0", c.version ? std::vector<std::string>{"a.txt", "b.bin"}
                                           : std::vector<std::string>{"a.txt", "b.bin", "empty"});
    // A changed file is not an error. The call still returns 0 and reports the difference only
    // through `same`.
    EXPECT_EQ(Check(c.version, entries), 0) << c.what;
    EXPECT_EQ(entries[0].same, 0u) << c.what;
    EXPECT_EQ(entries[1].same, 1u) << c.what;
  }
}

TEST_F(CheckTest, MissingFileStopsTheCheckWithTheFileNamed) {
  fs::remove(dir / "v0" / "b.bin");
  auto entries = Entries("v0", {"a.txt", "b.bin", "empty"});
  ErrorInfoBlock* err = nullptr;
  // Checking stops at the first file that cannot be opened. a.txt already has its verdict, and
  // b.bin and empty keep the preset 7.
  EXPECT_EQ(Check(0, entries, &err), kKswIoError);
  EXPECT_EQ(Same(entries), (std::vector<uint32_t>{1, 7, 7}));  // entries not reached keep theirs
  ASSERT_NE(ksw::ErrorFileName(err), nullptr);
  EXPECT_EQ(std::u16string(ksw::ErrorFileName(err)), U16(dir / "v0" / "b.bin"));
  FreeErrorInfoBlock(err);
}

TEST_F(CheckTest, SkippedEntriesAndWrongCounts) {
  auto entries = Entries("v0", {"a.txt", "nowhere", "empty"});
  // A skipped entry is never opened, so the missing "nowhere" file causes no error, and its `same`
  // is left at 7.
  entries[1].skip = 1;
  EXPECT_EQ(Check(0, entries), 0);
  EXPECT_EQ(Same(entries), (std::vector<uint32_t>{1, 7, 1}));

  auto two = Entries("v0", {"a.txt", "b.bin"});
  // A count mismatch is refused before any file is read, so every preset 7 survives.
  EXPECT_EQ(Check(0, two), kKswBadParameter);
  EXPECT_EQ(Same(two), (std::vector<uint32_t>{7, 7}));
  // Only versions 0 and 1 exist, so version 2 is refused.
  EXPECT_EQ(Check(2, two), kKswBadParameter);
}

TEST_F(CheckTest, ProgressEventsTotalsAndStops) {
  auto entries = Entries("v0", {"a.txt", "b.bin", "empty"});
  std::vector<uint32_t> events;
  uint64_t total = 0, done = 0;
  // Records every event and the latest running totals. Returning 1 lets the check go on.
  ProgressFn fn = [&](ProgressRecord* r) {
    events.push_back(r->event);
    if (r->event == kProgressFileStarting) {
      EXPECT_EQ(r->sourcePath, entries[r->fileIndex].path);
      EXPECT_EQ(r->name, entries[r->fileIndex].name);
    }
    if (r->event == kProgressFileWritten) {
      EXPECT_EQ(r->filePlainDone, r->fileSize);
    }
    total = r->plainTotal;
    done = r->plainDone;
    return 1;
  };
  EXPECT_EQ(Check(0, entries, nullptr, CallProgressFn, UserOf(fn)), 0);
  // a.txt (200000 bytes) is read in four pieces of at most 64 KiB, b.bin in two, the empty file in none.
  EXPECT_EQ(events, (std::vector<uint32_t>{1, 17, 3, 4, 4, 4, 4, 21, 3, 4, 4, 21, 3, 21, 23}));
  // 200000 + 70000 = 270000 bytes; the empty file adds nothing.
  EXPECT_EQ(total, a0.size() + b0.size());
  EXPECT_EQ(done, total);

  // A stop at any of these events gives kKswStopped. a.txt keeps 7 unless the stop comes at 21,
  // which in the sequence above follows a.txt's last piece, by which point its verdict is already
  // written.
  for (uint32_t stopAt : {1u, 17u, 3u, 4u, 21u}) {
    auto fresh = Entries("v0", {"a.txt", "b.bin", "empty"});
    ProgressFn stop = [&](ProgressRecord* r) { return r->event == stopAt ? 0 : 1; };
    EXPECT_EQ(Check(0, fresh, nullptr, CallProgressFn, UserOf(stop)), kKswStopped) << stopAt;
    EXPECT_EQ(fresh[0].same, stopAt == 21 ? 1u : 7u) << stopAt;
  }

  // Skip at event 1: no totals.
  ProgressFn skip = [&](ProgressRecord* r) {
    if (r->event == kProgressAllSizesKnown) r->skip = 1;
    total = r->plainTotal;
    return 1;
  };
  auto again = Entries("v0", {"a.txt", "b.bin", "empty"});
  EXPECT_EQ(Check(0, again, nullptr, CallProgressFn, UserOf(skip)), 0);
  EXPECT_EQ(Same(again), (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(CheckTest, CompareWithAPartialRecordReportsDifferent) {
  // A CRC-32-only record compared directly against a0 on disk. The second argument to each call
  // (a0.size()) is the file's size.
  ZtkCrcInfoParam p{};
  p.flags = kCrcFlagCrc32;
  p.offset = 0;
  p.length = 1000;  // only the first 1000 bytes
  p.crc = Crc(Bytes(a0.begin(), a0.begin() + 1000));
  uint32_t same = 7;
  const std::u16string path = U16(dir / "v0" / "a.txt");
  // The first 1000 bytes match their CRC, but the record does not cover the whole 200000-byte
  // file, so the file counts as different.
  EXPECT_EQ(CompareFileWithCrcInfo(path.c_str(), &p, &same, a0.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(same, 0u);
  p.length = a0.size();
  p.crc = Crc(a0);
  // A full-length record starting at offset 1 does not match either. Only offset 0, full length
  // and the matching CRC give same = 1.
  p.offset = 1;
  EXPECT_EQ(CompareFileWithCrcInfo(path.c_str(), &p, &same, a0.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(same, 0u);
  p.offset = 0;
  EXPECT_EQ(CompareFileWithCrcInfo(path.c_str(), &p, &same, a0.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(same, 1u);
}

TEST_F(CheckTest, CompareWithAFileCutShortWhileReadIsAnError) {
  // Windows refuses to cut a file short while the engine reads it (it shares no writing).
  if (Win32Build()) GTEST_SKIP() << "Windows refuses to cut short a file that is open for reading";
  const fs::path file = dir / "v0" / "a.txt";
  const std::u16string path = U16(file);
  ZtkCrcInfoParam p{};
  p.flags = kCrcFlagCrc32;
  p.length = a0.size();
  p.crc = Crc(a0);
  ProgressFn cut = [&](ProgressRecord* r) {
    // After the first piece is read, the file is cut to 100000 bytes, so the engine finds less
    // data than the expected 200000.
    if (r->filePlainDone > 0) fs::resize_file(file, 100000);
    return 1;
  };
  // The record carries the user value, so CallProgressFn reaches `cut` through it.
  ProgressRecord record{};
  record.user = UserOf(cut);
  uint32_t same = 7;
  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(CompareFileWithCrcInfo(path.c_str(), &p, &same, a0.size(), CallProgressFn, &record, &err), kKswIoError);
  // A read error leaves no verdict: `same` keeps its preset 7 instead of becoming 0.
  EXPECT_EQ(same, 7u);
  ASSERT_NE(ksw::ErrorFileName(err), nullptr);
  EXPECT_EQ(std::u16string(ksw::ErrorFileName(err)), path);
  FreeErrorInfoBlock(err);
}

}  // namespace
