// Writing versions through the container's writer, file by file, for the container tests.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/container/file_records.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_writer.h"
#include "support/test_support.h"

namespace ksw::test {

// One file to write: kind goes into the storage-kind tag, the previous-index tag is written only
// when previousIndex is 0 or more, withoutData ends the file without writing its bytes, and
// plainSize, when set, replaces data.size() as the declared size.
struct FileSpec {
  std::u16string name;
  Bytes data;
  uint32_t kind = kStorageCompressed;
  bool withoutData = false;
  int previousIndex = -1;
  bool md5 = false;
  uint64_t plainSize = UINT64_MAX;  // default: data.size()
};

// Empty data gets a CRC of 0 without calling zlib; any other data gets crc32 seeded with 0 over
// all of its bytes.
inline uint32_t Crc(const Bytes& b) { return b.empty() ? 0 : uint32_t(crc32(0, b.data(), uInt(b.size()))); }

inline ZtkCrcInfoParam Checksums(const FileSpec& f, uint64_t size) {
  ZtkCrcInfoParam p{};
  // Bit 1 of the flags is always set and bit 2 only with md5; the MD5 bytes are a pattern built
  // from the index and the data size, not a digest, e.g. byte 1 of a 500-byte file is uint8_t(7 +
  // 500) = 251.
  p.flags = 1 | (f.md5 ? 2 : 0);
  p.length = size;
  p.crc = Crc(f.data);
  p.hasMD5 = f.md5;
  for (int i = 0; i < 16; ++i) p.md5[i] = uint8_t(i * 7 + f.data.size());
  return p;
}

// Writes one file of the version begun on h; returns the first failure.
inline int WriteFileOfVersion(ZtkFile* h, uint32_t type, const FileSpec& f) {
  int r = 0;
  // The declared size is plainSize unless it still holds UINT64_MAX, so a size that differs from
  // the data can be declared.
  const uint64_t size = f.plainSize == UINT64_MAX ? f.data.size() : f.plainSize;
  if ((r = ZtkBeginFile(h, type, size, nullptr))) return r;
  // Every file gets the same fixed time stamp, converted into the 8-byte date tag.
  const ZtkTm tm{1, 2, 3, 4, 5, 6, 2024, 128};
  ZtkInfoDate date;
  ConvertZtkTmToZtkInfoDate(&tm, &date);
  uint8_t kind[4], link[8];
  ksw::StoreU32(kind, f.kind);
  // The link tag is 8 bytes: the word 1, then the previous index as an unsigned word.
  ksw::StoreU32(link, 1);
  ksw::StoreU32(link + 4, uint32_t(f.previousIndex));
  // The name length is in bytes and counts the UTF-16 terminator, e.g. u"a.txt" gives (5 + 1) * 2
  // = 12.
  if ((r = ZtkSetFileTag(h, kTagFileName, f.name.c_str(), uint32_t(f.name.size() + 1) * 2)) ||
      (r = ZtkSetFileTag(h, kTagFileDate, date.bytes, 8)) || (r = ZtkSetFileTag(h, kTagStorageKind, kind, 4)))
    return r;
  if (f.previousIndex >= 0 && (r = ZtkSetFileTag(h, kTagPreviousIndex, link, 8))) return r;
  // The data goes out in two writes, the second taking the odd byte, e.g. 301 bytes become 150
  // then 151; empty data makes no write call.
  if (!f.withoutData && !f.data.empty()) {
    const uint32_t half = uint32_t(f.data.size() / 2);
    if ((r = ZtkWriteFileEncoded(h, f.data.data(), half, nullptr)) ||
        (r = ZtkWriteFileEncoded(h, f.data.data() + half, uint32_t(f.data.size() - half), nullptr)))
      return r;
  }
  const ZtkCrcInfoParam sums = Checksums(f, size);
  return ZtkEndFile(h, size, &sums, f.withoutData, nullptr);
}

// Writes one version through the writer, file by file; returns the first failure.
inline int WriteVersion(ZtkFile* h, uint32_t type, const std::vector<FileSpec>& files) {
  int r = ZtkBeginDirectory(h, type, nullptr);
  // The loop stops at the first failing file, and ZtkEndDirectory is called only when every file
  // succeeded.
  for (size_t i = 0; r == 0 && i < files.size(); ++i) r = WriteFileOfVersion(h, type, files[i]);
  return r ? r : ZtkEndDirectory(h, nullptr);
}

// With result given, the caller judges the open; without it, success is expected. Either way an
// error block must come back exactly when the open fails.
inline ZtkFile* Open(const std::filesystem::path& p, uint32_t mode, int* result = nullptr) {
  const std::u16string name = ksw::test::U16(p);
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  ErrorInfoBlock* err = nullptr;
  const int r = ZtkFileOpen(&param, &h, &err);
  if (result) *result = r;
  else EXPECT_EQ(r, 0) << p;
  EXPECT_EQ(r != 0, err != nullptr);
  FreeErrorInfoBlock(err);
  return h;
}

}  // namespace ksw::test
