/*
 * Turns engine progress into caller positions. PositionShares splits start to end into equal
 * steps, Bridge hands out the current step's slice, and PositionBridgeProgress maps plain bytes
 * done into that slice.
 */
#include "core/version/version_positions.h"

#include <algorithm>

#include "core/base/numbers.h"

namespace ksw {

int PositionBridgeProgress(ProgressRecord* r) {
  const PositionBridge& b = *reinterpret_cast<const PositionBridge*>(r->user);
  if (r->event == kProgressPiece && b.callback && b.end > b.start && r->plainTotal != 0) {
    const uint64_t span = b.end - b.start;
    // Clamped to span, so plainDone beyond plainTotal never reports past the share's end.
    b.callback(uint32_t(b.start + std::min<uint64_t>(ScaleUInt64(r->plainDone, r->plainTotal, span), span)), 0, b.user);
  }
  return 1;
}

uint32_t PositionShares::At(uint32_t step) const {
  if (steps_ == 0) return start_;
  // Steps beyond steps_ are clamped, so a share asked for after the last step is empty at end_.
  return uint32_t(start_ + ScaleUInt64(std::min(step, steps_), steps_, end_ - start_));
}

PositionBridge PositionShares::Bridge() const {
  PositionBridge b;
  b.callback = callback_;
  b.user = user_;
  b.start = At(done_);
  b.end = At(done_ + 1);
  return b;
}

void PositionShares::Step() {
  if (done_ < steps_) ++done_;
  if (callback_) callback_(At(done_), 0, user_);
}

}  // namespace ksw
