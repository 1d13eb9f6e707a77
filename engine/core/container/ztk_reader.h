// The container's block reader: seeks a version's directory block and reads blocks one by one
// (intro, directory with its tag lists, file head, encoded bytes, post-file and checksum records).
// Call order and states: see ztk_file.h.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/file_records.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"

// Positions the reader at directory n's directory block (state: rest). -1 wrong state or n not below
// the number of directories, -2 a position outside the data.
KSW_API int ZtkSeekDirectory(ZtkFile* handle, uint32_t n, ErrorInfoBlock** err);
// Skips the padding and reads a block type (1, 2, 3 or 4); any other type is damaged data (-2).
KSW_API int ZtkRGetNextBlockType(ZtkFile* handle, uint32_t* type, ErrorInfoBlock** err);
// After type 2. tagList may be null (the list is then not parsed).
KSW_API int ZtkRGetNextDirIntro(ZtkFile* handle, uint32_t* directoryType, TagList** tagList, ErrorInfoBlock** err);
// After type 3: the directory's type, own tag list, file count and, when asked, a null-terminated
// array of fileCount + 1 file tag lists. Outputs not asked for (null) are not kept. Free both with
// ZtkRFreeAllDirTag.
KSW_API int ZtkRGetNextDir(ZtkFile* handle, uint32_t* directoryType, TagList** directoryTagList, uint32_t* fileCount,
                           TagList*** fileTagLists, ErrorInfoBlock** err);
KSW_API int ZtkRFreeAllDirTag(TagList* directoryTagList, TagList** fileTagLists, ErrorInfoBlock** err);
// After type 1: the head and the file block's own tag list (tagList may be null).
KSW_API int ZtkROpenNextFileAndTagBeforeFile(ZtkFile* handle, uint32_t* reserved, uint64_t* encodedSize,
                                             uint64_t* plainSize, TagList** tagList, ErrorInfoBlock** err);
// Reads up to n of the file's remaining encoded bytes; *read = 0 when all were read.
KSW_API int ZtkRReadFileEncoded(ZtkFile* handle, void* buffer, uint32_t n, uint32_t* read, ErrorInfoBlock** err);
// Reads the post-file record and the checksum records (encoded bytes not read yet are read and
// checked on the way), compares the CRC-32 of the encoded bytes, and hands out count + 1 records
// (an engine block the caller frees with ZtkFree). Back at rest.
KSW_API int ZtkRReadGetPostFile(ZtkFile* handle, uint64_t* plainSize, uint32_t* count, ZtkCrcInfoParam** crcParams,
                                ErrorInfoBlock** err);
