// ZIP export of a version: the wanted files of a file set written into a new ZIP file, under their
// names in the version, with their dates, stored or deflated.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/base/file_set.h"
#include "core/platform/export.h"
#include "core/version/multi_extract.h"

// Writes every item of the set whose mode is not 0, in order, into a new ZIP at zipPath (disk or
// virtual). Entry name = the item's name in the version: an ASCII name as it is, any other in UTF-8
// with the UTF-8 flag (general-purpose bit 11), in every build. A name of more than 288 bytes in
// UTF-8 (or with an unpaired surrogate) fails the export. Date = the item's
// own when its explicitDate is set, else the file's. level 0 stores, 1-9 deflates at that level, -1 at
// zlib's default. A file of 4 GiB or more gets zip64 records. A non-empty comment becomes the ZIP's
// comment (cut at 65,535 bytes).
// progress(value, 0, user) runs from `from` to `to` with the bytes written, and gets `to` at the end
// in every case. 1 on success; 0 on failure, with the error slot filled and a disk file at zipPath as
// it was before the call (the ZIP is written beside it and put in its place only when complete).
KSW_API int BuildZipFileFromFileSet(const FileSet* fileSet, const char16_t* zipPath, int level,
                                    const char16_t* comment, PositionCallback progress, void* user, uint32_t from,
                                    uint32_t to, ErrorInfoBlock** err);
