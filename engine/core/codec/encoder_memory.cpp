/*
 * Estimates the peak memory of the encoder a compress ratio selects by testing the ratio against
 * the ranges of the ratio table. xz ranges ask liblzma for the preset's usage, and Zstandard
 * ranges ask the library's streaming estimate or ZstdEncoderMemory. LZHAM ranges ask
 * lzham::EncoderMemoryBound with the dictionary log, while bzip2 and two Zstandard parameter
 * ranges use constants. EncoderFailureDetail joins the thread's codec error text with this
 * estimate.
 */
#include "core/codec/encoder_memory.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_estimateCStreamSize
#include <lzma.h>
#include <zstd.h>

#include <cstring>

#include "core/codec/codec_stream.h"
#include "core/codec/lzham.h"
#include "core/codec/zstd_codec.h"

namespace ksw::codec {

namespace {

// Deflate, LZ4, FastLZ, LZFSE and the stored copy: well below this.
constexpr uint64_t kSmallEncoder = uint64_t(16) << 20;
// Zstandard with a window log of 30 and 27 (the parameter rows 501..522 and 531..552).
constexpr uint64_t kZstdWindow30 = (uint64_t(1) << 30) + (uint64_t(256) << 20);
// Window plus 256 MiB: 2^27 gives 384 MiB, 2^30 gives 1280 MiB.
constexpr uint64_t kZstdWindow27 = (uint64_t(1) << 27) + (uint64_t(256) << 20);

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// An unsupported preset yields UINT64_MAX, which falls back to the 16 MiB figure.
uint64_t Xz(int preset, bool extreme) {
  const uint64_t n = lzma_easy_encoder_memusage(uint32_t(preset) | (extreme ? LZMA_PRESET_EXTREME : 0));
  return n == UINT64_MAX ? kSmallEncoder : n;
}

uint64_t Zstd(int level) { return ZSTD_estimateCStreamSize(level); }

}  // namespace

uint64_t EncoderMemoryByRatio(int v) {
  if (In(v, 21, 29) || In(v, 151, 159)) return uint64_t(8) << 20;  // bzip2: about 8 x the block size
  // Ratio 37 asks for preset 7.
  if (In(v, 31, 39)) return Xz(v - 30, false);
  if (In(v, 41, 49)) return Xz(v - 40, false);
  if (In(v, 51, 59)) return Xz(v - 50, false);
  if (In(v, 61, 69)) return Xz(v - 60, true);
  if (In(v, 131, 139)) return Xz(v - 130, false);
  if (In(v, 141, 149)) return Xz(v - 140, true);
  if (In(v, 270, 289)) return Xz(9, true) * 2;  // its own threads; counted as two
  // LZHAM: dictionaries of 2^22, 2^23, 2^24 and 2^26 bytes, levels 1..9.
  if (In(v, 231, 239)) return lzham::EncoderMemoryBound(v - 230, 22);
  if (In(v, 241, 249)) return lzham::EncoderMemoryBound(v - 240, 23);
  if (In(v, 251, 259)) return lzham::EncoderMemoryBound(v - 250, 24);
  if (In(v, 261, 269)) return lzham::EncoderMemoryBound(v - 260, 26);
  // Ratios 171..192 map to levels 1..22.
  if (In(v, 171, 192)) return Zstd(v - 170);
  if (In(v, 201, 222)) return Zstd(v - 200);
  if (In(v, 501, 522)) return kZstdWindow30;
  if (In(v, 531, 552)) return kZstdWindow27;
  if (In(v, 571, 592)) return Zstd(v - 570);
  // With a worker per processor: their buffers, several times the window.
  if (In(v, 601, 622)) return ZstdEncoderMemory(v - 600, 2, 1);
  if (In(v, 631, 652)) return ZstdEncoderMemory(v - 630, 1, 1);
  if (In(v, 671, 692)) return ZstdEncoderMemory(v - 670, 0, 1);
  // Deflate levels and every unclaimed ratio land here.
  return kSmallEncoder;
}

std::u16string EncoderFailureDetail(int ratio, unsigned encoders, bool starting) {
  std::string detail;
  const char* reason = CodecStreamErrorText();
  if (reason && *reason) detail = std::string(": ") + reason;
  // An encoder that could not start is assumed short of memory; otherwise only a reason mentioning
  // "memory" counts.
  const bool memoryShort = starting || (reason && std::strstr(reason, "memory"));
  if (memoryShort) {
    // Rounds up to whole MiB, counting zero encoders as one: two encoders of 700 MiB plus one byte
    // give 1401.
    const uint64_t mib = (EncoderMemoryByRatio(ratio) * (encoders ? encoders : 1) + (uint64_t(1) << 20) - 1) >> 20;
    detail += detail.empty() ? ": " : "; ";
    detail += "compress ratio " + std::to_string(ratio) + " takes about " + std::to_string(mib) + " MiB of memory";
    if (sizeof(void*) == 4) detail += ", and a 32-bit program has at most 4 GiB of address space";
  }
  // Each char becomes one char16_t.
  return std::u16string(detail.begin(), detail.end());
}

}  // namespace ksw::codec
