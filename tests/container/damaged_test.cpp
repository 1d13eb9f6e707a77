// Archives built byte by byte: the first generation's form (kind-4 table, texts in the directory
// blocks) that reads and converts, and a table of damaged containers that must fail cleanly.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/directory_info.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_reader.h"
#include "core/container/ztk_writer.h"
#include "core/platform/utf.h"
#include "container/container_writer.h"
#include "support/archive_builder.h"
#include "support/archive_check.h"
#include "support/test_support.h"

using namespace ksw::test;

namespace {

// Unlike Open, no error block is requested and nothing is expected; the caller always receives the
// open result through result.
ZtkFile* OpenFile(const std::filesystem::path& p, uint32_t mode, int* result) {
  const std::u16string name = U16(p);
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  *result = ZtkFileOpen(&param, &h, nullptr);
  return h;
}

// Opens the image and reads everything there is to read: all directory information and every
// file's data with its post-file records. The first failure, or 0.
int ReadEverything(const std::filesystem::path& p) {
  int r;
  ZtkFile* h = OpenFile(p, kZtkModeRead, &r);
  if (!h) return r;
  uint32_t count = 0;
  // r receives the failure of the whole reading; on failure the loop below does not run.
  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &r);
  for (uint32_t v = 0; all && v < count && r == 0; ++v) {
    for (uint32_t i = 0; i < all[v]->fileCount && r == 0; ++i) {
      const void* loc;
      uint32_t len;
      ksw::ztk::FileLocation l;
      // Files with no location tag, with a location that does not parse, or with a block length of
      // 0 have no data block and are skipped.
      if (!GetTag(all[v]->fileTagLists[i], kTagFileLocation, &loc, &len) || !ksw::ztk::ParseFileLocation(loc, len, &l) ||
          l.blockLength == 0)
        continue;
      uint32_t type = 0, got = 0, records = 0;
      uint64_t encoded, plain;
      ZtkCrcInfoParam* params = nullptr;
      uint8_t buffer[64];
      // The location must lead to a file block, type 1; any other block type ends the reading with
      // -1.
      if ((r = ZtkSeekToBlock(h, l.blockPosition, nullptr)) || (r = ZtkRGetNextBlockType(h, &type, nullptr))) break;
      if (type != 1) {
        r = -1;
        break;
      }
      if ((r = ZtkROpenNextFileAndTagBeforeFile(h, nullptr, &encoded, &plain, nullptr, nullptr))) break;
      // Encoded data is pulled in 64-byte chunks until a read returns no bytes or fails, so the
      // whole stream and its checks are consumed before the post-file records.
      do r = ZtkRReadFileEncoded(h, buffer, sizeof buffer, &got, nullptr);
      while (r == 0 && got);
      if (r == 0) r = ZtkRReadGetPostFile(h, &plain, &records, &params, nullptr);
      // The checksum parameters from each file are freed before the next file is read.
      ZtkFree(params);
    }
  }
  FreeAllDirInfo(all, count);
  // The archive is closed on every path once it has been opened, so the returned r is the first
  // failure and not the close result.
  ZtkClose(h, nullptr);
  return r;
}

// Each test gets its own scratch directory and a 500-byte text as file content.
class DamagedTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  Bytes content = TextBytes(500, 3);

  // One version with one stored file and a tag-list set; positions known from the builder.
  struct Good {
    Bytes image;
    TableRow row;
    uint64_t setPosition;
  };
  // A version of type 3 with the single file "a" of kind 4, plus a tag set with one entry under
  // tag 2050, built with a kind-5 table.
  Good MakeGood() {
    ContainerImage img;
    Good g;
    g.row = img.AddVersion(3, 0, {{u"a", &content, 4, Crc(content), content.size()}});
    g.setPosition = img.AddTagSet({{{0, 0xFFFFFFFF}, {{2050, U16Text(u"v")}}}});
    g.image = img.Build(5, {g.row}, g.setPosition);
    return g;
  }
  int Run(const Bytes& image, const std::string& name) {
    const auto p = dir / (name + ".ksw");
    WriteFile(p, image);
    return ReadEverything(p);
  }
};

// Converts a data position into a file offset: the data area starts 104 bytes into the file, e.g.
// Data(32) = 136.
size_t Data(uint64_t dataPosition) { return size_t(104 + dataPosition); }

