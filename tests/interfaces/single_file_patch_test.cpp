// Single-file patches through their exported functions: build, inspect and apply round trips on a
// table of file pairs in every way of applying; appending and recompressing; the refusals that keep
// the user's files safe; hashing and comparing files; many threads applying patches from memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/static_array.h"
#include "core/container/container_format.h"
#include "core/container/ztk_file.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "core/version/insert_version.h"
#include "interfaces/file_hash.h"
#include "interfaces/patch_apply.h"
#include "interfaces/patch_build.h"
#include "interfaces/patch_info.h"
#include "interfaces/patch_names.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ksw::test::Bytes;
using ksw::test::ReadFile;
using ksw::test::ScratchDir;
using ksw::test::U16;
using ksw::test::WriteFile;

namespace {

// A path as the ANSI functions take it.
std::string A(const fs::path& p) { return ksw::test::AnsiText(ksw::Utf16ToUtf8(U16(p))); }

uint32_t Crc(const Bytes& b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

uint32_t VirtualFileCount() {
  StaticArray* files = GetVirtualFileArray();
  return files ? GetNbElemSA(files) : 0;
}

Bytes Modified(Bytes b, uint32_t seed) {
  for (size_t i = seed % 97; i < b.size(); i += 1000 + seed % 13) b[i] ^= 0x5a;
  Bytes tail = ksw::test::RandomBytes(300, seed);
  b.insert(b.begin() + b.size() / 2, tail.begin(), tail.end());
  return b;
}

struct Pair {
  const char* what;
  bool hasOld;
  Bytes oldData;
  Bytes newData;
};

std::vector<Pair> Pairs() {
  const Bytes text = ksw::test::TextBytes(200000, 7);
  const Bytes random = ksw::test::RandomBytes(70000, 9);
  return {
      {"text edited", true, text, Modified(text, 3)},
      {"random edited", true, random, Modified(random, 5)},
      {"identical", true, text, text},
      {"empty old", true, {}, random},
      {"empty new", true, random, {}},
      {"both empty", true, {}, {}},
      {"no old file", false, {}, text},
  };
}

// A patch built from a/f.bin to b/f.bin in a scratch folder.
struct BuiltPatch {
  ScratchDir dir;
  fs::path oldFile, newFile, patch;
  Bytes patchBytes;
  explicit BuiltPatch(const Pair& pair, uint32_t flags = 0) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    oldFile = dir / "a" / "f.bin";
    newFile = dir / "b" / "f.bin";
    patch = dir / "p.ksw";
    if (pair.hasOld) WriteFile(oldFile, pair.oldData);
    WriteFile(newFile, pair.newData);
    char text[512] = "x";
    const int built = BuildPatchFromTwoFileEx3(A(patch).c_str(), pair.hasOld ? A(oldFile).c_str() : "",
                                               A(newFile).c_str(), text, sizeof text, -1, -1, -1, flags);
    EXPECT_EQ(built, 0) << text;
    EXPECT_STREQ(text, "");
    patchBytes = ReadFile(patch);
  }
};

// f.bin of `size` bytes in three versions (folders a, b and c of dir) and the patches from a to b (ab.ksw)
// and from b to c (bc.ksw); gives the third version's bytes.
Bytes BuildTwoPatches(const fs::path& dir, size_t size) {
  const Bytes a = ksw::test::TextBytes(size, 11), b = Modified(a, 4), c = Modified(b, 8);
  for (const auto& [folder, bytes] : {std::pair{"a", &a}, {"b", &b}, {"c", &c}}) {
    fs::create_directories(dir / folder);
    WriteFile(dir / folder / "f.bin", *bytes);
  }
  EXPECT_EQ(BuildPatchFromTwoFile(A(dir / "ab.ksw").c_str(), A(dir / "a" / "f.bin").c_str(),
                                  A(dir / "b" / "f.bin").c_str()),
            0);
  EXPECT_EQ(BuildPatchFromTwoFile(A(dir / "bc.ksw").c_str(), A(dir / "b" / "f.bin").c_str(),
                                  A(dir / "c" / "f.bin").c_str()),
            0);
  return c;
}

struct Applied {
  int result = -1;
  int moment = -1;
  int number = -1;
  char text[1024] = {};
};

Applied ApplyFile(const fs::path& source, const fs::path& patch, const fs::path& destination, uint32_t mode) {
  Applied a;
  a.result = ApplyMonofilePatchEx(source.empty() ? "" : A(source).c_str(), 1, A(patch).c_str(),
                                  A(destination).c_str(), &a.moment, &a.number, a.text, sizeof a.text, mode);
  return a;
}

}  // namespace

