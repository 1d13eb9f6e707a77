// ZIP export of versions: the wanted files of a set written under their names with their dates,
// stored or deflated at the level asked; real tools accept the result; failures leave the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/wide_string.h"
#include "core/container/file_records.h"
#include "core/io/file_dates.h"
#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "core/patch/file_set_release.h"
#include "core/platform/utf.h"
#include "interfaces/zip/zip_export.h"
#include "interfaces/zip/zip_import.h"
#include "support/test_support.h"
#include "zip_test_util.h"

namespace ksw::test {
namespace {

namespace fs = std::filesystem;

// A file set under construction; released (without deleting files) at the end.
struct TestSet {
  FileSet set;
  TestSet() { InitFileSet(&set); }
  ~TestSet() { FreeFileSet(&set, 0); }
  // mode 0: not wanted; date given: explicit.
  void Add(const std::u16string& path, const std::u16string& name, uint32_t mode = 1, const ZtkTm* date = nullptr) {
    FileItem item{};
    item.path = zkUnicodeCopyAlloc(path.c_str());
    item.name = zkUnicodeCopyAlloc(name.c_str());
    item.previousIndex = -1;
    item.mode = mode;
    if (date) {
      item.explicitDate = 1;
      ConvertZtkTmToZtkInfoDate(date, &item.date);
    }
    ASSERT_EQ(AppendFileItem(&set, item), 1);
  }
};

struct Progress {
  std::vector<uint32_t> values;
  static void Record(uint32_t value, uint32_t reserved, void* user) {
    EXPECT_EQ(reserved, 0u);
    static_cast<Progress*>(user)->values.push_back(value);
  }
};

class ZipExport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "src/sub");
    WriteFile(dir_ / "src/a.txt", TextBytes(40000, 1));
    WriteFile(dir_ / "src/sub/b.bin", RandomBytes(300000, 2));  // several pieces
    WriteFile(dir_ / "src/skipped.txt", TextBytes(10, 3));
    WriteFile(dir_ / "src/empty.txt", std::string());
    WriteFile(dir_ / "src/u.txt", TextBytes(100, 4));
  }
  std::u16string Src(const std::string& name) const { return U16(dir_ / "src" / name); }

  // a.txt with an explicit date, sub/b.bin and empty.txt with the files' dates, skipped.txt not wanted,
  // a name with non-ASCII letters.
  void FillSet(TestSet& s) {
    s.Add(Src("a.txt"), u"a.txt", 1, &date_);
    s.Add(Src("skipped.txt"), u"skipped.txt", 0);
    s.Add(Src("sub/b.bin"), u"sub/b.bin", 3);
    s.Add(Src("empty.txt"), u"empty.txt");
    s.Add(Src("u.txt"), u"d\u00e9j\u00e0/\u00fcber.txt", 1, &date_);
  }

  ScratchDir dir_;
  ZtkTm date_{0, 30, 20, 10, 17, 5, 2023, 0};
};