TEST_F(DamagedTest, BuiltImageIsValidAndReadable) {
  const Good g = MakeGood();
  EXPECT_TRUE(ArchiveIsValid(CheckArchiveBytes(g.image)));
  EXPECT_EQ(Run(g.image, "good"), 0);
}

TEST_F(DamagedTest, EveryDamageFailsCleanly) {
  const Good g = MakeGood();
  const size_t n = g.image.size();
  // The table length is the word just before the 36 bytes that end the file, and the table begins
  // 8 bytes before that word's pair, e.g. a 44-byte table starts at n - 88.
  const size_t tableLength = GetU32(g.image, n - 36 - 4);
  const size_t table = n - 36 - 8 - tableLength;
  const size_t fileBlock = Data(32);  // the intro block takes 32 bytes
  // Directory and set positions are counted in 4-byte units, hence the multiplication by 4.
  const size_t directory = Data(g.row.directory * 4);
  const size_t setBlock = Data(g.setPosition * 4);
  // Each offset must land on the expected block type (file 1, directory 3, set 8) and table kind 5
  // before the damage cases can aim at fields inside them.
  ASSERT_EQ(GetU32(g.image, fileBlock), 1u);
  ASSERT_EQ(GetU32(g.image, directory), 3u);
  ASSERT_EQ(GetU32(g.image, setBlock), 8u);
  ASSERT_EQ(GetU32(g.image, table), 5u);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Each case changes one field or byte of the good image, with offsets taken from the ones
  // derived above.
  const std::vector<Case> cases = {
      {"shorter than 140 bytes", [](Bytes& b) { b.resize(139); }},
      {"empty file", [](Bytes& b) { b.clear(); }},
      {"bad magic", [](Bytes& b) { b[64] ^= 1; }},
      {"bad signature", [](Bytes& b) { b[12] = 'x'; }},
      {"newer format version", [](Bytes& b) { PutU32(b, 68, 0x10001); }},
      {"alignment 3", [](Bytes& b) { PutU32(b, 96, 3); }},
      {"alignment 0", [](Bytes& b) { PutU32(b, 96, 0); }},
      {"T beyond the file size", [n](Bytes& b) { PutU32(b, n - 16, uint32_t(n + 1)); }},
      {"T below 140", [n](Bytes& b) { PutU32(b, n - 16, 100); }},
      {"T high word set", [n](Bytes& b) { PutU32(b, n - 12, 1); }},
      {"table count too large", [table](Bytes& b) { PutU32(b, table + 4, 2); }},
      {"table count enormous", [table](Bytes& b) { PutU32(b, table + 4, 0xFFFFFFFF); }},
      {"table length beyond the data", [n](Bytes& b) { PutU32(b, n - 40, 0x7FFFFFFF); }},
      {"table length below a head", [n](Bytes& b) { PutU32(b, n - 40, 2); }},
      {"table not aligned", [n, tableLength](Bytes& b) { PutU32(b, n - 40, uint32_t(tableLength - 2)); }},
      {"unknown table kind", [table](Bytes& b) { PutU32(b, table, 6); }},
      {"table byte flipped: directory position", [table](Bytes& b) { b[table + 20 + 12 + 3] ^= 0x40; }},
      {"table byte flipped: set position", [table](Bytes& b) { b[table + 16] ^= 0x10; }},
      {"set block head", [setBlock](Bytes& b) { PutU32(b, setBlock, 7); }},
      {"set block length", [setBlock](Bytes& b) { PutU32(b, setBlock + 8, 0x7FFFFFF0); }},
      {"set body damaged", [setBlock](Bytes& b) { b[setBlock + 32] ^= 0xFF; }},
      {"directory payload CRC flipped", [directory](Bytes& b) { b[directory + 24] ^= 1; }},
      {"directory payload byte flipped", [directory](Bytes& b) { b[directory + 40] ^= 0x55; }},
      {"directory payload method 7", [directory](Bytes& b) { PutU32(b, directory + 8, 7); }},
      {"directory payload length beyond the data", [directory](Bytes& b) { PutU32(b, directory + 20, 0x10000000); }},
      {"directory plain length overflow", [directory](Bytes& b) { PutU32(b, directory + 16, 0xFFFFFFF0); }},
      {"directory file count too large", [directory](Bytes& b) { PutU32(b, directory + 28, 1000); }},
      {"unknown block type", [directory](Bytes& b) { PutU32(b, directory, 9); }},
      {"file block where the directory block belongs", [directory](Bytes& b) { PutU32(b, directory, 1); }},
      {"file head size 20", [fileBlock](Bytes& b) { PutU32(b, fileBlock + 4, 20); }},
      {"file head size 33", [fileBlock](Bytes& b) { PutU32(b, fileBlock + 4, 33); }},
      {"file tag list beyond the data", [fileBlock](Bytes& b) { PutU32(b, fileBlock + 20, 0x7FFFFFFF); }},
      {"file encoded size beyond the data", [fileBlock](Bytes& b) { PutU32(b, fileBlock + 12, 0x7FFFFFFF); }},
      {"encoded byte flipped", [fileBlock](Bytes& b) { b[fileBlock + 24 + 16 + 10] ^= 1; }},
      {"post-file record count enormous", [fileBlock, this](Bytes& b) {
         // The post-file records follow the 40 bytes before the stored content and its 500 bytes;
         // the record count sits 8 bytes into them.
         PutU32(b, fileBlock + 40 + content.size() + 8, 0x40000000);
       }},
      {"checksum record turned extended without room", [fileBlock, this](Bytes& b) {
         // The first checksum record's head sits 16 bytes into the post-file records; 0x89 turns
         // it into an extended record with no room left for its body.
         PutU32(b, fileBlock + 40 + content.size() + 16, 0x89);
       }},
  };
  std::vector<std::filesystem::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case damages a fresh copy, so no damage carries over into the next case.
    Bytes image = g.image;
    c.damage(image);
    const int r = Run(image, "damaged");
    // A clean failure is -1 or -2; any other result, including 0, means the damage went unnoticed.
    EXPECT_TRUE(r == -1 || r == -2) << r;
    // Each damaged image is also saved under its own numbered name, so the checker sees all of
    // them in one call, in the same order as cases.
    written.push_back(dir / ("case" + std::to_string(written.size()) + ".ksw"));
    WriteFile(written.back(), image);
  }
  // The checker refuses every one of them too.
  const std::vector<ArchiveVerdict> verdicts = CheckArchives(written);
  // The verdicts are indexed in parallel with cases, because written was filled in case order.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(verdicts[i].valid) << cases[i].what << ": " << verdicts[i].output;
}

