// Message digests of the system: MD5, SHA-1 and SHA-256, computed by OpenSSL's libcrypto on POSIX and
// by Windows' own CNG (BCrypt) on Windows. The results are the standard digests on every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw::plat {

enum class DigestKind { kMd5, kSha1, kSha256 };
constexpr size_t kDigestMaxSize = 32;
constexpr size_t DigestSize(DigestKind kind) {
  return kind == DigestKind::kMd5 ? 16 : kind == DigestKind::kSha1 ? 20 : 32;
}

// A running digest. nullptr when the system cannot set one up (out of memory, algorithm missing).
struct Digest;
Digest* DigestStart(DigestKind kind);
// Adds n bytes; false when the system reports a failure (the digest is then of no use).
bool DigestUpdate(Digest* digest, const void* data, size_t n);
// Ends the digest and writes its DigestSize(kind) bytes to out; no more updates afterwards.
bool DigestFinish(Digest* digest, uint8_t* out);
void DigestDestroy(Digest* digest);  // nullptr ignored

}  // namespace ksw::plat
