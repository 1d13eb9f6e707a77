// Extracting one version: the file set builder (paths, known files, checks, flattening, and stored
// names that would leave the target folder), ExtractDirectory's kinds, checks, events and progress,
// and the faults it refuses (missing records, output past the recorded size, predecessor indexes out
// of range, a target that is its own reference).
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <optional>

#include "core/base/bytes.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/patch/file_set_release.h"
#include "core/platform/platform.h"
#include "core/patch/patch_reader.h"
#include "core/platform/utf.h"
#include "core/version/extract_patch.h"
#include "core/version/file_set_builder.h"
#include "core/version/insert_workers.h"
#include "core/version/stored_names.h"
#include "support/archive_builder.h"
#include "version/extract_fixture.h"

using namespace ksw::test;

namespace {

struct SetHolder {
  FileSet set{};
  SetHolder() { InitFileSet(&set); }
  ~SetHolder() { FreeFileSet(&set, 1); }
};

struct Archive {
  ZtkFile* h = nullptr;
  DirectoryInfo* info = nullptr;
  Archive(const fs::path& path, uint32_t version) {
    h = OpenArchive(path, kZtkModeRead);
    EXPECT_NE(h, nullptr);
    if (h) {
      EXPECT_EQ(ReadDirectoryInfo(h, version, &info, nullptr, 0, nullptr), 0);
    }
  }
  ~Archive() {
    FreeDirectoryInfo(&info, nullptr);
    ZtkClose(h, nullptr);
  }
};

std::string Text(const char16_t* s) { return s ? ksw::Utf16ToUtf8(s) : std::string("(null)"); }

class ExtractTest : public ::testing::Test {
 protected:
  // The archives are written once per suite and checked by the independent checker in one run.
  static void SetUpTestSuite() {
    shared_ = new ScratchDir;
    written_ = new std::vector<fs::path>;
    WriteArchive(Four(), shared_->path() / "four", FourVersions(), TYPEDIR_FILEINSERTING_DEFLATE, kCurrent);
    written_->push_back(Four());
  }
  static void TearDownTestSuite() {
    const std::vector<ArchiveVerdict> verdicts = CheckArchives(*written_);
    for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_TRUE(ArchiveIsValid(verdicts[i])) << (*written_)[i];
    delete written_;
    delete shared_;
  }
  // The four-version fixture, version 0 compressed; its sources lie in FourSources() / src<v>.
  static fs::path Four() { return shared_->path() / "four.ksw"; }
  static fs::path FourSources() { return shared_->path() / "four"; }
  static fs::path NewArchivePath() { return shared_->path() / ("a" + std::to_string(written_->size()) + ".ksw"); }

  // Version 0 (type 3 by default) holding the given names with small contents.
  static fs::path ArchiveOf(const std::vector<std::u16string>& names, uint32_t type = TYPEDIR_FILEINSERTING_DEFLATE) {
    const fs::path archive = NewArchivePath();
    ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
    EXPECT_NE(h, nullptr);
    FileList list(shared_->path() / ("src" + std::to_string(written_->size())));
    for (size_t i = 0; i < names.size(); ++i) {
      list.Add("f" + std::to_string(i), TextBytes(100 + i, uint32_t(i)));
      list.entries.back().name = list.Keep(names[i]);
    }
    EXPECT_EQ(Insert(h, type, list), 0);
    EXPECT_EQ(ZtkClose(h, nullptr), 0);
    written_->push_back(archive);
    return archive;
  }

