// The ZIP writer: what it writes passes unzip -t, Python's zipfile and bsdtar with the right dates,
// methods, flags and comments; append modes, zip64 records, raw entries, refusals and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "interfaces/zip/zip_reader.h"
#include "interfaces/zip/zip_writer.h"
#include "support/test_support.h"
#include "zip_memory_file.h"
#include "zip_test_util.h"

namespace fs = std::filesystem;
using namespace ksw::test;

namespace {

// The month field counts from zero, so 4 stands for May. The seconds value is even, so it survives
// the DOS two-second resolution and Python and unzip can match it exactly.
const ZipDate kDate{30, 20, 10, 17, 4, 2023};  // 2023-05-17 10:20:30
const std::string kGlobalComment = "Kestrowan global comment";

// Pairs an archive name with its bytes. The same list fills the source folder in SetUp and is
// compared against every extraction and read-back.
struct SourceFile {
  std::string name;
  Bytes data;
};

// Covers a long text, random bytes that hardly compress, an empty entry and a name inside a
// folder. The list is rebuilt on each call and compared with earlier writes, so each seed must
// give the same bytes every time.
std::vector<SourceFile> Sources() {
  return {{"a.txt", TextBytes(200000, 11)},
          {"bin.dat", RandomBytes(70000, 12)},
          {"empty.txt", {}},
          {"sub/b.txt", TextBytes(5000, 13)}};
}

// Writes the sources and a folder entry "sub/" into a new ZIP; returns the first failing result.
int WriteSources(ZipWriterHandle* h, int method, int level, int zip64) {
  // Only the date is set. The last field is the external attributes: 0 here, and 0x10 for the
  // folder entry below.
  ZipEntryInput in{kDate, 0, 0, 0};
  for (const SourceFile& f : Sources()) {
    // Only a.txt gets an entry comment; CheckWithPython asserts it reads back as b'entry comment'.
    const char* comment = f.name == "a.txt" ? "entry comment" : nullptr;
    // The window bits of -15 and memory level 8 ask for a raw deflate stream. 0x0B00 becomes
    // versionMadeBy, checked after reading back. The zip64 flag passes straight through, so the
    // zip64 cases exercise the extra fields.
    int err = zipOpenNewFileInZip4_64(h, f.name.c_str(), &in, nullptr, 0, nullptr, 0, comment, method, level, 0,
                                      -15, 8, 0, nullptr, 0, 0x0B00, 0, zip64);
    if (err != kZipOk) return err;
    // In uneven pieces, to cross the output buffer's boundary at odd places.
    for (size_t at = 0; at < f.data.size();) {
      // Piece sizes vary with the offset. For example, at 0 the piece is 7777; at 7777 it is
      // 7777+777=8554; at 16331 it is 7777+331=8108. empty.txt never enters the loop, so its entry
      // is only opened and closed.
      uint32_t n = uint32_t(std::min<size_t>(f.data.size() - at, 7777 + at % 1000));
      // Stops at the first failed write and hands its code back to the caller's ASSERT.
      if ((err = zipWriteInFileInZip(h, f.data.data() + at, n)) != kZipOk) return err;
      at += n;
    }
    // A failed close is returned as is, so the test reports which step broke.
    if ((err = zipCloseFileInZip(h)) != kZipOk) return err;
  }
  // 0x10 is the DOS directory attribute, which Python checks as external_attr of "sub/".
  ZipEntryInput dir{kDate, 0, 0, 0x10};
  // Stored with method 0 and no data. Its name ends in '/', so Python's is_dir() skips the method
  // and flag checks for it.
  int err = zipOpenNewFileInZip64(h, "sub/", &dir, nullptr, 0, nullptr, 0, nullptr, 0, 0, zip64);
  // Returns the open's error if there is one, otherwise the close's result.
  return err != kZipOk ? err : zipCloseFileInZip(h);
}

// Each test owns a scratch directory. SetUp mirrors the sources under "src" so the tools' output
// can be compared byte for byte.
class ZipWriterTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // "src/sub" must exist before "sub/b.txt" is written into it.
    fs::create_directories(dir_ / "src" / "sub");
    for (const SourceFile& f : Sources()) WriteFile(dir_ / "src" / f.name, f.data);
  }

  // Python's zipfile: testzip, the comment, dates, methods, flags and every entry's bytes.
  void CheckWithPython(const fs::path& zip, int method, int flags, const std::string& comment) {
    // The comment is wrapped in single quotes for the shell, so it must hold no single quote.
    // flag_bits is compared with the case's expected flags, and every file's bytes are compared
    // with the matching file under src.
    RunPython(dir_,
              "import os, sys, zipfile\n"
              "path, method, flags, src, comment = sys.argv[1:6]\n"
              "z = zipfile.ZipFile(path)\n"
              "assert z.testzip() is None\n"
              "assert z.comment == comment.encode(), z.comment[:40]\n"
              "names = sorted(i.filename for i in z.infolist())\n"
              "assert names == ['a.txt', 'bin.dat', 'empty.txt', 'sub/', 'sub/b.txt'], names\n"
              "for i in z.infolist():\n"
              "    assert i.date_time == (2023, 5, 17, 10, 20, 30), (i.filename, i.date_time)\n"
              "    if i.is_dir(): continue\n"
              "    assert i.compress_type == int(method), (i.filename, i.compress_type)\n"
              "    assert i.flag_bits == int(flags), (i.filename, i.flag_bits)\n"
              "    assert z.read(i) == open(os.path.join(src, i.filename), 'rb').read(), i.filename\n"
              "assert z.getinfo('a.txt').comment == b'entry comment'\n"
              "assert z.getinfo('sub/').external_attr == 0x10\n",
              Quote(zip) + " " + std::to_string(method) + " " + std::to_string(flags) + " " + Quote(dir_ / "src") +
                  " '" + comment + "'");
  }

  // unzip -t and its listing of dates; bsdtar's listing and extraction.
  void CheckWithUnzipAndBsdtar(const fs::path& zip) {
    // unzip -t exits 0 even in some cases worth checking, so its summary text is also required.
    std::string log = MustRun("unzip -t " + Quote(zip));
    EXPECT_NE(log.find("No errors detected"), std::string::npos) << log;
    // "-Z -T" prints zipinfo's decimal timestamp as yyyymmdd.hhmmss, which must match kDate.
    log = MustRun("unzip -Z -T " + Quote(zip) + " a.txt");
    EXPECT_NE(log.find("20230517.102030"), std::string::npos) << log;
    log = MustRun("bsdtar -tf " + Quote(zip));
    for (const char* n : {"a.txt", "bin.dat", "empty.txt", "sub/", "sub/b.txt"})
      EXPECT_NE(log.find(n), std::string::npos) << n << "\n" << log;
    // Removing "out" first keeps files from an earlier case from hiding a missing extraction.
    MustRun("cd " + Quote(dir_.path()) + " && rm -rf out && mkdir out && bsdtar -xf " + Quote(zip) + " -C out");
    // Sources() holds no "sub/" entry, so the folder is checked only through the listing.
    for (const SourceFile& f : Sources()) EXPECT_EQ(ReadFile(dir_ / "out" / f.name), f.data) << f.name;
  }

  ScratchDir dir_;
};

