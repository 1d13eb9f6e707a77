/*
 * ExtractStage puts one of five decoding back ends behind a single open, feed, finish, close
 * cycle, and kind_ records which context is live. Each Open first closes whatever stage was
 * active, so one object can be reused from file to file. Feed and Finish send the byte-producing
 * kinds through Step, which loads the caller's input pointer and output window into that back
 * end's context, runs it once and copies the moved positions back. The stored kind is a plain
 * memcpy, and the RamDif kind consumes input without touching the window. Close releases the live
 * context and hands out a RamDif only for the RamDif kind.
 */
#include "core/version/extract_stage.h"

#include <algorithm>
#include <cstring>

#include "core/base/error_info.h"
#include "core/patch/patch_to_ramdif.h"

namespace ksw {

namespace {
// Calls in a row that take no input and give no output before the data counts as stuck.
constexpr int kIdleLimit = 2;
// A non-null input pointer given to the back ends while finishing, always paired with zero
// available bytes.
const uint8_t kNoInput[1] = {0};
}  // namespace

int ExtractStage::OpenPatchReader(const DifReference& reference) {
  Close(nullptr);
  // The context is reset before it is initialised so that nothing from the previous file remains
  // in it.
  patch_ = ApplyDifContext{};
  if (ApplyDifInitEx(&patch_, 0) != 0) return kKswNoMemory;
  reference_ = reference;
  // The reference is copied into reference_ so that patch_.references points at storage that lives
  // as long as the stage.
  patch_.reference_count = 1;
  patch_.references = &reference_;
  kind_ = Kind::kPatch;
  return 0;
}

int ExtractStage::OpenDecoder(bool storedCopy) {
  Close(nullptr);
  codec_ = CodecStream{};
  const int r = storedCopy ? CodecStreamInitStoredDecode(&codec_) : CodecStreamInitAutoDecode(&codec_);
  if (r != 0) return kKswNoMemory;
  kind_ = storedCopy ? Kind::kStored : Kind::kDecoder;
  return 0;
}

int ExtractStage::OpenRamDif(uint64_t size, const DifReference* reference, RamDif* source) {
  Close(nullptr);
  stage_ = PatchStageInput{};
  // Copied into the member so that the pointer the stage keeps outlives the caller's argument.
  if (reference) reference_ = *reference;
  if (OpenPatchToRamDif(&stage_, size, reference ? &reference_ : nullptr, source) != 0) return kKswNoMemory;
  // Feed checks the RamDif being built against this limit after each pump.
  ramDifLimit_ = size;
  kind_ = Kind::kRamDif;
  return 0;
}

int ExtractStage::OpenReencoder(uint64_t size, RamDif* source) {
  Close(nullptr);
  writer_ = MakeDifContext{};
  if (OpenPatchReencoder(&writer_, size, source, 9, 16) != 0) return kKswNoMemory;
  kind_ = Kind::kReencode;
  return 0;
}

// One step of the byte-producing stages; 1 at the end, 0 with the windows moved, -1 on failure, 2
// when nothing moved.
int ExtractStage::Step(const uint8_t** in, uint32_t* avail, OutputWindow* out, bool finishing) {
  // These values are kept to detect a call that moved nothing: with avail 100 and room 4096 both
  // before and after, the result is 2.
  const uint32_t availBefore = *avail, roomBefore = out->room;
  int r;
  if (kind_ == Kind::kPatch) {
    // When finishing, the caller's *in and *avail are neither read nor written back.
    patch_.next_in = finishing ? kNoInput : *in;
    patch_.avail_in = finishing ? 0 : *avail;
    patch_.next_out = out->next;
    patch_.avail_out = out->room;
    r = DoApplyDifWork(&patch_);
    if (!finishing) *in = patch_.next_in, *avail = patch_.avail_in;
    out->next = patch_.next_out;
    out->room = patch_.avail_out;
    if (r < 0) return -1;
  } else if (kind_ == Kind::kReencode) {
    writer_.next_in = finishing ? kNoInput : *in;
    writer_.avail_in = finishing ? 0 : *avail;
    writer_.next_out = out->next;
    writer_.avail_out = out->room;
    r = PumpPatchReencoder(&writer_);
    if (!finishing) *in = writer_.next_in, *avail = writer_.avail_in;
    out->next = writer_.next_out;
    out->room = writer_.avail_out;
    if (r < 0) return -1;
  } else {
    codec_.next_in = finishing ? kNoInput : *in;
    codec_.avail_in = finishing ? 0 : *avail;
    codec_.next_out = out->next;
    codec_.avail_out = out->room;
    r = CodecStreamDecode(&codec_, finishing ? kCodecFinish : kCodecNoFlush);
    if (!finishing) *in = codec_.next_in, *avail = codec_.avail_in;
    out->next = codec_.next_out;
    out->room = codec_.avail_out;
    // A buffer error only means no progress was possible with these buffers, so it is treated as 0
    // and the idle check decides whether the data is stuck.
    if (r == kCodecBufError) r = 0;
    if (r < 0) return -1;
  }
  if (r == 1) return 1;
  return (*avail == availBefore && out->room == roomBefore) ? 2 : 0;
}

int ExtractStage::Feed(const uint8_t** in, uint32_t* avail, OutputWindow* out) {
  switch (kind_) {
    case Kind::kStored: {
      // With avail 10000 and room 4096, 4096 bytes are copied and 5904 are left for the call after
      // the window is drained. The end of the data is reported only by Finish.
      const uint32_t n = std::min(*avail, out->room);
      if (n) std::memcpy(out->next, *in, n);
      *in += n, *avail -= n;
      out->next += n, out->room -= n;
      return 0;
    }
    case Kind::kPatch:
    case Kind::kDecoder:
    case Kind::kReencode: {
      int idle = 0;
      while (*avail > 0 && out->room > 0) {
        const int r = Step(in, avail, out, false);
        if (r == 1 || r < 0) return r;
        // Any movement resets the counter. kIdleLimit calls in a row that move nothing count as
        // damaged data.
        idle = r == 2 ? idle + 1 : 0;
        if (idle >= kIdleLimit) return -1;
      }
      return 0;
    }
    case Kind::kRamDif: {
      int idle = 0;
      while (*avail > 0) {
        const uint32_t before = *avail;
        stage_.next_in = *in;
        stage_.avail_in = *avail;
        const int r = PumpPatchStage(&stage_);
        *in = stage_.next_in;
        *avail = stage_.avail_in;
        if (r < 0) return -1;
        const RamDif* target = static_cast<const RamDif*>(PatchStageSinkObject(stage_.stage));
        // Once the RamDif grows past the size given to OpenRamDif, feeding stops with
        // kKswChecksumMismatch.
        if (target && target->total > ramDifLimit_) return kKswChecksumMismatch;
        if (r == 1) return 1;
        // Only consumed input counts as progress here, because this stage has no output window.
        idle = *avail == before ? idle + 1 : 0;
        if (idle >= kIdleLimit) return -1;
      }
      return 0;
    }
    case Kind::kNone:
      break;
  }
  return -1;
}

int ExtractStage::Finish(OutputWindow* out) {
  switch (kind_) {
    case Kind::kStored:
    // These kinds keep nothing buffered, so the end is reported at once.
    case Kind::kRamDif:
      return 1;
    case Kind::kPatch:
    case Kind::kDecoder:
    case Kind::kReencode: {
      const uint8_t* in = kNoInput;
      uint32_t avail = 0;
      // The back end is run with kCodecFinish and empty input until it ends. A full window returns
      // 0, so the caller drains it and calls Finish again.
      while (out->room > 0) {
        const int r = Step(&in, &avail, out, true);
        if (r == 1 || r < 0) return r;
        if (r == 2) return -1;  // nothing more comes out, and the data has not ended
      }
      return 0;
    }
    case Kind::kNone:
      break;
  }
  return -1;
}

int ExtractStage::Close(RamDif** ramdif) {
  // Cleared first, so the caller never keeps a stale pointer after a failure or after closing
  // another kind.
  if (ramdif) *ramdif = nullptr;
  int r = 0;
  switch (kind_) {
    case Kind::kPatch:
      CloseApplyDif(&patch_, nullptr);
      break;
    case Kind::kDecoder:
    case Kind::kStored:
      CodecStreamDecodeEnd(&codec_);
      break;
    case Kind::kReencode:
      CloseRamDifPatchWriter(&writer_, nullptr);
      break;
    case Kind::kRamDif: {
      RamDif* made = nullptr;
      if (ClosePatchToRamDif(&stage_, &made, nullptr) != 0) {
        r = -1;
      } else if (ramdif) {
        *ramdif = made;
      } else {
        FreeRamDif(made);
      }
      break;
    }
    case Kind::kNone:
      break;
  }
  // Resetting kind_ lets the destructor and the next Open call Close without closing the same
  // context twice.
  kind_ = Kind::kNone;
  return r;
}

}  // namespace ksw