TEST_F(DamagedTest, TagEntryOverrunningItsListAndRecordSizeZero) {
  // A file tag list whose last entry claims more bytes than the list holds (CRCs correct).
  Bytes plain;
  // The plain tag list holds two entries: tag 2 with 4 bytes of data, then tag 8 claiming 40 bytes
  // although only 4 follow.
  for (uint32_t v : {2u, 4u}) plain.insert(plain.end(), {uint8_t(v), 0, 0, 0});
  plain.insert(plain.end(), {'a', 0, 0, 0});
  for (uint32_t v : {8u, 40u}) plain.insert(plain.end(), {uint8_t(v), 0, 0, 0});
  plain.insert(plain.end(), {4, 0, 0, 0});
  // The 16-byte list head gives the plain size twice and its CRC, so only the overrunning entry is
  // wrong.
  Bytes list(16, 0);
  PutU32(list, 4, uint32_t(plain.size()));
  PutU32(list, 8, uint32_t(plain.size()));
  PutU32(list, 12, Crc(plain));
  list.insert(list.end(), plain.begin(), plain.end());
  // The overrun must be caught after decoding as well, so the same list is stored once plain and
  // once deflated.
  for (bool deflate : {false, true}) {
    ContainerImage img;
    // The directory and length of the row are filled in after the directory block is appended.
    TableRow row{3, img.Append(IntroBlock(3, 0)), 0, 0};
    const Bytes block = DirectoryBlock(3, 0, StoredTagList({}), {list}, deflate);
    row.directory = img.Append(block);
    row.length = uint32_t(block.size());
    const Bytes image = img.Build(5, {row}, 0);
    // The reader must refuse the list with -2, and the checker must name the overrun in its
    // output.
    EXPECT_EQ(Run(image, "overrun"), -2);
    const ArchiveVerdict v = CheckArchiveBytes(image);
    EXPECT_FALSE(v.valid);
    EXPECT_NE(v.output.find("overruns its list"), std::string::npos) << v.output;
  }

  // Tag 6 holding an extended record of size 0: no checksum is reported, and nothing is over-read.
  Bytes record(44, 0);
  // The 44-byte record is all zero apart from the head word marking it extended, so the size it
  // declares is 0.
  PutU32(record, 0, 0x89);
  ContainerImage img;
  const TableRow row =
      img.AddVersion(1, 0, {{u"r", nullptr, 1, 0, 0, {{6, record}}}});
  const auto p = dir / "zero.ksw";
  WriteFile(p, img.Build(5, {row}, 0));
  int r;
  ZtkFile* h = OpenFile(p, kZtkModeRead, &r);
  ASSERT_NE(h, nullptr);
  DirectoryInfo* info = nullptr;
  ASSERT_EQ(ReadDirectoryInfo(h, 0, &info, nullptr, 0, nullptr), 0);
  // A size-0 extended record must not be taken as a checksum.
  EXPECT_EQ(info->files[0].hasCRC, 0u);
  FreeDirectoryInfo(&info, nullptr);
  ZtkClose(h, nullptr);
}

