// The ZIP callbacks over the engine's file layer: disk and virtual files, ANSI and UTF-16 names,
// 32-bit and 64-bit positions, open modes and failures.
#include <gtest/gtest.h>

#include <string>

#include "core/base/wide_string.h"
#include "core/io/file_operations.h"
#include "core/io/virtual_files.h"
#include "interfaces/zip/zip_file_func.h"
#include "interfaces/zip/zip_reader.h"
#include "interfaces/zip/zip_writer.h"
#include "support/test_support.h"
#include "zip_test_util.h"

namespace fs = std::filesystem;
using namespace ksw::test;

namespace {

void WriteTwoEntries(ZipWriterHandle* h, const Bytes& data) {
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zipOpenNewFileInZip(h, "one.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, data.data(), uint32_t(data.size())), kZipOk);
  ASSERT_EQ(zipOpenNewFileInZip(h, "two.bin", nullptr, nullptr, 0, nullptr, 0, nullptr, 12, 9), kZipOk);
  ASSERT_EQ(zipWriteInFileInZip(h, data.data(), uint32_t(data.size())), kZipOk);
  ASSERT_EQ(zipClose(h, "through the file layer"), kZipOk);
}

void ExpectTwoEntries(ZipReaderHandle* h, const Bytes& data) {
  ASSERT_NE(h, nullptr);
  auto read = ReadAllEntries(h);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].data, data);
  EXPECT_EQ(read[1].data, data);
  EXPECT_EQ(read[1].method, 12);
  EXPECT_EQ(unzClose(h), kZipOk);
}

TEST(ZipFileLayerCallbacks, DiskFilesWithWideAndAnsiNames) {
  ScratchDir dir;
  const Bytes data = TextBytes(150000, 3);
  const fs::path zip = dir / "z\xC3\xAFp.zip";  // a name beyond ASCII
  const std::u16string wide = U16(zip);
  // The ANSI callbacks take the name in the ANSI code page, as the system names the file.
  char ansiName[1024];
  ASSERT_EQ(ConvertUnicodeToAnsi(wide.c_str(), ansiName, sizeof ansiName), 1);
  const char* ansi = ansiName;

  ZipFileFuncTable64 w;
  fill_win32_filefunc64W(&w);
  EXPECT_EQ(w.opaque, nullptr);
  WriteTwoEntries(zipOpen2_64(wide.c_str(), kZipAppendCreate, nullptr, &w), data);
  MustRun("unzip -t " + Quote(zip));

  ZipFileFuncTable t32;
  fill_win32_filefunc(&t32);
  ExpectTwoEntries(unzOpen2(ansi, &t32), data);
  ZipFileFuncTable64 a64, a64b;
  fill_win32_filefunc64(&a64);
  fill_win32_filefunc64A(&a64b);
  EXPECT_EQ(a64.open, a64b.open);
  ExpectTwoEntries(unzOpen2_64(ansi, &a64), data);
  ExpectTwoEntries(unzOpen2_64(wide.c_str(), &w), data);
  // The default C stdio callbacks take the same name as the system writes it.
  ExpectTwoEntries(unzOpen(ansi), data);

  // Adding through the 32-bit table: the existing file opened for reading and writing.
  ZipWriterHandle* h = zipOpen2(ansi, kZipAppendAddInZip, nullptr, &t32);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zipOpenNewFileInZip(h, "three", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipOk);
  ASSERT_EQ(zipClose(h, nullptr), kZipOk);
  MustRun("unzip -t " + Quote(zip));
  ZipReaderHandle* r = unzOpen(ansi);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ReadAllEntries(r).size(), 3u);
  EXPECT_EQ(unzClose(r), kZipOk);
}

TEST(ZipFileLayerCallbacks, VirtualFilesHoldAZipInMemory) {
  const Bytes data = RandomBytes(90000, 4);
  ZipFileFuncTable64 w;
  fill_win32_filefunc64W(&w);
  WriteTwoEntries(zipOpen2_64(u"*zip-in-memory", kZipAppendCreate, nullptr, &w), data);
  ASSERT_NE(ksw::LookupVirtualFile(u"*zip-in-memory"), nullptr);
  ExpectTwoEntries(unzOpen2_64(u"*zip-in-memory", &w), data);
  ZipFileFuncTable64 a;
  fill_win32_filefunc64(&a);
  ExpectTwoEntries(unzOpen2_64("*zip-in-memory", &a), data);  // the ANSI name reaches the same file
  EXPECT_EQ(MyDeleteFile(u"*zip-in-memory", 0), 1);
  EXPECT_EQ(unzOpen2_64(u"*zip-in-memory", &w), nullptr);
}

TEST(ZipFileLayerCallbacks, ModesPositionsAndFailures) {
  ScratchDir dir;
  const std::u16string name = U16(dir / "f.bin");
  ZipFileFuncTable64 w;
  fill_win32_filefunc64W(&w);
  EXPECT_EQ(w.open(nullptr, name.c_str(), kZipModeRead | kZipModeExisting), nullptr);  // missing
  EXPECT_EQ(w.open(nullptr, name.c_str(), kZipModeRead | kZipModeWrite), nullptr);     // neither existing nor create
  EXPECT_EQ(w.open(nullptr, nullptr, kZipModeRead), nullptr);
  EXPECT_EQ(w.close(nullptr, nullptr), -1);
  EXPECT_EQ(w.testError(nullptr, nullptr), -1);

  void* f = w.open(nullptr, name.c_str(), kZipModeRead | kZipModeWrite | kZipModeCreate);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(w.write(nullptr, f, "0123456789", 10), 10u);
  EXPECT_EQ(w.tell(nullptr, f), 10u);
  EXPECT_EQ(w.seek(nullptr, f, 0, kZipSeekSet), 0);
  char buf[16] = {};
  EXPECT_EQ(w.read(nullptr, f, buf, 16), 10u);  // a short read at the end is no error
  EXPECT_EQ(w.testError(nullptr, f), 0);
  EXPECT_EQ(w.seek(nullptr, f, uint64_t(-3), kZipSeekEnd), 0);
  EXPECT_EQ(w.tell(nullptr, f), 7u);
  EXPECT_EQ(w.seek(nullptr, f, uint64_t(-2), kZipSeekCurrent), 0);
  EXPECT_EQ(w.tell(nullptr, f), 5u);
  EXPECT_EQ(w.seek(nullptr, f, uint64_t(-6), kZipSeekCurrent), -1);  // before the start
  EXPECT_EQ(w.seek(nullptr, f, 0, 7), -1);
  EXPECT_EQ(w.read(nullptr, f, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "567");
  EXPECT_EQ(w.close(nullptr, f), 0);

  // Read alone: writing fails and the error is kept.
  f = w.open(nullptr, name.c_str(), kZipModeRead | kZipModeExisting);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(w.write(nullptr, f, "x", 1), 0u);
  EXPECT_NE(w.testError(nullptr, f), 0);
  EXPECT_EQ(w.close(nullptr, f), 0);
}

}  // namespace
