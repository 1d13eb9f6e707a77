// The list commands (l, lc, lv, lvc): versions of an archive and, for each, its files with date,
// sizes and CRC-32; the wide form adds status, hashes and comments, the composition form how each
// patched file was made.
#pragma once

#include <cstdint>

#include "core/base/static_array.h"
#include "core/platform/export.h"

// first/last: the -v range (0xFFFFFFFF when not given); names: patterns (empty: every file).
// 0 after a complete listing; -1 when the archive cannot be opened, -2 when its version
// information cannot be read (both reported on standard output).
KSW_EXTERN_C int ListArchiveContent(const char16_t* archive, uint32_t first, uint32_t last, const StaticArray* names,
                                    uint32_t wide, uint32_t composition);