TEST_F(ZipExport, WritesWantedFilesWithNamesDatesMethodsAndComment) {
  struct {
    int level, method, flags;
  } levels[] = {{0, 0, 0}, {1, 8, 6}, {-1, 8, 0}, {9, 8, 2}};
  ZtkTm fileDate;
  GetFileSizeAndDate(Src("sub/b.bin").c_str(), &fileDate, nullptr);
  for (const auto& l : levels) {
    SCOPED_TRACE(l.level);
    TestSet s;
    FillSet(s);
    const fs::path zip = dir_ / ("out" + std::to_string(l.level + 1) + ".zip");
    Progress p;
    ASSERT_EQ(BuildZipFileFromFileSet(&s.set, U16(zip).c_str(), l.level, u"v2\r\nr\u00e9sum\u00e9", Progress::Record, &p,
                                      100, 200, nullptr),
              1);
    auto entries = ReadAllEntries(zip);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "sub/b.bin");
    EXPECT_EQ(entries[2].name, "empty.txt");
    // A name beyond ASCII is stored in UTF-8 under the UTF-8 flag in every build; the comment, which
    // has no flag, in the ANSI code page.
    EXPECT_EQ(entries[3].name, "d\xc3\xa9j\xc3\xa0/\xc3\xbc" "ber.txt");
    EXPECT_EQ(entries[0].data, ReadFile(dir_ / "src/a.txt"));
    EXPECT_EQ(entries[1].data, ReadFile(dir_ / "src/sub/b.bin"));
    EXPECT_TRUE(entries[2].data.empty());
    for (const auto& e : entries) {
      const bool utf8Flag = &e == &entries[3];
      EXPECT_EQ(e.info.method, uint32_t(l.method)) << e.name;
      EXPECT_EQ(e.info.flags, uint32_t(l.flags) | (utf8Flag ? 0x800u : 0u)) << e.name;
      EXPECT_EQ(e.info.versionMadeBy, 0x0B00u);
    }
    const ZipDate& d = entries[0].info.date;  // the item's own date
    EXPECT_EQ(std::vector<uint32_t>({d.year, d.month, d.day, d.hours, d.minutes, d.seconds}),
              std::vector<uint32_t>({2023, 4, 17, 10, 20, 30}));
    const ZipDate& f = entries[1].info.date;  // the file's date
    EXPECT_EQ(std::vector<uint32_t>({f.year, f.month + 1, f.day, f.hours, f.minutes, f.seconds / 2}),
              std::vector<uint32_t>(
                  {fileDate.year, fileDate.month, fileDate.day, fileDate.hours, fileDate.minutes, fileDate.seconds / 2}));
    ZipReaderHandle* h = unzOpen64(zip.string().c_str());
    char comment[64] = {};
    unzGetGlobalComment(h, comment, sizeof comment - 1);
    EXPECT_EQ(std::string(comment), AnsiText("v2\r\nr\xc3\xa9sum\xc3\xa9"));
    unzClose(h);
    // Progress climbs from 100 to 200 and ends there.
    ASSERT_FALSE(p.values.empty());
    EXPECT_TRUE(std::is_sorted(p.values.begin(), p.values.end()));
    EXPECT_GE(p.values.front(), 100u);
    EXPECT_EQ(p.values.back(), 200u);
  }
}

TEST_F(ZipExport, RealToolsAcceptTheExport) {
  TestSet s;
  FillSet(s);
  const fs::path zip = dir_ / "tools.zip";
  ASSERT_EQ(BuildZipFileFromFileSet(&s.set, U16(zip).c_str(), 9, u"release 2", nullptr, nullptr, 0, 0, nullptr), 1);
  MustRun("unzip -t " + Quote(zip));
  const std::string listing = MustRun("bsdtar -tf " + Quote(zip));
  EXPECT_NE(listing.find("sub/b.bin"), std::string::npos) << listing;
  const fs::path out = dir_ / "bsdtar-out";
  fs::create_directories(out);
  MustRun("cd " + Quote(out) + " && bsdtar -xf " + Quote(zip));
  EXPECT_EQ(ReadFile(out / "sub/b.bin"), ReadFile(dir_ / "src/sub/b.bin"));
  RunPython(dir_,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "assert z.comment == b'release 2', z.comment\n"
            "i = z.getinfo('a.txt')\n"
            "assert i.date_time == (2023, 5, 17, 10, 20, 30), i.date_time\n"
            "assert i.compress_type == zipfile.ZIP_DEFLATED and i.flag_bits == 2, (i.compress_type, i.flag_bits)\n"
            "name = 'd\\u00e9j\\u00e0/\\u00fcber.txt'\n"
            "assert z.namelist() == ['a.txt', 'sub/b.bin', 'empty.txt', name], z.namelist()\n"
            "assert z.getinfo(name).flag_bits & 0x800, z.getinfo(name).flag_bits\n",
            Quote(zip));
}

