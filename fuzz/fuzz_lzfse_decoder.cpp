// Fuzzes the LZFSE decoder with arbitrary streams (the first two input bytes give the output
// capacity), and round-trips the input through the encoder: as it is (raw and LZVN blocks for short
// inputs) and repeated past 4096 bytes (FSE-coded blocks).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/bytes.h"
#include "core/codec/lzfse.h"

namespace {

// Working memory, allocated once (its contents never matter).
uint8_t* EncodeScratch() {
  static const std::unique_ptr<uint8_t[]> p(new uint8_t[ksw::kLzfseEncodeScratchSize]);
  return p.get();
}
uint8_t* DecodeScratch() {
  static const std::unique_ptr<uint8_t[]> p(new uint8_t[ksw::kLzfseDecodeScratchSize]);
  return p.get();
}

void RoundTrip(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> packed(in.size() + 12);
  const size_t n = ksw::LzfseEncode(in.data(), in.size(), packed.data(), packed.size(), EncodeScratch());
  if (n == 0) abort();
  packed.resize(n);
  std::vector<uint8_t> back(in.size());
  size_t produced = 0;
  if (ksw::LzfseDecode(packed.data(), n, back.data(), back.size(), DecodeScratch(), &produced) !=
          ksw::LzfseResult::kOk ||
      produced != in.size() || back != in) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 2) {
    // Exact-size heap copies, so that the address checker sees any access past either end.
    const std::vector<uint8_t> stream(data + 2, data + size);
    const size_t capacity = ksw::LoadU16(data);
    const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    size_t produced = 0;
    ksw::LzfseDecode(stream.data(), stream.size(), out.get(), capacity, DecodeScratch(), &produced);
    if (produced > capacity) abort();
  }
  std::vector<uint8_t> in(data, data + size);
  RoundTrip(in);
  if (size > 0) {
    // Repeated with a changing byte, so that the copies are near but not exact.
    std::vector<uint8_t> longer;
    for (uint8_t round = 0; longer.size() < 5000; ++round) {
      longer.insert(longer.end(), in.begin(), in.end());
      longer.push_back(round);
    }
    RoundTrip(longer);
  }
  return 0;
}
