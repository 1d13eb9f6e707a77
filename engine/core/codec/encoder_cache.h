// Keeps the expensive encoder contexts of one thread alive between streams: while a scope is open on a
// thread, an xz or Zstandard encoder that ends hands its library context to the scope instead of freeing
// it, and the next encoder of that family on the thread starts from it. Restarting a context gives the
// same stream bytes as a fresh one; what it saves is the allocation and first touch of tables of many
// megabytes for every small file. The scope frees what it holds when it closes.
#pragma once

namespace ksw::codec {

class EncoderCacheScope {
 public:
  EncoderCacheScope();
  ~EncoderCacheScope();
  EncoderCacheScope(const EncoderCacheScope&) = delete;
  EncoderCacheScope& operator=(const EncoderCacheScope&) = delete;

 private:
  EncoderCacheScope* outer_;
};

// What a scope holds: up to two idle contexts per family. Take* return nullptr when the thread has no scope or
// the scope holds none; Give* return false when there is no scope (the caller then frees the context).
struct EncoderCacheSlots;
EncoderCacheSlots* CurrentEncoderCache();

// An idle liblzma stream (lzma_stream*): started again by its next initialiser.
void* TakeCachedXzStream();
bool GiveCachedXzStream(void* stream);
// An idle ZSTD_CCtx*, reset with its parameters.
void* TakeCachedZstdContext();
bool GiveCachedZstdContext(void* cctx);

}  // namespace ksw::codec
