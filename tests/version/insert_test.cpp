// Inserting versions: every version type and storage kind, several compress ratios, checksums and
// dates, the progress protocol, and archives left exactly as they were by every failure and stop.
// Every archive is validated by the independent checker and rebuilt from its blocks.
#include <gtest/gtest.h>


#include <cstring>
#include <fstream>
#include <optional>

#include "core/base/bytes.h"
#include "core/container/file_records.h"
#include "core/container/tag_set.h"
#include "core/io/file_dates.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/patch/patch_stream.h"
#include "core/patch/ramdif.h"
#include "core/version/insert_workers.h"
#include "support/archive_check.h"
#include "version/version_test_util.h"

using namespace ksw::test;
namespace fs = std::filesystem;

namespace {

// Inserts without removing anything, so the result grows by the inserted length: a0 of 300000
// bytes with the 34-character text below gives an a1 of 300034 bytes, the same as a0 up to offset
// 150000.
Bytes Changed(Bytes b, size_t at, const std::string& insert) {
  b.insert(b.begin() + long(at), insert.begin(), insert.end());
  return b;
}

// Reads four bytes at offset `at` of the tag's value. It returns 0xDEADBEEF when the tag is absent
// or shorter than at + 4 bytes, so a missing tag fails an expected 0 or 1 instead of matching it.
// Reading at 4 needs at least 8 bytes.
uint32_t Tag32(const StoredFile& f, uint32_t tag, size_t at = 0) {
  const auto it = f.tags.find(tag);
  return it != f.tags.end() && it->second.size() >= at + 4 ? ksw::LoadU32(it->second.data() + at) : 0xDEADBEEF;
}

// Each test gets its own ScratchDir, so archives and source trees never carry over between tests.
// The data members are built once per test, in declaration order.
class InsertTest : public ::testing::Test {
 protected:
  // Version 0 (type 3) and version 1 (type 4) of a small tree; v1 patches a.txt, finds b.bin unchanged
  // through its reference, adds c.new and declares empty.txt identical.
  void WriteTwoVersions(const ZtkFeatureParam& feature, int32_t ratio) {
    // A local handle, not the member h: this helper opens and closes its own handle and leaves h
    // null.
    ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &feature);
    ASSERT_NE(h, nullptr);
    FileList v0(dir / "v0");
    v0.Add("a.txt", a0);
    v0.Add("b.bin", b0);
    v0.Add("empty.txt", {});
    v0.Add("big.txt", big);
    // The order of these Adds fixes the file indices 0 to 3 that version 1 names as the position
    // of each file in version 0.
    ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, ratio, nullptr, 0, u"first", u"the comment"), 0);
    FileList v1(dir / "v1");
    // The last argument is the index of the file in version 0. The checks below expect the
    // previous-index tag to carry it in its second 32-bit word (0 here, 1 for b.bin, 2 for
    // empty.txt).
    v1.Add("a.txt", a1, v0.PathOf("a.txt"), 0);
    v1.Add("b.bin", b0, v0.PathOf("b.bin"), 1);
    v1.Add("c.new", c1);
    // Declared identical rather than found identical. big.txt (index 3) is not listed, so version
    // 1 holds exactly four files: a.txt, b.bin, c.new and empty.txt.
    v1.AddIdentical("empty.txt", {}, 2);
    ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, ratio, nullptr, 0, u"second"), 0);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
  }

  // The setup most tests share: a new archive open in h, versions inserted by the test, then
  // CloseValidateAndRead.
  void CreateArchive(const ZtkFeatureParam& feature) {
    // Assigns the member h used by CloseValidateAndRead. An ASSERT here returns only from this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
    h = OpenArchive(archive, kZtkModeCreate, &feature);
    ASSERT_NE(h, nullptr);
  }
  // Closes h, has the independent checker validate the archive and reads its `count` versions back
  // (patches of a reference-only first version against `references`).
  void CloseValidateAndRead(size_t count, std::vector<StoredVersion>* versions,
                            const std::map<std::u16string, Bytes>& references = {}) {
    // The handle is closed before the checker and the reader open the file. Setting h to null
    // afterwards keeps a later step from closing it a second time.
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    h = nullptr;
    EXPECT_ARCHIVE_VALID(archive);
    *versions = Contents(archive, references);
    // Asserting the count first lets callers index versions[i] without going out of range.
    ASSERT_EQ(versions->size(), count);
  }

  ScratchDir dir;
  fs::path archive = dir / "a.ksw";
  ZtkFile* h = nullptr;
  // 300000 bytes, under one input piece of 512 KiB (524288 bytes).
  Bytes a0 = TextBytes(300000, 1);
  // Built from a0, so this relies on a0 being declared above it; reordering the members would read
  // an empty a0.
  Bytes a1 = Changed(a0, 150000, "a change in the middle of the text");
  Bytes b0 = RandomBytes(70000, 2);
  Bytes c1 = TextBytes(5000, 3);
  // 700000 bytes is more than one piece of 524288 bytes, so the file is read in two pieces.
  Bytes big = TextBytes(700000, 4);  // two input pieces, more than one output window
};

// The first bytes of a stream each compress ratio's codec writes (its method byte or its own header).
struct RatioCase {
  int32_t ratio;
  Bytes start;
};

class InsertRatioTest : public InsertTest, public ::testing::WithParamInterface<RatioCase> {};