  static ScratchDir* shared_;
  static std::vector<fs::path>* written_;
  ScratchDir scratch;
  fs::path dir = scratch.path();
  int count = 0;
};

ScratchDir* ExtractTest::shared_ = nullptr;
std::vector<fs::path>* ExtractTest::written_ = nullptr;

TEST_F(ExtractTest, FileSetPathsFromFolderKnownFilesAndFlattening) {
  const fs::path archive = ArchiveOf({u"a.txt", u"sub/b.txt", u"other\\c.txt", u"x/b.txt"});
  Archive a(archive, 0);
  struct Case {
    std::u16string folder;
    bool flatten;
    std::vector<std::u16string> paths;
  };
  // A path on disk has one separator throughout, the system's: '/' below stands for it.
  const auto disk = [](std::u16string path) {
    for (char16_t& ch : path) {
      if (ch == u'/') ch = ksw::plat::SystemSeparator();
    }
    return path;
  };
  const Case cases[] = {
      // Without a folder, the stored names as they are.
      {u"", false, {u"a.txt", u"sub/b.txt", u"other\\c.txt", u"x/b.txt"}},
      // A folder is joined to the stored names with the system's separator, whichever the folder has.
      {u"out", false, {disk(u"out/a.txt"), disk(u"out/sub/b.txt"), disk(u"out/other/c.txt"), disk(u"out/x/b.txt")}},
      {u"out\\", false, {disk(u"out/a.txt"), disk(u"out/sub/b.txt"), disk(u"out/other/c.txt"), disk(u"out/x/b.txt")}},
      {u"out/", false, {disk(u"out/a.txt"), disk(u"out/sub/b.txt"), disk(u"out/other/c.txt"), disk(u"out/x/b.txt")}},
      {u"in\\out", false,
       {disk(u"in/out/a.txt"), disk(u"in/out/sub/b.txt"), disk(u"in/out/other/c.txt"), disk(u"in/out/x/b.txt")}},
      // In-memory names are matched as written, with '\\'.
      {u"*mem", false, {u"*mem\\a.txt", u"*mem\\sub/b.txt", u"*mem\\other\\c.txt", u"*mem\\x/b.txt"}},
      {u"D:", false, {u"D:a.txt", disk(u"D:sub/b.txt"), disk(u"D:other/c.txt"), disk(u"D:x/b.txt")}},
      // Flattened, two files of one base name meet at one path.
      {u"out", true, {disk(u"out/a.txt"), disk(u"out/b.txt"), disk(u"out/c.txt"), disk(u"out/b.txt")}},
  };
  for (const Case& c : cases) {
    SetHolder s;
    uint32_t type = 0;
    ASSERT_EQ(ksw::CreateFileSetForVersion(a.h, &s.set, 0, c.folder.c_str(), nullptr, a.info, nullptr,
                                           {.buildPaths = true, .directoryType = &type, .flatten = c.flatten}, nullptr),
              0);
    EXPECT_EQ(type, uint32_t(TYPEDIR_FILEINSERTING_DEFLATE));
    ASSERT_EQ(s.set.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(std::u16string(s.set.items[i].path), c.paths[i]) << Text(c.folder.c_str());
      EXPECT_EQ(s.set.items[i].mode, uint32_t(kFileItemAsFile));
      EXPECT_EQ(s.set.items[i].previousIndex, -1);
    }
    // Names use '/' once a path was made from the folder.
    EXPECT_EQ(std::u16string(s.set.items[2].name), u"other/c.txt");
  }
  // Without paths asked for, items have none.
  SetHolder bare;
  ASSERT_EQ(ksw::CreateFileSetForVersion(a.h, &bare.set, 0, u"out", nullptr, nullptr, nullptr, {.explicitDate = true},
                                         nullptr),
            0);
  EXPECT_EQ(bare.set.items[0].path, nullptr);
  EXPECT_EQ(bare.set.items[0].explicitDate, 1u);  // the file has a date
  EXPECT_EQ(std::u16string(bare.set.items[2].name), u"other\\c.txt");

  // Known files: matched by name without regard to case, the last match wins.
  SetHolder known;
  FileItem k1{}, k2{};
  k1.name = zkUnicodeCopyAlloc(u"A.TXT");
  k1.path = zkUnicodeCopyAlloc(u"first");
  k2.name = zkUnicodeCopyAlloc(u"a.txt");
  k2.path = zkUnicodeCopyAlloc(u"second");
  ASSERT_TRUE(ksw::AppendFileItem(&known.set, k1));
  ASSERT_TRUE(ksw::AppendFileItem(&known.set, k2));
  SetHolder withKnown;
  ASSERT_EQ(ksw::CreateFileSetForVersion(a.h, &withKnown.set, 0, u"out", &known.set, a.info, nullptr,
                                         {.buildPaths = true}, nullptr),
            0);
  EXPECT_EQ(std::u16string(withKnown.set.items[0].path), u"second");
}

TEST_F(ExtractTest, FileSetChecksReportEveryMissingAndWrongSizedFile) {
  const fs::path archive = ArchiveOf({u"a.txt", u"b.txt", u"c.txt"}, TYPEDIR_FILECRCONLY);
  const fs::path base = dir / "base";
  fs::create_directories(base);
  WriteFile(base / "a.txt", TextBytes(100, 0));
  WriteFile(base / "c.txt", Bytes(5, 'x'));  // recorded with 102 bytes
  Archive a(archive, 0);
  SetHolder s;
  uint32_t allFound = 7;
  ErrorInfoBlock* err = nullptr;
  testing::internal::CaptureStdout();
  const std::u16string folder = U16(base);
  EXPECT_EQ(ksw::CreateFileSetForVersion(a.h, &s.set, 0, folder.c_str(), nullptr, a.info, &allFound,
                                         {.verbose = true, .checkReferenceTypes = true}, &err),
            kKswIoError);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(allFound, 0u);
  ASSERT_EQ(s.set.count, 3u);  // the set is complete
  EXPECT_NE(s.set.items[0].path, nullptr);
  EXPECT_EQ(s.set.items[1].path, nullptr);
  EXPECT_EQ(s.set.items[2].path, nullptr);
  // The first problem is the one in the block: the missing file, as "file not found".
  EXPECT_EQ(GetErrorNumber(err), kKswFileNotFound);
  EXPECT_NE(Text(ksw::ErrorFileName(err)).find("b.txt"), std::string::npos);
  EXPECT_NE(printed.find("b.txt not found\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("c.txt has bad size\n"), std::string::npos) << printed;
  FreeErrorInfoBlock(err);
}

TEST(StoredNames, OrdinaryNamesPassAndEscapingOnesDoNot) {
  for (const std::u16string name : {u"a.txt", u".hidden", u"dir/.hidden", u"a..b.txt", u"...x", u"a b/c d.txt",
                                    u"x.", u"dir\\file.txt", u"\u00e9t\u00e9/\u6587\u4ef6.txt"}) {
    EXPECT_TRUE(ksw::IsSafeStoredName(name.c_str(), uint32_t(name.size()))) << Text(name.c_str());
  }
  for (const std::u16string name : {u"", u".", u"..", u"../a", u"a/..", u"a/../b", u"/a", u"\\a", u"a/", u"a//b",
                                    u"C:a", u"a:b", u"*a", u".. ", u" ", u"a/ ./b"}) {
    EXPECT_FALSE(ksw::IsSafeStoredName(name.c_str(), uint32_t(name.size()))) << Text(name.c_str());
  }
  const std::u16string withNul(u"a\0b", 3);
  EXPECT_FALSE(ksw::IsSafeStoredName(withNul.c_str(), 3));
}

// Stored names that would place a file outside the target folder, written with the engine's own
// insertion API: refused with the file named, and nothing at all is written.
TEST_F(ExtractTest, HostileStoredNamesWriteNothingOutsideTheTarget) {
  const std::u16string hostile[] = {
      u"../escape.txt", u"a/../../escape.txt", u"/abs.txt",   u"\\abs.txt",    u"C:drive.txt",
      u"\\\\?\\C:\\x.txt", u"//server/share/x.txt", u"a:stream", u"*virtual.txt", u"a//b.txt",
      u"./dot.txt",      u"a/./b.txt",           u"dir/",     u".. /x.txt",    u"...",
      u"a\\..\\..\\escape.txt",
  };
  const fs::path cwd = fs::current_path();
  for (const std::u16string& name : hostile) {
    SCOPED_TRACE(Text(name.c_str()));
    const fs::path archive = ArchiveOf({u"good.txt", name});
    for (const bool relative : {false, true}) {
      const fs::path root = dir / ("run" + std::to_string(++count));
      const fs::path out = root / "x" / "y" / "out";
      fs::create_directories(out);
      if (relative) fs::current_path(out);
      ExtractRequest q;
      q.destination = relative ? fs::path() : out;
      const ExtractResult r = RunExtraction(archive, q);
      fs::current_path(cwd);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.errorNumber, kKswIoError);
      EXPECT_EQ(r.error, Text(name.c_str()));
      // Every set is built before anything is written: not even the good file.
      EXPECT_TRUE(ReadTree(root).empty());
      EXPECT_EQ(GetNbElemSA(GetVirtualFileArray()), 0u);
    }
  }
}

// A name holding a NUL cannot come through the insertion API: a container built byte by byte.
TEST_F(ExtractTest, StoredNameWithANulIsRefused) {
  const Bytes plain = TextBytes(300, 1);
  Bytes packed(compressBound(plain.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 6), Z_OK);
  packed.resize(packedSize);
  Bytes name = U16Text(u"ok");
  name.pop_back(), name.pop_back();  // drop the terminator
  for (char16_t c : std::u16string(u"\0/../../x.txt", 13)) name.push_back(uint8_t(c)), name.push_back(uint8_t(c >> 8));
  name.push_back(0), name.push_back(0);
  ContainerImage image;
  const uint32_t crc = uint32_t(crc32(0, plain.data(), uInt(plain.size())));
  const TableRow row = image.AddVersion(TYPEDIR_FILEINSERTING_DEFLATE, 0,
                                        {{u"ok", &packed, kStorageCompressed, crc, plain.size(), {{2, name}}}});
  const fs::path archive = NewArchivePath();
  WriteFile(archive, image.Build(5, {row}, 0));
  written_->push_back(archive);
  ExtractRequest q;
  q.destination = dir / "out";
  fs::create_directories(q.destination);
  const ExtractResult r = RunExtraction(archive, q);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.errorNumber, kKswIoError);
  EXPECT_EQ(r.error, "ok");
  EXPECT_TRUE(ReadTree(dir / "out").empty());
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
}

// Names that lead to one file on this system: the first file of the version is written, each later one
// is refused in its turn (its events end with -2), the first refused is named, and the extraction fails;
// no file holds another's bytes. Everywhere a name given twice; where the file systems fold names
// (Windows), also names that differ in letter case (not only ASCII), or by trailing dots.
TEST_F(ExtractTest, NamesThatLeadToOneFileAreWrittenOnce) {
  const std::vector<std::u16string> names = {u"a.txt", u"b.txt",      u"A.txt",      u"trail", u"trail.",
                                             u"b.txt", u"\u00c4.txt", u"\u00e4.txt", u"sub/x", u"SUB/X"};
  // Index of the earlier file each one lands on, as this system's file systems say.
  const fs::path probe = dir / "probe";
  fs::create_directories(probe);
  WriteFile(probe / u"a\u00e4", Bytes{});
  const bool folds = fs::exists(probe / u"A\u00c4");
  const bool trims = fs::exists(probe / u"a\u00e4.");
  const std::map<size_t, size_t> landsOn = {{2, folds ? 0 : 2}, {4, trims ? 3 : 4}, {5, 1},
                                            {7, folds ? 6 : 7}, {9, folds ? 8 : 9}};
  const fs::path archive = ArchiveOf(names);
  std::vector<Bytes> contents;
  for (size_t i = 0; i < names.size(); ++i) contents.push_back(TextBytes(100 + i, uint32_t(i)));
  for (const uint32_t workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    ksw::SetInsertWorkerLimit(workers);
    ExtractRequest q;
    q.destination = dir / ("out" + std::to_string(workers));
    Callbacks cb;
    const ExtractResult r = RunExtraction(archive, q, &cb);
    ksw::SetInsertWorkerLimit(0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errorNumber, kKswIoError);
    // The target's path: the folder, a separator, the stored name.
    const std::string named = ksw::Utf16ToUtf8(names[folds ? 2 : trims ? 4 : 5]);
    ASSERT_GT(r.error.size(), named.size());
    EXPECT_EQ(r.error.substr(r.error.size() - named.size()), named);
    EXPECT_TRUE(r.error[r.error.size() - named.size() - 1] == '/' || r.error[r.error.size() - named.size() - 1] == '\\')
        << r.error;
    ASSERT_EQ(cb.results.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const auto l = landsOn.find(i);
      const size_t owner = l == landsOn.end() ? i : l->second;
      EXPECT_EQ(cb.results[i], owner == i ? 0 : kKswIoError) << i;
      EXPECT_EQ(ReadFile(q.destination / names[i]), contents[owner]) << i;
    }
  }
}

// One call of ExtractDirectory over a hand-made table.
struct DirectRun {
  int result = 0;
  int32_t errorNumber = 0;
  std::string errorFile;
  std::vector<uint32_t> events;
  std::vector<uint32_t> progress;
};

// goOn: past a file that fails, as extractions of the user's files do.
DirectRun Direct(const fs::path& archive, uint32_t version, std::vector<FileToExtract>& table,
                 std::function<int(ProgressRecord*)> onProgress = nullptr, bool goOn = false) {
  DirectRun out;
  Archive a(archive, version);
  ErrorInfoBlock* err = nullptr;
  ProgressFn fn = [&](ProgressRecord* r) {
    out.progress.push_back(r->event);
    return onProgress ? onProgress(r) : 1;
  };
  auto onEvent = [](uint32_t code, ExtractEventRecord*, void* user) {
    static_cast<DirectRun*>(user)->events.push_back(code);
  };
  ksw::ExtractOptions options;
  options.goOn = goOn;
  out.result = ksw::ExtractVersion(a.h, version, a.info, uint32_t(table.size()), table.data(), CallProgressFn,
                                   UserOf(fn), onEvent, &out, options, &err);
  out.errorNumber = GetErrorNumber(err);
  out.errorFile = Text(ksw::ErrorFileName(err)) + " | " + Text(ksw::ErrorMessage(err));
  FreeErrorInfoBlock(err);
  return out;
}

FileToExtract Entry(uint32_t kind, const fs::path& target, const fs::path& reference = {}) {
  FileToExtract e{};
  e.kind = kind;
  if (!target.empty()) e.targetPath = zkUnicodeCopyAlloc(U16(target).c_str());
  if (!reference.empty()) e.referencePath = zkUnicodeCopyAlloc(U16(reference).c_str());
  return e;
}

void FreeTable(std::vector<FileToExtract>& table) {
  for (FileToExtract& e : table) {
    ZtkFree(e.targetPath);
    ZtkFree(e.referencePath);
    FreeRamDif(e.ramDif);
  }
  table.clear();
}

TEST_F(ExtractTest, KindsEventsAndProgress) {
  const std::vector<FixtureVersion> versions = FourVersions();
  const fs::path archive = Four();
  // Version 1 from version 0's files on disk: patches applied (kind 1), the encoded bytes (kind 2),
  // and a file skipped at event 3 by the progress callback.
  const fs::path out = dir / "out";
  const fs::path src0 = FourSources() / "src0";
  std::vector<FileToExtract> table;
  for (const FixtureFile& f : versions[1]) {
    const bool old = f.name != "added.txt";
    table.push_back(Entry(kExtractPlain, out / f.name, old ? src0 / f.name : fs::path()));
  }
  table[1].kind = kExtractEncoded;  // bin.dat as stored
  table[4].skip = 1;                // same.txt not wanted
  const DirectRun r = Direct(archive, 1, table, [](ProgressRecord* p) {
    if (p->event == kProgressFileStarting && p->fileIndex == 2) p->skip = 1;  // empty.txt passed over
    return 1;
  });
  ASSERT_EQ(r.result, 0) << r.errorFile;
  EXPECT_EQ(ReadFile(out / "text.txt"), versions[1][0].data);
  EXPECT_EQ(ReadFile(out / "sub/deep/file.txt"), versions[1][3].data);  // folders made on the way
  EXPECT_EQ(ReadFile(out / "added.txt"), versions[1][5].data);          // new in the version
  EXPECT_FALSE(fs::exists(out / "empty.txt"));
  EXPECT_FALSE(fs::exists(out / "same.txt"));
  EXPECT_EQ(table[2].skippedByCaller, 1u);
  EXPECT_EQ(table[2].done, 0u);
  EXPECT_EQ(table[0].done, 1u);
  // Kind 2 gives the stored patch: applying it to the old file gives the new one.
  const Bytes encoded = ReadFile(out / "bin.dat");
  EXPECT_NE(encoded, versions[1][1].data);
  EXPECT_LT(encoded.size(), versions[1][1].data.size() / 2);
  // Events: begin and end for the four files extracted, none for the skipped ones.
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), kExtractEventFileBegins), 4);
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), kExtractEventFileEnds), 4);
  EXPECT_EQ(r.progress.front(), kProgressAllSizesKnown);
  EXPECT_EQ(r.progress[1], kProgressVersionStarted);
  EXPECT_EQ(r.progress.back(), kProgressVersionComplete);
  FreeTable(table);

  // A reference that cannot be mapped (a 32-bit process out of address space): -3, naming the file
  // being extracted rather than its reference (often a temporary rebuild), and nothing half-written.
  for (const FixtureFile& f : versions[1]) {
    const bool old = f.name != "added.txt";
    table.push_back(Entry(kExtractPlain, dir / "unmapped" / f.name, old ? src0 / f.name : fs::path()));
  }
  {
    ScopedMapLimit limit(1);
    const DirectRun unmapped = Direct(archive, 1, table);
    EXPECT_EQ(unmapped.result, kKswNoMemory) << unmapped.errorFile;
    EXPECT_EQ(unmapped.errorFile.rfind((dir / "unmapped").string(), 0), 0u) << unmapped.errorFile;
  }
  EXPECT_TRUE(ReadTree(dir / "unmapped").empty());
  FreeTable(table);

  // A stop at a piece of data: -16, and the half-written file is not left behind.
  for (const FixtureFile& f : versions[1]) {
    const bool old = f.name != "added.txt";
    table.push_back(Entry(kExtractPlain, dir / "stop" / f.name, old ? src0 / f.name : fs::path()));
  }
  const DirectRun stopped = Direct(archive, 1, table, [](ProgressRecord* p) { return p->event != kProgressPiece; });
  EXPECT_EQ(stopped.result, kKswStopped);
  EXPECT_TRUE(ReadTree(dir / "stop").empty());
  FreeTable(table);

  // A table of the wrong length.
  table.push_back(Entry(kExtractPlain, dir / "x"));
  EXPECT_EQ(Direct(archive, 1, table).result, kKswBadParameter);
  FreeTable(table);
}

