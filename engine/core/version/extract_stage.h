// The decoding side of one extracted file: the patch reader applying a patch to a reference held in
// memory, a codec decoder (auto-detecting, or a plain copy of the encoded bytes), a patch stage that
// turns the patch into a RamDif, or the patch re-encoder. One interface over all: feed input, finish,
// close.
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"
#include "core/patch/patch_reader.h"
#include "core/patch/patch_reencoder.h"
#include "core/patch/patch_stage.h"
#include "core/patch/ramdif.h"
#include "core/version/insert_encoder.h"

namespace ksw {

class ExtractStage {
 public:
  ExtractStage() = default;
  ~ExtractStage() { Close(nullptr); }
  ExtractStage(const ExtractStage&) = delete;
  ExtractStage& operator=(const ExtractStage&) = delete;

  // Each 0, or -3 when the stage cannot be set up. The reference stays the caller's until Close.
  int OpenPatchReader(const DifReference& reference);
  int OpenDecoder(bool storedCopy);
  // A RamDif of at most `size` bytes: over the reference (only same-position copies and literals) or,
  // without one, copies into the file the patch was made against; read through `source` when given.
  int OpenRamDif(uint64_t size, const DifReference* reference, RamDif* source);
  // The patch written again (compress ratio 9, 16 KiB channel blocks), its copies read through
  // `source` when given.
  int OpenReencoder(uint64_t size, RamDif* source);

  // Whether the stage produces bytes into the window (all but the RamDif stage).
  bool producesBytes() const { return kind_ != Kind::kNone && kind_ != Kind::kRamDif; }

  // Consumes *in / *avail until it is used up, the window is full or the data ends. 0: more input or
  // window room wanted; 1: the data has ended; -1: damaged data; -4: a RamDif grows past its size.
  int Feed(const uint8_t** in, uint32_t* avail, OutputWindow* out);
  // No more input comes. 1: ended; 0: the window is full (drain it and call again); -1: the data
  // ends early.
  int Finish(OutputWindow* out);
  // Releases the stage. A RamDif stage hands out its finished RamDif in *ramdif (0), or -1 when the
  // patch was incomplete or damaged; with ramdif null the RamDif is dropped. 0 for the other stages.
  int Close(RamDif** ramdif);

 private:
  enum class Kind { kNone, kPatch, kDecoder, kStored, kRamDif, kReencode };
  int Step(const uint8_t** in, uint32_t* avail, OutputWindow* out, bool finishing);

  Kind kind_ = Kind::kNone;
  ApplyDifContext patch_{};
  DifReference reference_{};
  CodecStream codec_{};
  PatchStageInput stage_{};
  MakeDifContext writer_{};
  uint64_t ramDifLimit_ = 0;
};

}  // namespace ksw
