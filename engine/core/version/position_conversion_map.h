// Position conversion maps: for each file of one version, the index of the equal file in another
// version (same size, CRC-32, the digests both have, name without regard to case). Appending the
// versions of another archive translates predecessor indexes through such a map.
#pragma once

#include <cstdint>

#include "core/container/directory_info.h"
#include "core/platform/export.h"

// A PositionConversionMap is an array of int32_t, one entry per file of the first version, allocated
// with ZtkRealloc and freed by the caller with ZtkRealloc(map, 0).
typedef int32_t PositionConversionMap;

// The map from the files of `first` to the equal files of `second`, or null when a file of `first`
// has no equal file in `second` (second may hold more files than first), when second holds fewer
// files, or when memory runs out. *firstCount (optional) receives first's file count.
KSW_API int32_t* GetPositionConversionMapList(const DirectoryInfo* first, const DirectoryInfo* second,
                                              uint32_t* firstCount);