// A large file that a worker rebuilds is reported piece by piece as the worker decodes it, with the
// events of a rebuild on the calling thread, whatever its codec, stored whole or as a patch; a stop asked
// within it ends the extraction there and leaves no part of the file.
TEST_F(ExtractTest, LargeFileReportedPieceByPieceWhileAWorkerRebuildsIt) {
  const Bytes small = TextBytes(3000, 32), large = TextBytes(6 << 20, 31);
  Bytes changed = large;
  for (size_t at = 500; at < changed.size(); at += 65536) changed[at] ^= 0x33;
  // deflate, bzip2, xz, Zstandard, LZ4 frame, FastLZ, LZ4 and LZFSE blocks.
  for (const int32_t ratio : {9, 21, 41, 171, 308, 71, 101, 161}) {
    const fs::path folder = dir / ("r" + std::to_string(ratio));
    const fs::path archive = folder / "a.ksw";
    fs::create_directories(folder);
    ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
    ASSERT_NE(h, nullptr);
    FileList v0(folder / "v0"), v1(folder / "v1");
    v0.Add("a-small.txt", small);
    v0.Add("large.bin", large);
    ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, ratio), 0);
    v1.Add("a-small.txt", small, v0.PathOf("a-small.txt"), 0);
    v1.Add("large.bin", changed, v0.PathOf("large.bin"), 1);
    ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, ratio), 0);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    for (const uint32_t version : {0u, 1u}) {
      std::vector<uint32_t> events[2];
      for (const uint32_t workers : {1u, 3u}) {
        const std::string what = "ratio " + std::to_string(ratio) + ", version " + std::to_string(version) +
                                 ", workers " + std::to_string(workers);
        ksw::SetInsertWorkerLimit(workers);
        const auto table = [&](const fs::path& out) {
          std::vector<FileToExtract> t;
          for (const char* name : {"a-small.txt", "large.bin"})
            t.push_back(Entry(kExtractPlain, out / name, version ? v0.PathOf(name) : fs::path()));
          return t;
        };
        const fs::path whole = folder / ("whole" + std::to_string(version) + std::to_string(workers));
        std::vector<FileToExtract> entries = table(whole);
        uint32_t pieces = 0;
        const DirectRun run = Direct(archive, version, entries, [&](ProgressRecord* p) {
          pieces += p->event == kProgressPiece && p->fileIndex == 1;
          return 1;
        });
        FreeTable(entries);
        EXPECT_EQ(run.result, 0) << what << ": " << run.errorFile;
        EXPECT_TRUE(ReadFile(whole / "large.bin") == (version ? changed : large)) << what;
        EXPECT_GE(pieces, 6u) << what;
        events[workers > 1] = run.progress;

        const fs::path stop = folder / ("stop" + std::to_string(version) + std::to_string(workers));
        entries = table(stop);
        pieces = 0;
        const DirectRun stopped = Direct(archive, version, entries, [&](ProgressRecord* p) {
          return p->event == kProgressPiece && p->fileIndex == 1 && ++pieces == 3 ? 0 : 1;
        });
        FreeTable(entries);
        EXPECT_EQ(stopped.result, kKswStopped) << what;
        EXPECT_EQ(pieces, 3u) << what;
        const auto left = ReadTree(stop);
        EXPECT_TRUE(left.size() == 1 && left.count("a-small.txt") == 1) << what << ": " << left.size();
      }
      ksw::SetInsertWorkerLimit(0);
      EXPECT_EQ(events[0], events[1]) << "ratio " << ratio << ", version " << version;
    }
  }
}