// Methods 0, 8 and 12 are stored, deflate and bzip2. The flags column gives the expected general
// purpose bits.
TEST_F(ZipWriterTools, ToolsAcceptWhatItWrites) {
  // For example, deflate at level 1 sets bits 1 and 2 (6), level 2 sets bit 2 (4), and level 8 or
  // 9 sets bit 1 (2); levels -1 and 6 set none. bzip2 at level 9 also expects 2.
  struct Case {
    int method, level, zip64, flags;
  } cases[] = {
      {0, 0, 0, 0},  {8, -1, 0, 0}, {8, 1, 0, 6},  {8, 2, 0, 4}, {8, 9, 0, 2},
      {12, 9, 0, 2}, {12, 5, 0, 0}, {8, 6, 1, 0}, {0, 0, 1, 0},
  };
  // Every case rewrites the same out.zip with kZipAppendCreate. The exact five-name checks hold
  // only if nothing from the previous case remains.
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " level " + std::to_string(c.level) + " zip64 " +
                 std::to_string(c.zip64));
    const fs::path zip = dir_ / "out.zip";
    ZipWriterHandle* h = zipOpen64(zip.string().c_str(), kZipAppendCreate);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WriteSources(h, c.method, c.level, c.zip64), kZipOk);
    ASSERT_EQ(zipClose(h, kGlobalComment.c_str()), kZipOk);

    CheckWithPython(zip, c.method, c.flags, kGlobalComment);
    CheckWithUnzipAndBsdtar(zip);
    // The count of five includes the folder entry "sub/".
    auto read = ByName(ReadAllEntries(zip));
    ASSERT_EQ(read.size(), 5u);
    const ZipEntryInfo64& a = read["a.txt"].info;
    EXPECT_EQ(a.versionMadeBy, 0x0B00u);
    // a.txt's central record must report 20 in every case, the zip64 ones included.
    EXPECT_EQ(a.versionNeeded, 20u);
    // Stored and bzip2 entries keep internal attributes 0 even for text, and random bin.dat is 0
    // under every method.
    EXPECT_EQ(a.internalAttributes, c.method == 8 ? 1u : 0u);  // deflate judged it text
    EXPECT_EQ(read["bin.dat"].info.internalAttributes, 0u);
  }
}

