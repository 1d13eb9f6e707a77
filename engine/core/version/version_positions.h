// Positions of the long version operations (remix, append): the caller's position range cut into
// equal shares, one per step, and a progress bridge that reports inside the current share.
#pragma once

#include <cstdint>

#include "core/container/progress.h"
#include "core/version/multi_extract.h"

namespace ksw {

// One share of the range, given to an engine operation as its progress user value.
struct PositionBridge {
  PositionCallback callback = nullptr;
  void* user = nullptr;
  uint32_t start = 0;
  uint32_t end = 0;
};

// A ProgressCallback whose user value is a PositionBridge: at every piece, the position inside the
// share in proportion to the plain bytes done. Never stops the operation.
int PositionBridgeProgress(ProgressRecord* record);

class PositionShares {
 public:
  PositionShares() = default;
  // An end of 0 turns positions off.
  PositionShares(PositionCallback callback, void* user, uint32_t start, uint32_t end)
      : callback_(end ? callback : nullptr), user_(user), start_(start), end_(end > start ? end : start) {}
  void SetSteps(uint32_t steps) {
    steps_ = steps;
    done_ = 0;
  }
  // The current step's share.
  PositionBridge Bridge() const;
  // Ends the current step: reports the end of its share.
  void Step();

 private:
  uint32_t At(uint32_t step) const;

  PositionCallback callback_ = nullptr;
  void* user_ = nullptr;
  uint32_t start_ = 0, end_ = 0;
  uint32_t steps_ = 0, done_ = 0;
};

}  // namespace ksw