// Every pair, every way of applying: the rebuilt file is the new file, and the information is
// what the files are.
TEST(SingleFilePatch, RoundTripsInEveryWay) {
  for (const Pair& pair : Pairs()) {
    SCOPED_TRACE(pair.what);
    BuiltPatch built(pair);

    PatchFileInfo base, target;
    std::memset(&base, 0xcc, sizeof base);
    std::memset(&target, 0xcc, sizeof target);
    char baseName[64], targetName[64];
    uint32_t kind = 0, count = 0, mode = 9;
    ASSERT_EQ(GetKswMonoPatchInfoStruct(A(built.patch).c_str(), &kind, baseName, sizeof baseName, &base, targetName,
                                        sizeof targetName, &target, 0, 0, nullptr, 0, &count, &mode, nullptr, 0),
              1);
    EXPECT_EQ(mode, 0u);
    EXPECT_STREQ(targetName, "f.bin");
    EXPECT_EQ(target.size, pair.newData.size());
    EXPECT_EQ(target.hasCRC, 1u);
    EXPECT_EQ(target.crc, Crc(pair.newData));
    EXPECT_EQ(target.hasMD5, 1u);
    EXPECT_EQ(target.hasSHA1, 1u);
    EXPECT_EQ(target.hasSHA256, 1u);
    if (pair.hasOld) {
      EXPECT_EQ(kind, uint32_t(kPatchKindPatch));
      EXPECT_EQ(count, 2u);
      EXPECT_STREQ(baseName, "f.bin");
      EXPECT_EQ(base.size, pair.oldData.size());
      EXPECT_EQ(base.crc, Crc(pair.oldData));
      EXPECT_EQ(base.singlePatch, 0u);
      // An identical file is recorded without a patch: no in-place figures then.
      const bool identical = pair.oldData == pair.newData;
      EXPECT_EQ(target.status, identical ? 2u : 3u);
      EXPECT_EQ(target.singlePatch, identical ? 0u : 1u);
      EXPECT_LE(target.inPlaceBytes, target.size);
    } else {
      EXPECT_EQ(kind, uint32_t(kPatchKindWholeFile));
      EXPECT_EQ(count, 1u);
      EXPECT_STREQ(baseName, "");
      EXPECT_EQ(base.hasCRC, 0u);
    }

    // From the file, into another folder.
    const fs::path out = built.dir / "out";
    fs::create_directories(out);
    Applied a = ApplyFile(pair.hasOld ? built.oldFile : fs::path(), built.patch, out, 0);
    EXPECT_EQ(a.result, 1) << a.text;
    EXPECT_EQ(a.moment, 0);
    EXPECT_EQ(a.number, 0);
    EXPECT_EQ(ReadFile(out / "f.bin"), pair.newData);

    // In place, with and without checksums: the old file becomes the new one.
    if (pair.hasOld) {
      for (uint32_t m : {kApplyModeInPlace, kApplyModeInPlaceNoChecksum}) {
        SCOPED_TRACE(m);
        const fs::path work = built.dir / ("work" + std::to_string(m));
        fs::create_directories(work);
        WriteFile(work / "f.bin", pair.oldData);
        a = ApplyFile(work / "f.bin", built.patch, work, m);
        EXPECT_EQ(a.result, 1) << a.text;
        EXPECT_EQ(a.moment, 0);
        EXPECT_EQ(ReadFile(work / "f.bin"), pair.newData);
      }
    }

    // From memory, into a folder; the caller's block is never changed.
    const Bytes before = built.patchBytes;
    const fs::path memOut = built.dir / "memout";
    fs::create_directories(memOut);
    const uint32_t virtualBefore = VirtualFileCount();
    Applied m;
    m.result = ApplyMonofilePatchMemory(pair.hasOld ? A(built.oldFile).c_str() : "", 1, built.patchBytes.data(),
                                        built.patchBytes.size(), A(memOut).c_str(), &m.moment, &m.number, m.text,
                                        sizeof m.text);
    EXPECT_EQ(m.result, 1) << m.text;
    EXPECT_EQ(ReadFile(memOut / "f.bin"), pair.newData);
    EXPECT_EQ(built.patchBytes, before);

    // From memory into memory, in every mode: nothing is left among the virtual files, and the
    // in-place modes never touch the caller's source.
    for (uint32_t mode2 : std::initializer_list<uint32_t>{0u, kApplyModeInPlace, kApplyModeInPlaceNoChecksum, kApplyModeMerging}) {
      SCOPED_TRACE(mode2);
      void* block = nullptr;
      uint64_t size = 99;
      Applied mm;
      mm.result = ApplyMonofilePatchMemoryToMemory(pair.hasOld ? A(built.oldFile).c_str() : "", 1,
                                                   built.patchBytes.data(), built.patchBytes.size(), "f.bin", &block,
                                                   &size, &mm.moment, &mm.number, mm.text, sizeof mm.text, mode2,
                                                   nullptr, nullptr, 0, 0);
      EXPECT_EQ(mm.result, 1) << mm.text;
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size), pair.newData);
      ZtkFree(block);
      if (pair.hasOld) {
        EXPECT_EQ(ReadFile(built.oldFile), pair.oldData);
      }
      EXPECT_EQ(VirtualFileCount(), virtualBefore);
    }
  }
}

TEST(SingleFilePatch, InformationFormsAgree) {
  const Pair pair{"text", true, ksw::test::TextBytes(50000, 1), ksw::test::TextBytes(52000, 2)};
  BuiltPatch built(pair, kPatchFlagNoSha1);
  uint32_t kind = 0, crc = 0, hasCrc = 0, hasMd5 = 0, hasSha1 = 9, single = 0;
  uint64_t size = 0, inPlace = 0, moved = 0;
  uint8_t md5[16];
  char name[32];
  ASSERT_EQ(GetKswMonoPatchInfo(A(built.patch).c_str(), &kind, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, name, sizeof name, &size, &crc, &hasCrc, md5, &hasMd5,
                                nullptr, &hasSha1, &inPlace, &moved, &single, 0, 0, nullptr, 0),
            1);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(size, pair.newData.size());
  EXPECT_EQ(crc, Crc(pair.newData));
  EXPECT_EQ(hasMd5, 1u);
  EXPECT_EQ(hasSha1, 0u);  // left out by the flags
  EXPECT_EQ(single, 1u);

  // The memory forms report the same; MemoryEx leaves its last four outputs alone.
  PatchFileInfo fromFile{}, fromMemory{};
  ASSERT_EQ(GetKswMonoPatchInfoStruct(A(built.patch).c_str(), nullptr, nullptr, 0, nullptr, nullptr, 0, &fromFile, 0,
                                      0, nullptr, 0, nullptr, nullptr, nullptr, 0),
            1);
  ASSERT_EQ(GetKswMonoPatchInfoMemoryStruct(built.patchBytes.data(), built.patchBytes.size(), nullptr, nullptr, 0,
                                            nullptr, nullptr, 0, &fromMemory, 0, 0, nullptr, 0, nullptr, nullptr,
                                            nullptr, 0),
            1);
  EXPECT_EQ(std::memcmp(&fromFile, &fromMemory, sizeof fromFile), 0);
  uint32_t count = 77, mode = 77;
  EXPECT_EQ(GetKswMonoPatchInfoMemoryEx(built.patchBytes.data(), built.patchBytes.size(), &kind, nullptr, 0, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &size,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0, 0, nullptr, 0, &count, &mode, nullptr, 0),
            1);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(mode, 77u);

  // Not an archive, and a missing file: 0, outputs cleared.
  const fs::path junk = built.dir / "junk.ksw";
  WriteFile(junk, std::string("not an archive at all"));
  for (const fs::path& p : {junk, built.dir / "missing.ksw"}) {
    kind = 5;
    name[0] = 'x';
    EXPECT_EQ(GetKswMonoPatchInfoStruct(A(p).c_str(), &kind, name, sizeof name, nullptr, nullptr, 0, nullptr, 0, 0,
                                        nullptr, 0, nullptr, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(kind, 0u);
    EXPECT_STREQ(name, "");
  }
}

TEST(SingleFilePatch, BufferCapacitiesAreBounds) {
  const Pair pair{"text", true, ksw::test::TextBytes(5000, 1), ksw::test::TextBytes(5200, 2)};
  BuiltPatch built(pair);
  // A name that does not fit leaves the empty text, terminated; a negative capacity or reserved
  // size is never used as a size.
  char name[4] = {'x', 'x', 'x', 'x'};
  char guard[8];
  std::memset(guard, 0x7e, sizeof guard);
  ASSERT_EQ(GetKswMonoPatchInfoEx3(A(built.patch).c_str(), nullptr, name, sizeof name, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, guard, -3, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, 0, 0, guard, -1, nullptr, nullptr, guard, -8),
            1);
  EXPECT_EQ(name[0], 0);
  for (char c : guard) EXPECT_EQ(c, 0x7e);

  // Applying with a negative text capacity writes no text, even when it fails.
  int moment = 0;
  EXPECT_EQ(ApplyMonofilePatch(A(built.dir / "nowhere" / "f.bin").c_str(), 1, A(built.patch).c_str(),
                               A(built.dir.path()).c_str(), &moment, nullptr, guard, -4),
            0);
  EXPECT_EQ(moment, kPatchMomentReadingSource);
  for (char c : guard) EXPECT_EQ(c, 0x7e);
}

TEST(SingleFilePatch, FailureMomentsAndTexts) {
  const Pair pair{"text", true, ksw::test::TextBytes(30000, 1), ksw::test::TextBytes(30500, 2)};
  BuiltPatch built(pair);
  const fs::path out = built.dir / "out";
  fs::create_directories(out);

  Applied a = ApplyFile(built.oldFile, built.dir / "missing.ksw", out, 0);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.moment, kPatchMomentOpening);
  EXPECT_NE(a.number, 0);
  EXPECT_EQ(std::string(a.text).rfind("Error when opening .ksw file, ", 0), 0u) << a.text;

  a = ApplyFile(built.dir / "a" / "other.bin", built.patch, out, 0);  // only the folder counts
  EXPECT_EQ(a.result, 1) << a.text;

  const fs::path wrong = built.dir / "wrong";
  fs::create_directories(wrong);
  WriteFile(wrong / "f.bin", Bytes(10, 1));
  a = ApplyFile(wrong / "f.bin", built.patch, out, 0);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.moment, kPatchMomentReadingSource);
  // Another old file than the patch's: said so, naming it (not an empty text).
  const std::string wrongName = "f.bin\nmessage : the old file does not match the patch";
  EXPECT_NE(std::string(a.text).find(wrongName + " (its size differs)\n"), std::string::npos) << a.text;
  EXPECT_EQ(std::string(a.text).rfind("Error on reading source file, ", 0), 0u) << a.text;

  // Same size, other bytes: a checksum mismatch. By steps the rebuilt file's own checks decide.
  Bytes changed = pair.oldData;
  changed[100] ^= 1;
  WriteFile(wrong / "f.bin", changed);
  fs::remove(out / "f.bin");
  a = ApplyFile(wrong / "f.bin", built.patch, out, 0);
  EXPECT_EQ(a.moment, kPatchMomentSourceMismatch);
  EXPECT_NE(std::string(a.text).find(wrongName + " (its checksum differs)\n"), std::string::npos) << a.text;
  if (a.result) {
    EXPECT_EQ(ReadFile(out / "f.bin"), pair.newData);
  }
  // Without the source checksums the same source is taken, and no moment is seen.
  a = ApplyFile(wrong / "f.bin", built.patch, out, kApplyModeNoSourceChecksum | kApplyModeInPlaceNoChecksum);
  EXPECT_EQ(a.moment, 0);
}

