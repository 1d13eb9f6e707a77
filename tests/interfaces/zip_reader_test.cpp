// The ZIP reader against ZIP files made by Info-ZIP zip, Python's zipfile and bsdtar, and its
// position, locate and comment functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "interfaces/zip/zip_reader.h"
#include "support/test_support.h"
#include "zip_memory_file.h"
#include "zip_test_util.h"

namespace fs = std::filesystem;
using namespace ksw::test;

namespace {

// Every source file and the sub folder get this time, so ExpectSourceTree can check a.txt's date
// fields against it field by field.
const char* const kTouchDate = "2023-05-17 10:20:30";
// zip and Python store this as the archive comment, and unzGetGlobalComment must return it byte
// for byte; the bsdtar cases write no comment.
const std::string kComment = "archive comment: release 1.2";

// One source tree shared by the interoperability tests: text, random bytes, an empty file, a folder.
class ZipToolsFixture : public ::testing::Test {
 protected:
  // The tree is built once for the whole suite; dir_ is a static raw pointer created here and
  // deleted in TearDownTestSuite, so the scratch folder and the ZIPs made in it last across all of
  // the fixture's tests.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    fs::path src = Src();
    fs::create_directories(src / "sub");
    WriteFile(src / "a.txt", TextBytes(100000, 1));
    WriteFile(src / "bin.dat", RandomBytes(50000, 2));
    WriteFile(src / "empty.txt", Bytes{});
    WriteFile(src / "sub" / "b.txt", TextBytes(3000, 3));
    // Stamping runs after every file is written, because writing a file would reset its time.
    MustRun("cd " + Quote(src) + " && touch -d '" + kTouchDate + "' a.txt bin.dat empty.txt sub/b.txt sub");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path Src() { return dir_->path() / "src"; }
  static const ScratchDir& Dir() { return *dir_; }

  // Makes a ZIP of the source tree with a tool and a method ("store", "deflate", "bzip2").
  static fs::path Make(const std::string& tool, const std::string& method) {
    fs::path out = dir_->path() / (tool + "-" + method + ".zip");
    const std::string files = "a.txt bin.dat empty.txt sub";
    if (tool == "zip") {
      // -r recurses into sub, which gives both a "sub/" folder entry and "sub/b.txt", making the
      // five entries that ExpectSourceTree counts.
      MustRun("cd " + Quote(Src()) + " && zip -q -r -Z " + method + " " + Quote(out) + " " + files);
      // zip -z reads the comment from standard input, and printf '%s' adds no newline, so the
      // stored comment equals kComment exactly.
      MustRun("printf '%s' '" + kComment + "' | zip -q -z " + Quote(out));
    } else if (tool == "python") {
      // The folder 'sub' is written on its own, which zipfile stores as "sub/" with no data,
      // matching the folder entry that zip -r makes.
      RunPython(*dir_,
                "import os, sys, zipfile\n"
                "out, method, src, comment = sys.argv[1:5]\n"
                "m = {'store': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED, 'bzip2': zipfile.ZIP_BZIP2}[method]\n"
                "os.chdir(src)\n"
                "with zipfile.ZipFile(out, 'w', m) as z:\n"
                "    for n in ['a.txt', 'bin.dat', 'empty.txt', 'sub', 'sub/b.txt']: z.write(n)\n"
                "    z.comment = comment.encode()\n",
                Quote(out) + " " + method + " " + Quote(Src()) + " '" + kComment + "'");
    } else {
      MustRun("bsdtar -c -f " + Quote(out) + " --format zip --options zip:compression=" + method + " -C " +
              Quote(Src()) + " " + files);
    }
    // The name holds both tool and method, so each case writes its own file and later cases never
    // reuse an earlier ZIP.
    return out;
  }

