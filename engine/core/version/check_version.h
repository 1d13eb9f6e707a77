// Checking a recorded version against files on disk: for each file of the version, whether a real file
// still has the recorded size, CRC-32 and hashes (CheckDirectoryCrcWithRealFileSet), and the comparison
// of one file with one checksum record (CompareFileWithCrcInfo).
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/file_records.h"
#include "core/container/progress.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"

// One file of the version to check, in the version's file order.
typedef struct FileToCheck {
  const char16_t* path;  // the file on disk to compare
  const char16_t* name;  // the name shown in progress
  uint32_t skip;         // set by the caller: do not compare this file
  uint32_t same;         // written by the check: 1 when size and every recorded checksum match, else 0
} FileToCheck;

// Checks version n (0xFFFFFFFF: the directory block at the reader's position) against `count` files;
// count must equal the version's number of files. Progress events 1, 17, then 3, 4 ... and 21 per file,
// 23 at the end. 0 (each compared entry's `same` written), -1 wrong state, no directory block or a
// different count, -2 an unreadable archive or a file that cannot be opened or read in full, -3
// memory, -16 stopped. A file that differs is no failure. Entries not reached keep their `same`.
KSW_API int CheckDirectoryCrcWithRealFileSet(ZtkFile* archive, uint32_t n, uint32_t count, FileToCheck* entries,
                                             ProgressCallback progressCallback, uintptr_t user, ErrorInfoBlock** err);

// Compares the file at `path` with one checksum record. A size other than expectedSize, or a record that
// does not cover exactly the whole file (offset 0, length expectedSize), gives *same = 0 without
// reading; otherwise the file is read in 64 KiB pieces (event 4 before each, counted in the record's
// plainDone and filePlainDone) and *same = 1 exactly when CRC-32 and every hash the record carries
// match. 0, -2 the file cannot be opened or gives fewer bytes than its size (the file is named in the
// error block), -3 memory, -16 stopped (same is then not written). `record` may be null.
KSW_API int CompareFileWithCrcInfo(const char16_t* path, const ZtkCrcInfoParam* crcParam, uint32_t* same,
                                   uint64_t expectedSize, ProgressCallback progressCallback, ProgressRecord* record,
                                   ErrorInfoBlock** err);