// With sourceIsFile the old file's folder is read from: a root keeps its separator, so that a file at a
// drive root is not looked for in the drive's current folder ("C:f.bin").
TEST(SingleFilePatch, SourceFolderOfTheOldFile) {
  const struct {
    const char* source;
    bool isFile;
    const char* folder;
  } cases[] = {
      {"C:\\libc.so.6", true, "C:\\"},       {"C:/f.bin", true, "C:/"},
      {"C:\\sub\\libc.so.6", true, "C:\\sub"}, {"/f.bin", true, "/"},
      {"\\f.bin", true, "\\"},              {"/home/u/f.bin", true, "/home/u"},
      {"a/f.bin", true, "a"},                 {"f.bin", true, "."},
      {"\\\\server\\share\\f.bin", true, "\\\\server\\share"},
      {"C:\\sub", false, "C:\\sub"},         {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ksw::SourceFolderOf(c.source, c.isFile), c.folder) << c.source;
}

// The same under Windows: an old file at the root of drive C: applies while the current folder is
// another folder of drive C:, which holds no such file.
TEST(SingleFilePatch, OldFileAtADriveRootApplies) {
  if (!ksw::test::Win32Build()) GTEST_SKIP() << "drive roots are Windows paths";
  const Pair pair{"text", true, ksw::test::TextBytes(30000, 1), ksw::test::TextBytes(30500, 2)};
  const std::string unique = "ksw-root-" + std::to_string(std::random_device{}()) + "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path work = fs::path("C:\\") / unique, atRoot = fs::path("C:\\") / (unique + ".bin");
  // Whatever happens: back to the current folder, and nothing left on drive C:.
  struct CleanUp {
    fs::path before, work, atRoot;
    ~CleanUp() {
      std::error_code ignored;
      fs::current_path(before, ignored);
      fs::remove(atRoot, ignored);
      fs::remove_all(work, ignored);
    }
  } cleanUp{fs::current_path(), work, atRoot};
  fs::create_directories(work / "a");
  fs::create_directories(work / "b");
  fs::create_directories(work / "out");
  WriteFile(work / "a" / (unique + ".bin"), pair.oldData);
  WriteFile(work / "b" / (unique + ".bin"), pair.newData);
  WriteFile(atRoot, pair.oldData);
  fs::current_path(work);
  const fs::path patch = work / "p.ksw";
  ASSERT_EQ(BuildPatchFromTwoFile(A(patch).c_str(), A(work / "a" / (unique + ".bin")).c_str(),
                                  A(work / "b" / (unique + ".bin")).c_str()),
            0);
  const Applied a = ApplyFile(atRoot, patch, work / "out", 0);
  EXPECT_EQ(a.result, 1) << a.text;
  EXPECT_EQ(a.moment, 0);
  ASSERT_TRUE(fs::exists(work / "out" / (unique + ".bin")));
  EXPECT_EQ(ReadFile(work / "out" / (unique + ".bin")), pair.newData);
}

// A source that is not the recorded one is never rewritten in place, and never reported as right.
TEST(SingleFilePatch, MismatchedSourceIsNotRewrittenInPlace) {
  const Pair pair{"text", true, ksw::test::TextBytes(30000, 1), ksw::test::TextBytes(30500, 2)};
  BuiltPatch built(pair);
  Bytes changed = pair.oldData;
  changed[5000] ^= 0x40;
  for (uint32_t mode : {kApplyModeInPlace, kApplyModeInPlaceNoChecksum}) {
    SCOPED_TRACE(mode);
    const fs::path work = built.dir / ("w" + std::to_string(mode));
    fs::create_directories(work);
    WriteFile(work / "f.bin", changed);
    Applied a = ApplyFile(work / "f.bin", built.patch, work, mode);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.moment, kPatchMomentSourceMismatch);
    EXPECT_EQ(ReadFile(work / "f.bin"), changed);
  }
}

// A file that grows cannot be mapped at its new size (a full address space, as in a 32-bit process):
// applying in place fails naming it and leaves the user's file as it was, never deleted.
TEST(SingleFilePatch, InPlaceWithoutRoomForTheViewKeepsTheOldFile) {
  const Pair pair{"text", true, ksw::test::TextBytes(30000, 1), ksw::test::TextBytes(30500, 2)};
  BuiltPatch built(pair);
  for (uint32_t mode : {kApplyModeInPlace, kApplyModeInPlaceNoChecksum}) {
    SCOPED_TRACE(mode);
    const fs::path work = built.dir / ("w" + std::to_string(mode));
    fs::create_directories(work);
    WriteFile(work / "f.bin", pair.oldData);
    Applied a;
    {
      // The old file is mapped to read the patch against; only the new size finds no room.
      ksw::test::ScopedMapLimit limit(pair.oldData.size());
      a = ApplyFile(work / "f.bin", built.patch, work, mode);
    }
    EXPECT_EQ(a.result, 0);
    EXPECT_NE(std::string(a.text).find("f.bin"), std::string::npos) << a.text;
    ASSERT_TRUE(fs::exists(work / "f.bin"));
    EXPECT_EQ(ReadFile(work / "f.bin"), pair.oldData);
  }
}

