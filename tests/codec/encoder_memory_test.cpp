// The memory figure of a compress ratio holds what its encoder takes: the budget of the inserting
// workers and the out-of-memory message both read it. Measured with Zstandard's own allocation hooks,
// with the worker threads its rows with workers start (one per processor).
#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createCCtx_advanced
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "codec_driver.h"
#include "core/codec/encoder_memory.h"
#include "core/platform/platform.h"

namespace {

std::atomic<uint64_t> gLive{0}, gPeak{0};

void* CountedAlloc(void*, size_t bytes) {
  auto* block = static_cast<uint64_t*>(std::malloc(bytes + 16));
  if (!block) return nullptr;
  block[0] = bytes;
  const uint64_t live = gLive += bytes;
  uint64_t peak = gPeak;
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return block + 2;
}

void CountedFree(void*, void* address) {
  if (!address) return;
  uint64_t* block = static_cast<uint64_t*>(address) - 2;
  gLive -= block[0];
  std::free(block);
}

// The most the encoder of a ratio's row held at once while it compressed `size` bytes fed as the engine
// feeds a file (pieces of 512 KiB, then the end with no input), or 0 when it could not get its memory.
uint64_t PeakOf(int level, int windowLog, bool workers, size_t size) {
  gLive = 0, gPeak = 0;
  ZSTD_CCtx* c = ZSTD_createCCtx_advanced(ZSTD_customMem{CountedAlloc, CountedFree, nullptr});
  if (!c) return 0;
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  if (windowLog) ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
  if (workers) {
    const ZSTD_bounds b = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    const int wanted = int(std::max<uint32_t>(ksw::plat::ProcessorCount(), 1));
    if (!ZSTD_isError(b.error)) ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, std::clamp(wanted, b.lowerBound, b.upperBound));
  }
  std::vector<uint8_t> in(size), out(ZSTD_compressBound(size) + 4096);
  for (size_t i = 0; i < size; ++i) in[i] = uint8_t(i * 7 + (i >> 10) * 13);
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  bool ok = true;
  for (size_t at = 0; ok && at < size;) {
    ZSTD_inBuffer piece{in.data() + at, std::min<size_t>(512 << 10, size - at), 0};
    while (ok && piece.pos < piece.size) ok = !ZSTD_isError(ZSTD_compressStream2(c, &o, &piece, ZSTD_e_continue));
    at += piece.size;
  }
  ZSTD_inBuffer none{nullptr, 0, 0};
  for (size_t left = 1; ok && left != 0;) ok = !ZSTD_isError(left = ZSTD_compressStream2(c, &o, &none, ZSTD_e_end));
  ZSTD_freeCCtx(c);
  return ok ? gPeak.load() : 0;
}

struct Row {
  int ratio, level, windowLog;
  bool workers;
};

TEST(EncoderMemory, TheFigureOfAZstandardRatioHoldsWhatItsEncoderTakes) {
  std::vector<Row> rows = {
      {171, 1, 0, false},  {190, 20, 0, false}, {671, 1, 0, true},
      {679, 9, 0, true},   {689, 19, 0, true},
  };
  // Workers with a window of 128 MiB and more reserve gigabytes (untouched, but counted by the
  // sanitizer's allocator and beyond a 32-bit address space).
  if (!ksw::test::kSanitized && sizeof(void*) == 8) rows.push_back({631, 1, 27, true});
  for (const Row& r : rows) {
    const uint64_t peak = PeakOf(r.level, r.windowLog, r.workers, size_t(3) << 20);
    ASSERT_NE(peak, 0u) << "ratio " << r.ratio << ": the encoder got no memory";
    EXPECT_LE(peak, ksw::codec::EncoderMemoryByRatio(r.ratio))
        << "ratio " << r.ratio << " took " << (peak >> 20) << " MiB, its figure says "
        << (ksw::codec::EncoderMemoryByRatio(r.ratio) >> 20) << " MiB";
  }
}

}  // namespace
