// Appending the versions of another archive: the stored bytes of each appended file pass unchanged
// from the other archive into this one; only the indexes of the predecessors they patch are
// translated through a PositionConversionMap.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"
#include "core/version/multi_extract.h"

// Appends versions first .. first + count - 1 of `other` (open for reading, otherInfos its version
// information) to `archive` (open with mode 4), whose version count versionCount must be. The map
// (mapCount entries) translates the files of other's version first - 1 to this archive's latest
// version. Positions run over rangeStart .. rangeEnd, two shares per version.
// 0, or -1 a bad argument (a missing map, a version count that is not the archive's, a predecessor
// beyond the map), -2 damaged data in the other archive (a predecessor index that names no file) or
// an input/output failure, -3 memory, -4 a file that fails its checks. An error ends the work; the
// versions appended before it stay.
KSW_API int DoAppendZtk(ZtkFile* archive, uint32_t versionCount, ZtkFile* other, DirectoryInfo** otherInfos,
                        uint32_t first, uint32_t count, const int32_t* map, uint32_t mapCount,
                        PositionCallback position, void* positionUser, uint32_t rangeStart, uint32_t rangeEnd,
                        ErrorInfoBlock** err);
