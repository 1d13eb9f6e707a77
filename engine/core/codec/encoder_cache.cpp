#include "core/codec/encoder_cache.h"

#include <lzma.h>
#include <zstd.h>

#include <new>

namespace ksw::codec {

namespace {
// Two per family: a patch keeps one encoder for each of its two channels.
constexpr int kSlots = 2;
}  // namespace

struct EncoderCacheSlots {
  lzma_stream* xz[kSlots] = {};
  ZSTD_CCtx* zstd[kSlots] = {};
};

namespace {

thread_local EncoderCacheScope* tScope = nullptr;
thread_local EncoderCacheSlots tSlots;

void FreeXz(lzma_stream* lz) {
  if (!lz) return;
  lzma_end(lz);
  delete lz;
}

void FreeSlots(EncoderCacheSlots* s) {
  for (int i = 0; i < kSlots; ++i) {
    FreeXz(s->xz[i]);
    s->xz[i] = nullptr;
    ZSTD_freeCCtx(s->zstd[i]);
    s->zstd[i] = nullptr;
  }
}

// Takes the last filled slot; puts into the first free one, or in place of the oldest.
template <class T>
T* TakeSlot(T** slots) {
  for (int i = kSlots - 1; i >= 0; --i) {
    if (slots[i]) {
      T* t = slots[i];
      slots[i] = nullptr;
      return t;
    }
  }
  return nullptr;
}

template <class T, class Free>
void PutSlot(T** slots, T* t, Free free) {
  for (int i = 0; i < kSlots; ++i) {
    if (!slots[i]) {
      slots[i] = t;
      return;
    }
  }
  free(slots[0]);
  for (int i = 1; i < kSlots; ++i) slots[i - 1] = slots[i];
  slots[kSlots - 1] = t;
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
  return s ? TakeSlot(s->xz) : nullptr;
}

bool GiveCachedXzStream(void* stream) {
  EncoderCacheSlots* s = CurrentEncoderCache();
  if (!s) return false;
  PutSlot(s->xz, static_cast<lzma_stream*>(stream), FreeXz);
  return true;
}

void* TakeCachedZstdContext() {
  EncoderCacheSlots* s = CurrentEncoderCache();
  ZSTD_CCtx* c = s ? TakeSlot(s->zstd) : nullptr;
  if (c) ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  return c;
}

bool GiveCachedZstdContext(void* cctx) {
  EncoderCacheSlots* s = CurrentEncoderCache();
  if (!s) return false;
  PutSlot(s->zstd, static_cast<ZSTD_CCtx*>(cctx), [](ZSTD_CCtx* c) { ZSTD_freeCCtx(c); });
  return true;
}

}  // namespace ksw::codec
