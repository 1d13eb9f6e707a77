// Finding a ZIP archive's end-of-central-directory record in a mapped file.
#pragma once
#include <cstdint>
#include <optional>

namespace packlaunch {

constexpr uint32_t kZipEndSignature = 0x06054B50;
constexpr uint64_t kZipEndRecordSize = 22;

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Position of the last end record whose 22 bytes and comment lie inside the view, searched backwards from
// size - 22; none when there is no such record.
std::optional<uint64_t> FindZipEndRecord(const uint8_t* view, uint64_t size);

}  // namespace packlaunch