  // Every entry read back equals the source, with the tool's names, dates and methods.
  static void ExpectSourceTree(const fs::path& zip, int expectedMethod, bool withComment) {
    ZipReaderHandle* h = unzOpen64(zip.string().c_str());
    ASSERT_NE(h, nullptr) << zip;
    ZipGlobalInfo64 gi;
    ASSERT_EQ(unzGetGlobalInfo64(h, &gi), kZipOk);
    // Four files plus the folder entry "sub/".
    EXPECT_EQ(gi.entries, 5u);
    if (withComment) {
      char buf[100];
      // The return value is the comment's length, 28 here, and the 100-byte buffer leaves room for
      // the terminator that std::string(buf) needs.
      EXPECT_EQ(unzGetGlobalComment(h, buf, sizeof buf), int(kComment.size()));
      EXPECT_EQ(std::string(buf), kComment);
    }
    // Every entry is read before unzClose, because the handle is needed for reading.
    auto entries = ByName(ReadAllEntries(h));
    unzClose(h);
    ASSERT_EQ(entries.size(), 5u);
    for (const char* name : {"a.txt", "bin.dat", "empty.txt", "sub/b.txt"}) {
      ASSERT_TRUE(entries.count(name)) << name;
      EXPECT_EQ(entries[name].data, ReadFile(Src() / name)) << name;
      // The size in the header must agree with the number of bytes actually read.
      EXPECT_EQ(entries[name].info.uncompressedSize, entries[name].data.size());
    }
    ASSERT_TRUE(entries.count("sub/"));
    EXPECT_TRUE(entries["sub/"].data.empty());
    const ReadEntry& a = entries["a.txt"];
    // The method reported when the entry is opened and the one in the header must agree: 0 for
    // store, 8 for deflate, 12 for bzip2.
    EXPECT_EQ(a.method, expectedMethod);
    EXPECT_EQ(int(a.info.method), expectedMethod);
    EXPECT_EQ(a.info.date.year, 2023u);
    EXPECT_EQ(a.info.date.month, 4u);  // May, counted from 0
    EXPECT_EQ(a.info.date.day, 17u);
    EXPECT_EQ(a.info.date.hours, 10u);
    EXPECT_EQ(a.info.date.minutes, 20u);
    EXPECT_EQ(a.info.date.seconds, 30u);
  }

