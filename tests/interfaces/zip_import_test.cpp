// ZIP import of versions: entries unpacked into temporary copies (in memory or on disk) with their
// names, dates, sizes and checksums; hostile ZIP files refused whole, leaving nothing behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/static_array.h"
#include "core/container/file_records.h"
#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/patch/file_set_release.h"
#include "core/platform/utf.h"
#include "interfaces/zip/zip_import.h"
#include "interfaces/zip/zip_writer.h"
#include "support/test_support.h"
#include "zip_test_util.h"

namespace ksw::test {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  Bytes data;
  int method = 8;
  ZipDate date{30, 20, 10, 17, 4, 2023};  // 2023-05-17 10:20:30
};

void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
  ZipWriterHandle* h = zipOpen64(path.string().c_str(), kZipAppendCreate);
  ASSERT_NE(h, nullptr);
  for (const Entry& e : entries) {
    const ZipEntryInput in{e.date, 0, 0, 0};
    ASSERT_EQ(zipOpenNewFileInZip(h, e.name.c_str(), &in, nullptr, 0, nullptr, 0, nullptr, e.method, 6), kZipOk);
    ASSERT_EQ(zipWriteInFileInZip(h, e.data.data(), uint32_t(e.data.size())), kZipOk);
    ASSERT_EQ(zipCloseFileInZip(h), kZipOk);
  }
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);
}

// Whole contents of a disk or virtual file through the engine's file layer.
Bytes ReadThroughFileLayer(const char16_t* name) {
  Bytes out;
  LowLevelHandle* h = OpenLowLevel(name, kLowLevelRead, 0, 0, 0, nullptr);
  if (!h) return out;
  uint8_t buf[65536];
  uint32_t n;
  while ((n = LowLevelRead(h, buf, sizeof buf, nullptr)) > 0) out.insert(out.end(), buf, buf + n);
  LowLevelClose(h, nullptr);
  return out;
}

bool FileLayerHas(const char16_t* name) {
  LowLevelHandle* h = OpenLowLevel(name, kLowLevelRead, 0, 0, 0, nullptr);
  if (h) LowLevelClose(h, nullptr);
  return h != nullptr;
}

// Temporary files go to a folder of the scratch directory, where the test can count them.
class ZipImport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_);
    ASSERT_EQ(SetTempDirectory(U16(temp_).c_str()), 1);
    virtualBefore_ = GetNbElemSA(GetVirtualFileArray());
  }
  void TearDown() override {
    SetTempDirectory(nullptr);
    SetVirtualFileNameMaximumMemory(0, 0);
  }
  // Temporary copies still present: disk files in the temp folder and virtual files made since SetUp.
  size_t Leftovers() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(temp_)) n += e.is_regular_file();
    return n + (GetNbElemSA(GetVirtualFileArray()) - virtualBefore_);
  }

  ScratchDir dir_;
  fs::path temp_ = dir_ / "tmp";
  uint32_t virtualBefore_ = 0;
};

