// Directory information: what a version's directory block says about each of its files, unpacked
// into plain records (name, size, CRC-32, date, hashes), for one version or all of them; plus the
// repair of identical files against their predecessors and the conversion of version texts kept
// in the first generation's place.
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/base/error_info.h"
#include "core/container/progress.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"

// One file of a version. Absent values: name null, size/crc/encodedSize 0xFFFFFFFF, has-fields 0.
typedef struct DirectoryInfoFile {
  char16_t* name;  // owned
  uint64_t size;
  uint32_t crc;
  uint64_t encodedSize;  // 0: the file has no encoded data (identical file, current format)
  uint32_t hasCRC;
  uint32_t hasDate;
  ZtkTm date;
  uint32_t hasMD5;
  uint8_t md5[16];
  uint32_t hasSHA1;
  uint8_t sha1[20];
  uint32_t hasSHA256;
  uint8_t sha256[32];
} DirectoryInfoFile;

typedef struct DirectoryInfo {
  uint32_t number;  // the directory number asked for (0xFFFFFFFF: read at the current position)
  uint32_t fileCount;
  uint32_t directoryType;
  DirectoryInfoFile* files;   // fileCount entries (room for one more)
  TagList* directoryTagList;  // the directory block's own list
  TagList** fileTagLists;     // one per file, null-terminated
} DirectoryInfo;

enum : uint32_t { kDirectoryInfoAbsent = 0xFFFFFFFFu };

// n = 0xFFFFFFFF reads the directory block at the reader's position. Progress events 1 and 17; a
// callback that sets `skip` gets names and dates only. *info is null unless 0 is returned.
KSW_API int ReadDirectoryInfo(ZtkFile* archive, uint32_t n, DirectoryInfo** info, ProgressCallback callback,
                              uintptr_t user, ErrorInfoBlock** err);
KSW_API int FreeDirectoryInfo(DirectoryInfo** info, ErrorInfoBlock** err);
// Versions 0 to count - 1 (count = n, or all when n is 0xFFFFFFFF), identical files completed from
// their predecessors. An array of count + 1 pointers (last null), or null on failure (*result says
// why; -1 and count 0 for a null archive).
KSW_API DirectoryInfo** ReadAllDirInfo(ZtkFile* archive, uint32_t* count, uint32_t n, int* result);
KSW_API int FreeAllDirInfo(DirectoryInfo** array, uint32_t count);
// For each identical file of info (tag 8 = 2, tag 7 = {1, index}) whose predecessor exists: equal size
// and CRC-32 copy the hashes the file lacks; a different size makes its tag 8 a patch (3).
KSW_API int FixIndenticalDifferentSizeInReadDirectoryInfo(const DirectoryInfo* previous, DirectoryInfo* info);
// Moves version texts from the first generation's place (directory block tag 2049) to the versions'
// names (tag 2050) when the container is marked so. 1 when a conversion was made, else 0.
KSW_API int ConvertOldDirectoryCommentStorage(ZtkFile* archive, ErrorInfoBlock** err);

namespace ksw {

// Versions 0 to n - 1 (all when n is 0xFFFFFFFF) as ReadAllDirInfo reads them, up to the first one
// whose directory cannot be read: then *count is that version's number (the versions before it are
// returned), *damaged names it and *result says why; otherwise *damaged is kNoDamagedDirectory.
// The handle keeps the damaged version and refuses every write from then on. Null only when memory
// runs out, a stop or a bad argument (*count 0).
DirectoryInfo** ReadReadableDirInfo(ZtkFile* archive, uint32_t* count, uint32_t n, uint32_t* damaged, int* result);

// Every version's information of an archive (ReadAllDirInfo), freed with it; a failure reads as no
// information.
struct AllVersionInfos {
  DirectoryInfo** infos = nullptr;
  uint32_t count = 0;
  explicit AllVersionInfos(ZtkFile* archive) {
    int result = 0;
    infos = ReadAllDirInfo(archive, &count, 0xFFFFFFFFu, &result);
    if (!infos) count = 0;
  }
  ~AllVersionInfos() {
    if (infos) FreeAllDirInfo(infos, count);
  }
  AllVersionInfos(const AllVersionInfos&) = delete;
  AllVersionInfos& operator=(const AllVersionInfos&) = delete;
};

}  // namespace ksw