TEST_F(ZipWriterTools, EveryShortFormWritesAnEntry) {
  const fs::path zip = dir_ / "forms.zip";
  ZipWriterHandle* h = zipOpen(zip.string().c_str(), kZipAppendCreate);
  ASSERT_NE(h, nullptr);
  const Bytes data = TextBytes(3000, 5);
  auto write = [&](int openResult) {
    ASSERT_EQ(openResult, kZipOk);
    ASSERT_EQ(zipWriteInFileInZip(h, data.data(), uint32_t(data.size())), kZipOk);
    ASSERT_EQ(zipCloseFileInZip(h), kZipOk);
  };
  // Each call below is a shorter form of the full open. Together they cover stored, bzip2 at level
  // 3, zip64, positive and negative window bits, and versionMadeBy 0x0300.
  write(zipOpenNewFileInZip(h, "1", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6));
  write(zipOpenNewFileInZip64(h, "2", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 1));
  write(zipOpenNewFileInZip2(h, "3", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0));
  write(zipOpenNewFileInZip2_64(h, "4", nullptr, nullptr, 0, nullptr, 0, nullptr, 12, 3, 0, 0));
  // Positive window bits (15) with memory level 9 and strategy 1 must still yield an entry that
  // reads back equal to the data.
  write(zipOpenNewFileInZip3(h, "5", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0, 15, 9, 1, nullptr, 0));
  write(zipOpenNewFileInZip3_64(h, "6", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0, -12, 8, 0, nullptr, 0, 1));
  write(zipOpenNewFileInZip4(h, "7", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0, -15, 8, 0, nullptr, 0, 0x0300, 0));
  // A pending entry is closed by the next open and by zipClose.
  ASSERT_EQ(zipOpenNewFileInZip(h, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipOk);
  // This entry is never closed explicitly; the open of "9" must close it.
  ASSERT_EQ(zipWriteInFileInZip(h, "x", 1), kZipOk);
  ASSERT_EQ(zipOpenNewFileInZip(h, "9", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, data.data(), uint32_t(data.size())), kZipOk);
  // Closes the still-open "9" before writing the central directory.
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);

  MustRun("unzip -t " + Quote(zip));
  auto read = ByName(ReadAllEntries(zip));
  // Nine entries: the seven forms, the null-named one and "9".
  ASSERT_EQ(read.size(), 9u);
  for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "9"}) EXPECT_EQ(read[n].data, data) << n;
  EXPECT_EQ(read["-"].data, Bytes{'x'});  // a null name is "-"
  EXPECT_EQ(read["4"].method, 12);
  EXPECT_EQ(read["3"].method, 0);
  EXPECT_EQ(read["7"].info.versionMadeBy, 0x0300u);
  EXPECT_EQ(read["1"].info.dosDate, 0u);  // no entry information: DOS date 0
}

