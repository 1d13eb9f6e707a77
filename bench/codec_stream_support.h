// What the codec benches share: reading a corpus file, and decoding a whole stream through the
// auto-detecting CodecStream decoder as the engine does.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codec/codec_stream.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

// The file's bytes (at most limit of them); empty when it cannot be read.
inline Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() > limit) b.resize(limit);
  return b;
}

// Decodes in into out (sized for the result); false on failure or when the sizes differ.
inline bool DecodeAll(const Bytes& in, Bytes& out) {
  CodecStream s{};
  if (CodecStreamInitAutoDecode(&s) != 0) return false;
  s.next_in = in.data();
  s.avail_in = uint32_t(in.size());
  s.next_out = out.data();
  s.avail_out = uint32_t(out.size());
  int r = 0;
  for (int calls = 0; r == 0 && calls < 100000; ++calls) r = CodecStreamDecode(&s, kCodecSyncFlush);
  CodecStreamDecodeEnd(&s);
  return r == 1 && s.total_out == out.size();
}

}  // namespace bench
