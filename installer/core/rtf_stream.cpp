/*
 * Copies the next piece of an in-memory text into a reader's buffer and advances the cursor, so
 * repeated calls hand the text out once, in order.
 */
#include "rtf_stream.h"

#include <cstring>

namespace packlaunch {

size_t TakeFromCursor(StreamCursor* cursor, uint8_t* buffer, size_t room) {
  size_t n = room < cursor->remaining ? room : cursor->remaining;
  if (n) std::memcpy(buffer, cursor->next, n);
  cursor->next += n;
  cursor->remaining -= n;
  return n;
}

}  // namespace packlaunch
