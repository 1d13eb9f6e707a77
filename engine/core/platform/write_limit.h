// How much of a file write the test hook SetWriteLimitForTest still lets through (platform layers only).
#pragma once

#include <cstdint>

#include "core/platform/platform.h"

namespace ksw::plat {

// The number of the n bytes about to be written that may go through; the limit shrinks by that many.
// n itself when no limit is set.
uint32_t WriteAllowance(uint32_t n);

}  // namespace ksw::plat