TEST(SingleFilePatch, VersionsOutsideThePatchAreRefused) {
  const Pair pair{"text", true, ksw::test::TextBytes(3000, 1), ksw::test::TextBytes(3100, 2)};
  BuiltPatch built(pair);
  const fs::path out = built.dir / "out";
  fs::create_directories(out);
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {0, 100}, {1, 0}, {2, 0xFFFFFFFFu}};
  for (auto [start, target] : cases) {
    SCOPED_TRACE(std::to_string(start) + " " + std::to_string(target));
    int moment = 0;
    EXPECT_EQ(ApplyMultiFilePatchEx3(A(built.oldFile).c_str(), 1, A(built.patch).c_str(), A(out).c_str(), 1, &moment,
                                     nullptr, nullptr, 0, 0, start, target, nullptr, nullptr, 0, 0),
              0);
    EXPECT_EQ(moment, kPatchMomentContent);
    EXPECT_FALSE(fs::exists(out / "f.bin"));
  }
  int moment = 9;
  EXPECT_EQ(ApplyMultiFilePatchEx3(A(built.oldFile).c_str(), 1, A(built.patch).c_str(), A(out).c_str(), 1, &moment,
                                   nullptr, nullptr, 0, 0, 0, 1, nullptr, nullptr, 0, 0),
            1);
  EXPECT_EQ(moment, 0);
}

// Recorded names steer where the patch reads, rewrites and writes: a name that leaves its folder
// fails before anything is touched.
TEST(SingleFilePatch, RecordedNamesThatLeaveTheFolderAreRefused) {
  ScratchDir dir;
  const fs::path inside = dir / "in";
  fs::create_directories(inside / "out");
  WriteFile(dir / "secret.bin", std::string("do not touch"));
  WriteFile(inside / "data.bin", std::string("payload"));
  const char16_t* names[] = {u"../secret.bin", u"a/../../secret.bin", u"/tmp/abs.bin", u"c:evil.bin",
                             u"*virtual.bin"};
  int reached = 0;
  for (const char16_t* bad : names) {
    SCOPED_TRACE(ksw::Utf16ToUtf8(bad));
    const std::u16string archive = U16(inside / "bad.ksw");
    const std::u16string source = U16(inside / "data.bin");
    ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeCreate, archive.c_str()};
    ZtkFile* handle = nullptr;
    ASSERT_EQ(ZtkFileOpen(&open, &handle, nullptr), 0);
    FileToAdd file;
    std::memset(&file, 0, sizeof file);
    file.name = bad;
    file.sourcePath = source.c_str();
    const int inserted = InsertDirectoryinZtkFile(handle, TYPEDIR_FILECRCONLY, 1, &file, 0, u"v", nullptr, nullptr,
                                                  nullptr, 0, nullptr);
    ZtkClose(handle, nullptr);
    if (inserted != 0) continue;  // the writer refused the name already
    ++reached;
    for (uint32_t mode : std::initializer_list<uint32_t>{0u, kApplyModeInPlace}) {
      int moment = 0;
      EXPECT_EQ(ApplyMultiFilePatchEx3(A(inside / "x").c_str(), 1, A(inside / "bad.ksw").c_str(),
                                       A(inside / "out").c_str(), 1, &moment, nullptr, nullptr, 0, mode, 0xFFFFFFFFu,
                                       0, nullptr, nullptr, 0, 0),
                0);
      EXPECT_EQ(moment, kPatchMomentContent);
    }
    EXPECT_EQ(ReadFile(dir / "secret.bin"), Bytes({'d', 'o', ' ', 'n', 'o', 't', ' ', 't', 'o', 'u', 'c', 'h'}));
    EXPECT_TRUE(fs::is_empty(inside / "out"));
  }
  EXPECT_GT(reached, 0);
}

