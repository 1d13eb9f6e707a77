// Feeds arbitrary bytes to the ZIP import as a ZIP file held in a virtual file: every entry is
// checked, unpacked into temporary copies and, on success or refusal alike, nothing is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../tests/interfaces/zip_memory_file.h"
#include "core/base/static_array.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "interfaces/zip/zip_import.h"
#include "interfaces/zip/zip_reader.h"

namespace {

constexpr uint64_t kMaxDeclaredBytes = 16u << 20;  // keeps a tiny bomb from filling memory

// The sum of the declared sizes, as far as the reader walks; UINT64_MAX when it does not open.
uint64_t DeclaredBytes(const uint8_t* data, size_t size) {
  ksw::test::MemoryZipFile mem;
  mem.data.assign(data, data + size);
  ZipFileFuncTable64 table = mem.Table();
  ZipReaderHandle* h = unzOpen2_64("fuzz", &table);
  if (!h) return UINT64_MAX;
  uint64_t total = 0;
  int err = unzGoToFirstFile(h);
  while (err == kZipOk && total <= kMaxDeclaredBytes) {
    ZipEntryInfo64 info;
    if (unzGetCurrentFileInfo64(h, &info, nullptr, 0, nullptr, 0, nullptr, 0) != kZipOk) break;
    total += info.uncompressedSize < kMaxDeclaredBytes ? info.uncompressedSize : kMaxDeclaredBytes + 1;
    err = unzGoToNextFile(h);
  }
  unzClose(h);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DeclaredBytes(data, size) > kMaxDeclaredBytes) return 0;
  const char16_t* name = u"*fuzz-import.zip";
  LowLevelHandle* f = OpenLowLevel(name, kLowLevelCreate, 0, 0, size, nullptr);
  if (!f) return 0;
  LowLevelWrite(f, data, uint32_t(size), nullptr);
  LowLevelClose(f, nullptr);
  const uint32_t before = GetNbElemSA(GetVirtualFileArray());

  FileToAddArray array{};
  if (BuildFtaArrayFromZipfile(&array, "*fuzz-import.zip")) ClearFileToAddArrayWithDelete(&array, 1, 1);
  if (array.entries || array.count) abort();  // a refusal must leave the array empty
  if (GetNbElemSA(GetVirtualFileArray()) != before) abort();  // and no temporary copy behind
  DeleteVirtualFile(name, 0);
  return 0;
}
