/*
 * Computes CRC-32 with zlib and, on request, MD5, SHA-1 and SHA-256 through the system's digests
 * over one stream of bytes, then writes the results into a checksum record or compares them with
 * one. Start must come first and decides which hashes run; Update may follow any number of times;
 * Finish stores the hash results and frees the system contexts. Only after that do FillCrcInfo and
 * Matches read the stored values. A hash's kDigest* bit position indexes kKinds, ctx_ and the
 * output buffers alike.
 */
#include "core/version/file_digest.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/platform/digest.h"

namespace ksw {

namespace {

// Indexed by bit position: bit 0 (kDigestMd5 = 1) is MD5, bit 1 SHA-1, bit 2 SHA-256, the same
// order as ctx_ and the buffers in Finish.
constexpr plat::DigestKind kKinds[3] = {plat::DigestKind::kMd5, plat::DigestKind::kSha1, plat::DigestKind::kSha256};
// Bytes handed to the checksum functions at once: fits every size_t and the system's counts.
constexpr uint64_t kUpdatePiece = uint64_t(1) << 30;

}  // namespace

FileDigest::~FileDigest() { Release(); }

void FileDigest::Release() {
  for (plat::Digest*& c : ctx_) {
    plat::DigestDestroy(c);
    c = nullptr;
  }
}

bool FileDigest::Start(uint32_t which) {
  Release();
  // Other bits are dropped, so which() reports only what is actually computed.
  which_ = which & (kDigestMd5 | kDigestSha1 | kDigestSha256);
  length_ = 0;
  // zlib's starting value for an empty range; Update chains every piece from it.
  crc_ = uint32_t(crc32_z(0, nullptr, 0));
  std::memset(md5_, 0, sizeof md5_);
  std::memset(sha1_, 0, sizeof sha1_);
  std::memset(sha256_, 0, sizeof sha256_);
  for (int i = 0; i < 3; ++i) {
    if (!(which_ & (1u << i))) continue;
    ctx_[i] = plat::DigestStart(kKinds[i]);
    // One context that cannot be made frees those already made, so no hash is left running.
    if (!ctx_[i]) {
      Release();
      return false;
    }
  }
  return true;
}

bool FileDigest::Update(const uint8_t* data, uint64_t n) {
  while (n > 0) {
    // A 3 GiB buffer goes in as three 1 GiB pieces; crc_ and length_ accumulate across pieces and
    // across calls.
    const size_t part = size_t(std::min(n, kUpdatePiece));
    crc_ = uint32_t(crc32_z(crc_, data, part));
    length_ += part;
    for (plat::Digest* c : ctx_) {
      if (c && !plat::DigestUpdate(c, data, part)) return false;
    }
    data += part;
    n -= part;
  }
  return true;
}

bool FileDigest::Finish() {
  uint8_t* out[3] = {md5_, sha1_, sha256_};
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    if (!ctx_[i]) continue;
    // Every started hash is finished even after an earlier one fails; ok keeps any failure.
    ok = plat::DigestFinish(ctx_[i], out[i]) && ok;
  }
  Release();
  return ok;
}

void FileDigest::FillCrcInfo(ZtkCrcInfoParam* p) const {
  std::memset(p, 0, sizeof *p);
  p->flags = kCrcFlagCrc32;
  p->offset = 0;
  p->length = length_;
  p->crc = crc_;
  if (which_ & kDigestMd5) p->flags |= kCrcFlagMd5, p->hasMD5 = 1, std::memcpy(p->md5, md5_, 16);
  if (which_ & kDigestSha1) p->flags |= kCrcFlagSha1, p->hasSHA1 = 1, std::memcpy(p->sha1, sha1_, 20);
  if (which_ & kDigestSha256) p->flags |= kCrcFlagSha256, p->hasSHA256 = 1, std::memcpy(p->sha256, sha256_, 32);
}

bool FileDigest::Matches(const ZtkCrcInfoParam& p) const {
  // Only CRC-32 and the hashes are compared, not the record's offset or length.
  if (p.crc != crc_) return false;
  const uint32_t carried = DigestsOfCrcInfo(p);
  // With MD5 and SHA-1 carried but only MD5 computed, carried & which_ is MD5, not carried, so the
  // match fails.
  if ((carried & which_) != carried) return false;
  if ((carried & kDigestMd5) && std::memcmp(p.md5, md5_, 16) != 0) return false;
  if ((carried & kDigestSha1) && std::memcmp(p.sha1, sha1_, 20) != 0) return false;
  if ((carried & kDigestSha256) && std::memcmp(p.sha256, sha256_, 32) != 0) return false;
  return true;
}

uint32_t DigestsOfCrcInfo(const ZtkCrcInfoParam& p) {
  return (p.hasMD5 ? kDigestMd5 : 0) | (p.hasSHA1 ? kDigestSha1 : 0) | (p.hasSHA256 ? kDigestSha256 : 0);
}

}  // namespace ksw