TEST(SingleFilePatch, MemoryFormsNeverShareOrDeleteAnotherVirtualFile) {
  const Pair pair{"text", true, ksw::test::TextBytes(3000, 1), ksw::test::TextBytes(3100, 2)};
  BuiltPatch built(pair);
  char ansi[kMemoryPatchNameChars];
  char16_t wide[kMemoryPatchNameChars];
  MakeMemoryPatchName(built.patchBytes.data(), built.patchBytes.size(), ansi, wide);
  EXPECT_EQ(std::string(ansi).rfind("*memPatch_", 0), 0u);
  EXPECT_EQ(std::strlen(ansi), 35u);

  // Another call holds the block's name: this one is refused and leaves that file alone.
  LowLevelHandle* other = OpenVirtualLowLevel(wide, kLowLevelCreate, 0, 0, 4, nullptr);
  ASSERT_NE(other, nullptr);
  WriteVirtualLowLevel(other, "held", 4);
  LowLevelClose(other, nullptr);
  char text[256] = "x";
  int moment = 7;
  EXPECT_EQ(ApplyMonofilePatchMemory(A(built.oldFile).c_str(), 1, built.patchBytes.data(), built.patchBytes.size(),
                                     A(built.dir.path()).c_str(), &moment, nullptr, text, sizeof text),
            0);
  EXPECT_EQ(std::string(text).rfind("Error when opening .ksw file, ", 0), 0u) << text;
  EXPECT_NE(FindVirtualFile(wide), nullptr);
  uint32_t kind = 0;
  EXPECT_EQ(GetKswMonoPatchInfoMemoryStruct(built.patchBytes.data(), built.patchBytes.size(), &kind, nullptr, 0,
                                            nullptr, nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                            0),
            0);
  EXPECT_NE(FindVirtualFile(wide), nullptr);
  DeleteVirtualFile(wide, 0);

  // A wrong output name: failure at the rebuilding step, no block, nothing left under "_dest/".
  const uint32_t before = VirtualFileCount();
  void* block = reinterpret_cast<void*>(1);
  uint64_t size = 5;
  int number = 0;
  EXPECT_EQ(ApplyMonofilePatchMemoryToMemory(A(built.oldFile).c_str(), 1, built.patchBytes.data(),
                                             built.patchBytes.size(), "other.bin", &block, &size, &moment, &number,
                                             text, sizeof text, 0, nullptr, nullptr, 0, 0),
            0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(moment, kPatchMomentExtracting);
  EXPECT_EQ(std::string(text).rfind("Error when opening .ksw file, ", 0), 0u) << text;
  EXPECT_EQ(VirtualFileCount(), before);
}

// Building, recompressing or appending onto one of the inputs would destroy it: refused, the file
// stays as it was.
TEST(SingleFilePatch, OutputsThatAreInputsAreRefused) {
  const Pair pair{"text", true, ksw::test::TextBytes(20000, 1), ksw::test::TextBytes(20500, 2)};
  BuiltPatch built(pair);
  char text[512];
  EXPECT_EQ(BuildPatchFromTwoFileEx(A(built.oldFile).c_str(), A(built.oldFile).c_str(), A(built.newFile).c_str(),
                                    text, sizeof text),
            -1);
  EXPECT_NE(std::string(text).find("error detected : "), std::string::npos);
  EXPECT_EQ(BuildPatchFromTwoFile(A(built.newFile).c_str(), A(built.oldFile).c_str(), A(built.newFile).c_str()), -1);
  if (!ksw::test::Win32Build()) {  // another name of the same file
    fs::create_hard_link(built.oldFile, built.dir / "link.bin");
    EXPECT_EQ(BuildPatchFromTwoFile(A(built.dir / "link.bin").c_str(), A(built.oldFile).c_str(),
                                    A(built.newFile).c_str()),
              -1);
  }
  EXPECT_EQ(ReadFile(built.oldFile), pair.oldData);
  EXPECT_EQ(ReadFile(built.newFile), pair.newData);

  EXPECT_EQ(RecompressPatch(A(built.patch).c_str(), A(built.patch).c_str(), text, sizeof text, 5, -1, -1, 0), -2);
  EXPECT_STREQ(text, "source file error");
  EXPECT_EQ(AppendPatch(A(built.patch).c_str(), A(built.patch).c_str(), text, sizeof text), -2);
  EXPECT_EQ(ReadFile(built.patch), built.patchBytes);

  // A failing build leaves no half-written archive behind.
  EXPECT_EQ(BuildPatchFromTwoFileEx(A(built.dir / "half.ksw").c_str(), A(built.dir / "missing.bin").c_str(),
                                    A(built.newFile).c_str(), text, sizeof text),
            -1);
  EXPECT_NE(std::string(text).find("error detected : "), std::string::npos);
  EXPECT_FALSE(fs::exists(built.dir / "half.ksw"));
}

// A failing build, append or rewrite leaves a file the user already had under the output name byte for
// byte, and no temporary file beside it: a missing input, a full disk at every stage of the writing, and
// an append that fails after its first appended version.
TEST(SingleFilePatch, FailuresLeaveAnEarlierOutputAsItWas) {
  ScratchDir dir;
  const Bytes a = ksw::test::TextBytes(60000, 31), b = Modified(a, 32), c = Modified(b, 33), d = Modified(c, 34);
  for (const auto& [folder, bytes] : {std::pair{"a", &a}, {"b", &b}, {"c", &c}, {"d", &d}}) {
    fs::create_directories(dir / folder);
    WriteFile(dir / folder / "f.bin", *bytes);
  }
  const auto file = [&](const char* folder) { return A(dir / folder / "f.bin"); };
  const fs::path ab = dir / "ab.ksw", bcd = dir / "bcd.ksw", keep = dir / "keep.ksw";
  ASSERT_EQ(BuildPatchFromTwoFile(A(ab).c_str(), file("a").c_str(), file("b").c_str()), 0);
  ASSERT_EQ(BuildPatchFromTwoFile(A(bcd).c_str(), file("b").c_str(), file("c").c_str()), 0);
  ASSERT_EQ(BuildPatchFromTwoFile(A(dir / "cd.ksw").c_str(), file("c").c_str(), file("d").c_str()), 0);
  char text[512];
  ASSERT_EQ(AppendPatch(A(bcd).c_str(), A(dir / "cd.ksw").c_str(), text, sizeof text), 0) << text;
  const Bytes abBefore = ReadFile(ab);
  const Bytes precious = ksw::test::RandomBytes(5000, 35);  // not even an archive: it is still the user's
  const auto expectUnchanged = [](const fs::path& file, const Bytes& before) {
    ASSERT_TRUE(fs::exists(file)) << file << " is gone";
    EXPECT_TRUE(ReadFile(file) == before) << file << " changed";
  };
  // Only the files this test made: no temporary file is left.
  const auto onlyOwnFiles = [&] {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ab.ksw", "bcd.ksw", "cd.ksw", "keep.ksw"}));
  };

  WriteFile(keep, precious);
  EXPECT_EQ(BuildPatchFromTwoFileEx(A(keep).c_str(), A(dir / "missing.bin").c_str(), file("b").c_str(), text,
                                    sizeof text),
            -1);
  EXPECT_NE(std::string(text).find("missing.bin"), std::string::npos) << text;
  expectUnchanged(keep, precious);
  onlyOwnFiles();

  // Every call once for the bytes it writes when nothing fails, then with the disk full after a part of them.
  const struct {
    const char* what;
    std::function<int()> call;
    fs::path output;
  } calls[] = {
      {"build", [&] { return BuildPatchFromTwoFileEx(A(keep).c_str(), file("a").c_str(), file("b").c_str(), text,
                                                     sizeof text); }, keep},
      {"build without an old file", [&] { return BuildPatchFromTwoFile(A(keep).c_str(), "", file("b").c_str()); }, keep},
      {"recompress", [&] { return RecompressPatch(A(bcd).c_str(), A(keep).c_str(), text, sizeof text, 5, -1, -1, 0); },
       keep},
      {"append two versions", [&] { return AppendPatch(A(ab).c_str(), A(bcd).c_str(), text, sizeof text); }, ab},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.what);
    const Bytes before = call.output == keep ? precious : abBefore;
    WriteFile(call.output, before);
    ksw::plat::SetWriteLimitForTest(UINT64_MAX - 1);
    ASSERT_EQ(call.call(), 0) << text;
    const uint64_t bytes = (UINT64_MAX - 1) - ksw::plat::SetWriteLimitForTest(UINT64_MAX);
    ASSERT_GT(bytes, 0u);
    EXPECT_NE(ReadFile(call.output), before);
    for (uint64_t share : {0, 1, 3, 6, 9, 10}) {
      SCOPED_TRACE(share);
      WriteFile(call.output, before);
      ksw::plat::SetWriteLimitForTest(bytes * share / 10 - (share == 10 ? 1 : 0));
      const int r = call.call();
      ksw::plat::SetWriteLimitForTest(UINT64_MAX);
      EXPECT_NE(r, 0);
      expectUnchanged(call.output, before);
      onlyOwnFiles();
    }
  }
  WriteFile(ab, abBefore);
}