TEST_F(ZipWriterTools, AddsToAnExistingZipKeepingItsComment) {
  WriteFile(dir_ / "src" / "first.txt", TextBytes(4000, 21));
  const fs::path plain = dir_ / "plain.zip";
  // zip -z reads the archive comment from standard input, so printf sets "old comment" without a
  // newline.
  MustRun("cd " + Quote(dir_ / "src") + " && zip -q " + Quote(plain) + " first.txt && printf 'old comment' | zip -q -z " +
          Quote(plain));
  // 100 random bytes placed before a ZIP whose offsets do not count them. Appending must still
  // find the central directory and keep working.
  Bytes stubbed = RandomBytes(100, 4);
  Bytes z = ReadFile(plain);
  stubbed.insert(stubbed.end(), z.begin(), z.end());
  const fs::path withStub = dir_ / "stub.zip";  // offsets stored without the stub
  WriteFile(withStub, stubbed);

  const Bytes added = TextBytes(9000, 22);
  // Both archives go through the same append, and each must end up with first.txt followed by
  // added.txt.
  for (const fs::path& zip : {plain, withStub}) {
    SCOPED_TRACE(zip.filename().string());
    const char* kept = nullptr;
    // kept receives the existing archive's global comment; it must equal "old comment".
    ZipWriterHandle* h = zipOpen2_64(zip.c_str(), kZipAppendAddInZip, &kept, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "old comment");
    ASSERT_EQ(zipOpenNewFileInZip(h, "added.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 9), kZipOk);
    ASSERT_EQ(zipWriteInFileInZip(h, added.data(), uint32_t(added.size())), kZipOk);
    // A null comment at the close keeps the old one, as the Python check of b'old comment'
    // confirms.
    ASSERT_EQ(zipClose(h, nullptr), kZipOk);

    auto read = ByName(ReadAllEntries(zip));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read["first.txt"].data, ReadFile(dir_ / "src" / "first.txt"));
    EXPECT_EQ(read["added.txt"].data, added);
    RunPython(dir_,
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "assert z.testzip() is None\n"
              "assert z.comment == b'old comment', z.comment\n"
              "assert [i.filename for i in z.infolist()] == ['first.txt', 'added.txt']\n",
              Quote(zip));
  }
  // plain.zip is tested again by unzip after the append.
  MustRun("unzip -t " + Quote(plain));

  // A comment given at the close replaces the kept one.
  ZipWriterHandle* h = zipOpen2(plain.string().c_str(), kZipAppendAddInZip, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // The non-null "new" replaces the kept comment even though no entry was added.
  ASSERT_EQ(zipClose(h, "new"), kZipOk);
  ZipReaderHandle* r = unzOpen(plain.string().c_str());
  ASSERT_NE(r, nullptr);
  char buf[32];
  // unzGetGlobalComment returns the comment's length, here 3.
  EXPECT_EQ(unzGetGlobalComment(r, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "new");
  unzClose(r);

  // Not a ZIP, or no file: nothing opened.
  WriteFile(dir_ / "not.zip", TextBytes(1000, 1));
  EXPECT_EQ(zipOpen((dir_ / "not.zip").string().c_str(), kZipAppendAddInZip), nullptr);
  EXPECT_EQ(zipOpen((dir_ / "none.zip").string().c_str(), kZipAppendAddInZip), nullptr);
  // Mode 3 on a missing file opens nothing either.
  EXPECT_EQ(zipOpen((dir_ / "none.zip").string().c_str(), 3), nullptr);
}

TEST_F(ZipWriterTools, WritesAZipAfterExistingBytes) {
  const fs::path zip = dir_ / "after.zip";
  const Bytes stub = RandomBytes(100, 31);
  WriteFile(zip, stub);
  // kZipAppendCreateAfter keeps the existing 100 bytes and starts a new ZIP after them.
  ZipWriterHandle* h = zipOpen(zip.string().c_str(), kZipAppendCreateAfter);
  ASSERT_NE(h, nullptr);
  // Deflate at level 6 sets no level bits, hence flags 0 in the Python check.
  ASSERT_EQ(WriteSources(h, 8, 6, 0), kZipOk);
  ASSERT_EQ(zipClose(h, kGlobalComment.c_str()), kZipOk);
  Bytes b = ReadFile(zip);
  ASSERT_GT(b.size(), 100u);
  // The stub must come through byte for byte at the front of the file.
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), b.begin()));
  CheckWithPython(zip, 8, 0, kGlobalComment);
  CheckWithUnzipAndBsdtar(zip);
}

