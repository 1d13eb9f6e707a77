// A ZIP entry larger than 4 GiB (from a sparse file) round-trips with zip64: sizes, an offset past
// 4 GiB, the zip64 end records; unzip -t and Python's zipfile agree. Needs about 5 GB of scratch
// disk and a minute or two, so it runs only with KSW_ZIP_LARGE=1 (see README.md, Tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/base/bytes.h"
#include "core/base/wide_string.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/patch/file_set_release.h"
#include "interfaces/zip/zip_export.h"
#include "interfaces/zip/zip_import.h"
#include "interfaces/zip/zip_reader.h"
#include "interfaces/zip/zip_writer.h"
#include "support/test_support.h"
#include "zip_test_util.h"

namespace fs = std::filesystem;
using namespace ksw::test;

namespace {

constexpr uint64_t kBigSize = (4ull << 30) + (300ull << 20);  // 4.3 GiB
constexpr uint32_t kChunk = 1u << 20;

// A sparse file with a few islands of random data, one across the 4 GiB boundary.
void MakeSparse(const fs::path& p) {
  { std::ofstream(p, std::ios::binary); }
  fs::resize_file(p, kBigSize);
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  for (uint64_t at : {uint64_t(0), uint64_t((4ull << 30) - 5000), uint64_t(kBigSize - 7000)}) {
    Bytes island = RandomBytes(6000, uint32_t(at));
    f.seekp(std::streamoff(at));
    f.write(reinterpret_cast<const char*>(island.data()), std::streamsize(island.size()));
  }
}

// Writes the file into the open entry in 1 MiB pieces.
int Pump(ZipWriterHandle* h, const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  Bytes buf(kChunk);
  while (in) {
    in.read(reinterpret_cast<char*>(buf.data()), kChunk);
    const uint32_t n = uint32_t(in.gcount());
    if (n == 0) break;
    int err = zipWriteInFileInZip(h, buf.data(), n);
    if (err != kZipOk) return err;
  }
  return kZipOk;
}

// Reads the current entry and compares it with the file, piece by piece.
void ExpectEntryEquals(ZipReaderHandle* h, const fs::path& p) {
  ASSERT_EQ(unzOpenCurrentFile(h), kZipOk);
  std::ifstream in(p, std::ios::binary);
  Bytes want(kChunk), got(kChunk);
  uint64_t total = 0;
  for (;;) {
    int n = unzReadCurrentFile(h, got.data(), kChunk);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    in.read(reinterpret_cast<char*>(want.data()), n);
    ASSERT_EQ(in.gcount(), n);
    ASSERT_EQ(0, memcmp(want.data(), got.data(), size_t(n))) << "at " << total;
    total += uint64_t(n);
  }
  EXPECT_EQ(total, kBigSize);
  EXPECT_EQ(unztell64(h), kBigSize);
  EXPECT_EQ(unzCloseCurrentFile(h), kZipOk);
}

TEST(ZipLarge, EntryOver4GiBRoundTripsWithZip64) {
  if (!std::getenv("KSW_ZIP_LARGE")) GTEST_SKIP() << "set KSW_ZIP_LARGE=1 to run (needs about 5 GB of disk)";
  ScratchDir dir;
  const fs::path src = dir / "sparse.bin", zip = dir / "big.zip";
  MakeSparse(src);

  ZipWriterHandle* h = zipOpen64(zip.string().c_str(), kZipAppendCreate);
  ASSERT_NE(h, nullptr);
  ZipEntryInput in{{0, 0, 12, 1, 0, 2024}, 0, 0, 0};
  // Stored: the compressed size passes 4 GiB too, so every later offset needs zip64.
  ASSERT_EQ(zipOpenNewFileInZip64(h, "big-stored.bin", &in, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1), kZipOk);
  ASSERT_EQ(Pump(h, src), kZipOk);
  ASSERT_EQ(zipCloseFileInZip(h), kZipOk);
  ASSERT_EQ(zipOpenNewFileInZip64(h, "big-deflated.bin", &in, nullptr, 0, nullptr, 0, nullptr, 8, 1, 1), kZipOk);
  ASSERT_EQ(Pump(h, src), kZipOk);
  ASSERT_EQ(zipCloseFileInZip(h), kZipOk);
  // Started without zip64: refused at the close and left out; the ZIP goes on.
  ASSERT_EQ(zipOpenNewFileInZip64(h, "no-zip64.bin", &in, nullptr, 0, nullptr, 0, nullptr, 8, 1, 0), kZipOk);
  ASSERT_EQ(Pump(h, src), kZipOk);
  EXPECT_EQ(zipCloseFileInZip(h), kZipBadZipFile);
  ASSERT_EQ(zipOpenNewFileInZip(h, "after.txt", &in, nullptr, 0, nullptr, 0, nullptr, 8, 6), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, "past four gigabytes\n", 20), kZipOk);
  ASSERT_EQ(zipClose(h, "large"), kZipOk);

