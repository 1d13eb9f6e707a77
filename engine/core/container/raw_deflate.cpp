/*
 * Wraps zlib for raw deflate streams (negative window bits, with no zlib header or trailer): an
 * output-room estimate, a one-shot compression and a decompression that must produce exactly the
 * expected plain length. Each call sets up and ends its own stream, so no state is shared between
 * calls.
 */
#include "core/container/raw_deflate.h"

#include <zlib.h>

#include <cstring>

namespace ksw {

bool RawDeflateRoom(uint32_t n, uint32_t* room) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // A fixed estimate serves as a floor, and deflateBound raises it when larger; e.g. n = 1000
  // gives 1000 + 62 + 256 = 1318.
  uint64_t r = uint64_t(n) + n / 16 + 256;
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
    const uint64_t bound = deflateBound(&z, n);
    deflateEnd(&z);
    if (bound > r) r = bound;
  }
  // Sizes that do not fit in 32 bits are refused and leave *room untouched.
  if (r > UINT32_MAX) return false;
  *room = static_cast<uint32_t>(r);
  return true;
}

bool RawDeflate(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t room, uint32_t* packed) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = n;
  z.next_out = out;
  z.avail_out = room;
  // A single finishing call; when room is too small the stream does not end and the function
  // fails.
  const int r = deflate(&z, Z_FINISH);
  const uLong total = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) return false;
  *packed = static_cast<uint32_t>(total);
  return true;
}

bool RawInflateExact(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t plain) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) return false;
  uint8_t scratch[1];
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = n;
  // zlib wants a non-null output pointer even for an empty plain length.
  z.next_out = plain ? out : scratch;
  z.avail_out = plain;
  int r = inflate(&z, Z_FINISH);
  // Z_BUF_ERROR here means the output filled before the stream ended.
  if (r == Z_OK || r == Z_BUF_ERROR) {
    if (z.total_out == plain) {
      // The output is full; the stream may still end without producing another byte.
      z.next_out = scratch;
      z.avail_out = sizeof scratch;
      r = inflate(&z, Z_FINISH);
    }
  }
  // The stream must end and yield exactly plain bytes, so data that is shorter or longer both
  // fail.
  const bool ok = r == Z_STREAM_END && z.total_out == plain;
  inflateEnd(&z);
  return ok;
}

}  // namespace ksw