  static ScratchDir* dir_;
};
ScratchDir* ZipToolsFixture::dir_ = nullptr;

TEST_F(ZipToolsFixture, ReadsWhatTheToolsWrite) {
  struct Case {
    const char* tool;
    const char* method;
    int expected;
    bool comment;
  } cases[] = {
      {"zip", "store", 0, true},       {"zip", "deflate", 8, true},       {"zip", "bzip2", 12, true},
      {"python", "store", 0, true},    {"python", "deflate", 8, true},    {"python", "bzip2", 12, true},
      {"bsdtar", "store", 0, false},   {"bsdtar", "deflate", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.method);
    ExpectSourceTree(Make(c.tool, c.method), c.expected, c.comment);
  }
}

TEST_F(ZipToolsFixture, FindsTheZipBehindAStub) {
  const fs::path plain = Make("zip", "deflate");
  const Bytes stub = RandomBytes(100, 9);
  Bytes joined = stub;
  Bytes zip = ReadFile(plain);
  joined.insert(joined.end(), zip.begin(), zip.end());
  const fs::path concatenated = Dir() / "stub-relative.zip";  // stored offsets leave the stub out
  const fs::path adjusted = Dir() / "stub-absolute.zip";      // zip -A counted the stub in
  WriteFile(concatenated, joined);
  WriteFile(adjusted, joined);
  MustRun("zip -q -A " + Quote(adjusted));
  // zip -A must have rewritten the offsets; if it had not, both files would test the same layout.
  ASSERT_NE(ReadFile(adjusted), joined);

  // The first entry is current right after opening, so this gives the file offset of its data, or
  // 0 when the open fails.
  auto dataPos = [](const fs::path& p) {
    ZipReaderHandle* h = unzOpen64(p.string().c_str());
    EXPECT_NE(h, nullptr);
    if (!h) return uint64_t(0);
    EXPECT_EQ(unzOpenCurrentFile(h), kZipOk);
    uint64_t at = unzGetCurrentFileZStreamPos64(h);
    unzClose(h);
    return at;
  };
  for (const fs::path& p : {concatenated, adjusted}) {
    SCOPED_TRACE(p.filename().string());
    ExpectSourceTree(p, 8, true);
    // Whether or not the stored offsets count the 100-byte stub, the data must be found exactly
    // 100 bytes later than in the plain ZIP.
    EXPECT_EQ(dataPos(p), dataPos(plain) + 100);
  }
}

// The 16-bit entry count in the classic end record holds at most 65535, so 70000 entries need the
// zip64 records or a walk through the central directory.
TEST_F(ZipToolsFixture, ReadsMoreThan65535Entries) {
  const fs::path zip = Dir() / "many.zip";
  RunPython(Dir(),
            "import io, sys, zipfile\n"
            "buf = io.BytesIO()\n"
            "with zipfile.ZipFile(buf, 'w', zipfile.ZIP_STORED) as z:\n"
            "    for i in range(70000): z.writestr('d/%05d.txt' % i, 'entry %d\\n' % i)\n"
            "open(sys.argv[1], 'wb').write(buf.getvalue())\n",
            Quote(zip));
  auto check = [](const fs::path& p) {
    ZipReaderHandle* h = unzOpen64(p.string().c_str());
    ASSERT_NE(h, nullptr);
    uint64_t count = 0;
    char name[64];
    ZipEntryInfo64 info;
    // count grows only after a successful step; the loop ends when unzGoToNextFile reports
    // anything other than kZipOk, which is expected at the end of the list.
    for (int err = unzGoToFirstFile(h); err == kZipOk; err = unzGoToNextFile(h), ++count) {
      ASSERT_EQ(unzGetCurrentFileInfo64(h, &info, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
      char want[32];
      // Names are numbered in the order they were written, so the n-th entry visited must be d/n,
      // which proves order as well as count.
      snprintf(want, sizeof want, "d/%05llu.txt", static_cast<unsigned long long>(count));
      ASSERT_STREQ(name, want);
    }
    EXPECT_EQ(count, 70000u);
    ASSERT_EQ(unzLocateFile(h, "d/69999.txt", 1), kZipOk);
    ASSERT_EQ(unzOpenCurrentFile(h), kZipOk);
    char buf[32] = {};
    // "entry 69999\n" is 12 bytes, and the zero-filled buffer keeps it terminated for
    // EXPECT_STREQ.
    EXPECT_EQ(unzReadCurrentFile(h, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "entry 69999\n");
    EXPECT_EQ(unzCloseCurrentFile(h), kZipOk);
    unzClose(h);
  };
  {
    SCOPED_TRACE("zip64 end records");
    check(zip);
  }
  // The same ZIP as an older writer leaves it: no zip64 records, both counts 0xFFFF.
  Bytes b = ReadFile(zip);
  ZipReaderHandle* h = unzOpen64(zip.string().c_str());
  ASSERT_NE(h, nullptr);
  unzClose(h);
  // With no archive comment the file ends with the 22-byte end record, preceded by the 20-byte
  // zip64 locator, so the locator starts 42 bytes from the end.
  size_t loc = b.size() - 22 - 20;
  ASSERT_EQ(ksw::LoadU32(&b[loc]), 0x07064b50u);
  // Offset 8 of the locator holds the file offset of the zip64 end record.
  size_t z64 = size_t(ksw::LoadU64(&b[loc + 8]));
  // Offsets 40 and 48 of the zip64 end record hold the central directory's size and offset, both
  // of which fit in 32 bits for a ZIP this small.
  uint64_t cdSize = ksw::LoadU64(&b[z64 + 40]), cdOffset = ksw::LoadU64(&b[z64 + 48]);
  // Cutting the file at the zip64 record drops that record, the locator and the old end record
  // together, and a plain end record is then appended.
  b.resize(z64);
  Bytes end(22, 0);
  ksw::StoreU32(&end[0], 0x06054b50);
  // Both entry counts, for this disk and in total, are set to the 16-bit maximum.
  ksw::StoreU16(&end[8], 0xFFFF);
  ksw::StoreU16(&end[10], 0xFFFF);
  ksw::StoreU32(&end[12], uint32_t(cdSize));
  ksw::StoreU32(&end[16], uint32_t(cdOffset));
  b.insert(b.end(), end.begin(), end.end());
  const fs::path capped = Dir() / "many-capped.zip";
  WriteFile(capped, b);
  {
    SCOPED_TRACE("count capped at 0xFFFF");
    // This check finds all 70000 entries only if the reader goes by the central directory's size
    // and offset rather than by the capped count.
    check(capped);
  }
}

TEST_F(ZipToolsFixture, OpensAZipWithTheLongestCommentButNotOneFurtherBack) {
  const fs::path zip = Dir() / "long-comment.zip";
  RunPython(Dir(),
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.writestr('x.txt', 'x' * 1000)\n"
            "    z.comment = b'PK\\x05\\x06' + b'c' * 65531\n",  // a fake signature inside the comment
            Quote(zip));
  ZipReaderHandle* h = unzOpen64(zip.string().c_str());
  ASSERT_NE(h, nullptr);
  ZipGlobalInfo gi;
  ASSERT_EQ(unzGetGlobalInfo(h, &gi), kZipOk);
  EXPECT_EQ(gi.entries, 1u);
  EXPECT_EQ(gi.commentLength, 65535u);
  std::vector<char> comment(70000);
  // The buffer is larger than the comment, so the comment is terminated right after its 65535
  // bytes.
  EXPECT_EQ(unzGetGlobalComment(h, comment.data(), uint32_t(comment.size())), 65535);
  EXPECT_EQ(comment[65534], 'c');
  EXPECT_EQ(comment[65535], '\0');
  ASSERT_EQ(ReadAllEntries(h).size(), 1u);
  unzClose(h);

  // Trailing bytes push the end record beyond the search span: not found.
  Bytes b = ReadFile(zip);
  // The comment is already at its maximum, so 100 more bytes put the end record further from the
  // end of the file than any valid ZIP could place it.
  Bytes garbage(100, 'g');
  b.insert(b.end(), garbage.begin(), garbage.end());
  const fs::path far = Dir() / "far-end.zip";
  WriteFile(far, b);
  EXPECT_EQ(unzOpen64(far.string().c_str()), nullptr);
}

TEST_F(ZipToolsFixture, ReportsTheLevelFromTheFlags) {
  struct {
    const char* option;
    int level;
  } cases[] = {{"-9", 9}, {"-6", 6}, {"-1", 2}};  // Info-ZIP marks -1 as "fast" (flag bits 2)
  for (auto& c : cases) {
    const fs::path zip = Dir() / (std::string("level") + c.option + ".zip");
    MustRun("cd " + Quote(Src()) + " && zip -q " + c.option + " " + Quote(zip) + " a.txt");
    ZipReaderHandle* h = unzOpen64(zip.string().c_str());
    ASSERT_NE(h, nullptr);
    int method = -1, level = -1;
    // With raw set to 0 the entry is opened for decompression, and its method and level are
    // reported through the pointers.
    ASSERT_EQ(unzOpenCurrentFile2(h, &method, &level, 0), kZipOk);
    EXPECT_EQ(method, 8);
    EXPECT_EQ(level, c.level) << c.option;
    unzClose(h);
  }
}

// ---- the reader's own functions ------------------------------------------------------------------

class ZipReaderApi : public ::testing::Test {
 protected:
  // There are four entries: "Docs/Read Me.TXT", dated 2021-02-03 04:05:06 and deflated at level 9,
  // holding 300 bytes; stored.bin, holding the bytes 0 to 255 four times (1024 bytes); bz.txt,
  // holding 2400 bytes in bzip2; and fast.txt, holding 300 bytes deflated at level 1.
  void SetUp() override {
    zip_ = dir_ / "t.zip";
    RunPython(dir_,
              "import sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
              "    z.writestr(zipfile.ZipInfo('Docs/Read Me.TXT', (2021, 2, 3, 4, 5, 6)), 'hello ' * 50, zipfile.ZIP_DEFLATED, 9)\n"
              "    z.writestr('stored.bin', bytes(range(256)) * 4, zipfile.ZIP_STORED)\n"
              "    z.writestr('bz.txt', 'bzip2 ' * 400, zipfile.ZIP_BZIP2)\n"
              "    z.writestr('fast.txt', 'level one ' * 30, zipfile.ZIP_DEFLATED, 1)\n",
              Quote(zip_));
    h_ = unzOpen64(zip_.string().c_str());
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    if (h_) unzClose(h_);
  }
  std::string CurrentName() {
    char name[300];
    // Passing a null info asks for the name alone.
    EXPECT_EQ(unzGetCurrentFileInfo64(h_, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
    return name;
  }
  ScratchDir dir_;
  fs::path zip_;
  ZipReaderHandle* h_ = nullptr;
};

TEST_F(ZipReaderApi, LocatesNamesWithAndWithoutCase) {
  // Flag 1 compares case-sensitively, so the lowercase name misses "Docs/Read Me.TXT".
  EXPECT_EQ(unzLocateFile(h_, "docs/read me.txt", 1), kZipEndOfList);
  ASSERT_EQ(unzGoToNextFile(h_), kZipOk);  // current: stored.bin
  EXPECT_EQ(unzLocateFile(h_, "nothing", 2), kZipEndOfList);
  // A failed search leaves the current entry where it was before the search.
  EXPECT_EQ(CurrentName(), "stored.bin");  // the previous current entry is restored
  EXPECT_EQ(unzLocateFile(h_, "docs/read me.txt", 2), kZipOk);
  EXPECT_EQ(CurrentName(), "Docs/Read Me.TXT");
  EXPECT_EQ(unzLocateFile(h_, "bz.txt", 0), kZipOk);
  // A 256-byte name is refused outright instead of being searched for.
  EXPECT_EQ(unzLocateFile(h_, std::string(256, 'a').c_str(), 1), kZipParamError);

  struct {
    const char *a, *b;
    int flag, sign;
  } compares[] = {{"abc", "ABC", 1, 1}, {"abc", "ABC", 2, 0}, {"abc", "ABC", 0, 0},
                  {"\xe9", "\xc9", 2, 1}, {"ab", "abc", 1, -1}, {"a[", "A{", 2, -1}};
  for (auto& c : compares) {
    int r = unzStringFileNameCompare(c.a, c.b, c.flag);
    // Only the sign of the result is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b << " " << c.flag;
  }
}

TEST_F(ZipReaderApi, SavesAndRestoresPositions) {
  ZipFilePos first, third;
  ZipFilePos64 third64;
  ASSERT_EQ(unzGetFilePos(h_, &first), kZipOk);
  EXPECT_EQ(first.entryNumber, 0u);
  ASSERT_EQ(unzGoToNextFile(h_), kZipOk);
  ASSERT_EQ(unzGoToNextFile(h_), kZipOk);
  ASSERT_EQ(unzGetFilePos(h_, &third), kZipOk);
  ASSERT_EQ(unzGetFilePos64(h_, &third64), kZipOk);
  // The 32-bit and 64-bit positions of the same entry must hold the same central directory offset.
  EXPECT_EQ(third.centralOffset, third64.centralOffset);
  EXPECT_EQ(third64.entryNumber, 2u);
  ASSERT_EQ(unzGoToFilePos(h_, &first), kZipOk);
  EXPECT_EQ(CurrentName(), "Docs/Read Me.TXT");
  ASSERT_EQ(unzGoToFilePos64(h_, &third64), kZipOk);
  EXPECT_EQ(CurrentName(), "bz.txt");
  ASSERT_EQ(unzGoToNextFile(h_), kZipOk);
  // After the fourth and last entry there is no current entry, so asking for its information or
  // opening it is a parameter error.
  EXPECT_EQ(unzGoToNextFile(h_), kZipEndOfList);
  EXPECT_EQ(unzGetCurrentFileInfo64(h_, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), kZipParamError);
  EXPECT_EQ(unzOpenCurrentFile(h_), kZipParamError);
  // An offset one byte past the start of a record must be refused, and the valid position that
  // follows must still work.
  ZipFilePos bogus{third.centralOffset + 1, 2};  // not the start of a record
  EXPECT_EQ(unzGoToFilePos(h_, &bogus), kZipBadZipFile);
  ASSERT_EQ(unzGoToFilePos(h_, &third), kZipOk);
}

TEST_F(ZipReaderApi, ReportsEntryInformation) {
  ASSERT_EQ(unzGoToFirstFile(h_), kZipOk);
  ZipEntryInfo info;
  char name[300];
  ASSERT_EQ(unzGetCurrentFileInfo(h_, &info, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
  // 'hello ' * 50 is 300 bytes, and the 16-character name gives nameLength 16.
  EXPECT_EQ(info.uncompressedSize, 300u);
  EXPECT_EQ(info.nameLength, 16u);
  EXPECT_EQ(info.date.year, 2021u);
  // February, counted from 0.
  EXPECT_EQ(info.date.month, 1u);
  EXPECT_EQ(info.date.day, 3u);
  EXPECT_EQ(info.date.seconds, 6u);
  // The DOS packing: year minus 1980 from bit 25, month counted from 1 at bit 21, day at bit 16,
  // hour at bit 11, minute at bit 5, and seconds halved in the low bits, so 6 s gives 3.
  EXPECT_EQ(info.dosDate, ((2021u - 1980) << 25 | 2u << 21 | 3u << 16 | 4u << 11 | 5u << 5 | 3u));

  // A name buffer too small for the name gets the bytes that fit and no terminator beyond them.
  char small[8];
  std::memset(small, '#', sizeof small);
  ASSERT_EQ(unzGetCurrentFileInfo(h_, &info, small, 4, nullptr, 0, nullptr, 0), kZipOk);
  EXPECT_EQ(std::string(small, 4), "Docs");
  EXPECT_EQ(small[4], '#');
  // A buffer of exactly the name's length plus one gets the terminator.
  char exact[17];
  ASSERT_EQ(unzGetCurrentFileInfo(h_, &info, exact, sizeof exact, nullptr, 0, nullptr, 0), kZipOk);
  EXPECT_STREQ(exact, "Docs/Read Me.TXT");
}

TEST_F(ZipReaderApi, DeliversPositionsAndTheLocalExtraField) {
  ASSERT_EQ(unzLocateFile(h_, "stored.bin", 1), kZipOk);
  // Before an entry is opened there is no read position: unztell gives a parameter error and the
  // data position is 0.
  EXPECT_EQ(unztell(h_), kZipParamError);
  EXPECT_EQ(unzGetCurrentFileZStreamPos64(h_), 0u);
  ASSERT_EQ(unzOpenCurrentFile(h_), kZipOk);
  uint8_t buf[1000];
  EXPECT_EQ(unzReadCurrentFile(h_, buf, 600), 600);
  EXPECT_EQ(unztell(h_), 600);
  EXPECT_EQ(unztell64(h_), 600u);
  EXPECT_EQ(unzeof(h_), 0);
  // The bytes cycle from 0 to 255, so byte 257 is 257 mod 256 = 1.
  EXPECT_EQ(buf[257], 1);
  // 1024 - 600 = 424 bytes remain, after which unzeof reports 1 and further reads return 0.
  EXPECT_EQ(unzReadCurrentFile(h_, buf, sizeof buf), 424);
  EXPECT_EQ(unzeof(h_), 1);
  EXPECT_EQ(unzReadCurrentFile(h_, buf, sizeof buf), 0);
  // With a null buffer the call reports the local extra field's size, and this entry has none.
  EXPECT_EQ(unzGetLocalExtrafield(h_, nullptr, 0), 0);
  const uint64_t at = unzGetCurrentFileZStreamPos64(h_);
  Bytes file = ReadFile(zip_);
  ASSERT_LT(at + 1024, file.size());
  // The entry is stored, so the byte in the file at the data position plus 257 equals the byte
  // read back.
  EXPECT_EQ(file[at + 257], 1);
  EXPECT_EQ(unzCloseCurrentFile(h_), kZipOk);
  // Closing again with no entry open is a parameter error.
  EXPECT_EQ(unzCloseCurrentFile(h_), kZipParamError);

  // Raw mode delivers the compressed bytes and checks no CRC-32.
  ASSERT_EQ(unzLocateFile(h_, "bz.txt", 1), kZipOk);
  ZipEntryInfo64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(h_, &info, nullptr, 0, nullptr, 0, nullptr, 0), kZipOk);
  ASSERT_EQ(unzOpenCurrentFile2(h_, nullptr, nullptr, 1), kZipOk);
  std::vector<uint8_t> raw(info.compressedSize + 10);
  EXPECT_EQ(unzReadCurrentFile(h_, raw.data(), uint32_t(raw.size())), int(info.compressedSize));
  // In raw mode exactly compressedSize bytes arrive even though the buffer is 10 bytes larger, and
  // a bzip2 stream begins with "BZh".
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 3), "BZh");
  EXPECT_EQ(unzCloseCurrentFile(h_), kZipOk);
}

TEST_F(ZipReaderApi, RefusesPasswordsAndChecksTheCrcOnlyAfterTheWholeEntry) {
  EXPECT_EQ(unzOpenCurrentFilePassword(h_, "secret"), kZipParamError);
  // An empty password is refused just like any other.
  EXPECT_EQ(unzOpenCurrentFile3(h_, nullptr, nullptr, 0, ""), kZipParamError);
  EXPECT_EQ(unzClose(nullptr), kZipParamError);
  EXPECT_EQ(unzOpen64((dir_ / "missing.zip").string().c_str()), nullptr);
  EXPECT_EQ(unzOpen64(nullptr), nullptr);

  // Alter one byte of the stored entry's data.
  ASSERT_EQ(unzLocateFile(h_, "stored.bin", 1), kZipOk);
  ASSERT_EQ(unzOpenCurrentFile(h_), kZipOk);
  const uint64_t at = unzGetCurrentFileZStreamPos64(h_);
  unzCloseCurrentFile(h_);
  // The handle is closed so the file can be rewritten, and h_ is cleared so TearDown does not
  // close it again.
  unzClose(h_);
  h_ = nullptr;
  Bytes b = ReadFile(zip_);
  // Byte 500 of the data changes while every header stays intact.
  b[at + 500] ^= 0x55;
  WriteFile(zip_, b);

  h_ = unzOpen64(zip_.string().c_str());
  ASSERT_NE(h_, nullptr);
  ASSERT_EQ(unzLocateFile(h_, "stored.bin", 1), kZipOk);
  uint8_t buf[2000];
  ASSERT_EQ(unzOpenCurrentFile(h_), kZipOk);
  EXPECT_EQ(unzReadCurrentFile(h_, buf, 100), 100);
  // The first read returns only 100 of the 1024 bytes, so no CRC-32 check runs at this close.
  EXPECT_EQ(unzCloseCurrentFile(h_), kZipOk);  // closed before the end: no check
  ASSERT_EQ(unzOpenCurrentFile(h_), kZipOk);
  EXPECT_EQ(unzReadCurrentFile(h_, buf, sizeof buf), 1024);
  // The whole entry was read, so the mismatch is reported at close.
  EXPECT_EQ(unzCloseCurrentFile(h_), kZipCrcError);
  // The other entries stay readable.
  ASSERT_EQ(unzLocateFile(h_, "bz.txt", 1), kZipOk);
  ASSERT_EQ(unzOpenCurrentFile(h_), kZipOk);
  // 'bzip2 ' * 400 is 2400 bytes, so the data arrives as 2000 and then 400.
  EXPECT_EQ(unzReadCurrentFile(h_, buf, sizeof buf), 2000);
  EXPECT_EQ(unzReadCurrentFile(h_, buf, sizeof buf), 400);
  EXPECT_EQ(unzCloseCurrentFile(h_), kZipOk);
}

TEST_F(ZipReaderApi, WorksThroughA32BitTable) {
  // A 32-bit table over the memory file: offsets that do not fit 32 bits are refused.
  static MemoryZipFile mem;
  // mem is static and survives repeated runs of this test, so it is reset each time.
  mem = MemoryZipFile{};
  mem.data = ReadFile(zip_);
  ZipFileFuncTable t32{};
  // The lambdas adapt the 64-bit functions to the 32-bit signatures: a const char* name, a 32-bit
  // tell and a 32-bit seek offset.
  t32.open = [](void* o, const char* n, int m) { return MemoryZipFile::Open(o, n, m); };
  t32.read = MemoryZipFile::Read;
  t32.write = MemoryZipFile::Write;
  t32.tell = [](void* o, void* f) { return uint32_t(MemoryZipFile::Tell(o, f)); };
  t32.seek = [](void* o, void* f, uint32_t off, int origin) { return MemoryZipFile::Seek(o, f, off, origin); };
  t32.close = MemoryZipFile::Close;
  t32.testError = MemoryZipFile::TestError;
  t32.opaque = &mem;
  ZipReaderHandle* h = unzOpen2("memory", &t32);
  ASSERT_NE(h, nullptr);
  // All four entries must be read through the 32-bit table.
  EXPECT_EQ(ByName(ReadAllEntries(h)).size(), 4u);
  EXPECT_EQ(unzClose(h), kZipOk);
  // unzClose must have closed the memory file; otherwise the next Open would return null.
  EXPECT_FALSE(mem.open);

  ksw::zip::FileIo io(t32);
  ASSERT_TRUE(io.Open("memory", kZipModeRead));
  // 2^32 does not fit the table's 32-bit seek offset, so this seek must fail, while a small seek
  // still works and is reflected by Tell.
  EXPECT_FALSE(io.Seek(uint64_t(1) << 32, kZipSeekSet));
  EXPECT_TRUE(io.Seek(10, kZipSeekSet));
  EXPECT_EQ(io.Tell(), 10u);
  EXPECT_TRUE(io.Close());
}

}  // namespace
