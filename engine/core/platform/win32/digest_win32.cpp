// Win32 digests: Windows' own CNG (BCryptOpenAlgorithmProvider, BCryptCreateHash, BCryptHashData,
// BCryptFinishHash). One algorithm provider per kind serves every digest of the process.
#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <new>

#include "core/platform/digest.h"

namespace ksw::plat {

namespace {

constexpr bool Ok(NTSTATUS status) { return status >= 0; }

// The provider of a kind, opened once; nullptr when the system has none.
BCRYPT_ALG_HANDLE Provider(DigestKind kind) {
  static const auto open = [](LPCWSTR name) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    return Ok(BCryptOpenAlgorithmProvider(&alg, name, nullptr, 0)) ? alg : nullptr;
  };
  static const BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
  static const BCRYPT_ALG_HANDLE sha1 = open(BCRYPT_SHA1_ALGORITHM);
  static const BCRYPT_ALG_HANDLE sha256 = open(BCRYPT_SHA256_ALGORITHM);
  return kind == DigestKind::kMd5 ? md5 : kind == DigestKind::kSha1 ? sha1 : sha256;
}

}  // namespace

struct Digest {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::unique_ptr<UCHAR[]> object;  // the hash object's memory, which the caller provides
  ULONG size = 0;
};

Digest* DigestStart(DigestKind kind) {
  BCRYPT_ALG_HANDLE alg = Provider(kind);
  if (!alg) return nullptr;
  ULONG objectSize = 0, got = 0;
  if (!Ok(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                            &got, 0)))
    return nullptr;
  std::unique_ptr<Digest> digest(new (std::nothrow) Digest);
  if (!digest) return nullptr;
  digest->object.reset(new (std::nothrow) UCHAR[objectSize ? objectSize : 1]);
  if (!digest->object) return nullptr;
  digest->size = ULONG(DigestSize(kind));
  if (!Ok(BCryptCreateHash(alg, &digest->hash, digest->object.get(), objectSize, nullptr, 0, 0))) return nullptr;
  return digest.release();
}

bool DigestUpdate(Digest* digest, const void* data, size_t n) {
  auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
  while (n > 0) {  // BCryptHashData takes a ULONG count
    const ULONG part = n > 0x40000000u ? 0x40000000u : ULONG(n);
    if (!Ok(BCryptHashData(digest->hash, p, part, 0))) return false;
    p += part;
    n -= part;
  }
  return true;
}

bool DigestFinish(Digest* digest, uint8_t* out) { return Ok(BCryptFinishHash(digest->hash, out, digest->size, 0)); }

void DigestDestroy(Digest* digest) {
  if (!digest) return;
  if (digest->hash) BCryptDestroyHash(digest->hash);
  delete digest;
}

}  // namespace ksw::plat
