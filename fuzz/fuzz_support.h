// Helpers shared by the fuzz drivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/io/low_level_file.h"

namespace ksw::fuzz {

// Writes the input as the whole content of a file (an in-memory one for a name starting with '*');
// false when it cannot be written completely.
inline bool PutFile(const char16_t* name, const uint8_t* data, size_t size) {
  LowLevelHandle* f = OpenLowLevel(name, kLowLevelCreate, 0, 0, size, nullptr);
  if (!f) return false;
  const bool written = LowLevelWrite(f, data, uint32_t(size), nullptr) == size;
  LowLevelClose(f, nullptr);
  return written;
}

}  // namespace ksw::fuzz