// Runs once per ratio in the instantiation below. Every file of version 0 must be compressed with
// that ratio's codec, and every file of version 1 must be patched, stored identical or compressed
// as its entry asks.
TEST_P(InsertRatioTest, CompressedAndPatchVersionsRebuildAndPassTheChecker) {
  const RatioCase& c = GetParam();
  WriteTwoVersions(kCurrent, c.ratio);
  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 2u);

  const StoredVersion& v0 = versions[0];
  EXPECT_EQ(v0.type, TYPEDIR_FILEINSERTING_DEFLATE);
  EXPECT_EQ(v0.name, u"first");
  EXPECT_EQ(v0.comment, u"the comment");
  ASSERT_EQ(v0.files.size(), 4u);
  // empty.txt has no content member; nullptr stands for it and is compared with an empty Bytes.
  const Bytes* expected[] = {&a0, &b0, nullptr, &big};
  for (size_t i = 0; i < 4; ++i) {
    const StoredFile& f = v0.files[i];
    EXPECT_EQ(f.kind, kStorageCompressed);
    EXPECT_TRUE(f.hasBlock);
    EXPECT_EQ(f.tags.count(kTagPreviousIndex), 0u);
    EXPECT_EQ(f.content, expected[i] ? *expected[i] : Bytes{});
    EXPECT_TRUE(f.checksums.hasMD5);
    // Guards the std::equal below so that it never reads past the encoded stream. Even the empty
    // file must have a stream at least as long as the expected start.
    ASSERT_GE(f.encoded.size(), c.start.size());
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), f.encoded.begin())) << "ratio " << c.ratio;
  }

  const StoredVersion& v1 = versions[1];
  EXPECT_EQ(v1.type, TYPEDIR_PATCHFROMPREVIOUS);
  EXPECT_EQ(v1.name, u"second");
  EXPECT_EQ(v1.comment, u"");
  ASSERT_EQ(v1.files.size(), 4u);
  const StoredFile& a = v1.files[0];
  EXPECT_EQ(a.kind, kStoragePatch);
  EXPECT_EQ(a.content, a1);
  // The first word of a.txt's previous-index tag is expected to be 1. The second word, checked
  // next, is the index 0 passed when a.txt was added.
  EXPECT_EQ(Tag32(a, kTagPreviousIndex), 1u);
  EXPECT_EQ(Tag32(a, kTagPreviousIndex, 4), 0u);
  ASSERT_EQ(a.tags.at(kTagPatchStatistics).size(), 16u);
  // Two 64-bit counters: the first is the bytes copied from the same position, the second the
  // other copied bytes.
  const uint64_t same = ksw::LoadU64(a.tags.at(kTagPatchStatistics).data());
  const uint64_t other = ksw::LoadU64(a.tags.at(kTagPatchStatistics).data() + 8);
  EXPECT_GE(same, 150000u);  // before the change; after it the copies are shifted
  // a1 has 300034 bytes, of which 34 are new. More than 290000 copied bytes means the patch reused
  // nearly all of a0, and the sum can never exceed a1's size.
  EXPECT_GT(same + other, 290000u);
  EXPECT_LE(same + other, a1.size());
  // Inserting 34 bytes into 300000 should cost little, so a patch of 2000 bytes or more means the
  // matches were not found.
  EXPECT_LT(a.encoded.size(), 2000u);

  // Unchanged against its reference: no block, a zeroed location, CRC-32 alone, linked to b.bin.
  const StoredFile& b = v1.files[1];
  EXPECT_EQ(b.kind, kStorageIdentical);
  EXPECT_FALSE(b.hasBlock);
  // No block is written, so the position and encoded size are zero, while the plain size still
  // records the 70000 bytes.
  EXPECT_EQ(b.location.blockPosition, 0u);
  EXPECT_EQ(b.location.encodedSize, 0u);
  EXPECT_EQ(b.location.plainSize, b0.size());
  // The flags must equal CRC-32 alone: no stronger digest is recorded for a file that was never
  // encoded.
  EXPECT_EQ(b.checksums.flags, kCrcFlagCrc32);
  EXPECT_EQ(Tag32(b, kTagPreviousIndex, 4), 1u);
  EXPECT_EQ(b.tags.count(kTagPatchStatistics), 0u);
  EXPECT_EQ(b.content, b0);

  const StoredFile& n = v1.files[2];
  EXPECT_EQ(n.kind, kStorageCompressed);
  EXPECT_EQ(n.tags.count(kTagPreviousIndex), 0u);
  EXPECT_EQ(n.content, c1);

  const StoredFile& e = v1.files[3];
  EXPECT_EQ(e.kind, kStorageIdentical);
  EXPECT_FALSE(e.hasBlock);
  EXPECT_EQ(Tag32(e, kTagPreviousIndex, 4), 2u);
}

// Each case pairs a ratio with the leading bytes its stream must start with. The name generator
// turns ratio 9 into the test name "ratio9".
INSTANTIATE_TEST_SUITE_P(Ratios, InsertRatioTest,
                         ::testing::Values(RatioCase{9, {0x78}}, RatioCase{25, {'B', 'Z', 'h', '5'}},
                                           RatioCase{35, {0xC0}}, RatioCase{171, {0x05}},
                                           RatioCase{201, {0x28, 0xB5, 0x2F, 0xFD}},
                                           RatioCase{308, {0x04, 0x22, 0x4D, 0x18}}),
                         [](const auto& info) { return "ratio" + std::to_string(info.param.ratio); });

// With the first-generation feature set, identical files still get a block holding a fixed short
// patch. The current form (see b and e above) writes no block at all.
TEST_F(InsertTest, FirstGenerationFormKeepsIdenticalFilesAsShortPatches) {
  WriteTwoVersions(kFirstGeneration, 9);
  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 2u);
  // Declared identical: the fixed identical-file patch of its size.
  const StoredFile& e = versions[1].files[3];
  EXPECT_EQ(e.kind, kStorageIdentical);
  ASSERT_TRUE(e.hasBlock);
  uint8_t patch[64];
  // Built with size 0 to match the empty empty.txt. n is the patch's real length within the
  // 64-byte buffer.
  const uint32_t n = MakeDifStFileIdentical(patch, sizeof patch, 0);
  EXPECT_EQ(e.encoded, Bytes(patch, patch + n));
  // Found equal to its reference while read: the same short patch, with the CRC-32 alone.
  const StoredFile& b = versions[1].files[1];
  EXPECT_EQ(b.kind, kStorageIdentical);
  EXPECT_TRUE(b.hasBlock);
  // Built for b0's 70000 bytes: the fixed patch depends on the file's size, so an identical file
  // found while read gets a patch for its actual length.
  const uint32_t m = MakeDifStFileIdentical(patch, sizeof patch, b0.size());
  EXPECT_EQ(b.encoded, Bytes(patch, patch + m));
  EXPECT_EQ(b.checksums.flags, kCrcFlagCrc32);
  EXPECT_EQ(b.content, b0);
}

// Four copies of one 700000-byte reference in version 0. Each file of version 1 begins like its
// reference but differs in length or in its second piece only.
TEST_F(InsertTest, FilesThatBeginLikeTheirReference) {
  ASSERT_NO_FATAL_FAILURE(CreateArchive(kCurrent));
  const Bytes reference = TextBytes(700000, 21);
  FileList v0(dir / "v0");
  for (const char* name : {"tail", "prefix", "longer", "short"}) v0.Add(name, reference);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0), 0);
  Bytes tail = reference;
  // The first flip is at 600000, past the first piece's 524288 bytes, so the first piece is the
  // same as the reference. There are 1031 flips, one every 97 bytes up to 700000.
  for (size_t i = 600000; i < tail.size(); i += 97) tail[i] ^= 0x20;  // differs in the second piece only
  // Exactly 524288 bytes: the new file ends on the piece boundary.
  const Bytes prefix(reference.begin(), reference.begin() + 512 * 1024);  // exactly one piece
  Bytes longer = reference;
  longer.insert(longer.end(), c1.begin(), c1.end());
  // Only 100 bytes, far shorter than one piece.
  const Bytes shortPrefix(reference.begin(), reference.begin() + 100);
  FileList v1(dir / "v1");
  v1.Add("tail", tail, v0.PathOf("tail"), 0);
  v1.Add("prefix", prefix, v0.PathOf("prefix"), 1);
  v1.Add("longer", longer, v0.PathOf("longer"), 2);
  v1.Add("short", shortPrefix, v0.PathOf("short"), 3);
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1), 0);
  std::vector<StoredVersion> versions;
  ASSERT_NO_FATAL_FAILURE(CloseValidateAndRead(2, &versions));
  const Bytes* expected[] = {&tail, &prefix, &longer, &shortPrefix};
  for (size_t i = 0; i < 4; ++i) {
    const StoredFile& f = versions[1].files[i];
    EXPECT_EQ(f.kind, kStoragePatch) << i;
    EXPECT_EQ(f.content, *expected[i]) << i;
    ASSERT_EQ(f.tags.count(kTagPatchStatistics), 1u);
    // Same-position copies must cover at least min(size, 600000): 600000 for tail and longer,
    // 524288 for prefix, and 100 for short.
    EXPECT_GE(ksw::LoadU64(f.tags.at(kTagPatchStatistics).data()), std::min<uint64_t>(f.content.size(), 600000)) << i;
  }
  // About 1031 scattered single-byte changes must still give a patch under 40000 bytes.
  EXPECT_LT(versions[1].files[0].encoded.size(), 40000u);
}