  ZipReaderHandle* r = unzOpen64(zip.string().c_str());
  ASSERT_NE(r, nullptr);
  ZipGlobalInfo64 gi;
  ASSERT_EQ(unzGetGlobalInfo64(r, &gi), kZipOk);
  EXPECT_EQ(gi.entries, 3u);
  ZipEntryInfo64 info;
  ASSERT_EQ(unzLocateFile(r, "big-stored.bin", 1), kZipOk);
  ASSERT_EQ(unzGetCurrentFileInfo64(r, &info, nullptr, 0, nullptr, 0, nullptr, 0), kZipOk);
  EXPECT_EQ(info.uncompressedSize, kBigSize);
  EXPECT_EQ(info.compressedSize, kBigSize);
  EXPECT_EQ(info.versionNeeded, 45u);
  ExpectEntryEquals(r, src);
  ASSERT_EQ(unzLocateFile(r, "big-deflated.bin", 1), kZipOk);
  ASSERT_EQ(unzGetCurrentFileInfo64(r, &info, nullptr, 0, nullptr, 0, nullptr, 0), kZipOk);
  EXPECT_EQ(info.uncompressedSize, kBigSize);
  EXPECT_LT(info.compressedSize, kBigSize / 100);
  ExpectEntryEquals(r, src);
  ASSERT_EQ(unzLocateFile(r, "after.txt", 1), kZipOk);
  ASSERT_EQ(unzOpenCurrentFile(r), kZipOk);
  EXPECT_GT(unzGetCurrentFileZStreamPos64(r), 4ull << 30);
  char text[32] = {};
  EXPECT_EQ(unzReadCurrentFile(r, text, sizeof text), 20);
  EXPECT_EQ(unzCloseCurrentFile(r), kZipOk);
  unzClose(r);

  const std::string log = MustRun("unzip -t " + Quote(zip));
  EXPECT_NE(log.find("No errors detected"), std::string::npos) << log;
  RunPython(dir,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert [i.filename for i in z.infolist()] == ['big-stored.bin', 'big-deflated.bin', 'after.txt']\n"
            "assert z.getinfo('big-deflated.bin').file_size == int(sys.argv[2])\n"
            "assert z.getinfo('after.txt').header_offset > 4 << 30\n"
            "assert z.comment == b'large'\n"
            "assert z.testzip() is None\n",
            Quote(zip) + " " + std::to_string(kBigSize));
}

// A version's file over 4 GiB exported into a ZIP (zip64, chosen by its size) and imported back
// into a temporary copy on disk.
TEST(ZipLarge, VersionFileOver4GiBExportsAndImports) {
  if (!std::getenv("KSW_ZIP_LARGE")) GTEST_SKIP() << "set KSW_ZIP_LARGE=1 to run (needs about 10 GB of disk)";
  ScratchDir dir;
  const fs::path src = dir / "sparse.bin", zip = dir / "version.zip", temp = dir / "tmp";
  MakeSparse(src);
  fs::create_directories(temp);

  FileSet set;
  InitFileSet(&set);
  FileItem item{};
  item.path = zkUnicodeCopyAlloc(U16(src).c_str());
  item.name = zkUnicodeCopyAlloc(u"big/sparse.bin");
  item.previousIndex = -1;
  item.mode = kFileItemAsFile;
  ASSERT_EQ(ksw::AppendFileItem(&set, item), 1);
  ASSERT_EQ(BuildZipFileFromFileSet(&set, U16(zip).c_str(), 1, u"large version", nullptr, nullptr, 0, 0, nullptr), 1);
  FreeFileSet(&set, 0);
  const std::string log = MustRun("unzip -t " + Quote(zip));
  EXPECT_NE(log.find("No errors detected"), std::string::npos) << log;

  ASSERT_EQ(SetTempDirectory(U16(temp).c_str()), 1);
  FileToAddArray array{};
  ASSERT_EQ(BuildFtaArrayFromZipfile(&array, zip.string().c_str()), 1);
  SetTempDirectory(nullptr);
  ASSERT_EQ(array.count, 1u);
  EXPECT_EQ(std::u16string(array.entries[0].name), u"big/sparse.bin");
  EXPECT_EQ(array.entries[0].size, kBigSize);
  EXPECT_FALSE(IsVirtualFileName(array.entries[0].sourcePath));
  MustRun("cmp " + Quote(src) + " " + Quote(fs::path(std::u16string(array.entries[0].sourcePath))));
  ClearFileToAddArrayWithDelete(&array, 1, 1);
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
