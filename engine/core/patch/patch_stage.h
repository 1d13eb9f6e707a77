// Patch stages: read a patch stream and hand every literal run and copy range to a PatchSink instead
// of writing target bytes, optionally composing the copies through an earlier in-memory version.
#pragma once

#include <cstdint>

#include "core/patch/patch_stream.h"
#include "core/patch/ramdif.h"
#include "core/platform/export.h"

// The callbacks through which a stage passes a patch on. Every callback returns 0 to go on; a
// negative result ends the pump with that result. The end callback is asked with flag 0 before each
// step and after each run of a composed copy (1: pause, the pump returns 0 and resumes there on the
// next call), and with flag 1 once the patch has ended (1: not finished yet, call again; anything
// else non-negative: the stage is complete).
typedef struct PatchSink {
  void* object;
  int (*literal)(void* object, const uint8_t* bytes, uint32_t length);
  int (*copy)(void* object, uint64_t source, uint64_t length);
  int (*end)(void* object, uint32_t flag);
  uint32_t literalBufferSize;  // largest literal run handed on at once (the system's sinks use 16384)
} PatchSink;

typedef struct PatchStage PatchStage;

// Caller-owned input record of a stage.
typedef struct PatchStageInput {
  const uint8_t* next_in;
  uint32_t avail_in;
  uint64_t total_in;
  uint32_t reserved;
  PatchStage* stage;
} PatchStageInput;

// Opens a stage over `input` (the stage pointer goes into the record). `references`: the reference
// held in memory (the first buffer is used; copies from another position are then handed on as
// literals read from it), or NULL. `source`: an earlier version the patch's copies are read through
// (it stays the caller's), or NULL. 0, or -101 when memory runs out (nothing stays allocated).
KSW_API int OpenPatchStage(PatchStageInput* input, const PatchSink* sink, uint64_t announcedSize,
                           const DifReference* references, RamDif* source);
// 0: more input is needed, or the sink paused or asked to be called again; 1: the patch is complete
// and the sink accepted its end; negative: -101 for a damaged patch (or a copy outside its
// reference), or the first failing result of a sink callback.
KSW_API int PumpPatchStage(PatchStageInput* input);
// Frees the stage; `counts` (may be NULL) gets literal, same-position and other-position bytes. 0.
KSW_API int ClosePatchStage(PatchStage* stage, uint64_t counts[3]);

namespace ksw {

// True when the stage has read the whole patch: both channels ended, every decoded byte used and no
// instruction left pending. A stage closed before that point has not seen a complete patch.
bool PatchStageComplete(const PatchStage* stage);
// The sink object of an open stage.
void* PatchStageSinkObject(const PatchStage* stage);

}  // namespace ksw