// The same first-generation identical patch as above, but for a non-empty file: the patch encodes
// a0's size of 300000.
TEST_F(InsertTest, FirstGenerationIdenticalPatchOfALargerFile) {
  ASSERT_NO_FATAL_FAILURE(CreateArchive(kFirstGeneration));
  FileList v0(dir / "v0");
  v0.Add("a.txt", a0);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0), 0);
  FileList v1(dir / "v1");
  v1.AddIdentical("a.txt", a0, 0);
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1), 0);
  std::vector<StoredVersion> versions;
  ASSERT_NO_FATAL_FAILURE(CloseValidateAndRead(2, &versions));
  uint8_t patch[64];
  const uint32_t n = MakeDifStFileIdentical(patch, sizeof patch, a0.size());
  EXPECT_EQ(versions[1].files[0].encoded, Bytes(patch, patch + n));
  EXPECT_EQ(versions[1].files[0].content, a0);
}

// A stored version at ratio 9 must still write deflate-framed streams, which the test expects to
// be larger than the plain bytes.
TEST_F(InsertTest, StoredVersionKeepsContentsAtLevelZero) {
  ASSERT_NO_FATAL_FAILURE(CreateArchive(kCurrent));
  FileList v0(dir / "v0");
  v0.Add("a.txt", a0);
  v0.Add("empty", {});
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_STORE, v0, 9), 0);
  std::vector<StoredVersion> versions;
  ASSERT_NO_FATAL_FAILURE(CloseValidateAndRead(1, &versions));
  const StoredFile& f = versions[0].files[0];
  EXPECT_EQ(f.kind, kStorageStored);
  EXPECT_EQ(f.content, a0);
  EXPECT_GT(f.encoded.size(), a0.size());  // stored deflate blocks: no compression
  EXPECT_EQ(f.encoded[0], 0x78);
  EXPECT_EQ(f.encoded[1], 0x01);
  EXPECT_EQ(versions[0].files[1].kind, kStorageStored);
}

// With this feature set, reference-only files must carry MD5, SHA-1 and SHA-256. Version 0 keeps
// no contents, so reading version 1 needs a0 and b0 supplied as references.
TEST_F(InsertTest, ReferenceOnlyVersionRecordsChecksumsAndServesAsReference) {
  const ZtkFeatureParam feature{1, 1, 1, 1};
  ASSERT_NO_FATAL_FAILURE(CreateArchive(feature));
  FileList v0(dir / "v0");
  v0.Add("a.txt", a0);
  v0.Add("b.bin", b0);
  ASSERT_EQ(Insert(h, TYPEDIR_FILECRCONLY, v0, 9), 0);
  FileList v1(dir / "v1");
  v1.Add("a.txt", a1, v0.PathOf("a.txt"), 0);
  v1.Add("b.bin", b0, v0.PathOf("b.bin"), 1);
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, 9), 0);
  std::vector<StoredVersion> versions;
  // Without the reference map, the patches of version 1 could not be rebuilt, because version 0's
  // blocks hold no data.
  ASSERT_NO_FATAL_FAILURE(CloseValidateAndRead(2, &versions, {{u"a.txt", a0}, {u"b.bin", b0}}));
  for (const StoredFile& f : versions[0].files) {
    EXPECT_EQ(f.kind, kStorageReferenceOnly);
    EXPECT_TRUE(f.hasBlock);  // a block of 0 encoded bytes with its post-file and checksum records
    EXPECT_TRUE(f.encoded.empty());
    EXPECT_TRUE(f.checksums.hasMD5 && f.checksums.hasSHA1 && f.checksums.hasSHA256);
  }
  EXPECT_EQ(versions[1].files[0].kind, kStoragePatch);
  EXPECT_EQ(versions[1].files[0].content, a1);
  EXPECT_EQ(versions[1].files[1].kind, kStorageIdentical);
}

TEST_F(InsertTest, CallerDescribedReferenceVersionTakesTheEntriesValues) {
  // A local handle that shadows the member h; the fixture's h stays null throughout.
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  for (int i = 0; i < 2; ++i) {
    // Value-initialised so that every field not set below is zero. There is no source path: each
    // value the archive records must come from this entry.
    FileToAdd e{};
    e.name = v0.Keep(i ? u"two" : u"one");
    e.explicitKind = 1;
    e.kind = kStorageReferenceOnly;
    e.size = 1000 + i;
    e.crc = 0x12345678 + i;
    e.hasMD5 = 1;
    std::memset(e.md5, 0xA0 + i, 16);
    e.hasSHA256 = i;
    std::memset(e.sha256, 0x5A, 32);
    e.date.bytes[4] = 0x21;
    v0.entries.push_back(e);
  }
  std::vector<uint32_t> events;
  ProgressFn fn = [&](ProgressRecord* r) {
    events.push_back(r->event);
    return 1;
  };
  // Ratio -1 passes no compression parameters. Nothing is read, so only the three version-level
  // events may be sent and no sizing event.
  ASSERT_EQ(Insert(h, TYPEDIR_FILECRCONLY, v0, -1, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(events, (std::vector<uint32_t>{kProgressAllSizesKnown, kProgressVersionStarted, kProgressVersionComplete}));
  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 1u);
  for (int i = 0; i < 2; ++i) {
    const StoredFile& f = versions[0].files[i];
    EXPECT_EQ(f.kind, kStorageReferenceOnly);
    EXPECT_FALSE(f.hasBlock);
    EXPECT_EQ(f.location.plainSize, 1000u + i);
    EXPECT_EQ(f.checksums.crc, 0x12345678u + i);
    EXPECT_TRUE(f.checksums.hasMD5);
    EXPECT_EQ(f.checksums.md5[0], 0xA0 + i);
    EXPECT_EQ(f.checksums.hasSHA256, uint32_t(i));
    EXPECT_EQ(f.tags.at(kTagFileDate)[4], 0x21);
    EXPECT_EQ(f.tags.count(kTagPreviousIndex), 0u);  // the first version has no predecessor to name
  }
}

// Copies streams encoded in another archive. An entry with an explicit kind hands over encoded
// bytes, and the copy must store them unchanged and still rebuild a0 and a1.
TEST_F(InsertTest, ExplicitKindCopiesBytesEncodedElsewhere) {
  WriteTwoVersions(kCurrent, 171);
  const auto source = Contents(archive);
  ASSERT_EQ(source.size(), 2u);
  const StoredFile& compressed = source[0].files[0];
  const StoredFile& patched = source[1].files[0];

  const fs::path copy = dir / "copy.ksw";
  ZtkFile* h = OpenArchive(copy, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "c0");
  FileList v1(dir / "c1");
  const auto addEncoded = [](FileList& list, const StoredFile& f, const std::string& name) {
    // The entry's data is the encoded stream, not the plain file. Its plain size, CRC and MD5 come
    // from the source archive's record.
    const size_t i = list.Add(name, f.encoded);
    list[i].explicitKind = 1;
    list[i].kind = f.kind;
    list[i].size = f.content.size();
    list[i].crc = f.checksums.crc;
    list[i].hasMD5 = f.checksums.hasMD5;
    std::memcpy(list[i].md5, f.checksums.md5, 16);
  };
  addEncoded(v0, compressed, "a.txt");
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 9), 0);
  addEncoded(v1, patched, "a.txt");
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, 9), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(copy);
  const auto copied = Contents(copy);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].files[0].encoded, compressed.encoded);
  EXPECT_EQ(copied[0].files[0].content, a0);
  EXPECT_EQ(copied[1].files[0].kind, kStoragePatch);
  // The copied patch still names its predecessor: its first word is 1, as in the source archive.
  EXPECT_EQ(Tag32(copied[1].files[0], kTagPreviousIndex), 1u);
  EXPECT_EQ(copied[1].files[0].encoded, patched.encoded);
  EXPECT_EQ(copied[1].files[0].content, a1);
}

