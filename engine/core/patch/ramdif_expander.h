// Expanding a finished RamDif back into bytes: into an output buffer (copies read from the reference
// held in memory) or in place inside the buffer that holds the reference itself.
#pragma once

#include <cstdint>

#include "core/patch/patch_reader.h"
#include "core/patch/ramdif.h"
#include "core/platform/export.h"

// The output record is an ApplyDifContext: its checksum flag, output window (next_out, avail_out,
// total_out) and, for expanding to a buffer, its first reference buffer; the expander goes into its
// state pointer. The RamDif stays the caller's and must outlive the expander.

// Attach an expander at position 0. 0, or -101 (RamDif still writable, no reference for a buffer
// expander, memory).
KSW_API int OpenRamDifBufferExpander(RamDif* ramdif, ApplyDifContext* output);
KSW_API int OpenRamDifInPlaceExpander(RamDif* ramdif, ApplyDifContext* output);
// Fill the output window. 0 when the window is full, 1 when the whole RamDif has been produced,
// -101 on failure: a copy outside the reference; in place, a copy whose source is not its own
// position. The in-place form sets *wroteLiterals to 1 when this call wrote any byte into the window.
KSW_API int ExpandRamDifToBuffer(ApplyDifContext* output);
KSW_API int ExpandRamDifInPlace(ApplyDifContext* output, uint32_t* wroteLiterals);
// Frees the expander. With `adler` (may be NULL) gives the Adler-32 of every byte produced, or
// returns -101 when the record's checksum flag was not set. 0 otherwise.
KSW_API int CloseRamDifExpander(ApplyDifContext* output, uint32_t* adler);
