// Gzip members (RFC 1952) as the installer stores its picture and licence resources, and the bounds of
// the BMP file such a resource holds.
#pragma once
#include <cstddef>
#include <cstdint>

namespace packlaunch {

// Largest unpacked resource the installer accepts.
constexpr uint32_t kMaxGzipResourceBytes = 64u << 20;

struct GzipLayout {
  bool compressed = false;  // false: the data is not a gzip member and is taken as it stands
  size_t data_start = 0;    // raw deflate data from here ...
  size_t data_end = 0;      // ... up to the trailer
  uint32_t crc = 0;         // from the trailer
  uint32_t size = 0;        // ISIZE from the trailer (or the length of uncompressed data)
};

// Reads the header and trailer with bounds checks. False for a member that is cut short, has optional
// parts running past its end, or an ISIZE above kMaxGzipResourceBytes.
bool ParseGzipMember(const uint8_t* data, size_t length, GzipLayout* layout);

// Produces exactly layout.size bytes into out (room for at least that many) and checks the CRC-32.
// Uncompressed data is copied.
bool InflateGzipMember(const uint8_t* data, const GzipLayout& layout, uint8_t* out);

struct BmpLayout {
  size_t info_size = 0;     // bytes 14 up to the pixel offset: header and colour table
  size_t pixel_offset = 0;
};

// Checks that a BMP file's header, colour table and pixel rows lie inside its length.
bool CheckBmpLayout(const uint8_t* data, size_t length, BmpLayout* layout);

}  // namespace packlaunch