TEST_F(InsertTest, ChecksumsDatesAndStoreBack) {
  const ZtkFeatureParam feature{1, 1, 1, 1};
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &feature);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  v0.Add("given.txt", a0);
  v0.Add("disk.txt", b0);
  v0[0].dateGiven = 1;
  // A date the caller gives. It must be stored byte for byte, unlike disk.txt, whose date is read
  // from the file.
  const ZtkTm given{999, 59, 59, 23, 31, 12, 2023, 124};
  ConvertZtkTmToZtkInfoDate(&given, &v0[0].date);
  ZtkTm onDisk{};
  // Reads disk.txt's date before insertion. UINT64_MAX is the size query's failure value.
  ASSERT_NE(GetFileSizeAndDate(ksw::test::U16(v0.PathOf("disk.txt")).c_str(), &onDisk, nullptr), UINT64_MAX);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 9, nullptr, 0, nullptr, nullptr, nullptr, 1), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);

  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);  // checks CRC-32, MD5, SHA-1 and SHA-256 of every file
  ASSERT_EQ(versions.size(), 1u);
  for (const StoredFile& f : versions[0].files)
    EXPECT_TRUE(f.checksums.hasMD5 && f.checksums.hasSHA1 && f.checksums.hasSHA256);
  ZtkInfoDate stored;
  std::memcpy(stored.bytes, versions[0].files[0].tags.at(kTagFileDate).data(), 8);
  // The given date must reach the archive unchanged, without conversion.
  EXPECT_EQ(std::memcmp(stored.bytes, v0[0].date.bytes, 8), 0);
  std::memcpy(stored.bytes, versions[0].files[1].tags.at(kTagFileDate).data(), 8);
  ZtkTm tm{};
  ConvertZtkInfoDateToZtkTm(&stored, &tm);
  // A date read from disk is stored with the current zone code; its year, seconds and milliseconds
  // must still match the file's own.
  EXPECT_EQ(tm.zone, ksw::CurrentZoneCode());
  EXPECT_EQ(tm.year, onDisk.year);
  EXPECT_EQ(tm.seconds, onDisk.seconds);
  EXPECT_EQ(tm.milliseconds, onDisk.milliseconds);

  // Store-back: measured values in the entries; a given date stays.
  const StoredFile& disk = versions[0].files[1];
  EXPECT_EQ(v0[1].size, b0.size());
  EXPECT_EQ(v0[1].crc, Crc(b0));
  EXPECT_TRUE(v0[1].hasMD5 && v0[1].hasSHA1 && v0[1].hasSHA256);
  EXPECT_EQ(std::memcmp(v0[1].sha256, disk.checksums.sha256, 32), 0);
  // The date stored back into disk.txt's entry must be the same 8 bytes that were written to the
  // archive.
  EXPECT_EQ(std::memcmp(v0[1].date.bytes, disk.tags.at(kTagFileDate).data(), 8), 0);
  EXPECT_EQ(std::memcmp(v0[0].date.bytes, versions[0].files[0].tags.at(kTagFileDate).data(), 8), 0);
}

TEST_F(InsertTest, VirtualSourceAndExtraTags) {
  const char16_t* name = u"*insert-test-source";
  // Creates a source under this name through the low-level layer, sized for c1. The entry below
  // reads it during Insert, and it is deleted only after the archive is closed.
  LowLevelHandle* v = OpenLowLevel(name, kLowLevelCreate, 0, 0, c1.size(), nullptr);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(LowLevelWrite(v, c1.data(), uint32_t(c1.size()), nullptr), c1.size());
  LowLevelClose(v, nullptr);
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  FileToAdd e{};
  e.name = u"dir/virtual.txt";
  e.sourcePath = name;
  // The tag list is owned by TagListPtr and must outlive Insert, which reads it through
  // e.extraTags.
  ksw::TagListPtr extra(CreateTagList());
  SetTag(extra.get(), 3000, "xyz", 3);
  SetTag(extra.get(), 2, "ignored", 7);  // the engine's own name replaces it
  e.extraTags = extra.get();
  v0.entries.push_back(e);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 9), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  DeleteVirtualFile(name, 0);
  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].files[0].name, u"dir/virtual.txt");
  EXPECT_EQ(versions[0].files[0].content, c1);
  // A caller tag number with no meaning of its own is written through unchanged, with its three
  // bytes.
  EXPECT_EQ(versions[0].files[0].tags.at(3000), Bytes({'x', 'y', 'z'}));
}

// A reference of 0 bytes still makes version 1's file a patch rather than a compressed file.
TEST_F(InsertTest, EmptyReferenceIsAValidReference) {
  ASSERT_NO_FATAL_FAILURE(CreateArchive(kCurrent));
  FileList v0(dir / "v0");
  v0.Add("grows.txt", {});
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0), 0);
  FileList v1(dir / "v1");
  v1.Add("grows.txt", c1, v0.PathOf("grows.txt"), 0);
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1), 0);
  std::vector<StoredVersion> versions;
  ASSERT_NO_FATAL_FAILURE(CloseValidateAndRead(2, &versions));
  EXPECT_EQ(versions[1].files[0].kind, kStoragePatch);
  EXPECT_EQ(versions[1].files[0].content, c1);
}

