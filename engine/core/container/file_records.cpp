/*
 * Encodes, decodes and checks the per-file checksum record in its compact and extended forms,
 * packs dates into 64 bits, and exposes zlib's CRC-32 and Adler-32. CheckedCrcInfoSize validates a
 * record against the bytes present, and ParseCrcInfo depends on it before reading any field.
 * BuildZtkCrcInfo writes the extended form whenever SHA-1 or SHA-256 is requested and the compact
 * form otherwise. GetZtkCrcInfoSize believes an extended record's own size field, so the public
 * conversion clamps that value before parsing.
 */
#include "core/container/file_records.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"

// Checksum record forms, after the common 16 bytes {flags, offset low, length low, CRC-32}:
//   0x01 plain     16 bytes
//   0x81 64-bit    24: offset high, length high
//   0x03 MD5       32: MD5
//   0x83 MD5 64    40: MD5, offset high, length high
//   0x89 extended  44-96: hash slot (16), offset high, length high, record size, hash tail
// The extended form carries the hashes present (MD5, SHA-1, SHA-256 in that order) as one string:
// its first 16 bytes in the slot at 16, the rest from byte 44; record size = 44 + max(0, len - 16).

namespace {

constexpr uint32_t kExtendedHead = 44;

// A hash counts as present only when its bit is set and its off bit is clear.
bool HasMd5(uint32_t f) { return (f & kCrcFlagMd5) && !(f & kCrcFlagMd5Off); }
bool HasSha1(uint32_t f) { return (f & kCrcFlagSha1) && !(f & kCrcFlagSha1Off); }
bool HasSha256(uint32_t f) { return (f & kCrcFlagSha256) && !(f & kCrcFlagSha256Off); }

uint32_t DigestBytes(uint32_t flags) {
  // E.g. MD5 and SHA-256 present give 16 + 32 = 48 digest bytes.
  return (HasMd5(flags) ? 16 : 0) + (HasSha1(flags) ? 20 : 0) + (HasSha256(flags) ? 32 : 0);
}

uint32_t ShortSize(uint32_t flags) {
  const bool md5 = flags & kCrcFlagMd5, wide = flags & kCrcFlag64;
  // The compact size follows from the MD5 and 64-bit bits alone; e.g. flags 0x83 give 40.
  return md5 && wide ? 40 : md5 ? 32 : wide ? 24 : 16;
}

}  // namespace

uint32_t GetZtkCrcInfoSize(const ZtkCrcInfo* record) {
  if (!record) return 0;
  const uint32_t flags = ksw::LoadU32(record->bytes);
  // An extended record's size is read from byte 40 without any check.
  return (flags & kCrcFlagExtended) ? ksw::LoadU32(record->bytes + 40) : ShortSize(flags);
}

uint32_t BuildZtkCrcInfo(const ZtkCrcInfoParam* param, ZtkCrcInfo* out) {
  if (!param || !out) return 0;
  uint8_t* b = out->bytes;
  std::memset(b, 0, sizeof out->bytes);
  ksw::StoreU32(b + 4, uint32_t(param->offset));
  ksw::StoreU32(b + 8, uint32_t(param->length));
  ksw::StoreU32(b + 12, param->crc);
  // The has-fields, not these flags, decide which hashes go into the extended record.
  if (param->flags & (kCrcFlagSha1 | kCrcFlagSha256)) {
    uint32_t flags = 0x89;
    uint8_t digest[68];
    uint32_t n = 0;
    if (param->hasMD5) flags |= kCrcFlagMd5, std::memcpy(digest + n, param->md5, 16), n += 16;
    if (param->hasSHA1) flags |= kCrcFlagSha1, std::memcpy(digest + n, param->sha1, 20), n += 20;
    if (param->hasSHA256) flags |= kCrcFlagSha256, std::memcpy(digest + n, param->sha256, 32), n += 32;
    // E.g. MD5 and SHA-1 give n = 36 and size 44 + 20 = 64; all three hashes give 44 + 52 = 96,
    // the whole record.
    const uint32_t size = kExtendedHead + (n > 16 ? n - 16 : 0);
    ksw::StoreU32(b, flags);
    std::memcpy(b + 16, digest, std::min<uint32_t>(n, 16));
    ksw::StoreU32(b + 32, uint32_t(param->offset >> 32));
    ksw::StoreU32(b + 36, uint32_t(param->length >> 32));
    ksw::StoreU32(b + 40, size);
    if (n > 16) std::memcpy(b + kExtendedHead, digest + 16, n - 16);
    return size;
  }
  // The compact form carries MD5 only when the caller's flags ask for it.
  uint32_t flags = kCrcFlagCrc32 | (param->flags & kCrcFlagMd5);
  // The 64-bit form is used only when a high half is nonzero, so small files keep 16- or 32-byte
  // records.
  const bool wide = (param->offset >> 32) || (param->length >> 32);
  if (wide) flags |= kCrcFlag64;
  ksw::StoreU32(b, flags);
  uint32_t at = 16;
  if (flags & kCrcFlagMd5) std::memcpy(b + at, param->md5, 16), at += 16;
  if (wide) {
    ksw::StoreU32(b + at, uint32_t(param->offset >> 32));
    ksw::StoreU32(b + at + 4, uint32_t(param->length >> 32));
    at += 8;
  }
  // The offset after the last field written is the size: 16, 24, 32 or 40.
  return at;
}