// Every name beyond ASCII is written in UTF-8 with the UTF-8 flag by every build, also one the ANSI code
// page holds: a reader takes a name without the flag for code page 437, not for the writer's code page
// (the Win32 build's Windows-1252 holds "café menü.txt", whose bytes were read as other letters). An
// ASCII name keeps its bytes, without the flag.
TEST_F(ZipExport, NamesBeyondAsciiAreWrittenInUtf8WithTheFlag) {
  const std::string cafe = "caf\xc3\xa9 men\xc3\xbc.txt", omega = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xce\xa9mega.txt";
  TestSet s;
  s.Add(Src("a.txt"), Utf8ToUtf16(cafe));
  s.Add(Src("u.txt"), Utf8ToUtf16(omega));
  s.Add(Src("empty.txt"), u"plain.txt");
  const fs::path zip = dir_ / "names.zip";
  ASSERT_EQ(BuildZipFileFromFileSet(&s.set, U16(zip).c_str(), 6, nullptr, nullptr, nullptr, 0, 0, nullptr), 1);

  const auto entries = ReadAllEntries(zip);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, cafe);
  EXPECT_EQ(entries[0].info.flags & 0x800u, 0x800u);
  EXPECT_EQ(entries[1].name, omega);
  EXPECT_EQ(entries[1].info.flags & 0x800u, 0x800u);
  EXPECT_EQ(entries[2].name, "plain.txt");
  EXPECT_EQ(entries[2].info.flags & 0x800u, 0u);

  // The tools read the names as they are; bsdtar extracts them under their names.
  RunPython(dir_,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "names = [i.filename for i in z.infolist() if i.flag_bits & 0x800]\n"
            "want = ['caf\\u00e9 men\\u00fc.txt', '\\u65e5\\u672c\\u8a9e/\\u03a9mega.txt']\n"
            "assert names == want, names\n",
            Quote(zip));
  MustRun("unzip -t " + Quote(zip));
  const std::string unzipNames = MustRun("LC_ALL=C.UTF-8 unzip -Z1 " + Quote(zip));
  const std::string bsdtarNames = MustRun("LC_ALL=C.UTF-8 bsdtar -tf " + Quote(zip));
  for (const std::string* listing : {&unzipNames, &bsdtarNames}) {
    EXPECT_NE(listing->find(omega + "\n"), std::string::npos) << *listing;
    EXPECT_NE(listing->find(cafe + "\n"), std::string::npos) << *listing;
  }
  const fs::path out = dir_ / "bsdtar-out";
  fs::create_directories(out);
  MustRun("cd " + Quote(out) + " && LC_ALL=C.UTF-8 bsdtar -xf " + Quote(zip) + " '" + omega + "'");
  EXPECT_EQ(ReadFile(out / fs::path(Utf8ToUtf16(omega))), ReadFile(dir_ / "src/u.txt"));

  // The import reads every name back as it was.
  FileToAddArray array{};
  ASSERT_EQ(BuildFtaArrayFromZipfile(&array, zip.string().c_str()), 1);
  ASSERT_EQ(array.count, 3u);
  EXPECT_EQ(Utf16ToUtf8(array.entries[0].name), cafe);
  EXPECT_EQ(Utf16ToUtf8(array.entries[1].name), omega);
  EXPECT_EQ(std::u16string(array.entries[2].name), u"plain.txt");
  ClearFileToAddArrayWithDelete(&array, 1, 1);
}

