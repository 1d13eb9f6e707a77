/*
 * Drives one of three encoders through a single push interface: a codec stream for stored or
 * compressed data, a patch maker against one reference, or a patch writer fed from a RamDif. Each
 * Open call first closes whatever was open and then sets kind_. Feed pushes input through the
 * codec or patch maker; the RamDif writer takes no input there and produces only in Finish. Finish
 * is called repeatedly until it returns 1. Close ends the encoder and reports whether the patch
 * found the file identical, along with its statistics. The caller's OutputWindow advances in place
 * as bytes come out.
 */
#include "core/version/insert_encoder.h"

#include <cstring>

#include "core/patch/patch_reencoder.h"
#include "core/patch/patch_stream.h"

namespace ksw {

namespace {

// Finishing calls in a row that produce nothing before an encoder counts as stuck.
constexpr uint32_t kMostIdleFinishCalls = 64;

}  // namespace

int InsertEncoder::OpenCodec(bool plainCopy, bool stored, bool ratioGiven, int32_t ratio) {
  Close();
  std::memset(&codec_, 0, sizeof codec_);
  int r;
  // A plain copy wins; otherwise a given ratio above kLargestZlibRatio passes through, and
  // anything else becomes 0 when stored or -1.
  if (plainCopy)
    r = CodecStreamInitStoredEncode(&codec_);
  else if (ratioGiven && ratio > kLargestZlibRatio)
    r = CodecStreamInitByRatio(&codec_, ratio, 0);
  else
    r = CodecStreamInitByRatio(&codec_, stored ? 0 : -1, 0);
  // A positive failure code becomes -1, so callers see only 0 or a negative result.
  if (r != 0) return r < 0 ? r : -1;
  kind_ = Kind::kCodec;
  return 0;
}

int InsertEncoder::OpenPatch(const DifReference& reference, const CompressionParam* param) {
  Close();
  reference_ = reference;
  std::memset(&patch_, 0, sizeof patch_);
  // patch_.references points at the member copy reference_, so the encoder must stay at one
  // address while the patch is open.
  patch_.reference_count = 1;
  patch_.references = &reference_;
  const int r = MakeDifInit(&patch_, param);
  if (r != 0) return r;
  kind_ = Kind::kPatch;
  return 0;
}

int InsertEncoder::OpenRamDif(uint64_t size, RamDif* source, int32_t compressratio, int32_t sizestreamkb) {
  Close();
  std::memset(&patch_, 0, sizeof patch_);
  const int r = OpenRamDifPatchWriter(&patch_, size, source, compressratio, sizestreamkb);
  if (r != 0) return r;
  kind_ = Kind::kRamDif;
  return 0;
}

// With no input (in null), as in Finish, the codec gets an empty input window. The windows are
// copied in and the advanced pointers copied back.
int InsertEncoder::CodecStep(OutputWindow* out, int flush, const uint8_t** in, uint32_t* avail) {
  codec_.next_in = in ? *in : nullptr;
  codec_.avail_in = avail ? *avail : 0;
  codec_.next_out = out->next;
  codec_.avail_out = out->room;
  int r = CodecStreamEncode(&codec_, flush);
  if (in) {
    *in = codec_.next_in;
    *avail = codec_.avail_in;
  }
  out->next = codec_.next_out;
  out->room = codec_.avail_out;
  if (r == kCodecBufError) r = 0;  // no progress possible with these windows: not fatal
  return r;
}

int InsertEncoder::Feed(const uint8_t** in, uint32_t* avail, OutputWindow* out) {
  while (*avail > 0 && out->room > 0) {
    // Each round must use input or produce output; a round that does neither returns -1 instead of
    // looping.
    const uint32_t availBefore = *avail, roomBefore = out->room;
    int r;
    if (kind_ == Kind::kCodec) {
      r = CodecStep(out, kCodecNoFlush, in, avail);
    } else if (kind_ == Kind::kPatch) {
      patch_.next_in = *in;
      patch_.avail_in = *avail;
      patch_.next_out = out->next;
      patch_.avail_out = out->room;
      r = DoMakeDifWork(&patch_);
      *in = patch_.next_in;
      *avail = patch_.avail_in;
      out->next = patch_.next_out;
      out->room = patch_.avail_out;
    } else {
      return -1;
    }
    if (r < 0) return r;
    if (*avail == availBefore && out->room == roomBefore) return -1;  // stuck
  }
  // Reached when input is used up or the window is full; the caller drains the window and calls
  // again with what remains in *avail.
  return 0;
}

int InsertEncoder::Finish(OutputWindow* out) {
  // A full window is no error: 0 asks the caller to drain it and call again.
  if (out->room == 0) return 0;
  const uint32_t roomBefore = out->room;
  int r;
  if (kind_ == Kind::kCodec) {
    r = CodecStep(out, kCodecFinish, nullptr, nullptr);
  } else if (kind_ == Kind::kPatch || kind_ == Kind::kRamDif) {
    patch_.next_in = nullptr;
    patch_.avail_in = 0;
    patch_.next_out = out->next;
    patch_.avail_out = out->room;
    r = kind_ == Kind::kPatch ? FlushMakeDif(&patch_) : PumpPatchReencoder(&patch_);
    out->next = patch_.next_out;
    out->room = patch_.avail_out;
  } else {
    return -1;
  }
  if (r < 0) return r;
  // 1: everything has been emitted.
  if (r == 1) return 1;
  // Counts calls in a row that wrote nothing. With the limit at 64, the 65th such call returns -1;
  // any call that writes a byte resets the count.
  idleFinishCalls_ = out->room == roomBefore ? idleFinishCalls_ + 1 : 0;
  return idleFinishCalls_ > kMostIdleFinishCalls ? -1 : 0;
}

void InsertEncoder::Close(uint32_t* identical, MakeDifStats* stats) {
  // Cleared first, so a codec or an already closed encoder reports not identical with empty
  // statistics.
  if (identical) *identical = 0;
  if (stats) *stats = MakeDifStats{};
  if (kind_ == Kind::kCodec) CodecStreamEncodeEnd(&codec_);
  if (kind_ == Kind::kPatch) CloseMakeDifWithStats(&patch_, nullptr, identical, stats);
  if (kind_ == Kind::kRamDif) {
    uint64_t counts[3] = {0, 0, 0};
    CloseRamDifPatchWriter(&patch_, counts);
    // The writer's three counts fill MakeDifStats' first three fields in order.
    if (stats) *stats = MakeDifStats{counts[0], counts[1], counts[2]};
  }
  // Reset so that a later Close, such as the one each Open makes, finds nothing to end.
  kind_ = Kind::kNone;
  idleFinishCalls_ = 0;
}

}  // namespace ksw
