// Re-encoding patches without a new search: a patch stage whose sink writes every literal run and
// copy range again through the patch writer's instruction and channel layer, with new compression
// settings; and the RamDif patch writer, which writes a version held in memory as a patch.
#pragma once

#include <cstdint>

#include "core/patch/patch_writer.h"
#include "core/patch/ramdif.h"
#include "core/platform/export.h"

// The writer record is a MakeDifContext: the patch to re-encode comes in through its input window
// (next_in, avail_in, total_in), the new patch goes out through its output window; the re-encoder
// sits in its state pointer. Like MakeDifInit, opening zeroes both windows and their counters.

// A re-encoder for a patch of the given announced size. With `source` the patch's copies are read
// through that earlier version, so the new patch is written against the source's own reference.
// 0, or -101 (memory, or a channel codec that cannot start under compressratio / sizestreamkb).
KSW_API int OpenPatchReencoder(MakeDifContext* writer, uint64_t announcedSize, RamDif* source, int32_t compressratio,
                               int32_t sizestreamkb);
// Writes the first `size` bytes of the finalised `source` as a patch against the source's reference
// (its input is the identical-file patch of `size`; the writer record's input window is unused).
// 0, or -101 as OpenPatchReencoder.
KSW_API int OpenRamDifPatchWriter(MakeDifContext* writer, uint64_t size, RamDif* source, int32_t compressratio,
                                  int32_t sizestreamkb);
// One step. 1 when the new patch is complete and delivered; 0 when the output window is full (drain
// it) or the input is used up (give more); negative on failure: -101 for a damaged patch, a copy past
// the source's end, or a patch that ends early (a call without new input after one that asked for it).
KSW_API int PumpPatchReencoder(MakeDifContext* writer);
// Closes the stage and the writer's codecs and frees both. `counts` (may be NULL): literal,
// same-position and other-position bytes. 0, or -101 when the new patch was not complete.
KSW_API int CloseRamDifPatchWriter(MakeDifContext* writer, uint64_t counts[3]);