// 70000 entries exceed 65535, the largest count the 16-bit fields of the classic end record can
// hold.
TEST_F(ZipWriterTools, WritesZip64RecordsForMoreThan65535Entries) {
  const fs::path zip = dir_ / "many.zip";
  ZipWriterHandle* h = zipOpen(zip.string().c_str(), kZipAppendCreate);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 70000; ++i) {
    char name[32];
    // Names run from d/00000 to d/69999, seven bytes each. Each name is also its entry's data,
    // which Python checks for the last one.
    snprintf(name, sizeof name, "d/%05d", i);
    // Each open closes the previous entry, and zipClose closes the last.
    ASSERT_EQ(zipOpenNewFileInZip(h, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipOk);
    ASSERT_EQ(zipWriteInFileInZip(h, name, 7), kZipOk);
  }
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);

  Bytes b = ReadFile(zip);
  // With no global comment, the file ends with the 22-byte end record, preceded by the 20-byte
  // zip64 locator and the 56-byte zip64 end record. For a file of N bytes: end=N-22, loc=N-42,
  // rec=N-98.
  const size_t end = b.size() - 22, loc = end - 20, rec = loc - 56;
  EXPECT_EQ(ksw::LoadU32(&b[end]), 0x06054b50u);
  // The disk and total entry counts at offsets 8 and 10 are both saturated at 0xFFFF, which sends
  // readers to the zip64 record.
  EXPECT_EQ(ksw::LoadU16(&b[end + 8]), 0xFFFFu);
  EXPECT_EQ(ksw::LoadU16(&b[end + 10]), 0xFFFFu);
  EXPECT_EQ(ksw::LoadU32(&b[loc]), 0x07064b50u);
  // The locator's absolute offset must point exactly at rec, since no bytes precede the archive.
  EXPECT_EQ(ksw::LoadU64(&b[loc + 8]), rec);
  EXPECT_EQ(ksw::LoadU32(&b[rec]), 0x06064b50u);
  // Offset 32 of the zip64 end record holds the 8-byte total entry count.
  EXPECT_EQ(ksw::LoadU64(&b[rec + 32]), 70000u);

  RunPython(dir_,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert len(z.infolist()) == 70000\n"
            "assert z.read('d/69999') == b'd/69999'\n",
            Quote(zip));
  ZipReaderHandle* r = unzOpen(zip.string().c_str());
  ASSERT_NE(r, nullptr);
  ZipGlobalInfo64 gi;
  ASSERT_EQ(unzGetGlobalInfo64(r, &gi), kZipOk);
  EXPECT_EQ(gi.entries, 70000u);
  unzClose(r);
}

// Comments longer than 65535 bytes do not fit the 16-bit length fields, so both the entry comment
// and the global comment must be cut to 65535 rather than refused.
TEST_F(ZipWriterTools, CapsAGlobalCommentAt65535Bytes) {
  const fs::path zip = dir_ / "comment.zip";
  ZipWriterHandle* h = zipOpen(zip.string().c_str(), kZipAppendCreate);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zipOpenNewFileInZip(h, "x", nullptr, nullptr, 0, nullptr, 0, std::string(70000, 'e').c_str(), 8, 6),
            kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, "xyz", 3), kZipOk);
  ASSERT_EQ(zipClose(h, std::string(70000, 'c').c_str()), kZipOk);
  RunPython(dir_,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "assert z.comment == b'c' * 65535, len(z.comment)\n"
            "assert z.getinfo('x').comment == b'e' * 65535\n",
            Quote(zip));
  MustRun("unzip -t " + Quote(zip));
  ZipReaderHandle* r = unzOpen(zip.string().c_str());
  ASSERT_NE(r, nullptr);
  ZipGlobalInfo gi;
  ASSERT_EQ(unzGetGlobalInfo(r, &gi), kZipOk);
  // The 32-bit global info must report the capped length too.
  EXPECT_EQ(gi.commentLength, 65535u);
  unzClose(r);
}

