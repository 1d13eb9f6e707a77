// The list commands' exact output on an archive written with the container writer: columns, dates,
// status texts, hash columns chosen per version, composition lines, version ranges, patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/wide_string.h"
#include "core/container/file_records.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_writer.h"
#include "core/platform/utf.h"
#include "interfaces/cmdline/archive_listing.h"
#include "interfaces/cmdline/command_line.h"
#include "interfaces/cmdline/name_list.h"
#include "support/archive_check.h"
#include "support/test_support.h"

using ksw::test::ScratchDir;
using ksw::test::U16;

namespace {

// One file of a version as WriteVersion writes it; size is the uncompressed length given to the
// sums, and crc is the CRC-32 the listing prints.
struct FileSpec {
  const char16_t* name;
  uint32_t kind;
  uint64_t size;
  uint32_t crc;
  // md5 and sha1 decide which hashes are stored; dated false leaves out the date tag, and new.txt
  // uses it.
  bool md5 = false;
  bool sha1 = false;
  bool dated = true;
  uint64_t same = 0, moved = 0;  // tag 9 when either is set
};

// Appends v as four bytes, lowest first.
void U32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void WriteVersion(ZtkFile* h, uint32_t type, const std::vector<FileSpec>& files) {
  ASSERT_EQ(ZtkBeginDirectory(h, type, nullptr), 0);
  for (const FileSpec& f : files) {
    ASSERT_EQ(ZtkBeginFile(h, type, f.size, nullptr), 0);
    // The length is in bytes and counts the terminating zero, two bytes per UTF-16 unit.
    ZtkSetFileTag(h, kTagFileName, f.name, (zkUnicodeStrlen(f.name) + 1) * 2);
    if (f.dated) {
      // Every dated file gets this same time, which the listings print as 15/06/21 10:30.
      ZtkTm tm{0, 7, 30, 10, 15, 6, 2021, 128};
      ZtkInfoDate date;
      ConvertZtkTmToZtkInfoDate(&tm, &date);
      ZtkSetFileTag(h, kTagFileDate, &date, 8);
    }
    std::vector<uint8_t> kind;
    U32(kind, f.kind);
    ZtkSetFileTag(h, kTagStorageKind, kind.data(), 4);
    // Identical and patched files carry a previous-index tag made of two 32-bit values, 1 then 0.
    if (f.kind == kStorageIdentical || f.kind == kStoragePatch) {
      std::vector<uint8_t> link;
      U32(link, 1);
      U32(link, 0);
      ZtkSetFileTag(h, kTagPreviousIndex, link.data(), 8);
    }
    // Patch statistics go in one 16-byte tag, same-position bytes then moved bytes, in host byte
    // order; the wide listing turns them into the composition line.
    if (f.same || f.moved) {
      std::vector<uint8_t> stats(16);
      std::memcpy(stats.data(), &f.same, 8);
      std::memcpy(stats.data() + 8, &f.moved, 8);
      ZtkSetFileTag(h, kTagPatchStatistics, stats.data(), 16);
    }
    // An identical file writes no data and its end is marked withoutData, so its Packed column
    // shows 0.
    const bool withoutData = f.kind == kStorageIdentical;
    if (!withoutData) {
      // Other files write size / 10 + 3 bytes, which makes Packed predictable: 1000 gives 103, 5
      // gives 3, 12 gives 4 and 0 gives 3.
      const std::vector<uint8_t> encoded(size_t(f.size / 10 + 3), 0x5a);
      ASSERT_EQ(ZtkWriteFileEncoded(h, encoded.data(), uint32_t(encoded.size()), nullptr), 0);
    }
    ZtkCrcInfoParam sums{};
    // Flag 1 is always set, 2 goes with MD5 and 0x10 with SHA-1; every file gets the same digest
    // bytes, which the wide listing prints as a0 to af for MD5 and 00 to 13 for SHA-1.
    sums.flags = 1 | (f.md5 ? 2 : 0) | (f.sha1 ? 0x10 : 0);
    sums.length = f.size;
    sums.crc = f.crc;
    sums.hasMD5 = f.md5;
    for (int i = 0; i < 16; ++i) sums.md5[i] = uint8_t(0xa0 + i);
    sums.hasSHA1 = f.sha1;
    for (int i = 0; i < 20; ++i) sums.sha1[i] = uint8_t(i);
    ASSERT_EQ(ZtkEndFile(h, f.size, &sums, withoutData, nullptr), 0);
  }
  ASSERT_EQ(ZtkEndDirectory(h, nullptr), 0);
}

// Three versions: compressed with MD5; a patch version with an identical, a modified and a new
// file; a patch version whose one file carries SHA-1 and no MD5.
std::u16string MakeArchive(const ScratchDir& dir) {
  // Versions are numbered from 0 in the listings: type 3 prints as "Files stored compressed" and
  // type 4 as "Patch from previous version".
  const std::u16string name = U16(dir / "list.ksw");
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeCreate, name.c_str()};
  ZtkFile* h = nullptr;
  EXPECT_EQ(ZtkFileOpen(&param, &h, nullptr), 0);
  WriteVersion(h, 3, {{u"a.txt", kStorageCompressed, 1000, 0x11223344, true},
                      {u"docs/b.doc", kStorageCompressed, 5, 0xdeadbeef, true}});
  WriteVersion(h, 4, {{u"a.txt", kStorageIdentical, 1000, 0x11223344},
                      {u"docs/b.doc", kStoragePatch, 1000, 0x01020304, true, false, true, 600, 300},
                      {u"new.txt", kStorageCompressed, 12, 0xabcdef01, false, false, false}});
  // Version 2 holds one empty file with SHA-1 and no MD5, so its wide listing shows a SHA1 column.
  WriteVersion(h, 4, {{u"c.txt", kStorageCompressed, 0, 0, false, true}});
  TagBlockFloat* set = GetZtkTagBlockFloat(h);
  // Lengths are in bytes with the terminator: "first" is 6 units or 12 bytes, "second" 14 and "the
  // comment" 24; version 2 gets no name, so its heading ends after the type.
  SetDirectoryTag(set, 0, kTagVersionName, u"first", 12);
  SetDirectoryTag(set, 1, kTagVersionName, u"second", 14);
  SetDirectoryTag(set, 1, kTagVersionComment, u"the comment", 24);
  MarkZtkChanged(h);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  return name;
}

