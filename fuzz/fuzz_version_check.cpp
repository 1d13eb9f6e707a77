// Checks every version of an archive image held in an in-memory file against in-memory files: the
// directory blocks, file location records and checksum records the check parses come from the image.
// The input's last 64 bytes (when there are more than 64) are the contents of the files compared.
// Nothing may crash or over-read; damaged records must give an error, not a verdict.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/version/check_version.h"
#include "fuzz_support.h"

namespace {

const char16_t kArchive[] = u"*fuzz_version_check.ksw";
const char16_t kFile[] = u"*fuzz_version_check.file";

int Continue(ProgressRecord*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const size_t tail = size > 64 ? 64 : 0;
  if (ksw::fuzz::PutFile(kArchive, data, size - tail) && ksw::fuzz::PutFile(kFile, data + size - tail, tail)) {
    const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, kArchive};
    ZtkFile* h = nullptr;
    if (ZtkFileOpen(&param, &h, nullptr) == 0) {
      uint32_t versions = 0;
      ZtkGetNbDir(h, &versions, nullptr);
      for (uint32_t v = 0; v < versions && v < 64; ++v) {
        DirectoryInfo* info = nullptr;
        if (ReadDirectoryInfo(h, v, &info, nullptr, 0, nullptr) != 0) continue;
        const uint32_t files = info->fileCount;
        FreeDirectoryInfo(&info, nullptr);
        if (files > 4096) continue;
        std::vector<FileToCheck> entries(files + 1, FileToCheck{kFile, u"f", 0, 0});
        CheckDirectoryCrcWithRealFileSet(h, v, files, entries.data(), Continue, 0, nullptr);
        // The same count against a version read at the reader's position, and a wrong count.
        CheckDirectoryCrcWithRealFileSet(h, 0xFFFFFFFF, files, entries.data(), nullptr, 0, nullptr);
        CheckDirectoryCrcWithRealFileSet(h, v, files + 1, entries.data(), nullptr, 0, nullptr);
      }
      ZtkClose(h, nullptr);
    }
  }
  DeleteTempFile(kArchive, 0);
  DeleteTempFile(kFile, 0);
  return 0;
}
