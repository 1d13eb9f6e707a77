#include "core/codec/zstd_codec.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createCCtx_advanced, the size estimates
#include <zstd.h>

#include <algorithm>

#include "core/codec/codec_internal.h"
#include "core/codec/encoder_cache.h"
#include "core/codec/table_memory.h"
#include "core/platform/platform.h"

using namespace ksw::codec;

namespace {

// Largest window a stream may ask for: 2 GiB (a 32-bit build: 1 GiB, the most its library takes).
constexpr int kZstdDecodeWindowLogMax = 31;

// The library refuses a parameter beyond its bounds, and its bounds depend on the build: a 32-bit
// library takes windows up to 1 GiB only, and one built without threads no worker at all.
int WithinBounds(ZSTD_bounds bounds, int wanted) {
  if (ZSTD_isError(bounds.error)) return 0;
  return wanted < bounds.lowerBound ? bounds.lowerBound : wanted > bounds.upperBound ? bounds.upperBound : wanted;
}

struct ZstdState {
  StateBase base;
  ZSTD_CCtx* cctx;
  ZSTD_DCtx* dctx;
  uint32_t withParams;  // encoder made by ZstdEncodeInitParams: its end reports a failure as -1, not -4
  uint32_t reusable;  // an encoder without worker threads: its context may serve the next stream
};

// The context's workspace (at level 20 some 200 MiB of tables, cleared at the start of each stream) on
// large pages where the system gives them: with small pages every encoder paid a page fault for each
// 4 KiB of it, the system time growing with the encoders that run at once.
void* WorkspaceAlloc(void*, size_t bytes) { return TableMemoryAlloc(bytes); }
void WorkspaceFree(void*, void* address) { TableMemoryFree(address); }
constexpr ZSTD_customMem kWorkspaceMemory{WorkspaceAlloc, WorkspaceFree, nullptr};

bool Failed(size_t r) {
  if (!ZSTD_isError(r)) return false;
  SetErrorText(ZSTD_getErrorName(r));
  return true;
}

// Creates the compression context at a level, with a window log (0: the library's choice) and worker
// threads (0: none); withParams: made by ZstdEncodeInitParams.
int ZstdEncoderCreateWithParams(CodecStream* s, int level, int windowLog, int workers, bool withParams,
                                uint32_t methodByte) {
  ClearErrorText();
  ZstdState* st = NewState<ZstdState>(s);
  if (!st) return -1;
  // Without worker threads, a context left by an earlier stream of this thread keeps its tables: reset
  // with its parameters, it writes what a fresh one writes.
  st->cctx = workers ? nullptr : static_cast<ZSTD_CCtx*>(TakeCachedZstdContext());
  if (!st->cctx) st->cctx = ZSTD_createCCtx_advanced(kWorkspaceMemory);
  bool ok = st->cctx != nullptr && !Failed(ZSTD_CCtx_setParameter(st->cctx, ZSTD_c_compressionLevel, level));
  if (ok && windowLog) ok = !Failed(ZSTD_CCtx_setParameter(st->cctx, ZSTD_c_windowLog, windowLog));
  if (ok && workers) ok = !Failed(ZSTD_CCtx_setParameter(st->cctx, ZSTD_c_nbWorkers, workers));
  if (!ok) {
    if (!st->cctx) SetErrorText("Zstandard out of memory");
    ZSTD_freeCCtx(st->cctx);
    FreeState(s);
    return -1;
  }
  st->withParams = withParams ? 1 : 0;
  st->reusable = workers == 0;
  SetEncoder(s, withParams ? ZstdEncoderStepWithParams : ZstdEncoderStep, ZstdEncodeEnd, methodByte);
  return 0;
}

int EncoderStep(CodecStream* s, int flush) {
  ZstdState* st = StateOf<ZstdState>(s);
  // Flushing or ending in the same call that takes the input: when the first call already ends the
  // frame, the library knows the whole size and sizes its tables and window to it.
  const ZSTD_EndDirective directive = flush == kCodecFinish     ? ZSTD_e_end
                                      : flush == kCodecNoFlush ? ZSTD_e_continue
                                                               : ZSTD_e_flush;
  ZSTD_inBuffer in = {s->next_in, s->avail_in, 0};
  ZSTD_outBuffer out = {s->next_out, s->avail_out, 0};
  size_t r;
  for (;;) {
    const size_t inBefore = in.pos, outBefore = out.pos;
    r = ZSTD_compressStream2(st->cctx, &out, &in, directive);
    // A flush or end with worker threads may return before the workers delivered, with room left
    // in the window: call again (it then waits for them) so that a flush is complete on return.
    if (ZSTD_isError(r) || r == 0 || directive == ZSTD_e_continue || out.pos == out.size) break;
    if (in.pos == inBefore && out.pos == outBefore) break;
  }
  Advance(s, in.pos, out.pos);
  if (Failed(r)) return -1;
  return directive == ZSTD_e_end && r == 0 ? 1 : 0;
}

}  // namespace

