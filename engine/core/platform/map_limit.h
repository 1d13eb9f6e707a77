// Whether the test hook SetMapLimitForTest lets a view of a file mapping be made (platform layers only).
#pragma once

#include <cstdint>

#include "core/platform/platform.h"

namespace ksw::plat {

// False when a limit is set and a view of `size` bytes passes it: MapFile then fails as when no
// address space is left for the view. True when no limit is set.
bool MapViewAllowed(uint64_t size);

}  // namespace ksw::plat
