// Checksums of file contents computed in one pass: CRC-32 (zlib's) always, and MD5, SHA-1 and SHA-256
// through the system's digests (core/platform/digest.h) on request; compared with, or written into, a
// checksum record.
#pragma once

#include <cstdint>

#include "core/container/file_records.h"

namespace ksw::plat {
struct Digest;
}

namespace ksw {

// Which hashes a FileDigest computes besides CRC-32.
constexpr uint32_t kDigestMd5 = 1;
constexpr uint32_t kDigestSha1 = 2;
constexpr uint32_t kDigestSha256 = 4;

class FileDigest {
 public:
  FileDigest() = default;
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  // Starts over with the hashes named in `which`. False when the system cannot set up a hash (memory).
  bool Start(uint32_t which);
  // Adds bytes to every running checksum. False when a hash fails.
  bool Update(const uint8_t* data, uint64_t n);
  // Ends the hashes; the results below are valid afterwards. False when a hash fails.
  bool Finish();

  uint32_t which() const { return which_; }
  uint64_t length() const { return length_; }
  uint32_t crc() const { return crc_; }
  const uint8_t* md5() const { return md5_; }
  const uint8_t* sha1() const { return sha1_; }
  const uint8_t* sha256() const { return sha256_; }

  // A checksum record of the whole range hashed: flags 1 plus 0x02, 0x10, 0x40 for MD5, SHA-1 and
  // SHA-256, offset 0, the length, CRC-32 and the hashes computed.
  void FillCrcInfo(ZtkCrcInfoParam* param) const;
  // True when CRC-32 and every hash the record carries equal this digest's (a hash the record
  // carries that was not computed counts as a difference).
  bool Matches(const ZtkCrcInfoParam& param) const;

 private:
  void Release();

  uint32_t which_ = 0;
  uint64_t length_ = 0;
  uint32_t crc_ = 0;
  plat::Digest* ctx_[3] = {nullptr, nullptr, nullptr};  // MD5, SHA-1, SHA-256
  uint8_t md5_[16] = {};
  uint8_t sha1_[20] = {};
  uint8_t sha256_[32] = {};
};

// The hashes a checksum record carries, as kDigest* bits.
uint32_t DigestsOfCrcInfo(const ZtkCrcInfoParam& param);

}  // namespace ksw