int ZstdEncodeInit(CodecStream* stream, int level, uint32_t methodByte) {
  return ZstdEncoderCreateWithParams(stream, level, 0, 0, false, methodByte);
}

namespace {

int WindowLogOfMode(int windowMode) { return windowMode == 2 ? 30 : windowMode == 1 ? 27 : 0; }

// One per processor, as many as the library runs (none where it has no threads: the stream is then
// written by the calling thread alone, in the same format).
int WorkerThreads() {
  const uint32_t processors = ksw::plat::ProcessorCount();
  const int wanted = processors == 0 ? 1 : processors > 1024 ? 1024 : int(processors);
  return WithinBounds(ZSTD_cParam_getBounds(ZSTD_c_nbWorkers), wanted);
}

}  // namespace

int ZstdEncodeInitParams(CodecStream* stream, int level, int windowMode, int workers) {
  return ZstdEncoderCreateWithParams(stream, level, WindowLogOfMode(windowMode), workers ? WorkerThreads() : 0, true,
                                     kNoMethodByte);
}

uint64_t ZstdEncoderMemory(int level, int windowMode, int workers) {
  ZSTD_compressionParameters cp = ZSTD_getCParams(level, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  if (const int windowLog = WindowLogOfMode(windowMode)) cp.windowLog = unsigned(windowLog);
  const uint64_t threads = workers ? uint64_t(WorkerThreads()) : 0;
  if (threads == 0) return ZSTD_estimateCStreamSize_usingCParams(cp);
  // The library's sizes for its workers: a job holds four windows (with long-distance matching, which
  // it turns on for the strong strategies from a 128 MiB window, eight times its chain table), at most
  // 512 MiB in 32 bits and 1 GiB in 64; the input ring holds a job for each worker and three more, and
  // at least the window when matching long distances; each worker compresses into a buffer of a job's
  // bound with tables of its own.
  const bool longDistance = cp.strategy >= ZSTD_btopt && cp.windowLog >= 27;
  const unsigned cycleLog = cp.chainLog - (cp.strategy >= ZSTD_btlazy2 ? 1 : 0);
  const unsigned jobLog = std::min(longDistance ? std::max(21u, cycleLog + 3) : std::max(20u, cp.windowLog + 2),
                                   sizeof(void*) == 4 ? 29u : 30u);
  const uint64_t job = uint64_t(1) << jobLog;
  const uint64_t ring = std::max(longDistance ? uint64_t(1) << cp.windowLog : 0, threads * job) + 3 * job;
  const uint64_t perWorker = ZSTD_estimateCCtxSize_usingCParams(cp) + job + job / 128 + (64 << 10);
  return ring + threads * perWorker;
}

int ZstdEncoderStep(CodecStream* stream, int flush) { return EncoderStep(stream, flush); }
int ZstdEncoderStepWithParams(CodecStream* stream, int flush) { return EncoderStep(stream, flush); }

int ZstdEncodeEnd(CodecStream* stream) {
  ZstdState* st = StateOf<ZstdState>(stream);
  if (!st) return 0;
  if (st->cctx && st->reusable && GiveCachedZstdContext(st->cctx)) {
    st->cctx = nullptr;
    return 0;
  }
  const size_t r = ZSTD_freeCCtx(st->cctx);
  st->cctx = nullptr;
  if (!ZSTD_isError(r)) return 0;
  return st->withParams ? -1 : -4;
}

int ZstdDecodeInit(CodecStream* stream) {
  ZstdState* st = NewState<ZstdState>(stream);
  if (!st) return -4;
  st->dctx = ZSTD_createDCtx();
  if (!st->dctx || Failed(ZSTD_DCtx_setParameter(
                                  st->dctx, ZSTD_d_windowLogMax,
                                  WithinBounds(ZSTD_dParam_getBounds(ZSTD_d_windowLogMax), kZstdDecodeWindowLogMax)))) {
    if (!st->dctx) SetErrorText("Zstandard out of memory");
    ZSTD_freeDCtx(st->dctx);
    FreeState(stream);
    return -4;
  }
  SetDecoder(stream, ZstdDecodeProcess, ZstdDecodeEnd);
  return 0;
}

int ZstdDecodeProcess(CodecStream* stream, int /*flush*/) {
  ZstdState* st = StateOf<ZstdState>(stream);
  ZSTD_inBuffer in = {stream->next_in, stream->avail_in, 0};
  ZSTD_outBuffer out = {stream->next_out, stream->avail_out, 0};
  const size_t r = ZSTD_decompressStream(st->dctx, &out, &in);
  const bool allUsed = in.pos == in.size;
  Advance(stream, in.pos, out.pos);
  if (Failed(r)) return -1;
  return r == 0 && allUsed ? 1 : 0;
}

int ZstdDecodeEnd(CodecStream* stream) {
  ZstdState* st = StateOf<ZstdState>(stream);
  if (!st) return 0;
  const size_t r = ZSTD_freeDCtx(st->dctx);
  st->dctx = nullptr;
  return ZSTD_isError(r) ? -4 : 0;
}