TEST_F(ZipExport, FailuresLeaveThePreviousFileAndNoPartialZip) {
  struct Case {
    const char* what;
    std::u16string name;  // of the third item
    std::u16string path;
    int level;
    const char16_t* target;
  };
  const std::u16string ok = Src("a.txt");
  const std::u16string zipPath = U16(dir_ / "old.zip");
  // A name is stored in ASCII or UTF-8, at most 288 bytes: the Japanese letter takes three bytes.
  const std::u16string lone = {u'a', char16_t(0xD800), u'.', u't'};
  const std::vector<Case> cases = {
      {"name of 289 bytes", std::u16string(289, u'n'), ok, 6, nullptr},
      {"name of 97 three-byte letters", std::u16string(97, u'\u65e5'), ok, 6, nullptr},
      {"name with an unpaired surrogate", lone, ok, 6, nullptr},
      {"empty name", u"", ok, 6, nullptr},
      {"file missing", u"gone.txt", Src("gone.txt"), 6, nullptr},
      {"level out of range", u"c.txt", ok, 10, nullptr},
      {"folder of the target missing", u"c.txt", ok, 6, u"/nonexistent-kestrowan/out.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "old.zip", std::string("previous contents"));
    TestSet s;
    s.Add(Src("a.txt"), u"a.txt");
    s.Add(Src("sub/b.bin"), u"b.bin");
    s.Add(c.path, c.name);
    Progress p;
    ErrorInfoBlock* err = nullptr;
    EXPECT_EQ(BuildZipFileFromFileSet(&s.set, c.target ? c.target : zipPath.c_str(), c.level, nullptr,
                                      Progress::Record, &p, 0, 50, &err),
              0);
    EXPECT_NE(err, nullptr);
    FreeErrorInfoBlock(err);
    const std::string previous = "previous contents";
    EXPECT_EQ(ReadFile(dir_ / "old.zip"), Bytes(previous.begin(), previous.end()));
    ASSERT_FALSE(p.values.empty());
    EXPECT_EQ(p.values.back(), 50u);
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a partial ZIP was left beside the target";
  }

  // The longest names that fit: 288 bytes.
  TestSet s;
  s.Add(Src("a.txt"), std::u16string(288, u'n'));
  s.Add(Src("a.txt"), std::u16string(96, u'\u65e5'));
  ASSERT_EQ(BuildZipFileFromFileSet(&s.set, zipPath.c_str(), 6, nullptr, nullptr, nullptr, 0, 0, nullptr), 1);
  auto entries = ReadAllEntries(dir_ / "old.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, std::string(288, 'n'));
  EXPECT_EQ(entries[1].name, Utf16ToUtf8(std::u16string(96, u'\u65e5')));
}

TEST_F(ZipExport, NothingWantedGivesAnEmptyZip) {
  // Total size 0: progress gets only its end value.
  for (const bool withItem : {false, true}) {
    TestSet s;
    if (withItem) s.Add(Src("a.txt"), u"a.txt", 0);
    const fs::path zip = dir_ / "empty.zip";
    Progress p;
    ASSERT_EQ(BuildZipFileFromFileSet(&s.set, U16(zip).c_str(), -1, nullptr, Progress::Record, &p, 7, 9, nullptr), 1);
    EXPECT_EQ(p.values, std::vector<uint32_t>({9}));
    EXPECT_TRUE(ReadAllEntries(zip).empty());
    RunPython(dir_, "import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).testzip() is None\n", Quote(zip));
  }
  // Only empty files: total 0 as well.
  TestSet s;
  s.Add(Src("empty.txt"), u"e1");
  s.Add(Src("empty.txt"), u"e2");
  Progress p;
  ASSERT_EQ(BuildZipFileFromFileSet(&s.set, U16(dir_ / "e.zip").c_str(), 6, nullptr, Progress::Record, &p, 7, 9, nullptr),
            1);
  EXPECT_EQ(p.values, std::vector<uint32_t>({9}));
  EXPECT_EQ(ReadAllEntries(dir_ / "e.zip").size(), 2u);
}

TEST_F(ZipExport, WritesIntoAVirtualFile) {
  TestSet s;
  s.Add(Src("a.txt"), u"a.txt");
  ASSERT_EQ(BuildZipFileFromFileSet(&s.set, u"*export-test.zip", 6, nullptr, nullptr, nullptr, 0, 0, nullptr), 1);
  ZipFileFuncTable64 t;
  fill_win32_filefunc64W(&t);
  ZipReaderHandle* h = unzOpen2_64(u"*export-test.zip", &t);
  ASSERT_NE(h, nullptr);
  auto entries = ReadAllEntries(h);
  unzClose(h);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, ReadFile(dir_ / "src/a.txt"));
  MyDeleteFile(u"*export-test.zip", 0);
}

}  // namespace
}  // namespace ksw::test
