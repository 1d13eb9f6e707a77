// Archives keep their bytes: a small tree inserted as a compressed version and a patch version at one
// ratio of each codec family gives exactly the archive recorded here, whatever the number of workers
// that compress and patch its files.
#include <gtest/gtest.h>


#include <cstdio>
#include <functional>
#include <string>

#include "core/base/error_info.h"
#include "core/codec/encoder_memory.h"
#include "core/platform/utf.h"
#include "core/version/insert_workers.h"
#include "version/version_test_util.h"

using namespace ksw::test;
namespace fs = std::filesystem;

namespace {

std::string Sha256Hex(const Bytes& b) {
  std::string hex;
  char two[3];
  for (uint8_t byte : ksw::test::DigestOf(ksw::plat::DigestKind::kSha256, b))
    std::snprintf(two, sizeof two, "%02x", byte), hex += two;
  return hex;
}

Bytes Edited(Bytes b, size_t at, size_t drop, const Bytes& insert) {
  b.erase(b.begin() + long(at), b.begin() + long(at + drop));
  b.insert(b.begin() + long(at), insert.begin(), insert.end());
  return b;
}

// The tree of version 0: many small files, a few of some hundred KiB, one over two input pieces: the
// largest last, which workers take first, so that their files are encoded out of the archive's order.
struct TreeFile {
  std::string name;
  Bytes data;
};
std::vector<TreeFile> FirstTree() {
  std::vector<TreeFile> t;
  for (uint32_t i = 0; i < 24; ++i) t.push_back({"small-s" + std::to_string(i) + ".txt", TextBytes(37 * i * i, 100 + i)});
  t.push_back({"empty", {}});
  t.push_back({"mid-text.txt", TextBytes(180000, 7)});
  t.push_back({"mid-noise.bin", RandomBytes(40000, 8)});
  Bytes mixed = TextBytes(90000, 9);
  const Bytes noise = RandomBytes(30000, 10);
  mixed.insert(mixed.begin() + 45000, noise.begin(), noise.end());
  t.push_back({"mid-mixed.bin", mixed});
  t.push_back({"large.txt", TextBytes(1100000, 11)});
  return t;
}

// Up to n workers (0: the default), started for this small tree as for a large one.
void UseWorkers(uint32_t n) {
  ksw::SetInsertWorkerLimit(n);
  ksw::SetInsertInputPerWorker(n ? 1 : 0);
}

// One date for every file, so that the archive does not depend on when the tree was written.
constexpr ZtkInfoDate kDate{{0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01}};

// Inserts a version; a failure names the engine's error and the file it names.
void ExpectInserted(ZtkFile* h, uint32_t type, FileList& files, int32_t ratio, ProgressCallback cb, uintptr_t user,
                    const char16_t* name, const char16_t* comment) {
  ErrorInfoBlock* err = nullptr;
  const int r = Insert(h, type, files, ratio, cb, user, name, comment, &err);
  const auto text = [](const char16_t* s) { return s ? ksw::Utf16ToUtf8(s) : std::string("(none)"); };
  EXPECT_EQ(r, 0) << "version " << (type == TYPEDIR_PATCHFROMPREVIOUS ? 1 : 0) << ": "
                  << text(err ? ksw::ErrorMessage(err) : nullptr) << " | "
                  << text(err ? ksw::ErrorFileName(err) : nullptr);
  FreeErrorInfoBlock(err);
}

// Writes version 0 (compressed) and version 1 (patches: edited, unchanged, new and dropped files), with
// an optional progress callback.
Bytes WriteArchive(const fs::path& folder, int32_t ratio, ProgressFn* progress = nullptr) {
  fs::create_directories(folder);
  const fs::path archive = folder / ("r" + std::to_string(ratio) + ".ksw");
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kAllDigests);
  EXPECT_NE(h, nullptr);
  if (!h) return {};
  const std::vector<TreeFile> tree = FirstTree();
  FileList v0(folder / "v0");
  for (const TreeFile& f : tree) v0.Add(f.name, f.data);
  for (FileToAdd& e : v0.entries) e.dateGiven = 1, e.date = kDate;
  const ProgressCallback cb = progress ? CallProgressFn : nullptr;
  const uintptr_t user = progress ? UserOf(*progress) : 0;
  ExpectInserted(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, ratio, cb, user, u"first", u"v0");

