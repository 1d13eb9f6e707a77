#include "core/codec/xz_codec.h"

#include <lzma.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/codec/codec_internal.h"
#include "core/codec/encoder_cache.h"
#include "core/codec/table_memory.h"
#include "core/platform/platform.h"

using namespace ksw::codec;

namespace {

// Largest dictionary (and so decoder memory) a stream may ask for; the same ceiling as Zstandard's window.
constexpr uint64_t kXzDecodeMemoryLimit = uint64_t(1) << 31;

struct XzState {
  StateBase base;
  lzma_stream lz;
  uint32_t multithreaded;
};

const char* XzErrorText(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR: return "xz out of memory";
    case LZMA_MEMLIMIT_ERROR: return "xz stream needs more than 2 GiB of dictionary";
    case LZMA_FORMAT_ERROR: return "not an xz stream";
    case LZMA_OPTIONS_ERROR: return "xz options not supported";
    case LZMA_DATA_ERROR: return "xz data damaged";
    case LZMA_BUF_ERROR: return "xz data truncated";
    case LZMA_UNSUPPORTED_CHECK: return "xz integrity check not supported";
    default: return "xz error";
  }
}

// The encoder's tables (its hash table and match tree: hundreds of MiB at the strongest presets) on
// large pages where the system gives them.
void* TableAlloc(void*, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return TableMemoryAlloc(count * size);
}

void TableFree(void*, void* address) { TableMemoryFree(address); }

const lzma_allocator kTableAllocator{TableAlloc, TableFree, nullptr};

XzState* NewXzState(CodecStream* s) {
  XzState* st = NewState<XzState>(s);
  if (st) st->lz = LZMA_STREAM_INIT;
  return st;
}

int FailInit(CodecStream* s, lzma_ret r, int result) {
  SetErrorText(XzErrorText(r));
  lzma_end(&StateOf<XzState>(s)->lz);
  FreeState(s);
  return result;
}

lzma_ret RunLzma(CodecStream* s, lzma_action action) {
  lzma_stream& lz = StateOf<XzState>(s)->lz;
  lz.next_in = s->next_in;
  lz.avail_in = s->avail_in;
  lz.next_out = s->next_out;
  lz.avail_out = s->avail_out;
  const lzma_ret r = lzma_code(&lz, action);
  Advance(s, s->avail_in - lz.avail_in, s->avail_out - lz.avail_out);
  return r;
}

}  // namespace

int XzEncodeInit(CodecStream* stream, int level, int extreme, uint32_t methodByte, int multithreaded) {
  ClearErrorText();
  if (multithreaded) {
    const int r = XzEncodeInitMultithreaded(stream, level, extreme);
    if (r == 0) SetEncoder(stream, XzEncodeProcess, XzEncodeEnd, methodByte);
    return r;
  }
  if (level == -1) level = 9;
  if (level < 0 || level > 9) return -1;
  XzState* st = NewXzState(stream);
  if (!st) return -1;
  // A context left by an earlier stream of this thread keeps its tables: restarted, it writes what a
  // fresh one writes.
  if (auto* cached = static_cast<lzma_stream*>(TakeCachedXzStream())) {
    st->lz = *cached;
    delete cached;
  }
  st->lz.allocator = &kTableAllocator;
  const uint32_t preset = uint32_t(level) | (extreme ? LZMA_PRESET_EXTREME : 0);
  const lzma_ret r = lzma_easy_encoder(&st->lz, preset, LZMA_CHECK_CRC32);
  if (r != LZMA_OK) return FailInit(stream, r, -1);
  SetEncoder(stream, XzEncodeProcess, XzEncodeEnd, methodByte);
  return 0;
}

int XzEncodeInitMultithreaded(CodecStream* stream, int preset, int extreme) {
  if (preset < 1 || preset > 9) {
    preset = 6;
    extreme = 0;
  }
  XzState* st = NewXzState(stream);
  if (!st) return -1;
  lzma_mt mt = {};
  const uint32_t processors = ksw::plat::ProcessorCount();
  mt.threads = processors ? processors : 1;
  mt.block_size = 0;  // the library's choice
  mt.timeout = 0;
  mt.preset = uint32_t(preset) | (extreme ? LZMA_PRESET_EXTREME : 0);
  mt.filters = nullptr;
  mt.check = LZMA_CHECK_CRC32;
  const lzma_ret r = lzma_stream_encoder_mt(&st->lz, &mt);
  if (r != LZMA_OK) return FailInit(stream, r, -1);
  st->multithreaded = 1;
  SetEncoder(stream, XzEncodeProcess, XzEncodeEnd, kNoMethodByte);
  return 0;
}

int XzEncodeProcess(CodecStream* stream, int flush) {
  XzState* st = StateOf<XzState>(stream);
  // The multithreaded encoder has no sync flush; a full flush ends the block, which serves the same end.
  const lzma_action action = flush == kCodecFinish        ? LZMA_FINISH
                             : flush == kCodecNoFlush     ? LZMA_RUN
                             : st->multithreaded          ? LZMA_FULL_FLUSH
                                                          : LZMA_SYNC_FLUSH;
  const lzma_ret r = RunLzma(stream, action);
  if (r == LZMA_OK) return 0;
  if (r == LZMA_STREAM_END) return action == LZMA_FINISH ? 1 : 0;
  if (r == LZMA_BUF_ERROR) return kCodecBufError;  // no progress possible; not fatal
  SetErrorText(XzErrorText(r));
  return -1;
}

int XzEncodeEnd(CodecStream* stream) {
  XzState* st = StateOf<XzState>(stream);
  if (!st) return 0;
  if (!st->multithreaded && CurrentEncoderCache()) {
    auto* kept = new (std::nothrow) lzma_stream(st->lz);
    if (kept && GiveCachedXzStream(kept)) {
      st->lz = LZMA_STREAM_INIT;
      return 0;
    }
    delete kept;
  }
  lzma_end(&st->lz);
  return 0;
}

int XzDecodeInit(CodecStream* stream) {
  XzState* st = NewXzState(stream);
  if (!st) return -4;
  // One xz stream; what follows it is not read.
  const lzma_ret r = lzma_stream_decoder(&st->lz, kXzDecodeMemoryLimit, 0);
  if (r != LZMA_OK) return FailInit(stream, r, -4);
  stream->markerCount = 0;
  SetDecoder(stream, XzDecodeProcess, XzDecodeEnd);
  return 0;
}

int XzDecodeProcess(CodecStream* stream, int /*flush*/) {
  if (stream->markerCount) return 1;  // the stream has ended
  const lzma_ret r = RunLzma(stream, LZMA_RUN);
  if (r == LZMA_STREAM_END) {
    stream->markerCount = 1;
    return 1;
  }
  if (r == LZMA_OK) return 0;
  if (r == LZMA_BUF_ERROR) return kCodecBufError;  // truncated so far; more input may follow
  SetErrorText(XzErrorText(r));
  return -1;
}

int XzDecodeEnd(CodecStream* stream) {
  XzState* st = StateOf<XzState>(stream);
  if (st) lzma_end(&st->lz);
  return 0;
}
