// Owning handles for the version operations: a file of the file layer open for reading, closed when
// the owner goes.
#pragma once

#include <memory>

#include "core/io/low_level_file.h"

namespace ksw {

struct LowLevelCloser {
  void operator()(LowLevelHandle* h) const { LowLevelClose(h, nullptr); }
};
using LowLevelPtr = std::unique_ptr<LowLevelHandle, LowLevelCloser>;

}  // namespace ksw