TEST_F(InsertTest, VersionHeldInMemoryIsWrittenAsAPatch) {
  // The archive is compared with its earlier bytes while this handle holds it, which Windows refuses to
  // every other open: the comparison runs natively only.
  if (Win32Build()) GTEST_SKIP() << "Windows refuses reading an archive that is held open for writing";
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  v0.Add("a.txt", a0);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0), 0);
  const Bytes before = ReadFile(archive);

  // The new version of a.txt against version 0's file: same-position copy, literal, shifted copy.
  const std::string added = "text held in memory";
  // target = a0[0, 100000) + 19 literal bytes + a0[100000, 300000), 300019 bytes in all, matching
  // the three RamDif steps below.
  Bytes target(a0.begin(), a0.begin() + 100000);
  target.insert(target.end(), added.begin(), added.end());
  target.insert(target.end(), a0.begin() + 100000, a0.end());
  RamDif* memory = CreateRamDif(target.size());
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(AppendRamDifCopy(memory, 0, 100000), 0);
  ASSERT_EQ(AppendRamDifLiteral(memory, reinterpret_cast<const uint8_t*>(added.data()), uint32_t(added.size())), 0);
  ASSERT_EQ(AppendRamDifCopy(memory, 100000, a0.size() - 100000), 0);
  ASSERT_EQ(ksw::FinaliseRamDif(memory), 0);

  FileList v1(dir / "v1");
  FileToAdd e{};
  e.name = u"a.txt";
  // The entry's content is the RamDif, not a file. Size, CRC and MD5 must be supplied, since no
  // plain bytes exist to measure.
  e.source = memory;
  e.size = target.size();
  e.crc = Crc(target);
  e.hasMD5 = 1;
  const Bytes md5 = DigestOf(ksw::plat::DigestKind::kMd5, target);
  ASSERT_EQ(md5.size(), 16u);
  std::memcpy(e.md5, md5.data(), 16);
  e.date.bytes[0] = 7;
  v1.entries.push_back(e);

  // Only a patch version can take it; the archive stays as it was.
  EXPECT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v1, 9), kKswBadParameter);
  EXPECT_EQ(ReadFile(archive), before);

  std::vector<uint32_t> events;
  ProgressFn fn = [&](ProgressRecord* r) {
    events.push_back(r->event);
    return 1;
  };
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, 9, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  // The RamDif is freed only after the handle is closed, so it outlives every use Insert could
  // make of it.
  FreeRamDif(memory);
  ASSERT_GE(events.size(), 6u);
  // One Sizing event for the single entry, then the version start and the first piece, with no
  // FileStarting before it.
  EXPECT_EQ(std::vector<uint32_t>(events.begin(), events.begin() + 4),
            (std::vector<uint32_t>{kProgressSizing, kProgressAllSizesKnown, kProgressVersionStarted, kProgressPiece}));
  EXPECT_EQ(std::vector<uint32_t>(events.end() - 2, events.end()),
            (std::vector<uint32_t>{kProgressFileWritten, kProgressVersionComplete}));

  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 2u);
  const StoredFile& f = versions[1].files[0];
  EXPECT_EQ(f.kind, kStoragePatch);
  EXPECT_EQ(f.content, target);
  EXPECT_TRUE(f.checksums.hasMD5);
  EXPECT_EQ(f.tags.at(kTagFileDate)[0], 7);
  EXPECT_EQ(Tag32(f, kTagPreviousIndex), 1u);
  EXPECT_EQ(ksw::LoadU64(f.tags.at(kTagPatchStatistics).data()), 100000u);
  EXPECT_EQ(ksw::LoadU64(f.tags.at(kTagPatchStatistics).data() + 8), a0.size() - 100000);
}

TEST_F(InsertTest, ProgressEventsAndCounters) {
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  v0.Add("a.txt", a0);
  v0.Add("b.bin", b0);
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0), 0);

  FileList v1(dir / "v1");
  // 600000 bytes gives two input pieces, hence the two Piece events for a.txt in the sequence
  // below.
  const Bytes a2 = TextBytes(600000, 9);  // two input pieces
  v1.Add("a.txt", a2, v0.PathOf("a.txt"), 0);
  // Declared identical, b.bin gets no Sizing or FileStarting event. That leaves two Sizing events,
  // and the total is only a2 + c1 = 605000 bytes.
  v1.AddIdentical("b.bin", b0, 1);
  v1.Add("c.new", c1);
  std::vector<uint32_t> events;
  ProgressFn fn = [&](ProgressRecord* r) {
    events.push_back(r->event);
    EXPECT_EQ(r->archive, h);
    EXPECT_EQ(r->reply, 0u);
    EXPECT_EQ(r->directoryType, TYPEDIR_PATCHFROMPREVIOUS);
    // No event of this insertion reports a reference path, not even ReferenceOpening.
    EXPECT_EQ(r->referencePath, nullptr);
    if (r->event == kProgressSizing || r->event == kProgressFileStarting) {
      EXPECT_EQ(r->skip, 0u);
      EXPECT_EQ(r->sourcePath, v1[r->fileIndex].sourcePath);
      EXPECT_EQ(r->name, v1[r->fileIndex].name);
    }
    if (r->event == kProgressAllSizesKnown) {
      EXPECT_EQ(r->plainTotal, a2.size() + c1.size());
    }
    if (r->event == kProgressFileWritten) {
      EXPECT_EQ(r->filePlainDone, r->fileSize);
      EXPECT_EQ(r->fileSize, r->fileIndex == 0 ? a2.size() : c1.size());
    }
    if (r->event == kProgressVersionComplete) {
      EXPECT_EQ(r->plainDone, r->plainTotal);
    }
    // Encoded progress only moves in whole 128 KiB windows, so any other value fails here.
    EXPECT_EQ(r->encodedDone % (128 * 1024), 0u);
    return 1;
  };
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v1, 9, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(events, (std::vector<uint32_t>{kProgressSizing, kProgressSizing, kProgressAllSizesKnown, kProgressVersionStarted,
                           kProgressFileStarting, kProgressReferenceOpening, kProgressPiece, kProgressPiece,
                           kProgressFileWritten, kProgressReferenceReleased, kProgressFileStarting,
                           kProgressPiece, kProgressFileWritten, kProgressVersionComplete}));
  EXPECT_ARCHIVE_VALID(archive);
}

TEST_F(InsertTest, EncodedProgressCountsFullWindows) {
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  // 307200 random bytes. They do not compress, so the encoded stream passes 262144 bytes (two full
  // windows) and ends with a partial window that is never counted.
  const Bytes noise = RandomBytes(300 * 1024, 5);
  v0.Add("noise", noise);
  uint64_t atEnd = 0;
  ProgressFn fn = [&](ProgressRecord* r) {
    if (r->event == kProgressFileWritten) atEnd = r->fileEncodedDone;
    return 1;
  };
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 9, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(atEnd, 2u * 128 * 1024);  // random bytes do not shrink: two full windows and a partial one
}

TEST_F(InsertTest, SkippingAtSizingOnlyLeavesTheTotals) {
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  v0.Add("a.txt", a0);
  v0.Add("c.txt", c1);
  uint64_t total = 0;
  ProgressFn fn = [&](ProgressRecord* r) {
    if (r->event == kProgressSizing && r->fileIndex == 0) r->skip = 1;
    if (r->event == kProgressAllSizesKnown) total = r->plainTotal;
    return 1;
  };
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 9, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(total, c1.size());
  EXPECT_EQ(Contents(archive).at(0).files.size(), 2u);
}

