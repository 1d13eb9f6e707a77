// POSIX digests: OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <new>

#include "core/platform/digest.h"

namespace ksw::plat {

// Owns one OpenSSL digest context, created by DigestStart and freed by DigestDestroy.
struct Digest {
  EVP_MD_CTX* ctx;
};

Digest* DigestStart(DigestKind kind) {
  // Any kind other than kMd5 or kSha1 selects SHA-256.
  const EVP_MD* md = kind == DigestKind::kMd5 ? EVP_md5() : kind == DigestKind::kSha1 ? EVP_sha1() : EVP_sha256();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  Digest* digest = new (std::nothrow) Digest{ctx};
  // The context is freed when the wrapper cannot be allocated.
  if (!digest) EVP_MD_CTX_free(ctx);
  return digest;
}

bool DigestUpdate(Digest* digest, const void* data, size_t n) {
  // A zero-length update succeeds without calling OpenSSL.
  return n == 0 || EVP_DigestUpdate(digest->ctx, data, n) == 1;
}

bool DigestFinish(Digest* digest, uint8_t* out) {
  unsigned int size = 0;
  // out must hold the whole digest: 16, 20 or 32 bytes.
  return EVP_DigestFinal_ex(digest->ctx, out, &size) == 1;
}

void DigestDestroy(Digest* digest) {
  if (!digest) return;
  EVP_MD_CTX_free(digest->ctx);
  delete digest;
}

}  // namespace ksw::plat
