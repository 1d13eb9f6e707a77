// Feeds arbitrary bytes to the ZIP reader as a ZIP file held in memory: opens it, walks the
// entries, reads each decoded and raw, and exercises the position and locate functions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/interfaces/zip_memory_file.h"
#include "interfaces/zip/zip_reader.h"

namespace {

constexpr int kMaxEntries = 64;
constexpr uint64_t kMaxBytesPerInput = 16u << 20;  // bounds what a tiny bzip2 bomb can make us decode

void ReadEntry(ZipReaderHandle* h, int raw, uint64_t* budget) {
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(h, &method, &level, raw) != kZipOk) return;
  uint8_t extra[64];
  unzGetLocalExtrafield(h, nullptr, 0);
  unzGetLocalExtrafield(h, extra, sizeof extra);
  unzGetCurrentFileZStreamPos64(h);
  static uint8_t buf[65536];
  int n;
  while (*budget > 0 && (n = unzReadCurrentFile(h, buf, sizeof buf)) > 0) {
    *budget = *budget > uint64_t(n) ? *budget - uint64_t(n) : 0;
    unztell(h);
    unzeof(h);
  }
  unzCloseCurrentFile(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksw::test::MemoryZipFile mem;
  mem.data.assign(data, data + size);
  ZipFileFuncTable64 table = mem.Table();
  ZipReaderHandle* h = unzOpen2_64("fuzz", &table);
  if (!h) return 0;

  ZipGlobalInfo64 global;
  unzGetGlobalInfo64(h, &global);
  std::vector<char> comment(global.commentLength + 1);
  unzGetGlobalComment(h, comment.data(), uint32_t(comment.size()));

  uint64_t budget = kMaxBytesPerInput;
  ZipFilePos64 second{};
  bool haveSecond = false;
  int err = unzGoToFirstFile(h);
  for (int i = 0; err == kZipOk && i < kMaxEntries; ++i) {
    ZipEntryInfo64 info;
    char name[256];
    char entryComment[64];
    uint8_t extra[64];
    unzGetCurrentFileInfo64(h, &info, name, sizeof name, extra, sizeof extra, entryComment, sizeof entryComment);
    if (i == 1) haveSecond = unzGetFilePos64(h, &second) == kZipOk;
    ReadEntry(h, 0, &budget);
    ReadEntry(h, 1, &budget);
    err = unzGoToNextFile(h);
  }
  if (haveSecond) unzGoToFilePos64(h, &second);
  unzLocateFile(h, "Docs/a.txt", 2);
  unzClose(h);
  return 0;
}
