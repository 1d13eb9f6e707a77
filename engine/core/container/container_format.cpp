/*
 * Encodes and checks the fixed-offset byte records of a container: its header, end record, file
 * location record and directory table entries. Reading goes backwards: EndRecordTotal gives the
 * total, ContainerPrefix turns it into the prefix, and CheckHeader checks the header found at that
 * prefix. Headers are always written with the current signature, but either signature generation
 * is accepted when reading.
 */
#include "core/container/container_format.h"

#include <zlib.h>

#include <cstring>
#include <initializer_list>

#include "core/base/bytes.h"

namespace ksw::ztk {

namespace {

constexpr char kSignaturePrefix[] = "ZTK File\r\n";
constexpr char kFirstGenerationPrefix[] = "Kestrowan File (.KSW)\r\nsee ";

// prefix + address + "\r\n" into out.
void Signature(uint8_t* out, const char* prefix, const char* address) {
  // The parts are copied without a terminator, so out must hold exactly their summed lengths; the
  // static_asserts below tie those sums to the two signature lengths, e.g. 10 + 24 + 2 = 36.
  size_t at = 0;
  for (const char* part : {prefix, address, "\r\n"}) {
    const size_t n = std::strlen(part);
    std::memcpy(out + at, part, n);
    at += n;
  }
}

void WrittenSignature(uint8_t out[kSignatureLength]) { Signature(out, kSignaturePrefix, kSignatureAddress); }

void FirstGenerationSignature(uint8_t out[kFirstGenerationSignatureLength]) {
  Signature(out, kFirstGenerationPrefix, kFirstGenerationAddress);
}

static_assert(sizeof kSignaturePrefix - 1 + 24 + 2 == kSignatureLength);
static_assert(sizeof kFirstGenerationPrefix - 1 + 30 + 2 == kFirstGenerationSignatureLength);

}  // namespace

void BuildHeader(uint8_t out[kHeaderSize], uint64_t total, uint32_t alignment) {
  std::memset(out, 0, kHeaderSize);
  WrittenSignature(out);
  // The CRC-32 covers bytes 0 to 59, which are the signature and the zeros after it, so it is the
  // same for every header.
  StoreU32(out + 60, uint32_t(crc32(0, out, 60)));
  StoreU32(out + 64, kMagic);
  StoreU32(out + 68, kFormatVersion);
  // The total is stored twice in the header, high word first both times.
  StoreU32(out + 80, uint32_t(total >> 32));
  StoreU32(out + 84, uint32_t(total));
  StoreU32(out + 88, uint32_t(total >> 32));
  StoreU32(out + 92, uint32_t(total));
  StoreU32(out + 96, alignment);
}

bool CheckHeader(const uint8_t header[kHeaderSize], uint32_t* alignment, uint32_t* shift) {
  uint8_t written[kSignatureLength];
  uint8_t old[kFirstGenerationSignatureLength];
  WrittenSignature(written);
  FirstGenerationSignature(old);
  // Only the signature bytes are compared: 36 for the written signature, 59 for the
  // first-generation one.
  if (std::memcmp(header, written, sizeof written) != 0 && std::memcmp(header, old, sizeof old) != 0) return false;
  if (LoadU32(header + 64) != kMagic || LoadU32(header + 68) > kFormatVersion) return false;
  const uint32_t a = LoadU32(header + 96);
  // Clearing the lowest set bit leaves zero only for a power of two: 4 & 3 = 0 passes, 6 & 5 = 4
  // fails. Zero is rejected first, because ctz of 0 is undefined; for 4 the shift is 2.
  if (a == 0 || (a & (a - 1)) != 0) return false;
  *alignment = a;
  *shift = uint32_t(__builtin_ctz(a));
  return true;
}

bool StartsLikeContainer(const uint8_t* bytes, uint32_t n) {
  if (n == 0) return false;
  for (const char* prefix : {kSignaturePrefix, kFirstGenerationPrefix}) {
    const uint32_t length = uint32_t(std::strlen(prefix));
    // Only min(n, length) bytes are compared, so a 5-byte file that matches a prefix's first 5
    // bytes still counts.
    if (std::memcmp(bytes, prefix, n < length ? n : length) == 0) return true;
  }
  return false;
}

void BuildEndRecord(uint8_t out[kEndRecordSize], uint64_t total) {
  std::memset(out, 0, kEndRecordSize);
  StoreU32(out, kFormatVersion);
  // The end record holds the total twice in opposite word orders: bytes 12 and 16 hold it high
  // word first, bytes 20 and 24 low word first.
  StoreU32(out + 12, uint32_t(total >> 32));
  StoreU32(out + 16, uint32_t(total));
  StoreU32(out + 20, uint32_t(total));
  StoreU32(out + 24, uint32_t(total >> 32));
  StoreU32(out + 32, kMagic);
}

uint64_t EndRecordTotal(const uint8_t end[kEndRecordSize]) {
  return uint64_t(LoadU32(end + 20)) | (uint64_t(LoadU32(end + 24)) << 32);
}

bool ContainerPrefix(uint64_t fileSize, uint64_t total, uint32_t* prefix) {
  if (fileSize < kFrameSize) return false;
  // With fileSize 1000, a total of 0 gives prefix 0 and a total of 900 gives prefix 100.
  if (total == 0) total = fileSize;
  if (total < kFrameSize || total > fileSize) return false;
  const uint64_t p = fileSize - total;
  if (p > UINT32_MAX) return false;
  *prefix = uint32_t(p);
  return true;
}

uint32_t PackFileLocation(const FileLocation& l, uint8_t out[36]) {
  std::memset(out, 0, 36);
  StoreU32(out, uint32_t(l.blockPosition));
  StoreU32(out + 4, uint32_t(l.encodedSize));
  StoreU32(out + 8, uint32_t(l.blockLength));
  StoreU32(out + 12, uint32_t(l.plainSize));
  StoreU32(out + 16, l.directoryType);
  StoreU32(out + 20, uint32_t(l.blockPosition >> 32));
  // The block position's high word is always stored, so the short form is 24 bytes and never 20.
  if ((l.encodedSize >> 32) == 0 && (l.blockLength >> 32) == 0 && (l.plainSize >> 32) == 0) return 24;
  StoreU32(out + 24, uint32_t(l.encodedSize >> 32));
  StoreU32(out + 28, uint32_t(l.blockLength >> 32));
  StoreU32(out + 32, uint32_t(l.plainSize >> 32));
  return 36;
}

bool ParseFileLocation(const void* data, uint32_t length, FileLocation* l) {
  if (!data || (length != 20 && length != 24 && length != 36)) return false;
  const auto* b = static_cast<const uint8_t*>(data);
  *l = FileLocation{};
  l->blockPosition = LoadU32(b);
  l->encodedSize = LoadU32(b + 4);
  l->blockLength = LoadU32(b + 8);
  l->plainSize = LoadU32(b + 12);
  l->directoryType = LoadU32(b + 16);
  if (length >= 24) l->blockPosition |= uint64_t(LoadU32(b + 20)) << 32;
  if (length == 36) {
    l->encodedSize |= uint64_t(LoadU32(b + 24)) << 32;
    l->blockLength |= uint64_t(LoadU32(b + 28)) << 32;
    l->plainSize |= uint64_t(LoadU32(b + 32)) << 32;
  }
  return true;
}

// Each entry is 24 bytes (4 + 8 + 8 + 4), and LoadTableEntry reads the same offsets back.
void StoreTableEntry(uint8_t* at, const TableEntry& e) {
  StoreU32(at, e.directoryType);
  StoreU64(at + 4, e.introPosition);
  StoreU64(at + 12, e.directoryPosition);
  StoreU32(at + 20, e.directoryLength);
}

TableEntry LoadTableEntry(const uint8_t* at) {
  return TableEntry{LoadU32(at), LoadU64(at + 4), LoadU64(at + 12), LoadU32(at + 20)};
}

}  // namespace ksw::ztk
