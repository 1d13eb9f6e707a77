// Drives CodecStreams the way callers do (input and output windows of a chosen size) and collects the
// output; shared by the codec tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/codec/codec_stream.h"
#include "support/test_support.h"

namespace ksw::test {

// Built with the address sanitizer: each allocation of hundreds of MiB (xz presets 7..9, Zstandard's
// large windows and ultra levels) and each worker thread then costs seconds, so the tests that only
// exercise the libraries leave those settings to the native build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

struct CodecRun {
  std::string error;  // empty on success
  Bytes out;
  int lastResult = 0;
};

// Window sizes: the whole input and a generous output window, or byte by byte.
struct Feed {
  size_t inChunk;
  size_t outChunk;
};
constexpr Feed kOnePiece{SIZE_MAX, 1 << 20};
constexpr Feed kByteByByte{1, 1};

inline Bytes MixedBytes(size_t n, uint32_t seed) {
  // Text, random, runs and long-distance repeats of earlier data, in 64 KiB pieces.
  Bytes b;
  b.reserve(n);
  const Bytes text = TextBytes(1 << 18, seed);
  const Bytes noise = RandomBytes(1 << 18, seed + 1);
  for (uint32_t i = 0; b.size() < n; ++i) {
    const size_t piece = std::min<size_t>(n - b.size(), 1 << 16);
    const size_t at = (i * 40503u) % ((1 << 18) - (1 << 16));
    switch (i % 8) {
      case 0:
      case 3:
      case 6: b.insert(b.end(), text.begin() + at, text.begin() + at + piece); break;
      case 1: b.insert(b.end(), noise.begin() + at, noise.begin() + at + piece); break;
      case 2:
      case 5: b.insert(b.end(), piece, uint8_t(i)); break;
      default: {
        const Bytes copy(b.begin(), b.begin() + std::min(b.size(), piece));
        b.insert(b.end(), copy.begin(), copy.end());
        break;
      }
    }
  }
  b.resize(n);
  return b;
}

// Encodes `in` with an initialised encoder: flush 0 while input remains, then finish.
inline CodecRun EncodeWith(CodecStream& s, const Bytes& in, Feed feed) {
  CodecRun run;
  Bytes window(std::min<size_t>(feed.outChunk, 1 << 20));
  size_t pos = 0;
  const uint64_t limit = 4 * (uint64_t(in.size()) + 1) + 10000000;
  for (uint64_t calls = 0;; ++calls) {
    if (calls > limit) {
      run.error = "encoder makes no progress";
      return run;
    }
    const size_t give = std::min(feed.inChunk, in.size() - pos);
    s.next_in = in.data() + pos;
    s.avail_in = uint32_t(give);
    s.next_out = window.data();
    s.avail_out = uint32_t(window.size());
    const int flush = pos + give == in.size() && (pos == in.size() || feed.inChunk >= in.size()) ? kCodecFinish : kCodecNoFlush;
    const int r = CodecStreamEncode(&s, flush);
    run.lastResult = r;
    pos += give - s.avail_in;
    run.out.insert(run.out.end(), window.begin(), window.begin() + (window.size() - s.avail_out));
    if (r < 0) {
      run.error = "encode step failed with " + std::to_string(r);
      return run;
    }
    if (r == 1 && flush == kCodecFinish && pos == in.size()) break;
  }
  if (s.total_in != in.size()) run.error = "total_in is not the input size";
  if (s.total_out != run.out.size()) run.error = "total_out is not the output size";
  return run;
}

inline CodecRun Encode(int ratio, uint32_t wantMethodByte, const Bytes& in, Feed feed) {
  CodecStream s{};
  const int r = CodecStreamInitByRatio(&s, ratio, wantMethodByte);
  if (r != 0) {
    CodecRun run;
    run.lastResult = r;
    run.error = "init failed with " + std::to_string(r);
    return run;
  }
  CodecRun run = EncodeWith(s, in, feed);
  const int end = CodecStreamEncodeEnd(&s);
  if (run.error.empty() && end != 0) run.error = "encoder end returned " + std::to_string(end);
  return run;
}

// Decodes with an initialised decoder until it reports the end (1), fails, or stops making progress
// with all input given. run.lastResult holds the last step's result.
inline CodecRun DecodeWith(CodecStream& s, const Bytes& in, Feed feed, bool requireEnd = true) {
  CodecRun run;
  Bytes window(std::min<size_t>(feed.outChunk, 1 << 20));
  size_t pos = 0;
  for (;;) {
    const size_t give = std::min(feed.inChunk, in.size() - pos);
    s.next_in = in.data() + pos;
    s.avail_in = uint32_t(give);
    s.next_out = window.data();
    s.avail_out = uint32_t(window.size());
    const int r = CodecStreamDecode(&s, kCodecSyncFlush);
    run.lastResult = r;
    const size_t consumed = give - s.avail_in;
    const size_t produced = window.size() - s.avail_out;
    pos += consumed;
    run.out.insert(run.out.end(), window.begin(), window.begin() + produced);
    if (r == 1) break;
    if (r < 0 && r != kCodecBufError) {
      run.error = "decode step failed with " + std::to_string(r);
      return run;
    }
    if (consumed == 0 && produced == 0 && pos == in.size()) {
      if (requireEnd) run.error = "the stream ended without its end";
      return run;
    }
  }
  if (s.total_out != run.out.size()) run.error = "total_out is not the output size";
  if (s.total_in != pos) run.error = "total_in is not the input consumed";
  return run;
}

inline CodecRun Decode(const Bytes& in, Feed feed) {
  CodecStream s{};
  if (CodecStreamInitAutoDecode(&s) != 0) return {"init failed", {}, -4};
  CodecRun run = DecodeWith(s, in, feed);
  const int end = CodecStreamDecodeEnd(&s);
  if (run.error.empty() && end != 0) run.error = "decoder end returned " + std::to_string(end);
  return run;
}

}  // namespace ksw::test
