// Fuzzes the FastLZ decoder with arbitrary blocks (the first two input bytes give the output
// capacity), and round-trips the input through the compressor at both levels.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/bytes.h"
#include "core/codec/fastlz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 2) {
    // Exact-size heap copies, so that the address checker sees any access past either end.
    const std::vector<uint8_t> block(data + 2, data + size);
    const size_t capacity = ksw::LoadU16(data);
    const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    size_t produced = 0;
    ksw::FastLzDecompress(block.data(), block.size(), out.get(), capacity, &produced);
    if (produced > capacity) abort();
  }
  if (size > 0) {
    const std::vector<uint8_t> in(data, data + size);
    for (int level : {1, 2}) {
      std::vector<uint8_t> packed(ksw::FastLzCompressBound(size));
      const size_t n = ksw::FastLzCompress(level, in.data(), size, packed.data(), packed.size());
      if (n == 0) abort();
      packed.resize(n);
      std::vector<uint8_t> back(size);
      size_t produced = 0;
      if (ksw::FastLzDecompress(packed.data(), n, back.data(), size, &produced) != ksw::FastLzResult::kOk ||
          produced != size || back != in) {
        abort();
      }
    }
  }
  return 0;
}