namespace ksw {

uint32_t CheckedCrcInfoSize(const uint8_t* record, size_t available) {
  if (!record || available < kZtkCrcInfoMinSize) return 0;
  const uint32_t flags = LoadU32(record);
  if (!(flags & kCrcFlagExtended)) {
    const uint32_t size = ShortSize(flags);
    return size <= available ? size : 0;
  }
  // An extended record must have at least 44 bytes present, since its size field lies at byte 40.
  if (available < kExtendedHead) return 0;
  const uint32_t size = LoadU32(record + 40);
  const uint32_t digest = DigestBytes(flags);
  // E.g. all three hashes (68 bytes) require a size of at least 96.
  const uint32_t least = kExtendedHead + (digest > 16 ? digest - 16 : 0);
  if (size < least || size > available) return 0;
  return size;
}

bool ParseCrcInfo(const uint8_t* r, size_t available, ZtkCrcInfoParam* param) {
  if (!param || !CheckedCrcInfoSize(r, available)) return false;
  std::memset(param, 0, sizeof *param);
  const uint32_t flags = LoadU32(r);
  param->flags = flags;
  // The low halves and the CRC sit at the same places in every form.
  param->offset = LoadU32(r + 4);
  param->length = LoadU32(r + 8);
  param->crc = LoadU32(r + 12);
  if (flags & kCrcFlagExtended) {
    param->offset |= uint64_t(LoadU32(r + 32)) << 32;
    param->length |= uint64_t(LoadU32(r + 36)) << 32;
    // Reassemble the hash string: slot first, then the tail from byte 44.
    const uint32_t n = DigestBytes(flags);
    uint8_t digest[68];
    std::memcpy(digest, r + 16, std::min<uint32_t>(n, 16));
    if (n > 16) std::memcpy(digest + 16, r + kExtendedHead, n - 16);
    uint32_t at = 0;
    if (HasMd5(flags)) param->hasMD5 = 1, std::memcpy(param->md5, digest + at, 16), at += 16;
    if (HasSha1(flags)) param->hasSHA1 = 1, std::memcpy(param->sha1, digest + at, 20), at += 20;
    if (HasSha256(flags)) param->hasSHA256 = 1, std::memcpy(param->sha256, digest + at, 32);
    return true;
  }
  uint32_t at = 16;
  // The compact MD5 field takes space whenever bit 1 is set, even when the off bit hides it, so
  // the 64-bit halves that follow are still found at the right place.
  if (flags & kCrcFlagMd5) {
    if (HasMd5(flags)) param->hasMD5 = 1, std::memcpy(param->md5, r + at, 16);
    at += 16;
  }
  if (flags & kCrcFlag64) {
    param->offset |= uint64_t(LoadU32(r + at)) << 32;
    param->length |= uint64_t(LoadU32(r + at + 4)) << 32;
  }
  return true;
}

}  // namespace ksw

int ConvertZtkCrcInfoToZtkCrcInfoParam(const ZtkCrcInfo* record, ZtkCrcInfoParam* param) {
  if (!record || !param) return 0;
  // A caller's record is taken at its own size (bounded by the 96 bytes of the record type).
  const uint32_t size = GetZtkCrcInfoSize(record);
  // The size is clamped to 16..96; e.g. an extended size field of 200 becomes 96, and the check
  // then rejects the record because 200 exceeds the 96 bytes present.
  return ksw::ParseCrcInfo(record->bytes, std::min<uint32_t>(std::max<uint32_t>(size, 16), kZtkCrcInfoMaxSize), param)
             ? 1
             : 0;
}

// ZtkInfoDate bits: ms 0-9, seconds 10-15, minutes 16-21, hours 24-28, day 32-36, month 37-40,
// year 41-52, time-zone code 53-60; the rest zero.
int ConvertZtkTmToZtkInfoDate(const ZtkTm* tm, ZtkInfoDate* out) {
  if (!tm || !out) return 0;
  // Each field is masked to its bit width, so values out of range wrap; e.g. 70 seconds are stored
  // as 70 & 0x3F = 6.
  const uint64_t v = uint64_t(tm->milliseconds & 0x3FF) | uint64_t(tm->seconds & 0x3F) << 10 |
                     uint64_t(tm->minutes & 0x3F) << 16 | uint64_t(tm->hours & 0x1F) << 24 |
                     uint64_t(tm->day & 0x1F) << 32 | uint64_t(tm->month & 0xF) << 37 |
                     uint64_t(tm->year & 0xFFF) << 41 | uint64_t(tm->zone & 0xFF) << 53;
  ksw::StoreU64(out->bytes, v);
  return 1;
}

int ConvertZtkInfoDateToZtkTm(const ZtkInfoDate* in, ZtkTm* tm) {
  if (!in || !tm) return 0;
  // The exact inverse of the packing above; bits outside the fields are ignored.
  const uint64_t v = ksw::LoadU64(in->bytes);
  tm->milliseconds = uint32_t(v & 0x3FF);
  tm->seconds = uint32_t(v >> 10) & 0x3F;
  tm->minutes = uint32_t(v >> 16) & 0x3F;
  tm->hours = uint32_t(v >> 24) & 0x1F;
  tm->day = uint32_t(v >> 32) & 0x1F;
  tm->month = uint32_t(v >> 37) & 0xF;
  tm->year = uint32_t(v >> 41) & 0xFFF;
  tm->zone = uint32_t(v >> 53) & 0xFF;
  return 1;
}

uint32_t ZtkCrc32(uint32_t crc, const void* data, uint32_t length) {
  // The caller's value is zlib's running checksum, so calls can be chained over consecutive
  // pieces.
  return uint32_t(crc32(crc, static_cast<const Bytef*>(data), length));
}

uint32_t ZtkAdler32(uint32_t adler, const void* data, uint32_t length) {
  return uint32_t(adler32(adler, static_cast<const Bytef*>(data), length));
}