TEST(SingleFilePatch, AppendAndRecompress) {
  ScratchDir dir;
  const Bytes c = BuildTwoPatches(dir.path(), 60000);
  const fs::path ab = dir / "ab.ksw", bc = dir / "bc.ksw", rec = dir / "rec.ksw";
  ASSERT_FALSE(HasFailure());
  char text[256] = "x";
  ASSERT_EQ(AppendPatch(A(ab).c_str(), A(bc).c_str(), text, sizeof text), 0) << text;
  EXPECT_STREQ(text, "");

  PatchFileInfo target{};
  uint32_t count = 0;
  ASSERT_EQ(GetKswMonoPatchInfoStruct(A(ab).c_str(), nullptr, nullptr, 0, nullptr, nullptr, 0, &target, 0, 0, nullptr,
                                      0, &count, nullptr, nullptr, 0),
            1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(target.singlePatch, 0u);
  EXPECT_EQ(target.size, c.size());

  fs::create_directories(dir / "out");
  Applied r = ApplyFile(dir / "a" / "f.bin", ab, dir / "out", 0);
  EXPECT_EQ(r.result, 1) << r.text;
  EXPECT_EQ(ReadFile(dir / "out" / "f.bin"), c);

  EXPECT_EQ(AppendPatch(A(ab).c_str(), A(bc).c_str(), text, sizeof text), -4);
  EXPECT_STREQ(text, "no compatible version found");
  EXPECT_EQ(AppendPatch(A(ab).c_str(), A(dir / "missing.ksw").c_str(), text, sizeof text), -2);
  EXPECT_STREQ(text, "source file error");

  // Over three versions the middle one goes: a→b and b→c merge into one patch a→c, made without the
  // old file, which the patch archive does not hold.
  ASSERT_EQ(RecompressPatch(A(ab).c_str(), A(rec).c_str(), text, sizeof text, 5, -1, -1, 0), 0) << text;
  fs::remove(dir / "out" / "f.bin");
  r = ApplyFile(dir / "a" / "f.bin", rec, dir / "out", 0);
  EXPECT_EQ(r.result, 1) << r.text;
  EXPECT_EQ(ReadFile(dir / "out" / "f.bin"), c);
  // A patch that holds its file whole: recompressed under other settings and digests.
  const fs::path whole = dir / "whole.ksw";
  ASSERT_EQ(BuildPatchFromTwoFile(A(whole).c_str(), nullptr, A(dir / "c" / "f.bin").c_str()), 0);
  ASSERT_EQ(RecompressPatch(A(whole).c_str(), A(rec).c_str(), text, sizeof text, 5, -1, -1, kPatchFlagNoMd5), 0)
      << text;
  ASSERT_EQ(GetKswMonoPatchInfoStruct(A(rec).c_str(), nullptr, nullptr, 0, nullptr, nullptr, 0, &target, 0, 0,
                                      nullptr, 0, &count, nullptr, nullptr, 0),
            1);
  EXPECT_EQ(count, 1u);
  fs::remove(dir / "out" / "f.bin");
  r = ApplyFile(fs::path(), rec, dir / "out", 0);
  EXPECT_EQ(r.result, 1) << r.text;
  EXPECT_EQ(ReadFile(dir / "out" / "f.bin"), c);
  EXPECT_EQ(RecompressPatch(A(dir / "missing.ksw").c_str(), A(dir / "r2.ksw").c_str(), text, sizeof text, -1, -1, -1,
                            0),
            -2);
}

namespace {

struct PatchInfo {
  int ok = 0;
  uint32_t kind = 0, count = 0;
  char baseName[64] = {}, targetName[64] = {};
  PatchFileInfo base{}, target{};
};

PatchInfo InfoOf(const fs::path& patch) {
  PatchInfo i;
  i.ok = GetKswMonoPatchInfoStruct(A(patch).c_str(), &i.kind, i.baseName, sizeof i.baseName, &i.base, i.targetName,
                                   sizeof i.targetName, &i.target, 0, 0, nullptr, 0, &i.count, nullptr, nullptr, 0);
  return i;
}

// The same file described: name, size, CRC-32 and digests.
void ExpectSameFile(const PatchFileInfo& x, const PatchFileInfo& y) {
  EXPECT_EQ(x.size, y.size);
  EXPECT_EQ(x.hasCRC, y.hasCRC);
  EXPECT_EQ(x.crc, y.crc);
  EXPECT_EQ(x.hasMD5, y.hasMD5);
  EXPECT_EQ(x.hasSHA1, y.hasSHA1);
  EXPECT_EQ(x.hasSHA256, y.hasSHA256);
  EXPECT_EQ(std::memcmp(x.md5, y.md5, sizeof x.md5), 0);
  EXPECT_EQ(std::memcmp(x.sha1, y.sha1, sizeof x.sha1), 0);
  EXPECT_EQ(std::memcmp(x.sha256, y.sha256, sizeof x.sha256), 0);
}

// A patch archive of `versions.size()` versions of f.bin: versions[0] as the reference, each later one
// a patch against the one before (built pair by pair and appended).
fs::path ChainedPatch(const fs::path& dir, const std::vector<Bytes>& versions) {
  std::vector<fs::path> files;
  for (size_t v = 0; v < versions.size(); ++v) {
    const fs::path folder = dir / ("v" + std::to_string(v));
    fs::create_directories(folder);
    files.push_back(folder / "f.bin");
    WriteFile(files.back(), versions[v]);
  }
  const fs::path chain = dir / "chain.ksw";
  EXPECT_EQ(BuildPatchFromTwoFile(A(chain).c_str(), A(files[0]).c_str(), A(files[1]).c_str()), 0);
  for (size_t v = 2; v < versions.size(); ++v) {
    const fs::path step = dir / ("step" + std::to_string(v) + ".ksw");
    EXPECT_EQ(BuildPatchFromTwoFile(A(step).c_str(), A(files[v - 1]).c_str(), A(files[v]).c_str()), 0);
    char text[256];
    EXPECT_EQ(AppendPatch(A(chain).c_str(), A(step).c_str(), text, sizeof text), 0) << text;
  }
  return chain;
}

}  // namespace

// Recompressing keeps the reference version 0 and the last version: the patches in between merge
// into one, re-encoded under the new settings without the old file's contents; the information
// stays that of the same two files and the result applies to the old file as the source did.
TEST(SingleFilePatch, RecompressKeepsTheReferenceAndTheLastVersion) {
  const Bytes a = ksw::test::TextBytes(150000, 21);
  std::vector<Bytes> five{a};
  for (uint32_t v = 1; v < 5; ++v) five.push_back(Modified(five.back(), 30 + v));
  five[3].resize(five[3].size() - 7000);  // a version that shrinks
  const struct {
    const char* what;
    std::vector<Bytes> versions;
    int ratio;
    uint32_t flags;
  } cases[] = {
      {"two versions, compress ratio 45", {a, five[1]}, 45, 0},
      {"two versions, compress ratio 5, no SHA-256 asked", {a, five[1]}, 5, kPatchFlagNoSha256},
      {"five versions, compress ratio 45", five, 45, 0},
      {"five versions, default settings", five, -1, 0},
      {"three versions, the middle one empty", {a, {}, five[2]}, 45, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path chain = ChainedPatch(dir.path(), c.versions), rec = dir / "rec.ksw";
    const PatchInfo before = InfoOf(chain);
    ASSERT_EQ(before.ok, 1);
    ASSERT_EQ(before.count, c.versions.size());
    const Bytes source = ReadFile(chain);

    char text[512] = "x";
    ASSERT_EQ(RecompressPatch(A(chain).c_str(), A(rec).c_str(), text, sizeof text, c.ratio, -1, -1, c.flags), 0)
        << text;
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ReadFile(chain), source);
    const PatchInfo after = InfoOf(rec);
    ASSERT_EQ(after.ok, 1);
    EXPECT_EQ(after.count, 2u);
    EXPECT_EQ(after.kind, uint32_t(kPatchKindPatch));
    EXPECT_EQ(after.target.singlePatch, 1u);
    EXPECT_STREQ(after.baseName, before.baseName);
    EXPECT_STREQ(after.targetName, before.targetName);
    ExpectSameFile(after.base, before.base);
    ExpectSameFile(after.target, before.target);
    EXPECT_EQ(after.target.crc, Crc(c.versions.back()));
    // The kept patch was written anew, not copied: another compress ratio gives other bytes.
    if (c.ratio == 45) EXPECT_NE(ReadFile(rec), source);

    fs::create_directories(dir / "out");
    const Applied r = ApplyFile(dir / "v0" / "f.bin", rec, dir / "out", 0);
    EXPECT_EQ(r.result, 1) << r.text;
    EXPECT_EQ(ReadFile(dir / "out" / "f.bin"), c.versions.back());
    // And the result recompresses again.
    EXPECT_EQ(RecompressPatch(A(rec).c_str(), A(dir / "again.ksw").c_str(), text, sizeof text, 9, -1, -1, 0), 0)
        << text;
    fs::remove(dir / "out" / "f.bin");
    EXPECT_EQ(ApplyFile(dir / "v0" / "f.bin", dir / "again.ksw", dir / "out", 0).result, 1);
    EXPECT_EQ(ReadFile(dir / "out" / "f.bin"), c.versions.back());
  }
}

// A damaged source fails with its error text and leaves no new archive; so do a missing source and
// a new archive that is the source itself, which stays as it was.
TEST(SingleFilePatch, RecompressRefusesDamagedSources) {
  ScratchDir dir;
  const Bytes a = ksw::test::RandomBytes(120000, 41);
  const fs::path chain = ChainedPatch(dir.path(), {a, Modified(a, 42), Modified(Modified(a, 42), 43)});
  const Bytes good = ReadFile(chain);
  const fs::path rec = dir / "rec.ksw";
  char text[512];

  // A damaged byte anywhere: a failure that leaves no new archive, or, where the byte mattered to
  // nothing, a result that still applies to the old file. Damaged patch data is always seen. Every 11th
  // byte; KSW_DAMAGE_STEP gives a wider step (the sanitizer stage: the same reading paths, fewer times).
  const char* stepText = std::getenv("KSW_DAMAGE_STEP");
  const size_t step = stepText && std::atoi(stepText) > 0 ? size_t(std::atoi(stepText)) : 11;
  const fs::path bad = dir / "bad.ksw";
  int failures = 0, dataFailures = 0;
  for (size_t at = 0; at < good.size(); at += step) {
    Bytes damaged = good;
    damaged[at] ^= 0xA5;
    WriteFile(bad, damaged);
    const int r = RecompressPatch(A(bad).c_str(), A(rec).c_str(), text, sizeof text, 45, -1, -1, 0);
    if (r != 0) {
      ++failures;
      EXPECT_LT(r, 0) << at;
      EXPECT_FALSE(fs::exists(rec)) << at;
      if (std::string(text).find("error detected : ") != std::string::npos) ++dataFailures;
      continue;
    }
    fs::create_directories(dir / "out");
    fs::remove(dir / "out" / "f.bin");
    const Applied applied = ApplyFile(dir / "v0" / "f.bin", rec, dir / "out", 0);
    EXPECT_EQ(applied.result, 1) << at << " " << applied.text;
    EXPECT_EQ(ReadFile(dir / "out" / "f.bin"), ReadFile(dir / "v2" / "f.bin")) << at;
    fs::remove(rec);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(dataFailures, 0);

  // Cut short: not an archive any more.
  WriteFile(bad, Bytes(good.begin(), good.begin() + good.size() / 2));
  EXPECT_EQ(RecompressPatch(A(bad).c_str(), A(rec).c_str(), text, sizeof text, 45, -1, -1, 0), -2);
  EXPECT_STREQ(text, "source file error");
  EXPECT_FALSE(fs::exists(rec));

  EXPECT_EQ(RecompressPatch(A(chain).c_str(), A(chain).c_str(), text, sizeof text, 45, -1, -1, 0), -2);
  EXPECT_STREQ(text, "source file error");
  EXPECT_EQ(ReadFile(chain), good);
}

// Applying into the source's own folder under the source's own name by steps would truncate the
// file the patch is read against: refused by the file layer, the source stays whole.
TEST(SingleFilePatch, TargetOverTheMappedSourceIsRefused) {
  const Pair pair{"text", true, ksw::test::TextBytes(40000, 1), ksw::test::TextBytes(40500, 2)};
  BuiltPatch built(pair);
  Applied a = ApplyFile(built.oldFile, built.patch, built.oldFile.parent_path(), 0);
  if (!ksw::test::Win32Build()) {
    EXPECT_EQ(a.result, 0);
  }
  if (a.result == 1) {
    EXPECT_EQ(ReadFile(built.oldFile), pair.newData);  // a system that let the old file be replaced whole
  } else {
    EXPECT_EQ(a.moment, kPatchMomentExtracting);
    EXPECT_EQ(ReadFile(built.oldFile), pair.oldData);
  }
}

TEST(SingleFilePatch, HelperLocks) {
  KswCriticalSection* startLock = GetVirtualFileNameSpaceMutex();
  ASSERT_NE(startLock, nullptr);
  EXPECT_EQ(InitExtractKswHelperEx(1), 1);
  EXPECT_NE(GetApplyLock(), nullptr);
  EXPECT_EQ(UninitExtractKswHelper(), 1);
  EXPECT_EQ(GetApplyLock(), nullptr);
  EXPECT_EQ(GetVirtualFileNameSpaceMutex(), startLock);  // not this family's to remove

  // Without a lock, the family installs one and removes it again; a host's replacement stays.
  KswCriticalSection* previous = nullptr;
  ASSERT_EQ(SetVirtualFileNameSpaceMutex(nullptr, &previous, 0, 0), 1);
  EXPECT_EQ(InitExtractKswHelper(), 1);
  KswCriticalSection* installed = GetVirtualFileNameSpaceMutex();
  EXPECT_NE(installed, nullptr);
  EXPECT_EQ(UninitExtractKswHelper(), 1);
  EXPECT_EQ(GetVirtualFileNameSpaceMutex(), nullptr);
  EXPECT_EQ(InitExtractKswHelper(), 1);
  KswCriticalSection* replaced = nullptr;
  ASSERT_EQ(SetVirtualFileNameSpaceMutex(startLock, &replaced, 0, 0), 1);  // the host takes over
  EXPECT_NE(replaced, nullptr);
  EXPECT_EQ(UninitExtractKswHelper(), 1);
  EXPECT_EQ(GetVirtualFileNameSpaceMutex(), startLock);
  SyncDifDeleteMutex(replaced);  // the host frees the lock it took over from
}

// Eight threads apply patches from memory at once, half of them the same block.
TEST(SingleFilePatch, ThreadsApplyingFromMemory) {
  ASSERT_EQ(InitExtractKswHelperEx(1), 1);
  const Pair pair{"text", true, ksw::test::TextBytes(80000, 1), Modified(ksw::test::TextBytes(80000, 1), 2)};
  BuiltPatch built(pair);
  std::atomic<int> failures{0};
  {
    std::vector<ksw::test::TestThread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        const Bytes own = built.patchBytes;
        const Bytes& patch = (t % 2) ? own : built.patchBytes;
        const fs::path out = built.dir / ("t" + std::to_string(t));
        fs::create_directories(out);
        for (int round = 0; round < 6; ++round) {
          void* block = nullptr;
          uint64_t size = 0;
          if (!ApplyMonofilePatchMemoryToMemory(A(built.oldFile).c_str(), 1, patch.data(), patch.size(), "f.bin",
                                                &block, &size, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0,
                                                0) ||
              Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size) != pair.newData)
            ++failures;
          ZtkFree(block);
          if (!ApplyMonofilePatchMemory(A(built.oldFile).c_str(), 1, patch.data(), patch.size(), A(out).c_str(),
                                        nullptr, nullptr, nullptr, 0) ||
              ReadFile(out / "f.bin") != pair.newData)
            ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(UninitExtractKswHelper(), 1);
}

// Known values: the empty input and "abc".
TEST(FileHash, KnownDigestsInBothReaders) {
  ScratchDir dir;
  struct Case {
    std::string content;
    uint32_t crc;
    const char* md5;
    const char* sha1;
  } cases[] = {
      {"", 0, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", 0x352441c2, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  auto hex = [](const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), s += b;
    return s;
  };
  using HashFn = int (*)(const char16_t*, uint64_t, uint32_t, uint32_t*, uint32_t, uint8_t*, uint32_t, uint8_t*,
                         ErrorInfoBlock**);
  for (HashFn fn : {&ComputeHashFile, &ComputeHashFileReadingBuffer}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.content);
      WriteFile(dir / "f", c.content);
      uint32_t crc = 1;
      uint8_t md5[16], sha1[20];
      EXPECT_EQ(fn(U16(dir / "f").c_str(), c.content.size(), 1, &crc, 1, md5, 1, sha1, nullptr), kHashOk);
      EXPECT_EQ(crc, c.crc);
      EXPECT_EQ(hex(md5, 16), c.md5);
      EXPECT_EQ(hex(sha1, 20), c.sha1);
      EXPECT_EQ(fn(U16(dir / "f").c_str(), c.content.size() + 1, 1, &crc, 0, nullptr, 0, nullptr, nullptr),
                kHashSizeDiffers);
    }
  }
  // With a size output, 0 accepts any size; without one, 0 is a size like any other.
  uint64_t size = 0;
  EXPECT_EQ(ComputeHashFile(U16(dir / "f").c_str(), 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), kHashSizeDiffers);
  EXPECT_EQ(ComputeHashFileEx(U16(dir / "f").c_str(), 0, &size, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), kHashOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(ComputeHashFileReadingBufferEx(U16(dir / "f").c_str(), 0, &size, 1, nullptr, 0, nullptr, 0, nullptr,
                                           nullptr),
            kHashOk);

  // Missing: 1 with an error block of -2; the ANSI form writes its text.
  ErrorInfoBlock* block = nullptr;
  EXPECT_EQ(ComputeHashFile(U16(dir / "missing").c_str(), 0, 1, nullptr, 0, nullptr, 0, nullptr, &block),
            kHashCannotOpen);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetErrorNumber(block), -2);
  FreeErrorInfoBlock(block);
  EXPECT_EQ(ComputeHashFileReadingBuffer(U16(dir / "missing").c_str(), 0, 1, nullptr, 0, nullptr, 0, nullptr,
                                         nullptr),
            kHashCannotOpen);
  char text[256] = "x";
  EXPECT_EQ(DoComputeHashFile(A(dir / "missing").c_str(), 0, 1, nullptr, 0, nullptr, 0, nullptr, text, sizeof text),
            kHashCannotOpen);
  EXPECT_EQ(std::string(text).rfind("error detected : ", 0), 0u) << text;
  uint32_t crc = 0;
  EXPECT_EQ(DoComputeHashFileEx(A(dir / "f").c_str(), &size, 1, &crc, 0, nullptr, 0, nullptr, text, sizeof text),
            kHashOk);
  EXPECT_EQ(crc, 0x352441c2u);
  EXPECT_STREQ(text, "");
}

TEST(FileHash, CompareTwoFile) {
  ScratchDir dir;
  const Bytes data = ksw::test::RandomBytes(10000, 3);
  Bytes last = data;
  last.back() ^= 1;
  WriteFile(dir / "a", data);
  WriteFile(dir / "same", data);
  WriteFile(dir / "last", last);
  WriteFile(dir / "4096", Bytes(4096, 1));
  WriteFile(dir / "4097", Bytes(4097, 1));
  WriteFile(dir / "e1", Bytes());
  WriteFile(dir / "e2", Bytes());
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {{"a", "same", kCompareIdentical},    {"a", "last", kCompareContentDiffers},
               {"4096", "4097", kCompareSizeDiffers}, {"e1", "e2", kCompareIdentical},
               {"a", "missing", kCompareCannotOpen},  {"missing", "a", kCompareCannotOpen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(CompareTwoFile(U16(dir / c.a).c_str(), U16(dir / c.b).c_str(), nullptr), c.result);
  }
}

// The last write of an append or a rewrite (the archive's tail, written as it is closed) failing
// as on a full disk: never success.
TEST(SingleFilePatch, FailedLastWriteIsNeverSuccess) {
  ScratchDir dir;
  BuildTwoPatches(dir.path(), 30000);
  const fs::path ab = dir / "ab.ksw", bc = dir / "bc.ksw", whole = dir / "whole.ksw";
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(BuildPatchFromTwoFile(A(whole).c_str(), "", A(dir / "c" / "f.bin").c_str()), 0);
  const Bytes abBefore = ReadFile(ab);
  char text[256];
  // Bytes each call writes when nothing fails.
  auto written = [&](auto call) {
    ksw::plat::SetWriteLimitForTest(UINT64_MAX - 1);
    const int r = call();
    const uint64_t left = ksw::plat::SetWriteLimitForTest(UINT64_MAX);
    EXPECT_EQ(r, 0);
    return (UINT64_MAX - 1) - left;
  };
  const auto append = [&] { return AppendPatch(A(ab).c_str(), A(bc).c_str(), text, sizeof text); };
  const auto recompress = [&] {
    return RecompressPatch(A(whole).c_str(), A(dir / "r.ksw").c_str(), text, sizeof text, 5, -1, -1, 0);
  };
  const uint64_t appendBytes = written(append);
  const uint64_t recompressBytes = written(recompress);
  ASSERT_GT(appendBytes, 0u);
  ASSERT_GT(recompressBytes, 0u);

  WriteFile(ab, abBefore);
  fs::remove(dir / "r.ksw");
  ksw::plat::SetWriteLimitForTest(appendBytes - 1);
  EXPECT_NE(append(), 0);
  ksw::plat::SetWriteLimitForTest(recompressBytes - 1);
  EXPECT_NE(recompress(), 0);
  ksw::plat::SetWriteLimitForTest(UINT64_MAX);
  EXPECT_FALSE(fs::exists(dir / "r.ksw"));
}
