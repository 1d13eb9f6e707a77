// Turning a patch into a RamDif: a patch stage whose sink appends every literal run and copy range
// to a new version held in memory.
#pragma once

#include <cstdint>

#include "core/patch/patch_stage.h"
#include "core/patch/ramdif.h"
#include "core/platform/export.h"

// Opens a stage over `input` that builds a new RamDif of `announcedSize`. With `references` the
// result holds only same-position copies and literals (expandable in place); with `source` it
// describes the new version against the source's own reference. 0, or -101 (nothing allocated).
KSW_API int OpenPatchToRamDif(PatchStageInput* input, uint64_t announcedSize, const DifReference* references,
                              RamDif* source);
// Closes the stage. When the whole patch was read (both channels ended, nothing pending), the RamDif
// is finalised and handed out in *ramdif (0); otherwise *ramdif is NULL, the RamDif is freed and the
// result is -101. `counts` (may be NULL) as ClosePatchStage.
KSW_API int ClosePatchToRamDif(PatchStageInput* input, RamDif** ramdif, uint64_t counts[3]);