TEST_F(DamagedTest, FirstGenerationArchiveReadsAndConverts) {
  ContainerImage img;
  const Bytes second = TextBytes(300, 4);
  // Version 0 holds a.txt with its name text under tag 2049 in the directory block, as the first
  // generation stores it.
  const TableRow v0 = img.AddVersion(3, 0, {{u"a.txt", &content, 4, Crc(content), content.size()}},
                                     {{2049, U16Text(u"Release 1")}});
  Bytes link = U32Bytes(1);
  link.resize(8, 0);
  // Version 1 has type 4: its a.txt has no data, kind 2 and a tag-7 link (word 1, then index 0) to
  // the earlier file, while b.txt brings its own 300 bytes.
  const TableRow v1 = img.AddVersion(
      4, 1,
      {{u"a.txt", nullptr, 2, Crc(content), content.size(), {{7, link}}},
       {u"b.txt", &second, 4, Crc(second), second.size()}},
      {{2049, U16Text(u"Release 2")}}, false);
  // Table kind 4, the first generation's table, with the last argument set.
  const Bytes image = img.Build(4, {v0, v1}, 0, true);
  const auto p = dir / "old.ksw";
  WriteFile(p, image);
  ASSERT_ARCHIVE_VALID(p);
  EXPECT_EQ(ReadEverything(p), 0);

  int r;
  ZtkFile* h = OpenFile(p, kZtkModeRead, &r);
  ASSERT_NE(h, nullptr);
  uint32_t count = 0, type = 0;
  ZtkGetNbDir(h, &count, nullptr);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(ZtkGetDirType(h, 1, &type), 0);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(ksw::ZtkTableEntry(h, 1).directoryPosition, v1.directory);
  const void* d;
  uint32_t len;
  TagBlockFloat* set = GetZtkTagBlockFloat(h);
  // Before conversion the texts sit under the old comment-storage tag at the global key of the
  // set.
  ASSERT_EQ(GetTagBlockFloat(set, 0xFFFFFFFF, 0xFFFFFFFF, kTagOldCommentStorage, &d, &len), 1);
  // Conversion moves the texts into kTagVersionName entries keyed by version, returns 1, and after
  // it the old tag is gone and a second call returns 0.
  EXPECT_EQ(ConvertOldDirectoryCommentStorage(h, nullptr), 1);
  ASSERT_EQ(GetTagBlockFloat(set, 1, 0xFFFFFFFF, kTagVersionName, &d, &len), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(d)), u"Release 2");
  EXPECT_EQ(GetTagBlockFloat(set, 0xFFFFFFFF, 0xFFFFFFFF, kTagOldCommentStorage, &d, &len), 0);
  EXPECT_EQ(ConvertOldDirectoryCommentStorage(h, nullptr), 0);
  ZtkClose(h, nullptr);
  // In read mode the conversion lives only in memory; the file keeps every byte.
  EXPECT_EQ(ReadFile(p), image);  // reading changed nothing

  // Converted and finalised after a change: a kind-5 table and a set with the names.
  h = OpenFile(p, kZtkModeReadWrite, &r);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ConvertOldDirectoryCommentStorage(h, nullptr), 1);
  MarkZtkChanged(h);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  ASSERT_ARCHIVE_VALID(p);
  const Bytes now = ReadFile(p);
  // The table kind is read the same way as in EveryDamageFailsCleanly: the word at the start of
  // the table, found from the length before the last 36 bytes.
  EXPECT_EQ(GetU32(now, now.size() - 36 - 8 - GetU32(now, now.size() - 40)), 5u);
  EXPECT_EQ(std::memcmp(now.data(), "ZTK File\r\n", 10), 0);
  h = OpenFile(p, kZtkModeRead, &r);
  ASSERT_NE(h, nullptr);
  set = GetZtkTagBlockFloat(h);
  ASSERT_EQ(GetTagBlockFloat(set, 0, 0xFFFFFFFF, kTagVersionName, &d, &len), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(d)), u"Release 1");
  EXPECT_EQ(ConvertOldDirectoryCommentStorage(h, nullptr), 0);
  ZtkClose(h, nullptr);
}