// Python writes one deflate entry and one bzip2 entry. Each is copied compressed: raw read, raw
// write, then a raw close with the source's size and CRC.
TEST_F(ZipWriterTools, CopiesEntriesRawFromAnotherZip) {
  const fs::path source = dir_ / "source.zip";
  RunPython(dir_,
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr('d.txt', 'deflated text ' * 999, zipfile.ZIP_DEFLATED)\n"
            "    z.writestr('b.txt', 'bzip2 text ' * 999, zipfile.ZIP_BZIP2)\n",
            Quote(source));
  const fs::path copy = dir_ / "copy.zip";
  ZipReaderHandle* r = unzOpen(source.string().c_str());
  ZipWriterHandle* w = zipOpen(copy.string().c_str(), kZipAppendCreate);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(w, nullptr);
  for (int err = unzGoToFirstFile(r); err == kZipOk; err = unzGoToNextFile(r)) {
    ZipEntryInfo info;
    char name[64];
    ASSERT_EQ(unzGetCurrentFileInfo(r, &info, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
    int method, level;
    // The last argument 1 opens the entry raw, so the reads return compressed bytes and method and
    // level describe them.
    ASSERT_EQ(unzOpenCurrentFile2(r, &method, &level, 1), kZipOk);
    // Only the DOS date is copied; all other entry input stays zero.
    ZipEntryInput in{};
    in.dosDate = info.dosDate;
    // Raw mode 1 makes the writer store the bytes it receives without compressing them again.
    ASSERT_EQ(zipOpenNewFileInZip2(w, name, &in, nullptr, 0, nullptr, 0, nullptr, method, level, 1), kZipOk);
    uint8_t buf[1000];
    int n;
    while ((n = unzReadCurrentFile(r, buf, sizeof buf)) > 0) ASSERT_EQ(zipWriteInFileInZip(w, buf, n), kZipOk);
    ASSERT_EQ(n, 0);
    ASSERT_EQ(unzCloseCurrentFile(r), kZipOk);
    // A raw close cannot compute the CRC or the uncompressed size, so both come from the source's
    // central record.
    ASSERT_EQ(zipCloseFileInZipRaw(w, info.uncompressedSize, info.crc), kZipOk);
  }
  unzClose(r);
  ASSERT_EQ(zipClose(w, nullptr), kZipOk);
  MustRun("unzip -t " + Quote(copy));
  auto read = ByName(ReadAllEntries(copy));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read["b.txt"].method, 12);
  // "bzip2 text " is 11 characters, repeated 999 times.
  EXPECT_EQ(read["b.txt"].data.size(), 11u * 999);
}

// ---- without the tools -----------------------------------------------------------------------------

TEST(ZipWriter, RefusesBadParametersAndTheZipStaysValid) {
  // Writer and reader reach mem's bytes only through the table t, which both opens receive.
  MemoryZipFile mem;
  ZipFileFuncTable64 t = mem.Table();
  ZipWriterHandle* h = zipOpen2_64("mem", kZipAppendCreate, nullptr, &t);
  ASSERT_NE(h, nullptr);
  // Method 14 must be refused with kZipParamError.
  EXPECT_EQ(zipOpenNewFileInZip(h, "m14", nullptr, nullptr, 0, nullptr, 0, nullptr, 14, 6), kZipParamError);
  // A password must be refused with kZipParamError.
  EXPECT_EQ(zipOpenNewFileInZip3(h, "pw", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0, -15, 8, 0, "secret", 0),
            kZipParamError);
  // 65536 bytes is one more than a 16-bit name length can hold.
  const std::string longName(65536, 'n');
  EXPECT_EQ(zipOpenNewFileInZip(h, longName.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6), kZipParamError);
  const Bytes extra(65530, 0);
  EXPECT_EQ(zipOpenNewFileInZip64(h, "x", nullptr, extra.data(), uint32_t(extra.size()), nullptr, 0, nullptr, 8, 6, 1),
            kZipParamError);  // no room left for the zip64 field
  // An extra length of 5 with a null extra pointer is refused.
  EXPECT_EQ(zipOpenNewFileInZip(h, "x", nullptr, nullptr, 5, nullptr, 0, nullptr, 8, 6), kZipParamError);
  EXPECT_EQ(zipWriteInFileInZip(h, "x", 1), kZipParamError);  // no entry open
  EXPECT_EQ(zipCloseFileInZip(h), kZipParamError);
  // Only a non-OK result is required here.
  EXPECT_NE(zipOpenNewFileInZip3(h, "bits", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0, -31, 8, 0, nullptr, 0),
            kZipOk);  // zlib refuses the window
  // After all the refusals above, a normal entry still opens, writes and closes.
  ASSERT_EQ(zipOpenNewFileInZip(h, "good", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, "good data", 9), kZipOk);
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);
  // A null handle is refused.
  EXPECT_EQ(zipClose(nullptr, nullptr), kZipParamError);

  ZipReaderHandle* r = unzOpen2_64("mem", &t);
  ASSERT_NE(r, nullptr);
  auto read = ReadAllEntries(r);
  // None of the refused opens left an entry behind.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "good");
  unzClose(r);
}