// Applies a patch to a reference held in memory.
Bytes ApplyPatch(const Bytes& patch, const Bytes& reference) {
  ApplyDifContext ctx{};
  EXPECT_EQ(ApplyDifInitEx(&ctx, 0), 0);
  const DifReference ref{reference.data(), reference.size()};
  ctx.reference_count = 1;
  ctx.references = &ref;
  ctx.next_in = patch.data();
  ctx.avail_in = uint32_t(patch.size());
  Bytes out;
  uint8_t window[4096];
  for (int r = 0; r == 0;) {
    ctx.next_out = window;
    ctx.avail_out = sizeof window;
    r = DoApplyDifWork(&ctx);
    EXPECT_GE(r, 0);
    out.insert(out.end(), window, window + (sizeof window - ctx.avail_out));
    if (r < 0 || (r == 0 && ctx.avail_in == 0 && ctx.avail_out > 0)) break;
  }
  CloseApplyDif(&ctx, nullptr);
  return out;
}

TEST_F(ExtractTest, ReencodedPatchesRebuildTheFile) {
  const std::vector<FixtureVersion> versions = FourVersions();
  std::vector<FileToExtract> table;
  for (const FixtureFile& f : versions[1]) {
    table.push_back(Entry(kExtractReencoded, dir / (f.name + ".patch")));
    table.back().skip = f.name != "text.txt" && f.name != "same.txt";
  }
  const DirectRun r = Direct(Four(), 1, table);
  ASSERT_EQ(r.result, 0) << r.errorFile;
  // A patched file and an identical one (written as the patch that copies its reference).
  EXPECT_EQ(ApplyPatch(ReadFile(dir / "text.txt.patch"), versions[0][0].data), versions[1][0].data);
  EXPECT_EQ(ApplyPatch(ReadFile(dir / "same.txt.patch"), versions[0][4].data), versions[1][4].data);
  FreeTable(table);
}