// Lists versions first to last, filtered by patterns added as the command line adds names, and
// returns everything printed; result, when given, receives ListArchiveContent's return value.
std::string ListArchive(const std::u16string& archive, uint32_t first, uint32_t last,
                        std::vector<std::u16string> patterns, bool wide, bool composition, int* result = nullptr) {
  StaticArray* names = CreateCommandNameList();
  for (const auto& p : patterns) AddCommandLineFileName(p.c_str(), names, 0, 0, nullptr);
  testing::internal::CaptureStdout();
  const int r = ListArchiveContent(archive.c_str(), first, last, names, wide, composition);
  const std::string out = testing::internal::GetCapturedStdout();
  DeleteStaticArray_C(names);
  if (result) *result = r;
  return out;
}

// All ones; what it selects depends on whether it is passed as first or last, as RangesAndPatterns
// traces.
constexpr uint32_t kAll = 0xFFFFFFFF;

}  // namespace

TEST(ArchiveListing, NarrowFormOfEveryVersion) {
  ScratchDir dir;
  const std::u16string archive = MakeArchive(dir);
  EXPECT_ARCHIVE_VALID(dir / "list.ksw");
  // Starts at -9 so the check below proves that the call itself set 0.
  int result = -9;
  // With kAll for both bounds all three versions are listed; an identical file shows 0 packed, and
  // undated new.txt has no date or time between its name and size.
  EXPECT_EQ(ListArchive(archive, kAll, kAll, {}, false, false, &result),
            "\nVersion number 0, type Files stored compressed: first\n"
            "Name                                Date   Time       Size    Packed  CRC-32\n"
            "--------------------------------- -------- -----  --------  -------- --------\n"
            "a.txt                             15/06/21 10:30      1000       103 11223344\n"
            "docs/b.doc                        15/06/21 10:30         5         3 deadbeef\n"
            "\nVersion number 1, type Patch from previous version: second\n"
            "Name                                Date   Time       Size    Packed  CRC-32\n"
            "--------------------------------- -------- -----  --------  -------- --------\n"
            "a.txt                             15/06/21 10:30      1000         0 11223344\n"
            "docs/b.doc                        15/06/21 10:30      1000       103 01020304\n"
            "new.txt" + std::string(34, ' ') + "12         4 abcdef01\n" +
            "\nVersion number 2, type Patch from previous version\n"
            "Name                                Date   Time       Size    Packed  CRC-32\n"
            "--------------------------------- -------- -----  --------  -------- --------\n"
            "c.txt                             15/06/21 10:30         0         3 00000000\n");
  EXPECT_EQ(result, 0);
}

