// Releasing a file set: frees every item's strings, deletes the engine's temporary files on request
// and drops the items' RamDif references.
#pragma once

#include <cstdint>

#include "core/base/file_set.h"
#include "core/platform/export.h"

// Frees every item of the set and leaves it empty (count, capacity and carry flag 0, no array). With
// deleteTemporaries, the file of each item marked temporary is deleted (virtual or on disk). A set
// with no items is left as it is. Returns 0 (-1 for a NULL set).
KSW_API int FreeFileSet(FileSet* set, uint32_t deleteTemporaries);