TEST_F(ExtractTest, ATargetThatIsItsOwnReferenceIsRefused) {
  const std::vector<FixtureVersion> versions = FourVersions();
  const fs::path archive = Four();
  const fs::path file = FourSources() / "src0" / "text.txt";
  std::vector<FileToExtract> table(versions[1].size(), FileToExtract{});
  for (auto& e : table) e.skip = 1;
  table[0] = Entry(kExtractPlain, file, file);
  const DirectRun r = Direct(archive, 1, table);
  EXPECT_EQ(r.result, kKswIoError) << r.errorFile;
  EXPECT_EQ(ReadFile(file), versions[0][0].data);  // neither cut nor deleted
  FreeTable(table);
}

TEST_F(ExtractTest, DamagedRecordsAndOutputPastTheRecordedSize) {
  const Bytes plain = TextBytes(400000, 3);  // more than one output window
  Bytes packed(compressBound(plain.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 6), Z_OK);
  packed.resize(packedSize);
  const uint32_t crc = uint32_t(crc32(0, plain.data(), uInt(plain.size())));
  struct Case {
    const char* what;
    uint64_t recordedSize;
    Tags extra;
    int expected;
  };
  const Case cases[] = {
      {"longer than recorded", 1000, {}, kKswChecksumMismatch},
      {"shorter than recorded", plain.size() + 1, {}, kKswChecksumMismatch},
      {"location record of a bad length", plain.size(), {{5, Bytes(3, 1)}}, kKswIoError},
      {"checksum record of a bad length", plain.size(), {{6, Bytes(5, 1)}}, kKswIoError},
      {"other CRC-32", plain.size(), {{6, CrcRecord(plain.size(), crc ^ 1)}}, kKswChecksumMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerImage image;
    const TableRow row = image.AddVersion(TYPEDIR_FILEINSERTING_DEFLATE, 0,
                                          {{u"f.txt", &packed, kStorageCompressed, crc, c.recordedSize, c.extra}});
    const fs::path archive = dir / ("damaged" + std::to_string(++count) + ".ksw");
    WriteFile(archive, image.Build(5, {row}, 0));
    std::vector<FileToExtract> table{Entry(kExtractPlain, dir / "out" / "f.txt")};
    const DirectRun r = Direct(archive, 0, table);
    EXPECT_EQ(r.result, c.expected);
    EXPECT_NE(r.errorFile.find("f.txt"), std::string::npos) << r.errorFile;
    EXPECT_FALSE(fs::exists(dir / "out" / "f.txt"));
    EXPECT_EQ(table[0].done, 0u);
    FreeTable(table);
  }
}

// What one extraction showed: result and error block, events, every progress record (event, file,
// the totals and the file's own counts) and the files written.
struct Seen {
  DirectRun run;
  std::vector<std::string> records;
  std::map<std::string, Bytes> tree;
};

std::string Record(const ProgressRecord* p) {
  return std::to_string(p->event) + " " + std::to_string(p->fileIndex) + " " + std::to_string(p->plainDone) + " " +
         std::to_string(p->encodedDone) + " " + std::to_string(p->filePlainDone) + " " +
         std::to_string(p->fileEncodedDone);
}

void ExpectSameAsOneWorker(const Seen& one, const Seen& many) {
  EXPECT_EQ(many.run.result, one.run.result);
  EXPECT_EQ(many.run.errorNumber, one.run.errorNumber);
  EXPECT_EQ(many.run.errorFile, one.run.errorFile);
  EXPECT_EQ(many.run.events, one.run.events);
  EXPECT_EQ(many.run.progress, one.run.progress);
  EXPECT_EQ(many.records, one.records);
  EXPECT_EQ(many.tree, one.tree);
}

// Files decoded ahead on workers: with one worker and with several, the same files, the same progress
// records (positions and counts) and events, a file passed over alike, and for a fault in a file amid others the same error,
// the files before it written and nothing of it, nor after it unless the work goes on past it.
TEST_F(ExtractTest, WorkersGiveTheSameFilesEventsAndErrorsAsOne) {
  constexpr size_t kFiles = 9, kBad = 4;
  std::vector<Bytes> plain, packed;
  for (size_t i = 0; i < kFiles; ++i) {
    // Small files and some of several output windows.
    plain.push_back(TextBytes(i % 3 == 1 ? 300000 + 977 * i : 50 + 1000 * i, uint32_t(i)));
    Bytes z(compressBound(plain.back().size()));
    uLongf n = z.size();
    EXPECT_EQ(compress2(z.data(), &n, plain.back().data(), plain.back().size(), 6), Z_OK);
    z.resize(n);
    packed.push_back(z);
  }
  struct Case {
    const char* what;
    std::function<void(Bytes& packed, uint32_t& crc, uint64_t& size)> damage;
  };
  const Case cases[] = {
      {"intact", nullptr},
      {"damaged data", [](Bytes& z, uint32_t&, uint64_t&) { for (size_t k = z.size() / 2; k < z.size() / 2 + 16; ++k) z[k] ^= 0x5A; }},
      {"other CRC-32", [](Bytes&, uint32_t& crc, uint64_t&) { crc ^= 1; }},
      {"longer than recorded", [](Bytes&, uint32_t&, uint64_t& size) { size -= 1000; }},
  };
  for (const Case& c : cases) for (const bool goOn : {false, true}) {
    SCOPED_TRACE(std::string(c.what) + (goOn ? ", going on" : ""));
    std::vector<Bytes> stored = packed;
    std::vector<uint32_t> crcs;
    std::vector<uint64_t> sizes;
    for (size_t i = 0; i < kFiles; ++i) {
      crcs.push_back(uint32_t(crc32(0, plain[i].data(), uInt(plain[i].size()))));
      sizes.push_back(plain[i].size());
    }
    if (c.damage) c.damage(stored[kBad], crcs[kBad], sizes[kBad]);
    std::vector<std::u16string> names;
    for (size_t i = 0; i < kFiles; ++i) names.push_back(u"f" + std::u16string(1, char16_t(u'0' + i)) + u".txt");
    std::vector<ContainerImage::File> files;
    for (size_t i = 0; i < kFiles; ++i)
      files.push_back({names[i].c_str(), &stored[i], kStorageCompressed, crcs[i], sizes[i], {}});
    ContainerImage image;
    const TableRow row = image.AddVersion(TYPEDIR_FILEINSERTING_DEFLATE, 0, files);
    const fs::path archive = dir / ("workers" + std::to_string(++count) + ".ksw");
    WriteFile(archive, image.Build(5, {row}, 0));

    Seen seen[2];
    const uint32_t workers[2] = {1, 8};
    for (int w = 0; w < 2; ++w) {
      ksw::SetInsertWorkerLimit(workers[w]);
      const fs::path out = dir / ("out" + std::to_string(count));  // the same names in both runs' errors
      fs::remove_all(out);
      std::vector<FileToExtract> table;
      for (size_t i = 0; i < kFiles; ++i) table.push_back(Entry(kExtractPlain, out / ("f" + std::to_string(i) + ".txt")));
      std::vector<std::string>& records = seen[w].records;
      seen[w].run = Direct(archive, 0, table, [&](ProgressRecord* p) {
        records.push_back(Record(p));
        if (p->event == kProgressFileStarting && p->fileIndex == 2) p->skip = 1;  // decoded ahead, then passed over
        return 1;
      }, goOn);
      seen[w].tree = ReadTree(out);
      FreeTable(table);
    }
    ksw::SetInsertWorkerLimit(0);
    ExpectSameAsOneWorker(seen[0], seen[1]);
    if (!c.damage) {
      EXPECT_EQ(seen[0].run.result, 0) << seen[0].run.errorFile;
      ASSERT_EQ(seen[0].tree.size(), kFiles - 1);
      for (size_t i = 0; i < kFiles; ++i) {
        if (i == 2) continue;
        EXPECT_EQ(seen[0].tree["f" + std::to_string(i) + ".txt"], plain[i]);
      }
    } else {
      EXPECT_NE(seen[0].run.result, 0);
      EXPECT_NE(seen[0].run.errorFile.find("f4.txt"), std::string::npos) << seen[0].run.errorFile;
      // The files before it (one passed over), nothing of it, and when going on every file after it.
      EXPECT_EQ(seen[0].tree.size(), goOn ? kFiles - 2 : kBad - 1);
      EXPECT_EQ(seen[0].tree.count("f4.txt"), 0u);
    }
  }
}

// Patches applied ahead on workers, each to its reference file: with one worker and with eight, the
// same files, progress records and events (the reference opened first), and the same first error,
// whether a patch is damaged, a reference is missing or cannot be mapped, the caller stops at a later
// file, or a reference is the target of an earlier file under another spelling of its name (read in
// its turn only: by then it holds what that file wrote). Alike when the work goes on past the failing
// file: then every other file is written.
TEST_F(ExtractTest, PatchesAppliedByWorkersGiveTheSameFilesEventsAndErrorsAsOne) {
  constexpr size_t kFiles = 9, kBad = 4, kSkipped = 2, kStopAt = 6, kSame = 7, kAdded = 8;
  std::vector<FixtureVersion> versions(2);
  for (size_t i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // Small files and some of several output windows; the reference of the bad file is the largest.
    const Bytes old = TextBytes(i == kBad ? 400000 : i % 3 == 1 ? 250000 + 977 * i : 3000 + 1000 * i, uint32_t(i));
    Bytes now = old;
    const Bytes inserted = RandomBytes(i == kBad ? 20000 : 300, uint32_t(100 + i));
    now.insert(now.begin() + now.size() / 3, inserted.begin(), inserted.end());
    now.erase(now.end() - 700, now.end() - 200);
    if (i != kAdded) versions[0].push_back({name, old, ""});
    versions[1].push_back({name, i == kSame ? old : now, ""});
  }
  const fs::path archive = dir / "patches.ksw";
  WriteArchive(archive, dir / "patches", versions, TYPEDIR_FILEINSERTING_DEFLATE, kCurrent);
  const std::string bad = versions[1][kBad].name;

  struct Case {
    const char* what;
    std::function<void(const fs::path& references)> prepare;  // on the references before each run
    bool damage = false;       // the bad file's stored patch has bytes changed
    uint64_t mapLimit = 0;     // views larger than this fail (0: no limit)
    bool stop = false;         // the caller stops when a later file opens its reference
    bool ownTarget = false;    // file 1 is written over the bad file's reference
  };
  const Case cases[] = {
      {"all good", nullptr},
      {"damaged patch", nullptr, true},
      {"missing reference", [&](const fs::path& refs) { fs::remove(refs / bad); }},
      {"reference that cannot be mapped", nullptr, false, 300000},
      {"stop at a later file", nullptr, false, 0, true},
      {"reference that is the target of an earlier file", nullptr, false, 0, false, true},
  };
  for (const Case& c : cases) for (const bool goOn : {false, true}) {
    SCOPED_TRACE(std::string(c.what) + (goOn ? ", going on" : ""));
    fs::path used = archive;
    if (c.damage) {
      // The stored patch, as kind 2 gives it, found in the archive and changed in its middle.
      std::vector<FileToExtract> table;
      for (size_t i = 0; i < kFiles; ++i) {
        table.push_back(Entry(kExtractEncoded, dir / "encoded" / versions[1][i].name));
        table.back().skip = i != kBad;
      }
      ASSERT_EQ(Direct(archive, 1, table).result, 0);
      FreeTable(table);
      const Bytes patch = ReadFile(dir / "encoded" / bad);
      Bytes image = ReadFile(archive);
      const auto at = std::search(image.begin(), image.end(), patch.begin(), patch.end());
      ASSERT_NE(at, image.end());
      for (size_t k = patch.size() / 2; k < patch.size() / 2 + 16; ++k) at[k] ^= 0x5A;
      used = dir / "damaged-patches.ksw";
      WriteFile(used, image);
    }
    Seen seen[2];
    const uint32_t workers[2] = {1, 8};
    const fs::path run = dir / ("patched" + std::to_string(++count));  // the same names in both runs' errors
    const fs::path out = run / "out", refs = run / "refs";
    for (int w = 0; w < 2; ++w) {
      ksw::SetInsertWorkerLimit(workers[w]);
      fs::remove_all(run);
      fs::create_directories(run);
      // Into a folder the copy makes: MinGW's library refuses to copy a folder into an existing one.
      fs::copy(dir / "patches" / "src0", refs, fs::copy_options::recursive);
      if (c.prepare) c.prepare(refs);
      std::vector<FileToExtract> table;
      for (size_t i = 0; i < kFiles; ++i) {
        const std::string& name = versions[1][i].name;
        table.push_back(Entry(kExtractPlain, out / name, i == kAdded ? fs::path() : refs / name));
      }
      if (c.ownTarget) {
        ZtkFree(table[1].targetPath);
        table[1].targetPath = zkUnicodeCopyAlloc(U16(refs / "." / bad).c_str());
      }
      std::vector<std::string>& records = seen[w].records;
      {
        std::optional<ScopedMapLimit> limit;
        if (c.mapLimit) limit.emplace(c.mapLimit);
        seen[w].run = Direct(used, 1, table, [&](ProgressRecord* p) {
          records.push_back(Record(p));
          if (p->event == kProgressFileStarting && p->fileIndex == kSkipped) p->skip = 1;  // rebuilt ahead, passed over
          return c.stop && p->event == kProgressReferenceOpening && p->fileIndex == kStopAt ? 0 : 1;
        }, goOn);
      }
      seen[w].tree = ReadTree(run);
      FreeTable(table);
    }
    ksw::SetInsertWorkerLimit(0);
    ExpectSameAsOneWorker(seen[0], seen[1]);
    const Seen& one = seen[0];
    size_t written = 0;
    for (const auto& [path, bytes] : one.tree) written += path.rfind("out/", 0) == 0;
    if (!c.damage && !c.prepare && !c.mapLimit && !c.stop && !c.ownTarget) {
      EXPECT_EQ(one.run.result, 0) << one.run.errorFile;
      ASSERT_EQ(written, kFiles - 1);
      for (size_t i = 0; i < kFiles; ++i) {
        if (i != kSkipped) EXPECT_EQ(one.tree.at("out/" + versions[1][i].name), versions[1][i].data) << i;
      }
    } else if (c.stop) {
      EXPECT_EQ(one.run.result, kKswStopped);
      EXPECT_EQ(written, kStopAt - 1);  // the files before it (one passed over)
    } else if (!goOn) {
      // The bad file fails; the files before it are written (one passed over, one over the reference).
      EXPECT_NE(one.run.result, 0);
      EXPECT_NE(one.run.errorFile.find(bad), std::string::npos) << one.run.errorFile;
      EXPECT_EQ(written, kBad - (c.ownTarget ? 2 : 1));
    } else {
      // The bad file fails, and every file but it is written (one passed over, one over the reference).
      EXPECT_NE(one.run.result, 0);
      EXPECT_NE(one.run.errorFile.find(bad), std::string::npos) << one.run.errorFile;
      EXPECT_EQ(written, kFiles - (c.ownTarget ? 3 : 2));
      EXPECT_EQ(one.tree.count("out/" + bad), 0u);
      for (size_t i = kBad + 1; i < kFiles; ++i) EXPECT_EQ(one.tree.at("out/" + versions[1][i].name), versions[1][i].data) << i;
    }
    if (c.mapLimit) EXPECT_EQ(one.run.result, kKswNoMemory);
    if (c.ownTarget) EXPECT_EQ(one.tree.at("refs/" + bad), versions[1][1].data);
  }
}

TEST_F(ExtractTest, PredecessorLinksOtherThanOneIndexBelowTheCountAreDamagedData) {
  // An index past the previous version's files, written through the engine's own insertion API.
  const fs::path archive = dir / "index.ksw";
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  FileList v0(dir / "v0");
  v0.Add("a.txt", TextBytes(100, 1));
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0), 0);
  FileList v1(dir / "v1");
  v1.AddIdentical("a.txt", TextBytes(100, 1), 1);  // names file 1 of a version of one file
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  std::vector<fs::path> archives{archive};
  // Links of another form, built byte by byte: {2, 0}, a lone {1}, an empty tag. Not given to the
  // checker: it rightly refuses them too.
  const Bytes plain = TextBytes(300, 1);
  Bytes packed(compressBound(plain.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 6), Z_OK);
  packed.resize(packedSize);
  const uint32_t crc = uint32_t(crc32(0, plain.data(), uInt(plain.size())));
  Bytes twoZero = U32Bytes(2);
  const Bytes zero = U32Bytes(0);
  twoZero.insert(twoZero.end(), zero.begin(), zero.end());
  for (const Bytes& link : {twoZero, U32Bytes(1), Bytes{}}) {
    ContainerImage image;
    const TableRow row = image.AddVersion(TYPEDIR_FILEINSERTING_DEFLATE, 0,
                                          {{u"a.txt", &packed, kStorageCompressed, crc, plain.size(), {{7, link}}}});
    archives.push_back(dir / ("link" + std::to_string(archives.size()) + ".ksw"));
    WriteFile(archives.back(), image.Build(5, {row}, 0));
  }
  for (const fs::path& a : archives) {
    for (const uint32_t mode : {kExtractModeByStep, kExtractModeMerging}) {
      SCOPED_TRACE(a.filename().string() + ", mode " + std::to_string(mode));
      ExtractRequest q;
      q.version = a == archive ? 1 : 0;
      q.mode = mode;
      q.destination = dir / "out";
      const ExtractResult r = RunExtraction(a, q);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.errorNumber, kKswIoError);
      EXPECT_EQ(r.error, "a.txt");
      EXPECT_TRUE(ReadTree(q.destination).empty());
    }
  }
}

