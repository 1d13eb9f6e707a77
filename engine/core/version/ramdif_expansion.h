// Expanding versions held in memory (RamDif): an expander attached to its output record, and the
// rewriting of a file in place into a newer version of itself made of same-position copies and
// literals (only its literal runs are written; the file is mapped before it is changed).
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/error_info.h"
#include "core/patch/patch_reader.h"
#include "core/patch/ramdif.h"

namespace ksw {

// A RamDif expander and the output record it is attached to; released together.
class RamDifOutput {
 public:
  RamDifOutput() = default;
  ~RamDifOutput();
  RamDifOutput(const RamDifOutput&) = delete;
  RamDifOutput& operator=(const RamDifOutput&) = delete;

  // Into a buffer, copies read from `reference` (kept by the caller). False when it cannot start.
  bool OpenToBuffer(RamDif* ramdif, const DifReference& reference);
  // In place: the output window is the reference's own memory.
  bool OpenInPlace(RamDif* ramdif);
  // Fills `window` (n bytes) from the next byte on; *made receives the bytes produced. 0 when the
  // window is full, 1 at the end, -1 when the RamDif does not fit its reference.
  int ExpandToBuffer(uint8_t* window, uint32_t n, uint32_t* made);
  ApplyDifContext& output() { return output_; }

 private:
  ApplyDifContext output_{};
  DifReference reference_{nullptr, 0};
  bool open_ = false;
};

// Rewrites the file at `path` (disk or virtual) into the `ramdif->total` bytes the RamDif describes
// against it. `piece` is called with the bytes done after every 128 KiB and at the end. Every failure
// that can be known before a byte of the file changes (a copy from another position or past the file's
// end, a disk file too large to be mapped into the process) leaves the file as it was, size and times;
// only a failure while the new bytes are written leaves it neither old nor new.
// 0, -1 when the RamDif does not fit the file in place, -2 input/output, -3 memory (and address space).
int RewriteInPlace(const char16_t* path, RamDif* ramdif, bool flush, const std::function<void(uint64_t)>& piece,
                   ErrorInfoBlock** err);

}  // namespace ksw
