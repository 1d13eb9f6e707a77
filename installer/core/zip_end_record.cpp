/*
 * Scans backwards for the end-record signature and accepts the first hit whose declared comment
 * still fits inside the view.
 */
#include "zip_end_record.h"

namespace packlaunch {

std::optional<uint64_t> FindZipEndRecord(const uint8_t* view, uint64_t size) {
  if (size < kZipEndRecordSize) return std::nullopt;
  // pos-- > 0 visits size - 22 down to 0 without wrapping the unsigned counter.
  for (uint64_t pos = size - kZipEndRecordSize + 1; pos-- > 0;) {
    if (ReadLe32(view + pos) != kZipEndSignature) continue;
    uint64_t comment = ReadLe16(view + pos + 20);
    if (pos + kZipEndRecordSize + comment <= size) return pos;
  }
  return std::nullopt;
}

}  // namespace packlaunch