TEST_F(InsertTest, SkippingAtFileStartDropsTheFile) {
  WriteTwoVersions(kCurrent, 9);
  ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v2(dir / "v2");
  v2.Add("a.txt", a0, dir / "v1" / "a.txt", 0);
  v2.Add("b.bin", b0, dir / "v1" / "b.bin", 1);
  v2.Add("c.new", c1, dir / "v1" / "c.new", 2);
  ProgressFn fn = [&](ProgressRecord* r) {
    // Skipping b.bin at file start leaves it out of version 2, so that version has two files.
    // c.new, equal to its reference in version 1, is stored identical.
    if (r->event == kProgressFileStarting && r->fileIndex == 1) r->skip = 1;
    return 1;
  };
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2, 9, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 3u);
  ASSERT_EQ(versions[2].files.size(), 2u);
  EXPECT_EQ(versions[2].files[0].content, a0);
  EXPECT_EQ(versions[2].files[1].name, u"c.new");
  EXPECT_EQ(versions[2].files[1].kind, kStorageIdentical);
}

TEST_F(InsertTest, VersionListStartsEmptyAndHoldsNameAndComment) {
  WriteTwoVersions(kCurrent, 9);
  ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
  ASSERT_NE(h, nullptr);
  // A stale list for the next version number (left by some earlier writer).
  SetDirectoryTag(GetZtkTagBlockFloat(h), 2, kTagVersionComment, u"stale", 12);
  FileList v2(dir / "v2");
  v2.AddIdentical("a.txt", a1, 0);
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2, 9, nullptr, 0, u"third"), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  const auto versions = Contents(archive);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[2].name, u"third");
  EXPECT_EQ(versions[2].comment, u"");
  EXPECT_EQ(versions[0].name, u"first");
}

// ---- failures and stops leave the archive as it was ----------------------------------------------

class InsertLeavesArchiveTest : public InsertTest {
 protected:
  // Each test starts from the two-version archive and keeps its bytes in `before` for the
  // byte-for-byte comparisons.
  void SetUp() override {
    WriteTwoVersions(kCurrent, 9);
    before = ReadFile(archive);
  }
  // The version a third insertion would add: a patch of two input pieces (reference mapped), an
  // unchanged file through its reference, a new file.
  void FillThirdVersion(FileList& v2) {
    // a2 (540000 bytes) against version 1's a.txt as reference index 0: two pieces, so two Piece
    // events.
    v2.Add("a.txt", a2, dir / "v1" / "a.txt", 0);
    // Unchanged but not declared identical: it is sized, read in one piece and found equal through
    // its reference.
    v2.Add("b.bin", b0, dir / "v1" / "b.bin", 1);
    v2.Add("d.new", c1);
  }
  // Byte for byte as before the call (the archive is complete on disk even while its handle is open).
  void ExpectUnchanged(const std::string& what) { EXPECT_EQ(ReadFile(archive), before) << what; }
  // After closing: the two versions read back, and a third one can still be added.
  void ExpectTwoVersionsThenAddThird(ZtkFile* h, bool runChecker = false) {
    // Takes the handle left open after a failure or stop, and proves it can still add a version.
    FileList again(dir / "again");
    FillThirdVersion(again);
    EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, again, 9, nullptr, 0, u"third"), 0);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    if (runChecker) {
      EXPECT_ARCHIVE_VALID(archive);
    }
    const auto versions = Contents(archive);
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[1].files[0].content, a1);
    EXPECT_EQ(versions[2].name, u"third");
    EXPECT_EQ(versions[2].comment, u"");
    EXPECT_EQ(versions[2].files[0].content, a2);
  }
  Bytes before;
  Bytes a2 = TextBytes(540000, 11);  // two input pieces
};

TEST_F(InsertLeavesArchiveTest, ThirdVersionSendsEveryEvent) {
  ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v2(dir / "v2");
  FillThirdVersion(v2);
  std::vector<uint32_t> events;
  ProgressFn fn = [&](ProgressRecord* r) {
    events.push_back(r->event);
    return 1;
  };
  ASSERT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2, 9, CallProgressFn, UserOf(fn)), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  // Three Sizing events, since no entry is declared identical. a.txt and b.bin each open and
  // release a reference, and only a.txt has two pieces.
  EXPECT_EQ(events, (std::vector<uint32_t>{kProgressSizing, kProgressSizing, kProgressSizing, kProgressAllSizesKnown,
                           kProgressVersionStarted, kProgressFileStarting, kProgressReferenceOpening,
                           kProgressPiece, kProgressPiece, kProgressFileWritten, kProgressReferenceReleased,
                           kProgressFileStarting, kProgressReferenceOpening, kProgressPiece,
                           kProgressFileWritten, kProgressReferenceReleased, kProgressFileStarting,
                           kProgressPiece, kProgressFileWritten, kProgressVersionComplete}));
}

// Stop at the given occurrence of an event (counted in the sequence of the test above).
struct StopCase {
  // 1-based occurrence of the event at which the callback asks to stop.
  uint32_t event;
  int occurrence;
};

class InsertStopTest : public InsertLeavesArchiveTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(InsertStopTest, StopLeavesEarlierVersionsByteForByte) {
  // The archive is compared with its earlier bytes while this handle holds it, which Windows refuses to
  // every other open: the comparison runs natively only.
  if (Win32Build()) GTEST_SKIP() << "Windows refuses reading an archive that is held open for writing";
  const StopCase c = GetParam();
  ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v2(dir / "v2");
  FillThirdVersion(v2);
  int seen = 0;
  ProgressFn stop = [&](ProgressRecord* r) { return r->event == c.event && ++seen == c.occurrence ? 0 : 1; };
  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2, 9, CallProgressFn, UserOf(stop), u"never", u"seen", &err),
            kKswStopped);
  EXPECT_EQ(seen, c.occurrence);
  EXPECT_EQ(GetErrorNumber(err), kKswStopped);
  FreeErrorInfoBlock(err);
  uint32_t count = 0;
  ZtkGetNbDir(h, &count, nullptr);
  // The stopped version is not counted: the handle still reports two versions.
  EXPECT_EQ(count, 2u);
  const void* data;
  uint32_t length;
  EXPECT_EQ(GetTagBlockFloat(GetZtkTagBlockFloat(h), 2, kTagSetDirectorySubid, kTagVersionName, &data, &length), 0);
  ExpectUnchanged("stopped");
  ExpectTwoVersionsThenAddThird(h);
}