// One version whose directory cannot be read must keep the old comment storage in place.
TEST_F(DamagedTest, ConversionKeepsItsMarkUntilEveryVersionIsConverted) {
  ContainerImage img;
  const TableRow v0 = img.AddVersion(3, 0, {{u"a", &content, 4, Crc(content), content.size()}},
                                     {{2049, U16Text(u"one")}});
  const TableRow v1 = img.AddVersion(3, 1, {{u"b", &content, 4, Crc(content), content.size()}},
                                     {{2049, U16Text(u"two")}});
  // Both versions store their texts the first generation's way, so each needs conversion.
  Bytes image = img.Build(4, {v0, v1}, 0, true);
  image[Data(v1.directory * 4) + 24] ^= 1;  // version 1's payload CRC
  const auto p = dir / "half.ksw";
  WriteFile(p, image);
  int r;
  ZtkFile* h = OpenFile(p, kZtkModeRead, &r);
  ASSERT_NE(h, nullptr);
  // With version 1 unreadable the conversion reports 0 and leaves the old tag in the set.
  EXPECT_EQ(ConvertOldDirectoryCommentStorage(h, nullptr), 0);
  const void* d;
  uint32_t len;
  EXPECT_EQ(GetTagBlockFloat(GetZtkTagBlockFloat(h), 0xFFFFFFFF, 0xFFFFFFFF, kTagOldCommentStorage, &d, &len), 1);
  ZtkClose(h, nullptr);
}

// Three versions written through the writer; the tests damage version 2's directory or its table
// entry, or version 0's.
class DamagedDirectoryTest : public DamagedTest {
 protected:
  // dir is a member of the base class, so it already exists when this path is built.
  std::filesystem::path archive = dir / "three.ksw";
  Bytes good;
  // Offsets in the file of each version's directory block and of the table's entries.
  std::vector<size_t> directory, tableEntry;

