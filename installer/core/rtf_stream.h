// Hands a text held in memory to a stream reader piece by piece (the licence text for the rich-edit control).
#pragma once
#include <cstddef>
#include <cstdint>

namespace packlaunch {

struct StreamCursor {
  const uint8_t* next = nullptr;
  size_t remaining = 0;
};

// Copies the next min(room, remaining) bytes and advances; after the last byte it hands 0 bytes.
size_t TakeFromCursor(StreamCursor* cursor, uint8_t* buffer, size_t room);

}  // namespace packlaunch
