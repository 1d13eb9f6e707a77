#include "core/codec/encoder_cache.h"

#include <lzma.h>
#include <zstd.h>

#include <new>

namespace ksw::codec {

struct EncoderCacheSlots {
  lzma_stream* xz = nullptr;
  ZSTD_CCtx* zstd = nullptr;
};

namespace {

thread_local EncoderCacheScope* tScope = nullptr;
thread_local EncoderCacheSlots tSlots;

void FreeSlots(EncoderCacheSlots* s) {
  if (s->xz) {
    lzma_end(s->xz);
    delete s->xz;
    s->xz = nullptr;
  }
  ZSTD_freeCCtx(s->zstd);
  s->zstd = nullptr;
}

}  // namespace

// Scopes nest: an inner scope shares the outer one's contexts, the outermost frees them.
EncoderCacheScope::EncoderCacheScope() : outer_(tScope) { tScope = this; }

EncoderCacheScope::~EncoderCacheScope() {
  tScope = outer_;
  if (!outer_) FreeSlots(&tSlots);
}

EncoderCacheSlots* CurrentEncoderCache() { return tScope ? &tSlots : nullptr; }

void* TakeCachedXzStream() {
  EncoderCacheSlots* s = CurrentEncoderCache();
  if (!s || !s->xz) return nullptr;
  lzma_stream* lz = s->xz;
  s->xz = nullptr;
  return lz;
}

bool GiveCachedXzStream(void* stream) {
  EncoderCacheSlots* s = CurrentEncoderCache();
  if (!s) return false;
  if (s->xz) {
    // One idle context is enough for files inserted one after another.
    lzma_end(s->xz);
    delete s->xz;
  }
  s->xz = static_cast<lzma_stream*>(stream);
  return true;
}

void* TakeCachedZstdContext() {
  EncoderCacheSlots* s = CurrentEncoderCache();
  if (!s || !s->zstd) return nullptr;
  ZSTD_CCtx* c = s->zstd;
  s->zstd = nullptr;
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  return c;
}

bool GiveCachedZstdContext(void* cctx) {
  EncoderCacheSlots* s = CurrentEncoderCache();
  if (!s) return false;
  ZSTD_freeCCtx(s->zstd);
  s->zstd = static_cast<ZSTD_CCtx*>(cctx);
  return true;
}

}  // namespace ksw::codec