  // Three versions of two MD5-checked files each; a.txt grows by 50 bytes per version (300, 350,
  // 400), so each directory block differs.
  void SetUp() override {
    ZtkFile* h = Open(archive, kZtkModeCreate);
    ASSERT_NE(h, nullptr);
    for (int v = 0; v < 3; ++v) {
      ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE,
                             {{u"a.txt", TextBytes(300 + 50 * v, v), kStorageCompressed, false, -1, true},
                              {u"b.txt", TextBytes(80, 9), kStorageCompressed, false, -1, true}}),
                0);
    }
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    good = ReadFile(archive);
    h = Open(archive, kZtkModeRead);
    ASSERT_NE(h, nullptr);
    const size_t n = good.size();
    // The table is located as in the base tests; its entries are 24 bytes each after a 20-byte
    // head, e.g. version 2's entry starts at table + 68.
    const size_t table = n - 36 - 8 - GetU32(good, n - 36 - 4);
    for (uint32_t v = 0; v < 3; ++v) {
      // The directory offset uses the archive's own alignment, not a fixed 4.
      directory.push_back(Data(ksw::ZtkTableEntry(h, v).directoryPosition * h->file->alignment));
      tableEntry.push_back(table + 20 + 24 * v);
      ASSERT_EQ(GetU32(good, directory.back()), 3u);
    }
    ZtkClose(h, nullptr);
  }

  // Reads what can be read of the damaged image: names of the versions handed out, the damaged
  // version, and what ReadAllDirInfo says of it.
  struct Readable {
    std::vector<std::u16string> names;
    uint32_t damaged;
    int allResult;
    bool allNull;
  };
  // Opens the damaged image, reads the versions that can still be read, checks that the handle
  // names the same damaged version, then tries the strict reading of all versions.
  Readable ReadDamaged(const Bytes& image) {
    WriteFile(archive, image);
    ZtkFile* h = Open(archive, kZtkModeRead);
    // If the open fails, no names are listed, damaged is 0 and the strict reading counts as
    // succeeded.
    Readable out{{}, 0, 0, false};
    if (!h) return out;
    // count starts at 99 so that a call leaving it unset shows up as extra names.
    uint32_t count = 99;
    int result = 0;
    DirectoryInfo** infos = ksw::ReadReadableDirInfo(h, &count, 0xFFFFFFFF, &out.damaged, &result);
    EXPECT_NE(infos, nullptr);
    // Each readable version is identified by the name of its first file.
    for (uint32_t v = 0; infos && v < count; ++v) out.names.push_back(infos[v]->files[0].name);
    if (infos) FreeAllDirInfo(infos, count);
    EXPECT_EQ(ksw::ZtkDamagedDirectory(h), out.damaged);
    uint32_t all = 99;
    DirectoryInfo** whole = ReadAllDirInfo(h, &all, 0xFFFFFFFF, &out.allResult);
    out.allNull = whole == nullptr;
    if (whole) FreeAllDirInfo(whole, all);
    ZtkClose(h, nullptr);
    return out;
  }
};

