// Extracts every version of an archive image held in an in-memory file, to temporary files, in one
// of the four modes (the input's first byte chooses it), and builds each version's paths under a
// folder: the directory blocks, names, location and checksum records, stored data and patches all
// come from the image. Nothing may crash, over-read or leak, and
// no temporary file may be left behind.
#include <cstddef>
#include <cstdint>

#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/io/virtual_files.h"
#include "core/patch/file_set_release.h"
#include "core/version/file_set_builder.h"
#include "core/version/multi_extract.h"
#include "fuzz_support.h"

namespace {

const char16_t kArchive[] = u"*fuzz_extract.ksw";
// Output is bounded by the recorded sizes: versions that record more than this are not extracted.
constexpr uint64_t kMaxVersionBytes = 8u << 20;

bool Small(const DirectoryInfo* info) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    if (info->files[i].size != 0xFFFFFFFFu) total += info->files[i].size;
    if (total > kMaxVersionBytes) return false;
  }
  return info->fileCount <= 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  SetVirtualFileNameMaximumMemory(1, 64 * 1024);
  const uint32_t mode = data[0] % 4 + 1;
  if (ksw::fuzz::PutFile(kArchive, data + 1, size - 1)) {
    const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, kArchive};
    ZtkFile* h = nullptr;
    if (ZtkFileOpen(&param, &h, nullptr) == 0) {
      uint32_t count = 0;
      int read = 0;
      DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &read);
      for (uint32_t v = 0; infos && v < count && v < 16; ++v) {
        bool small = true;
        for (uint32_t k = 0; k <= v; ++k) small = small && Small(infos[k]);
        if (!small) break;
        // The stored names as paths under a folder (refused when they would leave it).
        FileSet paths;
        InitFileSet(&paths);
        CreateFileSetForVersionInDirectory(h, &paths, v, u"out", nullptr, infos[v], nullptr, 0, 1, 0, 0, nullptr, 1,
                                           v & 1, nullptr);
        FreeFileSet(&paths, 0);
        const uint32_t files = infos[v]->fileCount;
        uint32_t* modes = static_cast<uint32_t*>(ZtkMalloc(uint64_t(files) * 4 + 4));
        for (uint32_t i = 0; modes && i < files; ++i) modes[i] = i % 5 == 4 ? 0 : mode;
        FileSet* set = nullptr;
        ErrorInfoBlock* err = nullptr;
        DoMultiExtracting(h, nullptr, &set, 1, v, infos, 0, 0, nullptr, nullptr, files, modes, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, &err);
        if (set) {
          FreeFileSet(set, 1);
          ZtkFree(set);
        }
        FreeErrorInfoBlock(err);
        ZtkFree(modes);
      }
      FreeAllDirInfo(infos, count);
      ZtkClose(h, nullptr);
    }
  }
  DeleteTempFile(kArchive, 0);
  // Every temporary file made on the way is gone again.
  StaticArray* left = GetVirtualFileArray();
  if (left && GetNbElemSA(left) != 0) __builtin_trap();
  return 0;
}
