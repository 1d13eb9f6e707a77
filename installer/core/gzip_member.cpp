/*
 * Recognises a gzip member by its ID bytes 1F 8B and deflate method 8, and otherwise takes the
 * bytes as uncompressed data. ParseGzipMember fills a GzipLayout that InflateGzipMember then
 * consumes, so the caller sizes its output buffer from layout.size between the two calls.
 * CheckBmpLayout separately checks a BMP's headers, colour table and pixel rows against its
 * length.
 */
#include "gzip_member.h"

#include <zlib.h>

#include <cstring>

#include "zip_end_record.h"

namespace packlaunch {

bool ParseGzipMember(const uint8_t* data, size_t length, GzipLayout* layout) {
  *layout = GzipLayout{};
  // Anything without the ID bytes and deflate method is taken as it stands: its whole length
  // becomes the size, still capped at the resource limit.
  if (length < 3 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 0x08) {
    if (length > kMaxGzipResourceBytes) return false;
    layout->size = uint32_t(length);
    layout->data_end = length;
    return true;
  }
  if (length < 18) return false;  // 10-byte header and 8-byte trailer at least
  uint8_t flags = data[3];
  // The last 8 bytes are CRC-32 and ISIZE; end bounds every optional header part, so no optional
  // field may reach into the trailer.
  size_t end = length - 8;
  size_t pos = 10;
  if (flags & 4) {  // FEXTRA
    // end - pos cannot wrap here or below, because pos never passes end.
    if (end - pos < 2) return false;
    size_t extra = ReadLe16(data + pos);
    pos += 2;
    if (end - pos < extra) return false;
    pos += extra;
  }
  for (uint8_t flag : {uint8_t(8), uint8_t(0x10)}) {  // FNAME, FCOMMENT: text up to its NUL
    if (!(flags & flag)) continue;
    const void* nul = std::memchr(data + pos, 0, end - pos);
    if (!nul) return false;
    // Resume after the NUL; memchr searched only up to end, so pos stays at most end.
    pos = size_t(static_cast<const uint8_t*>(nul) - data) + 1;
  }
  if (flags & 2) {  // FHCRC
    if (end - pos < 2) return false;
    pos += 2;
  }
  layout->compressed = true;
  layout->data_start = pos;
  layout->data_end = end;
  layout->crc = ReadLe32(data + end);
  layout->size = ReadLe32(data + end + 4);
  return layout->size <= kMaxGzipResourceBytes;
}

bool InflateGzipMember(const uint8_t* data, const GzipLayout& layout, uint8_t* out) {
  if (!layout.compressed) {
    if (layout.size) std::memcpy(out, data, layout.size);
    return true;
  }
  z_stream z{};
  // Negative window bits make zlib read raw deflate with no zlib header, since the gzip header was
  // parsed by hand.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data + layout.data_start);
  z.avail_in = uInt(layout.data_end - layout.data_start);
  z.next_out = out;
  z.avail_out = layout.size;
  int rc = inflate(&z, Z_FINISH);
  // Exactly ISIZE bytes: the stream must end where the room ends.
  bool ok = rc == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  // The CRC-32 of the produced bytes must equal the trailer's value.
  return ok && uint32_t(crc32(0, out, layout.size)) == layout.crc;
}

bool CheckBmpLayout(const uint8_t* data, size_t length, BmpLayout* layout) {
  constexpr size_t kFileHeader = 14, kInfoHeader = 40;
  if (length < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  size_t offset = ReadLe32(data + 10);
  size_t header = ReadLe32(data + 14);
  if (header < kInfoHeader || offset < kFileHeader + header || offset > length) return false;
  int32_t width = int32_t(ReadLe32(data + 18)), height = int32_t(ReadLe32(data + 22));
  uint16_t bits = ReadLe16(data + 28);
  uint32_t compression = ReadLe32(data + 30);
  if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) return false;
  if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return false;
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes per row.
  uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  // A negative height means top-down rows; only its magnitude counts.
  uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  if (stride * rows > length - offset) return false;
  if (bits <= 8) {  // the colour table must lie between header and pixels
    uint32_t used = ReadLe32(data + 46);
    // A used-colour count of 0 means the full table of 2^bits entries, four bytes each.
    uint64_t colours = used ? used : (1u << bits);
    if (colours > (1u << bits) || kFileHeader + header + colours * 4 > offset) return false;
  }
  // info_size covers the info header plus colour table, everything from byte 14 up to the pixels.
  layout->info_size = offset - kFileHeader;
  layout->pixel_offset = offset;
  return true;
}

}  // namespace packlaunch