TEST_F(DamagedDirectoryTest, VersionsBeforeTheFirstUnreadableDirectoryStayReadable) {
  struct Case {
    const char* what;
    uint32_t version;  // the version whose directory the damage makes unreadable
    std::function<void(Bytes&)> damage;
  };
  const auto& d = directory;
  const auto& t = tableEntry;
  const std::vector<Case> cases = {
      {"payload byte of the last directory", 2, [&](Bytes& b) { b[d[2] + 40] ^= 0x20; }},
      {"CRC word of the last directory", 2, [&](Bytes& b) { b[d[2] + 24] ^= 1; }},
      {"block type of the last directory", 2, [&](Bytes& b) { PutU32(b, d[2], 9); }},
      {"payload method of the last directory", 2, [&](Bytes& b) { PutU32(b, d[2] + 8, 7); }},
      {"table entry of the last directory points elsewhere", 2, [&](Bytes& b) { PutU32(b, t[2] + 12, 1); }},
      {"table entry of the last directory points outside", 2, [&](Bytes& b) { PutU32(b, t[2] + 16, 0x10000); }},
      {"payload byte of the middle directory", 1, [&](Bytes& b) { b[d[1] + 40] ^= 0x20; }},
      {"payload byte of the first directory", 0, [&](Bytes& b) { b[d[0] + 40] ^= 0x20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = good;
    c.damage(image);
    const Readable r = ReadDamaged(image);
    // Only the versions before the damaged one are handed out, so their count equals its index,
    // e.g. damage in version 0 leaves no names.
    EXPECT_EQ(r.damaged, c.version);
    ASSERT_EQ(r.names.size(), c.version);
    for (const auto& name : r.names) EXPECT_EQ(name, u"a.txt");
    // The strict reading still fails as a whole.
    EXPECT_TRUE(r.allNull);
    EXPECT_TRUE(r.allResult == -1 || r.allResult == -2) << r.allResult;
  }
  // Without damage every version is read and none is named.
  const Readable whole = ReadDamaged(good);
  // Without damage the handle reports kNoDamagedDirectory and all three versions are read.
  EXPECT_EQ(whole.damaged, ksw::kNoDamagedDirectory);
  EXPECT_EQ(whole.names.size(), 3u);
  EXPECT_FALSE(whole.allNull);
}

// Once a damaged directory is known, every write must be refused and the file must keep every
// byte.
TEST_F(DamagedDirectoryTest, NothingIsWrittenToAnArchiveWithAnUnreadableDirectory) {
  Bytes image = good;
  image[directory[2] + 40] ^= 0x20;
  // A new version and a tag change (whose refused table makes the close fail too).
  const std::vector<std::function<int(ZtkFile*)>> writes = {
      [](ZtkFile* h) { return WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE, {{u"c.txt", TextBytes(90, 4)}}); },
      [](ZtkFile* h) {
        // The table is rewritten for a change mark only; the refusal of that table also makes the
        // close fail.
        MarkZtkChanged(h);
        return ZtkFlushDirectoryTable(h, nullptr);
      },
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    WriteFile(archive, image);
    ZtkFile* h = Open(archive, kZtkModeReadWrite);
    ASSERT_NE(h, nullptr);
    uint32_t count = 0, damaged = 0;
    int result = 0;
    // The readable reading must run first so that the handle knows version 2 is damaged.
    DirectoryInfo** infos = ksw::ReadReadableDirInfo(h, &count, 0xFFFFFFFF, &damaged, &result);
    ASSERT_NE(infos, nullptr);
    FreeAllDirInfo(infos, count);
    ASSERT_EQ(damaged, 2u);
    ErrorInfoBlock* err = nullptr;
    // Beginning a version is refused with -2 and an error block marked as a damage report.
    EXPECT_EQ(ZtkBeginDirectory(h, TYPEDIR_FILEINSERTING_DEFLATE, &err), -2);
    EXPECT_TRUE(ksw::IsDamageReport(err));
    FreeErrorInfoBlock(err);
    EXPECT_NE(writes[i](h), 0);
    const int closed = ZtkClose(h, nullptr);
    if (i == 1) EXPECT_NE(closed, 0);
    // Neither the refused write nor the close may change any byte of the file.
    EXPECT_EQ(ReadFile(archive), image);
  }
  // The same change on the good archive is written.
  WriteFile(archive, good);
  ZtkFile* h = Open(archive, kZtkModeReadWrite);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(writes[0](h), 0);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_NE(ReadFile(archive), good);
}

// Every open below fails with -2; the damage flag on the error block tells a damaged archive from
// a file that is no archive at all.
TEST_F(DamagedDirectoryTest, OpenFailuresTellDamageFromOtherFiles) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    bool damage;  // reported as damaged archive bytes
  };
  const size_t n = good.size();
  const std::vector<Case> cases = {
      {"empty file", [](Bytes& b) { b.clear(); }, true},
      {"cut inside the header", [](Bytes& b) { b.resize(60); }, true},
      {"cut in the middle", [n](Bytes& b) { b.resize(n / 2); }, true},
      {"end record's length damaged", [n](Bytes& b) { b[n - 14] ^= 0x40; }, true},
      {"header damaged", [](Bytes& b) { b[64] ^= 1; }, true},
      {"a short text", [](Bytes& b) { b = Bytes{'h', 'i', '\n'}; }, false},
      {"a long text", [](Bytes& b) { b = TextBytes(5000, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = good;
    c.change(image);
    WriteFile(archive, image);
    const std::u16string name = U16(archive);
    const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, name.c_str()};
    ZtkFile* h = nullptr;
    ErrorInfoBlock* err = nullptr;
    // Cut, emptied or damaged archive bytes count as damage, while plain texts of any length do
    // not.
    EXPECT_EQ(ZtkFileOpen(&param, &h, &err), -2);
    EXPECT_EQ(ksw::IsDamageReport(err), c.damage) << (ksw::ErrorMessage(err) ? ksw::Utf16ToUtf8(ksw::ErrorMessage(err)) : std::string());
    FreeErrorInfoBlock(err);
  }
  // A missing file is no damage.
  const std::u16string missing = U16(dir / "missing.ksw");
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, missing.c_str()};
  ZtkFile* h = nullptr;
  ErrorInfoBlock* err = nullptr;
  // A missing file makes the open fail, but the error block must not report damage.
  EXPECT_NE(ZtkFileOpen(&param, &h, &err), 0);
  EXPECT_FALSE(ksw::IsDamageReport(err));
  FreeErrorInfoBlock(err);
}

}  // namespace
