// Remixes an archive image held in an in-memory file into another in-memory archive: the input's
// first byte chooses the flags (keep patches, keep chunks, first as reference) and which versions
// are kept; every stored block, predecessor index and checksum comes from the image. Also maps the
// files of each version onto the next. Nothing may crash, over-read or leak, and no temporary file
// may be left behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/version/position_conversion_map.h"
#include "core/version/remix_version.h"

namespace {

const char16_t kArchive[] = u"*fuzz_remix.ksw";
const char16_t kOutput[] = u"*fuzz_remix_out.ksw";
constexpr uint64_t kMaxBytes = 8u << 20;

bool Put(const uint8_t* data, size_t size) {
  LowLevelHandle* f = OpenLowLevel(kArchive, kLowLevelCreate, 0, 0, size, nullptr);
  if (!f) return false;
  const bool written = LowLevelWrite(f, data, uint32_t(size), nullptr) == size;
  LowLevelClose(f, nullptr);
  return written;
}

bool Small(DirectoryInfo** infos, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t v = 0; v < count; ++v) {
    if (infos[v]->fileCount > 4096) return false;
    for (uint32_t i = 0; i < infos[v]->fileCount; ++i) {
      if (infos[v]->files[i].size != 0xFFFFFFFFu) total += infos[v]->files[i].size;
      if (total > kMaxBytes) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  SetVirtualFileNameMaximumMemory(1, 64 * 1024);
  const uint8_t flags = data[0];
  if (Put(data + 1, size - 1)) {
    const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, kArchive};
    ZtkFile* h = nullptr;
    if (ZtkFileOpen(&param, &h, nullptr) == 0) {
      uint32_t count = 0;
      int read = 0;
      DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &read);
      if (infos && count > 0 && count <= 16 && Small(infos, count)) {
        for (uint32_t v = 0; v + 1 < count; ++v) {
          uint32_t n = 0;
          int32_t* map = GetPositionConversionMapList(infos[v], infos[v + 1], &n);
          ZtkRealloc(map, 0);
        }
        // Bits 3-7 drop versions 1-5 from the subset.
        std::vector<int32_t> selected(count, 1);
        for (uint32_t v = 1; v < count && v <= 5; ++v) selected[v] = (flags >> (2 + v)) & 1 ? 0 : 1;
        ErrorInfoBlock* err = nullptr;
        DoGenerateSubZtkEmulEx(h, infos, nullptr, kOutput, nullptr, 0, 0, nullptr, nullptr, count, selected.data(),
                               (flags >> 2) & 1, flags & 1, (flags >> 1) & 1, nullptr, nullptr, nullptr, 0, 0, &err);
        FreeErrorInfoBlock(err);
        DeleteTempFile(kOutput, 0);
      }
      if (infos) FreeAllDirInfo(infos, count);
      ZtkClose(h, nullptr);
    }
  }
  DeleteTempFile(kArchive, 0);
  StaticArray* left = GetVirtualFileArray();
  if (left && GetNbElemSA(left) != 0) __builtin_trap();
  return 0;
}
