// Inserting a version: InsertDirectoryinZtkFile adds one version to an archive opened for writing --
// each file stored, compressed, as a patch against the previous version's file, or as checksums only --
// and finalises the container, so that the archive on disk is complete when it returns.
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/base/error_info.h"
#include "core/container/progress.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#include "core/patch/patch_writer.h"
#include "core/patch/ramdif.h"
#include "core/platform/export.h"

// One file to insert into a new version. Strings belong to whoever filled the record.
typedef struct FileToAdd {
  const char16_t* name;           // the file's name in the version (tag 2), "/" between folders
  const char16_t* sourcePath;     // the file to read (disk or virtual); may be null (see source)
  const char16_t* referencePath;  // the same file as rebuilt for the previous version; null: none
  uint32_t previousIndex;         // index of the same file in the previous version (tag 7)
  uint32_t isFolder;              // nonzero: the entry is skipped
  uint32_t identical;             // nonzero: equals the previous version's file previousIndex; nothing is read
  uint32_t explicitKind;          // nonzero: the caller fixes the storage kind and gives size and checksums
  uint32_t kind;                  // with explicitKind: the storage kind to record (kStorage*)
  uint32_t dateGiven;             // nonzero: the date is the entry's, else the source file's
  TagList* extraTags;             // copied into the file's tag list first (may be null)
  ZtkInfoDate date;
  uint64_t reserved0;
  uint64_t size;  // read when the entry's own values are used; written back with storeBack
  uint32_t crc;
  uint32_t hasMD5;
  uint8_t md5[16];
  uint32_t hasSHA1;
  uint8_t sha1[20];
  uint32_t hasSHA256;
  uint8_t sha256[32];
  uint32_t reserved1;
  RamDif* source;  // the file's contents held in memory; used when sourcePath is null
} FileToAdd;

// Adds version ZtkGetNbDir() of type directoryType (1-4) from `count` entries to an archive opened with
// mode 4 or 12, then finalises the container. name and comment (may be null) become tags 2050 and 2051
// of the version's list in the tag-list set. storeBack writes the measured size, CRC-32, hashes and
// (without dateGiven) date into each entry read. compressionParam may be null; its compress ratio and
// channel block size are read here and the whole record goes to the patch writer.
//
// Progress: 5 per file while sizing, 1, 17, then per file 3, 2 (reference), 4 per piece of input, 21,
// 22 (reference released), and 23 when every file is written. Returning 0 stops with -16; setting skip
// at 5 leaves the file out of the totals, at 3 leaves it out of the version.
//
// 0, or the first failure: -1 no countable entry, a bad argument or a wrong state, -2 a file that
// cannot be measured, opened or read, or an archive write that fails, -3 memory or an encoder that
// cannot start or finish, -16 stopped. Every failure and every stop leaves the archive's versions and
// the version's tag list as they were before the call.
KSW_API int InsertDirectoryinZtkFile(ZtkFile* archive, uint32_t directoryType, uint32_t count, FileToAdd* entries,
                                     uint32_t storeBack, const char16_t* name, const char16_t* comment,
                                     const CompressionParam* compressionParam, ProgressCallback progressCallback,
                                     uintptr_t user, ErrorInfoBlock** err);