  FileList v1(folder / "v1");
  for (uint32_t i = 0; i < tree.size(); ++i) {
    const TreeFile& f = tree[i];
    if (i == 3) continue;  // dropped
    Bytes data = f.data;
    if (i % 5 == 1 && data.size() > 100) data = Edited(data, data.size() / 3, 20, TextBytes(60, 200 + i));
    if (f.name == "large.txt") data = Edited(data, 600000, 1000, RandomBytes(3000, 12));
    v1.Add(f.name, data, v0.PathOf(f.name), i);
  }
  v1.Add("new-added.txt", TextBytes(25000, 13));
  for (FileToAdd& e : v1.entries) e.dateGiven = 1, e.date = kDate;
  ExpectInserted(h, TYPEDIR_PATCHFROMPREVIOUS, v1, ratio, cb, user, u"second", nullptr);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  return ReadFile(archive);
}

struct Recorded {
  int32_t ratio;
  const char* sha256;
};

// The archives as written before files were compressed on several workers.
const Recorded kRecorded[] = {
    {9, "0ffe9071cf0ca681f662a642e0c3b575b3ecf989a0174b57ddea8eeeba345945"},    // deflate
    {29, "72c97a52a2ecede0a0c188c0c58066d76842c4fe528d8a96c31d351f0a4d0202"},   // bzip2
    {39, "f9f90b64d8f23cc25fa2f8867be7db41ea0ce838c89038073c0bc8c70cb95fc6"},   // xz preset 9, method byte
    {66, "3708cdfce5fbc89994eaa650a0eae1f24a843fdfd95648181cca97b634df2758"},   // xz preset 6, extreme
    {99, "ff4466cead06e4d3f861c969cd12982723362fa8c3124022ef47f393c4bdcb5e"},   // block stream, FastLZ
    {129, "f5173116ecf4d3e813dd9067beaa95f031986064d1af087a9c1dd02e76fe6dff"},  // block stream, LZ4 high compression
    {139, "0fed5c223cda8e0bb7fea08e1ae912164595925c13698207c2c354ba59ddb8bf"},  // xz preset 9, no method byte
    {163, "6d7dc925b1018d230efcc127429bf5636c0fb8443eaff77c93e9b1c96b3e08c7"},  // block stream, LZFSE
    {179, "c283b6d80c0fcaaad9cc57c07bcd72f9dbb1078e83e6f5dade97bdccf0feaf7e"},  // Zstandard 9, method byte
    {190, "8e40b7e8562a50a5e3312fe0838368a3c899e524d08488052fd70c8574ce9b48"},  // Zstandard 20, method byte
    {205, "de4d44d1b4ce8becfe0f59be4fe12bd2575ea1ae9072b438b4c65a0b24ad155b"},  // Zstandard 5
    {320, "dac89a67cc0c011e9cf5517e746117d66d35c5eaf2cf06fb72e3290f89ce1975"},  // LZ4 frame
    {509, "2ecfd377447dd067ba8bf20e2469e395c1364239697deccfc0da78a6ec7cae84"},  // Zstandard 9, window log 30
};

TEST(InsertBytes, ArchivesAreThoseRecordedWithOneWorkerAndWithEight) {
  ScratchDir dir;
  for (const Recorded& r : kRecorded) {
    std::string first;
    for (const uint32_t workers : {1u, 8u}) {
      // An encoder larger than the workers' memory budget starts no worker (ratio 509 in 32 bits: 1.25
      // GiB against a quarter of the address space): the run with eight would repeat the run with one,
      // only in an address space the runs before have cut into pieces, where a second window of 1 GiB
      // at times finds no room.
      if (workers > 1 && ksw::codec::EncoderMemoryByRatio(r.ratio) > ksw::InsertWorkerMemoryBudget()) continue;
      UseWorkers(workers);
      const fs::path folder = dir / (std::to_string(r.ratio) + "-" + std::to_string(workers));
      const std::string hash = Sha256Hex(WriteArchive(folder, r.ratio));
      EXPECT_EQ(hash, r.sha256) << "ratio " << r.ratio << ", " << workers << " workers";
    }
  }
  UseWorkers(0);
}

