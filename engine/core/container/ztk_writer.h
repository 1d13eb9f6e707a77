// The container's block writer, driven by the version inserter: one version (directory) at a time,
// its intro block, one file block per file with data, then its directory block and table entry.
// Call order and states: see ztk_file.h. Every function returns 0, -1 for a wrong state or bad
// argument, -2 on an I/O failure, -3 when memory runs out; a failure leaves the state unchanged.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/file_records.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"

// Starts version number ZtkGetNbDir() of the given type (1-4) on a handle opened with mode 4 or 12.
// A version still open is ended first.
KSW_API int ZtkBeginDirectory(ZtkFile* handle, uint32_t directoryType, ErrorInfoBlock** err);
// Writes the pending intro block of the version begun.
KSW_EXTERN_C int ZtkWriteDirectoryIntro(ZtkFile* handle, ErrorInfoBlock** err);
// Starts a file; plainSize is the size announced (0xFFFFFFFF: not known yet). A plain size of
// 0xFF000000 or more gets the 32-byte file head.
KSW_API int ZtkBeginFile(ZtkFile* handle, uint32_t directoryType, uint64_t plainSize, ErrorInfoBlock** err);
// Sets a tag of the file's list in the directory block (name 2, date 3, 7, kind 8, 9, extra tags).
KSW_API int ZtkSetFileTag(ZtkFile* handle, uint32_t tag, const void* data, uint32_t length);
KSW_API int ZtkWriteFileEncoded(ZtkFile* handle, const void* data, uint32_t n, ErrorInfoBlock** err);
// Ends the file: plainSize must equal the announced size. withoutData leaves no file block (an
// identical file); otherwise the head is completed and the post-file and checksum records written.
// Tag 5 (location) and tag 6 (checksum record) are set here.
KSW_API int ZtkEndFile(ZtkFile* handle, uint64_t plainSize, const ZtkCrcInfoParam* crcParam, int withoutData,
                       ErrorInfoBlock** err);
// Writes the directory block and enters the version in the table.
KSW_API int ZtkEndDirectory(ZtkFile* handle, ErrorInfoBlock** err);