// Each occurrence must exist in the sequence of ThirdVersionSendsEveryEvent: at most 3 Sizing, 3
// FileStarting, 2 ReferenceOpening, 4 Piece, 3 FileWritten and 2 ReferenceReleased events. A
// higher occurrence would never be reached, and Insert would return 0.
INSTANTIATE_TEST_SUITE_P(
    Events, InsertStopTest,
    ::testing::Values(StopCase{kProgressSizing, 1}, StopCase{kProgressSizing, 3}, StopCase{kProgressAllSizesKnown, 1},
                      StopCase{kProgressVersionStarted, 1}, StopCase{kProgressFileStarting, 1},
                      StopCase{kProgressFileStarting, 3}, StopCase{kProgressReferenceOpening, 1},
                      StopCase{kProgressReferenceOpening, 2}, StopCase{kProgressPiece, 1}, StopCase{kProgressPiece, 2},
                      StopCase{kProgressPiece, 4}, StopCase{kProgressFileWritten, 1}, StopCase{kProgressFileWritten, 3},
                      StopCase{kProgressReferenceReleased, 1}, StopCase{kProgressReferenceReleased, 2},
                      StopCase{kProgressVersionComplete, 1}),
    [](const auto& info) {
      return "event" + std::to_string(info.param.event) + "at" + std::to_string(info.param.occurrence);
    });

TEST_F(InsertLeavesArchiveTest, FailuresLeaveEarlierVersionsByteForByte) {
  // The archive is compared with its earlier bytes while this handle holds it, which Windows refuses to
  // every other open: the comparison runs natively only.
  if (Win32Build()) GTEST_SKIP() << "Windows refuses reading an archive that is held open for writing";
  struct Case {
    const char* what;
    std::function<void(FileList&)> spoil;
    int result;
    const char* namedFile;  // the file the error block names
    // Zero means no limit; only the last case sets one.
    uint64_t mapLimit = 0;  // nonzero: views larger than this fail, as in a full 32-bit address space
  };
  const Case cases[] = {
      {"missing source", [&](FileList& v) { fs::remove(v.PathOf("d.new")); }, kKswIoError, "d.new"},
      {"missing reference", [&](FileList& v) { v[1].referencePath = v.Keep(U16(dir / "nowhere")); }, kKswIoError,
       "nowhere"},
      {"every entry a folder",
       [&](FileList& v) {
         // With no file left to add, the version is refused as a bad parameter. No file is named.
         for (auto& e : v.entries) e.isFolder = 1;
       },
       kKswBadParameter, nullptr},
      {"an entry without a name", [&](FileList& v) { v[2].name = nullptr; }, kKswBadParameter, nullptr},
      // The reference is often a temporary rebuild of the previous version: the error names the file
      // being added, which the user knows.
      {"a reference without address space", [](FileList&) {}, kKswNoMemory, "v2/a.txt", 1},
  };
  // Each case opens a fresh handle and spoils a fresh copy of the third version. The archive is
  // checked before and after the close, so neither the failed call nor the close may write.
  for (const Case& c : cases) {
    ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
    ASSERT_NE(h, nullptr);
    FileList v2(dir / "v2");
    FillThirdVersion(v2);
    c.spoil(v2);
    ErrorInfoBlock* err = nullptr;
    {
      // The map limit holds only around Insert and is lifted before the checks and the close.
      std::optional<ScopedMapLimit> limit;
      if (c.mapLimit) limit.emplace(c.mapLimit);
      EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2, 9, nullptr, 0, u"never", nullptr, &err), c.result)
          << c.what;
    }
    EXPECT_EQ(GetErrorNumber(err), c.result) << c.what;
    if (c.namedFile) {
      const char16_t* file = ksw::ErrorFileName(err);
      ASSERT_NE(file, nullptr) << c.what;
      // A substring match, because the error names a full path that ends in the listed name.
      EXPECT_NE(std::u16string(file).find(U16(std::string(c.namedFile))), std::u16string::npos) << c.what;
    }
    FreeErrorInfoBlock(err);
    ExpectUnchanged(c.what);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    ExpectUnchanged(c.what);
  }
  ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
  ASSERT_NE(h, nullptr);
  ExpectTwoVersionsThenAddThird(h, true);
}

TEST_F(InsertLeavesArchiveTest, ASourceCutShortWhileReadIsAnError) {
  // Windows refuses to cut a file short while the engine reads it (it shares no writing).
  if (Win32Build()) GTEST_SKIP() << "Windows refuses to cut short a file that is open for reading";
  ZtkFile* h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v2(dir / "v2");
  FillThirdVersion(v2);
  ProgressFn cut = [&](ProgressRecord* r) {
    // At the second piece of a.txt (after 524288 bytes were read), the 540000-byte source is cut
    // to 530000. The read then ends short of the size found at sizing.
    if (r->event == kProgressPiece && r->fileIndex == 0 && r->filePlainDone > 0) fs::resize_file(v2.PathOf("a.txt"), 530000);
    return 1;
  };
  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2, 9, CallProgressFn, UserOf(cut), nullptr, nullptr, &err),
            kKswIoError);
  ASSERT_NE(ksw::ErrorFileName(err), nullptr);
  EXPECT_EQ(std::u16string(ksw::ErrorFileName(err)), U16(v2.PathOf("a.txt")));
  FreeErrorInfoBlock(err);
  ExpectUnchanged("cut short");
  ExpectTwoVersionsThenAddThird(h);
}

TEST_F(InsertLeavesArchiveTest, HandlesThatCannotTakeAVersion) {
  FileList v2(dir / "v2");
  FillThirdVersion(v2);
  // Opened read-only, so any insertion must be refused.
  ZtkFile* h = OpenArchive(archive, kZtkModeRead);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, v2), kKswBadParameter);
  EXPECT_EQ(InsertDirectoryinZtkFile(h, 5, v2.count(), v2.entries.data(), 0, nullptr, nullptr, nullptr, nullptr, 0,
                                     nullptr),
            kKswBadParameter);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  h = OpenArchive(archive, kZtkModeReadWrite);
  ASSERT_NE(h, nullptr);
  // A count of zero entries is refused even on a writable handle.
  EXPECT_EQ(InsertDirectoryinZtkFile(h, TYPEDIR_PATCHFROMPREVIOUS, 0, v2.entries.data(), 0, nullptr, nullptr, nullptr,
                                     nullptr, 0, nullptr),
            kKswBadParameter);
  EXPECT_EQ(InsertDirectoryinZtkFile(nullptr, TYPEDIR_PATCHFROMPREVIOUS, v2.count(), v2.entries.data(), 0, nullptr,
                                     nullptr, nullptr, nullptr, 0, nullptr),
            kKswBadParameter);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  ExpectUnchanged("refused");
}

}  // namespace