TEST(ZipWriter, AFailedEntryIsLeftOutOfTheCentralDirectory) {
  MemoryZipFile mem;
  ZipFileFuncTable64 t = mem.Table();
  ZipWriterHandle* h = zipOpen2_64("mem", kZipAppendCreate, nullptr, &t);
  ASSERT_NE(h, nullptr);
  const Bytes data = RandomBytes(300000, 7);  // more than the output buffer: writes happen while writing
  // failWrites is on only during the big write, so the open and any later entries use a working
  // file.
  auto entry = [&](const char* name, bool failing) {
    EXPECT_EQ(zipOpenNewFileInZip(h, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1), kZipOk);
    mem.failWrites = failing;
    int err = zipWriteInFileInZip(h, data.data(), uint32_t(data.size()));
    mem.failWrites = false;
    if (err == kZipOk) return zipCloseFileInZip(h);
    EXPECT_EQ(zipWriteInFileInZip(h, data.data(), 10), err);  // the first failure sticks
    EXPECT_EQ(zipCloseFileInZip(h), err);
    return err;
  };
  // A successful write is followed by a normal close, whose result is returned.
  EXPECT_EQ(entry("one", false), kZipOk);
  EXPECT_EQ(entry("broken", true), kZipErrno);
  EXPECT_EQ(entry("three", false), kZipOk);
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);

  ZipReaderHandle* r = unzOpen2_64("mem", &t);
  ASSERT_NE(r, nullptr);
  ZipGlobalInfo gi;
  ASSERT_EQ(unzGetGlobalInfo(r, &gi), kZipOk);
  // The central directory counts only the two good entries, though the broken entry's bytes may
  // still sit in the file.
  EXPECT_EQ(gi.entries, 2u);
  auto read = ReadAllEntries(r);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].name, "one");
  EXPECT_EQ(read[1].name, "three");
  // "three" follows the broken bytes yet reads back whole, so its offset was recorded correctly.
  EXPECT_EQ(read[1].data, data);
  unzClose(r);

  // A failure at the close (the local header cannot be patched) also drops the entry.
  h = zipOpen2_64("mem", kZipAppendAddInZip, nullptr, &t);
  ASSERT_NE(h, nullptr);
  // A stored three-byte entry sends nothing out before the close, so the failure below must come
  // from the close itself.
  ASSERT_EQ(zipOpenNewFileInZip(h, "late", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, "abc", 3), kZipOk);
  mem.failWrites = true;
  EXPECT_EQ(zipCloseFileInZip(h), kZipErrno);
  mem.failWrites = false;
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);
  r = unzOpen2_64("mem", &t);
  ASSERT_NE(r, nullptr);
  // Still two entries: "late" was dropped.
  EXPECT_EQ(ReadAllEntries(r).size(), 2u);
  unzClose(r);

  // A failure while writing the central directory is reported by zipClose.
  h = zipOpen2_64("mem", kZipAppendAddInZip, nullptr, &t);
  ASSERT_NE(h, nullptr);
  // Writes fail during the close, so the central directory cannot be written and zipClose must
  // report kZipErrno.
  mem.failWrites = true;
  EXPECT_EQ(zipClose(h, nullptr), kZipErrno);
  mem.failWrites = false;
}

