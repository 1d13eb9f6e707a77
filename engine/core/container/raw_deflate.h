// Raw deflate and inflate (no zlib wrapper, 15-bit window) of whole buffers in memory, as the
// container packs its tag lists, its tag-list set and its directory blocks.
#pragma once

#include <cstdint>

namespace ksw {

// Deflates n bytes (default level, 15-bit window, memory level 8, default strategy) into `out` of
// `room` bytes. True with *packed = the deflated length when the whole stream fits into the room.
bool RawDeflate(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t room, uint32_t* packed);

// A safe room for deflating n bytes: at least n + n/16 + 256 and at least zlib's own bound.
// False when that room does not fit 32 bits.
bool RawDeflateRoom(uint32_t n, uint32_t* room);

// Inflates `in` (n bytes present) into exactly `plain` bytes at `out`. True only when the stream
// ends exactly after `plain` bytes of output; a stream that is longer, shorter or damaged fails.
bool RawInflateExact(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t plain);

// Deflate cannot expand its input by more than about 1032:1; a plain length above this bound for a
// packed length can never be genuine, so readers refuse it before allocating.
inline bool PlausibleInflatedLength(uint64_t packed, uint64_t plain) { return plain <= packed * 1040 + 1024; }

}  // namespace ksw