TEST_F(ExtractTest, ExtractPatchCarriesTemporaryFilesAndVersionsInMemory) {
  const std::vector<FixtureVersion> versions = FourVersions();
  const fs::path archive = Four();
  TemporaryWatch temps(dir / "tmp");
  ZtkFile* h = OpenArchive(archive, kZtkModeRead);
  uint32_t n = 0;
  int read = 0;
  DirectoryInfo** infos = ReadAllDirInfo(h, &n, 0xFFFFFFFFu, &read);
  SetHolder s0, s1;
  ASSERT_EQ(ksw::CreateFileSetForVersion(h, &s0.set, 0, nullptr, nullptr, infos[0], nullptr, {}, nullptr), 0);
  ASSERT_EQ(ksw::CreateFileSetForVersion(h, &s1.set, 1, nullptr, nullptr, infos[1], nullptr, {}, nullptr), 0);
  // Version 0 to temporary files; in version 1 everything is memory only.
  for (uint32_t i = 0; i < s0.set.count; ++i) s0.set.items[i].mode = kFileItemInMemory;
  ASSERT_EQ(ExtractPatch(h, nullptr, &s0.set, 0, infos[0], 1, 1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
  for (uint32_t i = 0; i < s0.set.count; ++i) {
    EXPECT_EQ(s0.set.items[i].temporary, 1u);  // nothing to hold in memory over: temporary files
    ASSERT_NE(s0.set.items[i].path, nullptr);
  }
  for (uint32_t i = 0; i < s1.set.count; ++i) s1.set.items[i].mode = kFileItemInMemory;
  ASSERT_EQ(ExtractPatch(h, &s0.set, &s1.set, 1, infos[1], 1, 1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
  // Patched files hold a RamDif over the predecessor's file, which they took over; the identical ones
  // carry the predecessor's file itself; the new file is a temporary file.
  EXPECT_NE(s1.set.items[0].ramDif, nullptr);
  EXPECT_EQ(std::u16string(s1.set.items[0].path), std::u16string(s0.set.items[0].path));
  EXPECT_EQ(s1.set.items[0].temporary, 1u);
  EXPECT_EQ(s0.set.items[0].temporary, 0u);  // deleted once, by its new holder
  EXPECT_EQ(s1.set.items[4].ramDif, nullptr);
  EXPECT_EQ(ReadAny(s1.set.items[4].path), versions[1][4].data);
  EXPECT_EQ(ReadAny(s1.set.items[5].path), versions[1][5].data);
  FreeFileSet(&s0.set, 1);
  FreeFileSet(&s1.set, 1);
  EXPECT_TRUE(temps.Left().empty());
  FreeAllDirInfo(infos, n);
  ZtkClose(h, nullptr);
}

}  // namespace