// Every progress call sees the same record, in the same order, whatever the number of workers; files
// the callback skips (some of them already encoded by a worker) are left out alike.
TEST(InsertBytes, ProgressAndSkipsAreTheSameWithOneWorkerAndWithEight) {
  ScratchDir dir;
  std::vector<std::vector<uint64_t>> calls[2];
  Bytes archives[2];
  for (const uint32_t workers : {1u, 8u}) {
    auto& seen = calls[workers == 8];
    ProgressFn record = [&](ProgressRecord* r) {
      seen.push_back({r->event, r->fileIndex, r->plainDone, r->encodedDone, r->plainTotal, r->filePlainDone,
                      r->fileEncodedDone, r->fileSize, r->sourcePath ? 1u : 0u});
      if (r->event == kProgressFileStarting && r->fileIndex % 7 == 3) r->skip = 1;
      return 1;
    };
    UseWorkers(workers);
    archives[workers == 8] = WriteArchive(dir / std::to_string(workers), 179, &record);
  }
  UseWorkers(0);
  EXPECT_GT(calls[0].size(), 100u);
  EXPECT_EQ(calls[0], calls[1]);
  EXPECT_EQ(archives[0], archives[1]);
}

// With eight workers, a later file that goes missing after its worker read it, and a stop in the middle
// of a later file, end the insertion as with one: the failure reported, the archive as it was.
TEST(InsertBytes, FailuresWithEightWorkersLeaveTheArchiveAsItWas) {
  ScratchDir dir;
  UseWorkers(8);
  const fs::path archive = dir / "a.ksw";
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kAllDigests);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  for (const TreeFile& f : FirstTree()) v0.Add(f.name, f.data);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 179), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  const Bytes before = ReadFile(archive);

  struct Case {
    const char* what;
    int expected;
    std::function<int(ProgressRecord*, FileList&)> act;
  };
  const Case cases[] = {
      {"a source removed", kKswIoError,
       [](ProgressRecord* r, FileList& v1) {
         if (r->event == kProgressFileStarting && r->fileIndex == 0) fs::remove(HostPath(v1[20].sourcePath));
         return 1;
       }},
      {"a stop inside a later file", kKswStopped,
       [](ProgressRecord* r, FileList&) { return r->event == kProgressPiece && r->fileIndex == 28 ? 0 : 1; }},
      {"a stop in the first file, the largest encoded ahead", kKswStopped,
       [](ProgressRecord* r, FileList&) { return r->event == kProgressPiece && r->fileIndex == 0 ? 0 : 1; }},
  };
  for (const Case& c : cases) {
    FileList v1(dir / c.what);
    for (const TreeFile& f : FirstTree()) v1.Add(f.name, Edited(f.data, 0, 0, TextBytes(10, 1)), v0.PathOf(f.name), 0);
    ProgressFn fn = [&](ProgressRecord* r) { return c.act(r, v1); };
    h = OpenArchive(archive, kZtkModeReadWrite, &kAllDigests);
    ASSERT_NE(h, nullptr);
    ErrorInfoBlock* err = nullptr;
    EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, 179, CallProgressFn, UserOf(fn), nullptr, nullptr, &err),
              c.expected)
        << c.what;
    if (c.expected == kKswIoError) {
      ASSERT_NE(ksw::ErrorFileName(err), nullptr) << c.what;
      EXPECT_EQ(std::u16string(ksw::ErrorFileName(err)), std::u16string(v1[20].sourcePath)) << c.what;
    }
    FreeErrorInfoBlock(err);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    EXPECT_EQ(ReadFile(archive), before) << c.what;
  }
  UseWorkers(0);
}

}  // namespace