TEST_F(ZipImport, EntriesBecomeFilesToAddWithNamesDatesAndTemporaryCopies) {
  const std::vector<Entry> entries = {
      {"a.txt", TextBytes(5000, 1), 8},
      {"sub/b.bin", RandomBytes(70000, 2), 0},  // more than one copy piece
      {"sub\\c.txt", TextBytes(3000, 3), 12},
      {"folder/", {}, 0},
      {"empty.txt", {}, 8},
  };
  const fs::path zip = dir_ / "in.zip";
  MakeZip(zip, entries);
  const std::vector<std::u16string> names = {u"a.txt", u"sub/b.bin", u"sub/c.txt", u"folder/", u"empty.txt"};

  // Within the memory budget the copies are virtual files; with a budget of 0 KiB, disk files.
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "virtual copies" : "disk copies");
    SetVirtualFileNameMaximumMemory(inMemory ? 0 : 1, 0);
    FileToAddArray array{};
    ASSERT_EQ(BuildFtaArrayFromZipfile(&array, zip.string().c_str()), 1);
    ASSERT_EQ(array.count, entries.size());
    for (uint32_t i = 0; i < array.count; ++i) {
      const FileToAdd& f = array.entries[i];
      SCOPED_TRACE(entries[i].name);
      EXPECT_EQ(std::u16string(f.name), names[i]);
      EXPECT_EQ(f.isFolder, i == 3 ? 1u : 0u);
      EXPECT_EQ(f.dateGiven, 1u);
      ZtkTm tm;
      ConvertZtkInfoDateToZtkTm(&f.date, &tm);
      EXPECT_EQ(std::vector<uint32_t>({tm.milliseconds, tm.seconds, tm.minutes, tm.hours, tm.day, tm.month, tm.year,
                                       tm.zone}),
                std::vector<uint32_t>({0, 30, 20, 10, 17, 5, 2023, 0}));
      EXPECT_EQ(f.size, entries[i].data.size());
      EXPECT_EQ(f.crc, uint32_t(crc32(0, entries[i].data.data(), uInt(entries[i].data.size()))));
      EXPECT_EQ(f.referencePath, nullptr);
      EXPECT_EQ(f.previousIndex, 0u);
      if (!entries[i].data.empty()) {
        EXPECT_EQ(IsVirtualFileName(f.sourcePath) != 0, inMemory);
      }
      EXPECT_EQ(ReadThroughFileLayer(f.sourcePath), entries[i].data);
    }
    EXPECT_EQ(Leftovers(), entries.size());
    ASSERT_EQ(ClearFileToAddArrayWithDelete(&array, 1, 1), 1);
    EXPECT_EQ(Leftovers(), 0u);
    EXPECT_EQ(array.entries, nullptr);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(array.capacity, 0u);
    EXPECT_EQ(array.growStep, 16u);
  }
}

TEST_F(ZipImport, FileSetOwnsTheCopiesAndIsEmptiedWithoutDeletingOldFiles) {
  const fs::path zip = dir_ / "in.zip";
  MakeZip(zip, {{"one.txt", TextBytes(100, 4), 8}, {"dir\\two.txt", TextBytes(200, 5), 0}});
  FileSet set;
  InitFileSet(&set);
  ASSERT_EQ(BuildFileSetFromZipFile(zip.string().c_str(), &set, 1), 1);
  ASSERT_EQ(set.count, 2u);
  EXPECT_EQ(std::u16string(set.items[1].name), u"dir/two.txt");
  std::vector<std::u16string> copies;
  for (uint32_t i = 0; i < set.count; ++i) {
    const FileItem& it = set.items[i];
    EXPECT_EQ(it.temporary, 1u);
    EXPECT_EQ(it.previousIndex, -1);
    EXPECT_EQ(it.mode, uint32_t(kFileItemAsFile));
    EXPECT_EQ(it.explicitDate, 0u);
    EXPECT_EQ(it.ramDif, nullptr);
    ZtkTm tm;
    ConvertZtkInfoDateToZtkTm(&it.date, &tm);
    EXPECT_EQ(tm.year, 2023u);
    copies.push_back(it.path);
  }
  EXPECT_EQ(ReadThroughFileLayer(set.items[0].path), TextBytes(100, 4));

  // A second import into the same set empties it first, leaving the old copies on disk; a refused
  // import leaves the set empty.
  const fs::path bad = dir_ / "bad.zip";
  MakeZip(bad, {{"../up.txt", TextBytes(10, 6), 8}});
  EXPECT_EQ(BuildFileSetFromZipFile(bad.string().c_str(), &set, 1), 0);
  EXPECT_EQ(set.count, 0u);
  for (const auto& c : copies) {
    EXPECT_TRUE(FileLayerHas(c.c_str()));
    MyDeleteFile(c.c_str(), 0);
  }

  ASSERT_EQ(BuildFileSetFromZipFile(zip.string().c_str(), &set, 1), 1);
  EXPECT_EQ(Leftovers(), 2u);
  FreeFileSet(&set, 1);
  EXPECT_EQ(Leftovers(), 0u);
}

