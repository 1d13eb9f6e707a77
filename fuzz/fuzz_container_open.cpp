// Opens an archive image held in an in-memory file and reads everything there is to read: the table,
// the tag-list set, every version's directory information, every file block with its post-file and
// checksum records. Then appends a version to it and reads that back. Nothing may crash or over-read.
#include <cstddef>
#include <cstdint>

#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_reader.h"
#include "core/container/ztk_writer.h"
#include "core/io/file_operations.h"
#include "fuzz_support.h"

namespace {

const char16_t kName[] = u"*fuzz_container_open.ksw";

ZtkFile* Open(uint32_t mode) {
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, kName};
  ZtkFile* h = nullptr;
  ZtkFileOpen(&param, &h, nullptr);
  return h;
}

void ReadAll(ZtkFile* h) {
  uint32_t count = 0;
  int result = 0;
  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &result);
  for (uint32_t v = 0; all && v < count; ++v) {
    for (uint32_t i = 0; i < all[v]->fileCount; ++i) {
      const void* loc;
      uint32_t len;
      ksw::ztk::FileLocation l;
      if (!GetTag(all[v]->fileTagLists[i], kTagFileLocation, &loc, &len) || !ksw::ztk::ParseFileLocation(loc, len, &l))
        continue;
      uint32_t type = 0, got = 0, records = 0, reserved = 0;
      uint64_t encoded = 0, plain = 0;
      TagList* tags = nullptr;
      ZtkCrcInfoParam* params = nullptr;
      uint8_t buffer[256];
      if (ZtkSeekToBlock(h, l.blockPosition, nullptr) || ZtkRGetNextBlockType(h, &type, nullptr) || type != 1) continue;
      if (ZtkROpenNextFileAndTagBeforeFile(h, &reserved, &encoded, &plain, &tags, nullptr)) continue;
      CloseTagList(tags);
      while (ZtkRReadFileEncoded(h, buffer, sizeof buffer, &got, nullptr) == 0 && got) {
      }
      ZtkRReadGetPostFile(h, &plain, &records, &params, nullptr);
      ZtkFree(params);
    }
  }
  if (all) {
    AdaptZtkFileFeature(h, all, count);
    FreeAllDirInfo(all, count);
  }
  ConvertOldDirectoryCommentStorage(h, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (ksw::fuzz::PutFile(kName, data, size)) {
    if (ZtkFile* h = Open(kZtkModeRead)) {
      ReadAll(h);
      ZtkClose(h, nullptr);
    }
    // Appending to whatever opened: the writer must cope with any table and set it was given. (An
    // archive may ask for alignments up to 2 GiB, which the writer honours with zero padding; the
    // fuzzer leaves those to the reading pass.)
    ZtkFile* h = Open(kZtkModeReadWrite);
    if (h && h->file->alignment > 4096) {
      ZtkClose(h, nullptr);
      h = nullptr;
    }
    if (h) {
      ZtkCrcInfoParam sums{};
      sums.flags = 1;
      sums.length = 3;
      if (ZtkBeginDirectory(h, TYPEDIR_FILEINSERTING_STORE, nullptr) == 0 &&
          ZtkBeginFile(h, TYPEDIR_FILEINSERTING_STORE, 3, nullptr) == 0) {
        ZtkSetFileTag(h, kTagFileName, u"n", 4);
        ZtkWriteFileEncoded(h, "abc", 3, nullptr);
        ZtkEndFile(h, 3, &sums, 0, nullptr);
        ZtkEndDirectory(h, nullptr);
      }
      ZtkClose(h, nullptr);
      if (ZtkFile* again = Open(kZtkModeRead)) {
        ReadAll(again);
        ZtkClose(again, nullptr);
      }
    }
  }
  DeleteTempFile(kName, 0);
  return 0;
}
