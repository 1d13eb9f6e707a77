// Fuzzes the auto-detecting CodecStream decoder: the first input byte chooses the window sizes, the
// rest is the stream, whose first byte chooses the codec (any of them, method bytes and codec headers).
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/codec/codec_stream.h"

namespace {

// Output beyond this, or more steps than this, are not decoded further: deflate and friends expand a
// small input a thousandfold, and the windows may be a byte wide.
constexpr uint64_t kOutputCap = 32u << 20;
constexpr int kStepCap = 1 << 16;

// Zstandard frames may announce windows up to 2 GiB, which the decoder then sets up; the fuzzer's
// allocation limit would report that as a failure on every run, so such inputs are left out.
bool AnnouncesHugeZstdWindow(const uint8_t* p, size_t n) {
  if (n == 0) return false;
  if (p[0] == 0x05) {
    ++p;
    --n;
  } else if (p[0] != 0x28) {
    return false;
  }
  while (n > 0) {
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, p, n) != 0) return false;
    if (header.windowSize > (64u << 20)) return true;
    const size_t frame = ZSTD_findFrameCompressedSize(p, n);
    if (ZSTD_isError(frame) || frame == 0 || frame > n) return false;
    p += frame;
    n -= frame;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* stream = data + 1;
  const size_t n = size - 1;
  if (AnnouncesHugeZstdWindow(stream, n)) return 0;
  const size_t inChunk = (mode & 0x0F) == 0 ? n : size_t(mode & 0x0F) * 13 - 12;  // all, or 1, 14, 27, ...
  const size_t outChunk = (mode >> 4) < 8 ? size_t(1) << (3 * (mode >> 4)) : 65536;      // 1 byte .. 2 MiB

  CodecStream s{};
  if (CodecStreamInitAutoDecode(&s) != 0) abort();
  // Exact-size heap windows, so that the address checker sees any access past either end.
  std::vector<uint8_t> out(outChunk);
  size_t pos = 0;
  for (int step = 0; step < kStepCap; ++step) {
    const size_t give = std::min(inChunk, n - pos);
    std::vector<uint8_t> in(stream + pos, stream + pos + give);
    s.next_in = in.data();
    s.avail_in = uint32_t(give);
    s.next_out = out.data();
    s.avail_out = uint32_t(out.size());
    const int r = CodecStreamDecode(&s, kCodecSyncFlush);
    if (s.avail_in > give || s.avail_out > out.size()) abort();
    const size_t consumed = give - s.avail_in;
    const size_t produced = out.size() - s.avail_out;
    pos += consumed;
    if (r == 1 || (r < 0 && r != kCodecBufError) || s.total_out > kOutputCap) break;
    if (consumed == 0 && produced == 0) {
      // With input and output room left, every decoder either moves or fails.
      if (pos < n) abort();
      break;
    }
  }
  CodecStreamDecodeEnd(&s);
  return 0;
}
