// The two small records that travel with every stored file: its checksum record (ZtkCrcInfo on disk,
// 16 to 96 bytes; ZtkCrcInfoParam in memory) and its packed date (ZtkInfoDate <-> ZtkTm).
// Also the engine's exported CRC-32 and Adler-32 (zlib's, under the engine's names).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/dates.h"
#include "core/platform/export.h"

// Flag bits of a checksum record.
enum : uint32_t {
  kCrcFlagCrc32 = 0x01,
  kCrcFlagMd5 = 0x02,
  kCrcFlagMd5Off = 0x04,  // reserved: when set, bit 1 does not mean MD5
  kCrcFlagExtended = 0x08,
  kCrcFlagSha1 = 0x10,
  kCrcFlagSha1Off = 0x20,
  kCrcFlagSha256 = 0x40,
  kCrcFlag64 = 0x80,
  kCrcFlagSha256Off = 0x100,
};

// The on-disk record, little-endian: u32 flags, u32 offset low, u32 length low, u32 CRC-32, then by
// form (see file_records.cpp). Byte-aligned so that it can be read in place from a tag's value.
typedef struct ZtkCrcInfo {
  uint8_t bytes[96];
} ZtkCrcInfo;

enum : uint32_t { kZtkCrcInfoMaxSize = 96, kZtkCrcInfoMinSize = 16 };

// The layout of every build is the Windows one, where 64-bit members are 8-byte aligned (the 32-bit x86
// Linux ABI aligns them to 4 bytes only).
typedef struct ZtkCrcInfoParam {
  uint32_t flags;
  alignas(8) uint64_t offset;
  alignas(8) uint64_t length;
  uint32_t crc;
  uint32_t hasMD5;
  uint8_t md5[16];
  uint32_t hasSHA1;
  uint8_t sha1[20];
  uint32_t hasSHA256;
  uint8_t sha256[32];
} ZtkCrcInfoParam;

static_assert(sizeof(ZtkCrcInfoParam) == 112, "arrays of ZtkCrcInfoParam are handed out with a 112-byte stride");

// Writes the record (zeroing all 96 bytes first) and returns its size.
KSW_API uint32_t BuildZtkCrcInfo(const ZtkCrcInfoParam* param, ZtkCrcInfo* out);
KSW_API int ConvertZtkCrcInfoToZtkCrcInfoParam(const ZtkCrcInfo* record, ZtkCrcInfoParam* param);
KSW_API uint32_t GetZtkCrcInfoSize(const ZtkCrcInfo* record);

KSW_API int ConvertZtkTmToZtkInfoDate(const ZtkTm* tm, ZtkInfoDate* out);
KSW_API int ConvertZtkInfoDateToZtkTm(const ZtkInfoDate* in, ZtkTm* tm);

KSW_API uint32_t ZtkCrc32(uint32_t crc, const void* data, uint32_t length);
KSW_API uint32_t ZtkAdler32(uint32_t adler, const void* data, uint32_t length);

namespace ksw {

// The size of a record of which `available` bytes are present, checked: the flags' fixed size must
// be present, and an extended record's own size must hold its hashes (44 + digest bytes beyond 16)
// and lie within the bytes present. 0 when the record is not valid.
uint32_t CheckedCrcInfoSize(const uint8_t* record, size_t available);

// ConvertZtkCrcInfoToZtkCrcInfoParam for a record of `available` bytes; false when not valid.
bool ParseCrcInfo(const uint8_t* record, size_t available, ZtkCrcInfoParam* param);

}  // namespace ksw