namespace {

// A large file is reported piece by piece, whatever its codec, also when a worker encodes it while the
// inserting thread waits for it: the events then come as the worker reads on, not all at once when it
// is done. A stop asked within the file ends the insertion there and leaves the archive as it was.
struct LargeFileCase {
  const char* what;
  uint32_t type;
  // Passed to Insert unchanged for a stored version, which needs no codec.
  int32_t ratio;  // -1: no compression parameters
  // The encoder takes long enough over the file that its tail, changed at the file's first event, is
  // read after the change when the events come as the file is read.
  bool slow;
};

class LargeFileProgressTest : public InsertTest, public ::testing::WithParamInterface<LargeFileCase> {
 protected:
  // Runs even when an assertion ends the test early, so the worker settings of the loop below
  // never leak into later tests.
  void TearDown() override {
    ksw::SetInsertWorkerLimit(0);
    ksw::SetInsertInputPerWorker(0);
  }
};

TEST_P(LargeFileProgressTest, ReportedPieceByPieceAndStoppedWithin) {
  const LargeFileCase& c = GetParam();
  constexpr uint32_t kPieces = 12;
  // 12 pieces of 524288 bytes make a 6291456-byte file.
  constexpr size_t kPiece = 512 * 1024;
  // A patch is made against a previous version that differs every 64 KiB.
  const Bytes large = TextBytes(kPieces * kPiece, 22);
  Bytes previous = large;
  // Flips 96 bytes, one at 1000 and every 65536 after, so the patch case has a close but differing
  // reference.
  for (size_t at = 1000; at < previous.size(); at += 65536) previous[at] ^= 0x55;
  // Version 0 holds the file's previous version, the reference of a patch.
  h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  ASSERT_NE(h, nullptr);
  FileList v0(dir / "v0");
  v0.Add("large.bin", previous);
  // Version 0 holds `previous`, the reference used by the patch cases.
  ASSERT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, 1), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  h = nullptr;
  const Bytes before = ReadFile(archive);

  FileList v1(dir / "v1");
  const fs::path source = v1.PathOf("large.bin");
  // The large file last: with workers, one of them takes it first, and the inserting thread comes to it
  // while that worker encodes it.
  v1.Add("small-1.txt", TextBytes(3000, 23));
  v1.Add("small-2.txt", TextBytes(5000, 24));
  // Only the patch cases give a reference. The others pass an empty path and compress the file.
  v1.Add("large.bin", large, c.type == TYPEDIR_PATCHFROMPREVIOUS ? v0.PathOf("large.bin") : fs::path(), 0);
  // Index 2: the large file is added third, after the two small ones.
  constexpr uint32_t kLarge = 2;
  // The tail of the source changed, its date kept.
  const bool changeTail = c.slow && !Win32Build();  // Windows shares no writing of a file being read
  Bytes changedLarge = large;
  std::fill(changedLarge.end() - 4096, changedLarge.end(), uint8_t('#'));
  const auto changeTheTail = [&] {
    // The modification time is saved and restored around the write, so the change cannot be told
    // from the file's date.
    const auto date = fs::last_write_time(source);
    {
      std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(large.size() - 4096));
      f.write(reinterpret_cast<const char*>(changedLarge.data() + large.size() - 4096), 4096);
    }
    fs::last_write_time(source, date);
  };

  // The same file is run once on the calling thread and once with three workers.
  for (const uint32_t workers : {1u, 3u}) {
    const std::string what = std::string(c.what) + (workers > 1 ? ", with workers" : ", on the calling thread");
    ksw::SetInsertWorkerLimit(workers);
    // One input per worker, so workers start even for this small list.
    ksw::SetInsertInputPerWorker(1);

    // Stopped at the file's third piece: the archive is as it was, and nothing is left beside it.
    uint32_t pieces = 0;
    ProgressFn stop = [&](ProgressRecord* r) {
      if (r->event != kProgressPiece || r->fileIndex != kLarge) return 1;
      // At each Piece event, filePlainDone is the bytes done before that piece: 0, 524288, 1048576
      // and so on.
      EXPECT_EQ(r->filePlainDone, pieces * kPiece) << what;
      // Stops at the third piece, before the file is done.
      return ++pieces == 3 ? 0 : 1;
    };
    h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Insert(h, c.type, v1, c.ratio, CallProgressFn, UserOf(stop)), kKswStopped) << what;
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    h = nullptr;
    EXPECT_EQ(pieces, 3u) << what;
    EXPECT_TRUE(ReadFile(archive) == before) << what;
    std::vector<std::string> beside;
    // After the stop, the scratch directory must hold only the archive and the two source folders.
    for (const auto& e : fs::directory_iterator(dir.path())) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"a.ksw", "v0", "v1"})) << what;

    // Written whole: every piece reported; with the tail changed at the first, the file as read after it.
    pieces = 0;
    ProgressFn count = [&](ProgressRecord* r) {
      if (r->event != kProgressPiece || r->fileIndex != kLarge) return 1;
      EXPECT_EQ(r->filePlainDone, pieces * kPiece) << what;
      if (++pieces == 1 && changeTail) changeTheTail();
      return 1;
    };
    h = OpenArchive(archive, kZtkModeReadWrite, &kCurrent);
    ASSERT_NE(h, nullptr);
    ErrorInfoBlock* err = nullptr;
    EXPECT_EQ(Insert(h, c.type, v1, c.ratio, CallProgressFn, UserOf(count), nullptr, nullptr, &err), 0)
        << what << ": " << (ksw::ErrorMessage(err) ? ksw::Utf16ToUtf8(ksw::ErrorMessage(err)) : "");
    FreeErrorInfoBlock(err);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    h = nullptr;
    EXPECT_EQ(pieces, kPieces) << what;
    const auto versions = Contents(archive);
    ASSERT_EQ(versions.size(), 2u) << what;
    // When the tail was changed, the stored content must be the changed file.
    EXPECT_TRUE(versions[1].files[kLarge].content == (changeTail ? changedLarge : large)) << what;

    // Back to version 0 alone and the source as it was, for the next run.
    WriteFile(archive, before);
    WriteFile(source, large);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, LargeFileProgressTest,
    ::testing::Values(LargeFileCase{"deflate", TYPEDIR_FILEINSERTING_DEFLATE, 9, true},
                      LargeFileCase{"stored", TYPEDIR_FILEINSERTING_STORE, -1, false},
                      LargeFileCase{"bzip2", TYPEDIR_FILEINSERTING_DEFLATE, 21, true},
                      LargeFileCase{"xz", TYPEDIR_FILEINSERTING_DEFLATE, 41, true},
                      LargeFileCase{"xz multithreaded", TYPEDIR_FILEINSERTING_DEFLATE, 271, false},
                      LargeFileCase{"Zstandard", TYPEDIR_FILEINSERTING_DEFLATE, 171, false},
                      LargeFileCase{"Zstandard with workers", TYPEDIR_FILEINSERTING_DEFLATE, 601, false},
                      LargeFileCase{"LZ4 frame", TYPEDIR_FILEINSERTING_DEFLATE, 308, false},
                      LargeFileCase{"FastLZ blocks", TYPEDIR_FILEINSERTING_DEFLATE, 71, false},
                      LargeFileCase{"LZ4 blocks", TYPEDIR_FILEINSERTING_DEFLATE, 101, false},
                      LargeFileCase{"LZFSE blocks", TYPEDIR_FILEINSERTING_DEFLATE, 161, false},
                      LargeFileCase{"patch", TYPEDIR_PATCHFROMPREVIOUS, 9, false},
                      LargeFileCase{"patch with xz channels", TYPEDIR_PATCHFROMPREVIOUS, 41, false}),
    [](const auto& info) {
      // Keeps only the letters and digits of `what`, so "xz multithreaded" becomes
      // "xzmultithreaded".
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