TEST(ArchiveListing, WideFormWithStatusHashesAndComposition) {
  ScratchDir dir;
  const std::u16string archive = MakeArchive(dir);
  const std::string md5 = " a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  const std::string sha1 = " 000102030405060708090a0b0c0d0e0f10111213";
  // 57 spaces after a five-letter name fill the 62-character name column; docs/b.doc, ten
  // characters, needs 52.
  const std::string pad62(57, ' ');
  // Versions 1 to 2 in wide form: the heading adds the comment, and each version picks its hash
  // column from its files; b.doc's 1000 bytes split into 600 copied in place, 300 moved and the
  // remaining 100 new, giving 60, 30 and 10 percent.
  EXPECT_EQ(ListArchive(archive, 1, 2, {}, true, true),
            "\nVersion number 1, type Patch from previous version: second: the comment\n"
            "Name                                " + std::string(30, ' ') +
                "Date   Time         Size        Packed    CRC-32    Status                MD5               \n" +
                std::string(30, '-') +
                "--------------------------------- -------- -----  ------------  ------------ -------- --------- " +
                std::string(32, '-') + "\n" +
                "a.txt" + pad62 + "  15/06/21 10:30          1000             0 11223344 Identical" + md5 + "\n" +
                "docs/b.doc" + std::string(52, ' ') + "  15/06/21 10:30          1000           103 01020304 Modified " +
                md5 +
                "\n   (copied at same position = 600 (60 %), copied at different position = 300 (30 %), new data = "
                "100 (10 %))\n" +
                "new.txt" + std::string(68, ' ') + "12             4 abcdef01 New      \n" +
                "\nVersion number 2, type Patch from previous version\n"
                "Name                                " + std::string(30, ' ') +
                "Date   Time         Size        Packed    CRC-32    Status                    SHA1                  \n" +
                std::string(30, '-') +
                "--------------------------------- -------- -----  ------------  ------------ -------- --------- " +
                std::string(40, '-') + "\n" + "c.txt" + pad62 +
                "  15/06/21 10:30             0             3 00000000 New      " + sha1 + "\n");
}

TEST(ArchiveListing, RangesAndPatterns) {
  ScratchDir dir;
  const std::u16string archive = MakeArchive(dir);
  // First 1 with last kAll lists only version 1, while last 9 reaches versions 1 and 2; first 5
  // lists nothing yet returns 0; first kAll with last 1 still includes version 1.
  const std::string v1 = ListArchive(archive, 1, kAll, {}, false, false);
  EXPECT_EQ(v1.find("Version number 0"), std::string::npos);
  EXPECT_NE(v1.find("Version number 1"), std::string::npos);
  EXPECT_EQ(v1.find("Version number 2"), std::string::npos);
  const std::string tail = ListArchive(archive, 1, 9, {}, false, false);
  EXPECT_NE(tail.find("Version number 2"), std::string::npos);
  EXPECT_EQ(tail.find("Version number 0"), std::string::npos);
  int result = -9;
  EXPECT_EQ(ListArchive(archive, 5, kAll, {}, false, false, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_NE(ListArchive(archive, kAll, 1, {}, false, false).find("Version number 1"), std::string::npos);
  // Only the text files; their hashes alone choose the columns.
  const std::string txt = ListArchive(archive, 1, kAll, {u"*.TXT"}, true, false);
  EXPECT_EQ(txt.find("b.doc"), std::string::npos);
  EXPECT_NE(txt.find("               MD5"), std::string::npos);  // a.txt has MD5 after the identical-file fix
  // new.txt alone has no MD5, so no MD5 column is printed.
  const std::string news = ListArchive(archive, 1, kAll, {u"new.txt"}, true, false);
  EXPECT_EQ(news.find("MD5"), std::string::npos);
}

TEST(ArchiveListing, FailuresAndTheProcessorsResult) {
  ScratchDir dir;
  const std::u16string missing = U16(dir / "none.ksw");
  int result = 0;
  // The archive is named as it was given (a Windows path in the Win32 build).
  EXPECT_EQ(ListArchive(missing, kAll, kAll, {}, false, false, &result), "Error in opening " + ksw::Utf16ToUtf8(missing) + "\n");
  // A missing archive prints one error line, and ListArchiveContent returns -1.
  EXPECT_EQ(result, -1);
  const std::u16string archive = MakeArchive(dir);
  // The command processor returns 0 for a listing that works and 1 when the archive cannot be
  // opened; its output is captured only to keep it off the test log.
  testing::internal::CaptureStdout();
  EXPECT_EQ(PerformCommandLine((u"kescon l \"" + archive + u"\"").c_str()), 0);
  EXPECT_EQ(PerformCommandLine((u"kescon lvc \"" + missing + u"\"").c_str()), 1);
  testing::internal::GetCapturedStdout();
}