TEST(ZipWriter, NeedsZip64ForSizesOf4GiBAndMore) {
  // Raw entries let the caller declare a 5 GiB uncompressed size without writing it.
  const uint64_t big = 5ull << 30;
  MemoryZipFile mem;
  ZipFileFuncTable64 t = mem.Table();
  ZipWriterHandle* h = zipOpen2_64("mem", kZipAppendCreate, nullptr, &t);
  ASSERT_NE(h, nullptr);
  // A raw entry with zip64 off, so its size fields have only 32 bits.
  ASSERT_EQ(zipOpenNewFileInZip2_64(h, "no64", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 1, 0), kZipOk);
  // Two bytes stand as the compressed data; the declared uncompressed size is never checked
  // against them.
  ASSERT_EQ(zipWriteInFileInZip(h, "\x03\x00", 2), kZipOk);
  // A size of 4 GiB or more cannot be stored without zip64, so the close fails and the entry is
  // dropped.
  EXPECT_EQ(zipCloseFileInZipRaw64(h, big, 0x12345678), kZipBadZipFile);
  ASSERT_EQ(zipOpenNewFileInZip2_64(h, "with64", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 1, 1), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, "\x03\x00", 2), kZipOk);
  ASSERT_EQ(zipCloseFileInZipRaw64(h, big, 0x12345678), kZipOk);
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);

  ZipReaderHandle* r = unzOpen2_64("mem", &t);
  ASSERT_NE(r, nullptr);
  ZipGlobalInfo gi;
  ASSERT_EQ(unzGetGlobalInfo(r, &gi), kZipOk);
  // Only "with64" reached the central directory.
  EXPECT_EQ(gi.entries, 1u);
  ZipEntryInfo64 info;
  char name[16];
  ASSERT_EQ(unzGetCurrentFileInfo64(r, &info, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
  EXPECT_STREQ(name, "with64");
  EXPECT_EQ(info.uncompressedSize, big);
  EXPECT_EQ(info.compressedSize, 2u);
  // 45 is the version needed for zip64.
  EXPECT_EQ(info.versionNeeded, 45u);
  // 12 bytes: a 4-byte tag and length header plus one 8-byte size.
  EXPECT_EQ(info.extraLength, 12u);  // the zip64 field holds the uncompressed size only
  ZipEntryInfo info32;
  ASSERT_EQ(unzGetCurrentFileInfo(r, &info32, nullptr, 0, nullptr, 0, nullptr, 0), kZipOk);
  // The 32-bit info shows the 0xFFFFFFFF placeholder instead of the real size.
  EXPECT_EQ(info32.uncompressedSize, 0xFFFFFFFFu);

  // The local header: sizes 0xFFFFFFFF, both 8-byte sizes in its zip64 field.
  ASSERT_EQ(unzOpenCurrentFile2(r, nullptr, nullptr, 1), kZipOk);
  uint8_t extra[20];
  // 20 bytes: a 4-byte header plus two 8-byte sizes.
  ASSERT_EQ(unzGetLocalExtrafield(r, extra, sizeof extra), 20);
  // Tag 1 marks the zip64 extended information field.
  EXPECT_EQ(ksw::LoadU16(extra), 1u);
  // The uncompressed size comes first, then the compressed size at offset 12.
  EXPECT_EQ(ksw::LoadU64(extra + 4), big);
  EXPECT_EQ(ksw::LoadU64(extra + 12), 2u);
  // Going back from the data start over 20 extra bytes, the 6-byte name "with64" and the 30-byte
  // fixed header gives the local header's offset.
  const uint64_t local = unzGetCurrentFileZStreamPos64(r) - 20 - 6 - 30;
  // Offsets 18 and 22 are the compressed and uncompressed sizes, and offset 4 is the version
  // needed.
  EXPECT_EQ(ksw::LoadU32(&mem.data[local + 18]), 0xFFFFFFFFu);
  EXPECT_EQ(ksw::LoadU32(&mem.data[local + 22]), 0xFFFFFFFFu);
  EXPECT_EQ(ksw::LoadU16(&mem.data[local + 4]), 45u);
  unzClose(r);
}

TEST(ZipWriter, PacksDosDates) {
  struct {
    ZipDate date;
    // The year field is the top seven bits and counts from 1980. A year below 1980 is taken as
    // counting from 1900, so 123 gives 2023, that is 43, and 80 gives 1980, that is 0. The year
    // 2107 gives 127, the largest value.
    uint32_t year;  // DOS year field
  } cases[] = {{{0, 0, 0, 1, 0, 2023}, 43}, {{0, 0, 0, 1, 0, 123}, 43}, {{0, 0, 0, 1, 0, 1980}, 0},
               {{0, 0, 0, 1, 0, 80}, 0},    {{0, 0, 0, 1, 0, 2107}, 127}};
  // Shifting right by 25 leaves only the seven year bits.
  for (auto& c : cases) EXPECT_EQ(ksw::zip::MakeDosDate(c.date) >> 25, c.year) << c.date.year;
  // Month 11 is December, counting from zero.
  const ZipDate d{59, 59, 23, 31, 11, 2099};
  const uint32_t dos = ksw::zip::MakeDosDate(d);
  ZipDate back = ksw::zip::SplitDosDate(dos);
  // 59 seconds are stored as 29 two-second units, so they read back as 58.
  EXPECT_EQ(back.seconds, 58u);  // two-second resolution
  EXPECT_EQ(back.minutes, 59u);
  EXPECT_EQ(back.hours, 23u);
  EXPECT_EQ(back.day, 31u);
  EXPECT_EQ(back.month, 11u);
  EXPECT_EQ(back.year, 2099u);
}

}  // namespace