// Offsets of the n-th record with a signature, found by scanning (the test data holds no "PK").
size_t FindSignature(const Bytes& z, uint32_t signature, int n) {
  for (size_t i = 0; i + 4 <= z.size(); ++i)
    if (LoadU32(&z[i]) == signature && n-- == 0) return i;
  ADD_FAILURE() << "signature not found";
  return 0;
}

TEST_F(ZipImport, HostileZipFilesAreRefusedWholeLeavingNothingBehind) {
  // Every ZIP starts with a good entry, so that a refusal must also undo what was already imported.
  const Entry good{"good.txt", TextBytes(3000, 7), 8};
  const Bytes payload = TextBytes(2000, 8);
  using Patch = std::function<void(Bytes&)>;
  struct Case {
    const char* what;
    std::string name;  // of the second entry
    int method;
    Patch patch;
  };
  constexpr uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50;
  const Patch none = [](Bytes&) {};
  auto second = [&](uint32_t sig) { return [=](Bytes& z) { return FindSignature(z, sig, 1); }; };
  const Patch utf8Flag = [&](Bytes& z) {  // general-purpose bit 11 in both headers of the second entry
    z[second(kLocal)(z) + 7] |= 0x08;
    z[second(kCentral)(z) + 9] |= 0x08;
  };
  std::vector<Case> cases = {
      {"parent folder", "../evil.txt", 8, none},
      {"parent folder deeper", "sub/../../evil.txt", 8, none},
      {"parent folder with backslashes", "sub\\..\\..\\evil.txt", 8, none},
      {"name that is only ..", "..", 8, none},
      {"trailing ..", "sub/..", 8, none},
      {"current folder component", "./x.txt", 8, none},
      {"dots and blanks", "sub/.. /x.txt", 8, none},
      {"absolute name", "/tmp/evil.txt", 8, none},
      {"absolute name with a backslash", "\\evil.txt", 8, none},
      {"drive name", "C:evil.txt", 8, none},
      {"drive name with backslash", "c:\\evil.txt", 8, none},
      {"colon inside", "sub/a:b", 8, none},
      {"virtual file name", "*evil", 8, none},
      {"empty name", "", 8, none},
      {"name of 512 bytes", std::string(512, 'n'), 8, none},
      // Under the UTF-8 flag an ill-formed name is no name at all: overlong dots, Windows-1252 letters.
      {"UTF-8 flag on overlong dots", "\xC0\xAE\xC0\xAE/evil.txt", 8, utf8Flag},
      {"UTF-8 flag on Windows-1252 letters", "caf\xE9.txt", 8, utf8Flag},
      {"the first file's name again", "good.txt", 8, none},
      {"the first file's name in other letter case", "GOOD.txt", 8, none},
      {"bad CRC-32 in both headers", "x.txt", 0,
       [&](Bytes& z) {
         StoreU32(&z[second(kLocal)(z) + 14], 0x12345678);
         StoreU32(&z[second(kCentral)(z) + 16], 0x12345678);
       }},
      {"altered stored data", "x.txt", 0, [&](Bytes& z) { z[second(kLocal)(z) + 30 + 5 + 100] ^= 1; }},
      {"altered deflated data", "x.txt", 8, [&](Bytes& z) { z[second(kLocal)(z) + 30 + 5 + 200] ^= 0x55; }},
      {"sizes that claim more than the data", "x.txt", 8,
       [&](Bytes& z) {
         StoreU32(&z[second(kLocal)(z) + 22], uint32_t(payload.size() + 10));
         StoreU32(&z[second(kCentral)(z) + 24], uint32_t(payload.size() + 10));
       }},
      {"sizes that claim less than the data", "x.txt", 8,
       [&](Bytes& z) {
         StoreU32(&z[second(kLocal)(z) + 22], uint32_t(payload.size() - 10));
         StoreU32(&z[second(kCentral)(z) + 24], uint32_t(payload.size() - 10));
       }},
      {"local header disagrees with the central one", "x.txt", 8,
       [&](Bytes& z) { StoreU32(&z[second(kLocal)(z) + 22], 1); }},
      {"encrypted entry", "x.txt", 0,
       [&](Bytes& z) {
         z[second(kLocal)(z) + 6] |= 1;
         z[second(kCentral)(z) + 8] |= 1;
         z[second(kLocal)(z) + 30 + 5] ^= 0x5A;  // what a cipher would leave
       }},
      {"unsupported method", "x.txt", 8,
       [&](Bytes& z) {
         StoreU16(&z[second(kLocal)(z) + 8], 14);
         StoreU16(&z[second(kCentral)(z) + 10], 14);
       }},
      {"central directory cut short", "x.txt", 8,
       [&](Bytes& z) {
         const size_t end = FindSignature(z, kEnd, 0);
         StoreU32(&z[end + 12], LoadU32(&z[end + 12]) - 20);
         StoreU32(&z[end + 16], LoadU32(&z[end + 16]) + 20);
       }},
      {"truncated in the central directory", "x.txt", 8,
       [&](Bytes& z) { z.resize(second(kCentral)(z) + 30); }},
      {"entry offset past the end", "x.txt", 8,
       [&](Bytes& z) { StoreU32(&z[second(kCentral)(z) + 42], 0x7FFFFFF0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = dir_ / "hostile.zip";
    MakeZip(zip, {good, {c.name, payload, c.method}});
    Bytes z = ReadFile(zip);
    c.patch(z);
    WriteFile(zip, z);
    for (const bool inMemory : {true, false}) {
      SetVirtualFileNameMaximumMemory(inMemory ? 0 : 1, 0);
      FileToAddArray array{};
      EXPECT_EQ(BuildFtaArrayFromZipfile(&array, zip.string().c_str()), 0);
      EXPECT_EQ(array.entries, nullptr);
      EXPECT_EQ(array.count, 0u);
      EXPECT_EQ(Leftovers(), 0u);
    }
  }
  // Names without the flag are read in the ANSI code page, and overlong UTF-8 forms of dots never read
  // as dots: Windows-1252 (the Win32 build's code page, and natively, where the code page is UTF-8, the
  // one of bytes that are no UTF-8) reads them as letters.
  {
    const fs::path zip = dir_ / "overlong.zip";
    MakeZip(zip, {{"\xC0\xAE\xC0\xAE/evil.txt", payload, 8}});
    FileToAddArray array{};
    ASSERT_EQ(BuildFtaArrayFromZipfile(&array, zip.string().c_str()), 1);
    ASSERT_EQ(array.count, 1u);
    EXPECT_EQ(std::u16string(array.entries[0].name), u"\u00c0\u00ae\u00c0\u00ae/evil.txt");
    ClearFileToAddArrayWithDelete(&array, 1, 1);
    EXPECT_EQ(Leftovers(), 0u);
  }
  // Nothing was ever written under an entry's name.
  EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/evil.txt"));

  // Missing and non-ZIP files fail the same way.
  FileToAddArray array{};
  EXPECT_EQ(BuildFtaArrayFromZipfile(&array, (dir_ / "missing.zip").string().c_str()), 0);
  WriteFile(dir_ / "text.zip", TextBytes(500, 9));
  EXPECT_EQ(BuildFtaArrayFromZipfile(&array, (dir_ / "text.zip").string().c_str()), 0);
  EXPECT_EQ(BuildFtaArrayFromZipfile(&array, nullptr), 0);
  EXPECT_EQ(Leftovers(), 0u);
}

// Names under the UTF-8 flag (general-purpose bit 11) are UTF-8, others in the ANSI code page: in the
// Win32 build Windows-1252; natively UTF-8, and Windows-1252 for bytes that are no UTF-8 (what earlier
// exports of the Win32 build hold), where a byte that code page leaves undefined refuses the import
// rather than giving a name with a stand-in letter. The ZIP files come from Python's zipfile, which
// sets the flag on every name beyond ASCII; the names without it are written as other tools do.
TEST_F(ZipImport, NamesAreUtf8UnderTheFlagElseInTheCodePage) {
  const std::u16string cafe = u"caf\u00e9 men\u00fc.txt", omega = u"\u65e5\u672c\u8a9e/\u03a9mega.txt";
  const std::u16string undefined = u"caf\u0081 men\u00fc.txt";
  const struct {
    const char* what;
    const char* encoding;  // of the names; "flag": UTF-8 with the flag
    std::vector<std::u16string> names;  // none: the import is refused
  } cases[] = {
      {"UTF-8 with the flag", "flag", {cafe, omega}},
      {"Windows-1252 without it", "cp1252", {cafe}},
      {"a byte Windows-1252 leaves undefined", "latin-1",
       Win32Build() ? std::vector<std::u16string>{undefined} : std::vector<std::u16string>{}},
      {"UTF-8 without it", "utf-8",
       Win32Build() ? std::vector<std::u16string>{u"caf\u00c3\u00a9 men\u00c3\u00bc.txt",
                                                  u"\u00e6\u2014\u00a5\u00e6\u0153\u00ac\u00e8\u00aa\u017e/\u00ce\u00a9mega.txt"}
                    : std::vector<std::u16string>{cafe, omega}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = dir_ / "names.zip";
    fs::remove(zip);
    RunPython(dir_,
              "import sys, zipfile\n"
              "class Named(zipfile.ZipInfo):\n"
              "    # the name's bytes in the encoding asked for, without the flag\n"
              "    def _encodeFilenameFlags(self):\n"
              "        return self.filename.encode(sys.argv[2]), self.flag_bits\n"
              "names = ['caf\\u00e9 men\\u00fc.txt', '\\u65e5\\u672c\\u8a9e/\\u03a9mega.txt']\n"
              "if sys.argv[2] == 'cp1252': names = names[:1]\n"
              "if sys.argv[2] == 'latin-1': names = ['caf\\u0081 men\\u00fc.txt']\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    for n in names:\n"
              "        info = zipfile.ZipInfo(n) if sys.argv[2] == 'flag' else Named(n)\n"
              "        z.writestr(info, n.encode('utf-8'))\n"
              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
              "    assert bool(i.flag_bits & 0x800) == (sys.argv[2] == 'flag'), i.flag_bits\n",
              Quote(zip) + " " + c.encoding);
    FileToAddArray array{};
    ASSERT_EQ(BuildFtaArrayFromZipfile(&array, zip.string().c_str()), c.names.empty() ? 0 : 1);
    ASSERT_EQ(array.count, c.names.size());
    for (uint32_t i = 0; i < array.count; ++i) {
      EXPECT_EQ(std::u16string(array.entries[i].name), c.names[i]);
      // Each entry holds its name as Python was given it, in UTF-8.
      const std::u16string& given = i ? omega : std::string(c.encoding) == "latin-1" ? undefined : cafe;
      EXPECT_EQ(ReadThroughFileLayer(array.entries[i].sourcePath).size(), Utf16ToUtf8(given).size());
    }
    ClearFileToAddArrayWithDelete(&array, 1, 1);
  }
  EXPECT_EQ(Leftovers(), 0u);
}

TEST(ZipImportNames, AcceptableNames) {
  struct {
    const char16_t* name;
    bool ok;
  } cases[] = {
      {u"a.txt", true},   {u"sub/b.txt", true}, {u"..a/b", true},   {u"a../b", true},  {u"dir/", true},
      {u"a..b", true},    {u"", false},         {u"/a", false},     {u"*a", false},    {u"a:b", false},
      {u"..", false},     {u"../a", false},     {u"a/..", false},   {u"a/../b", false}, {u"./a.txt", false},
      {u"...", false},    {u"a/.. /b", false},  {u"a//b", false},   {u"/", false},     {u"dir//", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zip::IsAcceptableEntryName(c.name), c.ok) << Utf16ToUtf8(c.name);
}

}  // namespace
}  // namespace ksw::test
