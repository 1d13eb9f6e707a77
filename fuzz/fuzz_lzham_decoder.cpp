// Fuzzes our LZHAM decoder with arbitrary blocks behind a valid header (the first input byte gives the
// dictionary size and the window sizes), and round-trips the input through our encoder at a level
// and dictionary the same byte chooses.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/codec/lzham.h"
#include "core/codec/lzham_format.h"

namespace {

using namespace ksw::lzham;

constexpr size_t kOutputCap = size_t(32) << 20;

// Decodes `stream` fed `inChunk` and `outChunk` bytes at a time; the bytes decoded, and whether the
// stream ended well.
bool DecodeAll(int windowBits, const std::vector<uint8_t>& stream, size_t inChunk, size_t outChunk,
               std::vector<uint8_t>* out) {
  Decoder* d = NewDecoder(windowBits);
  if (!d) abort();
  std::vector<uint8_t> window(outChunk);
  size_t pos = 0;
  int r = kOk;
  for (;;) {
    const size_t give = std::min(inChunk, stream.size() - pos);
    Windows w{stream.data() + pos, give, window.data(), window.size()};
    r = Decode(d, &w);
    const size_t used = give - w.avail_in, made = window.size() - w.avail_out;
    pos += used;
    out->insert(out->end(), window.begin(), window.begin() + made);
    if (r == kStreamEnd || (r < 0 && r != kBufError)) break;
    if (!used && !made && pos == stream.size()) break;  // waiting for input that never comes
    if (out->size() > kOutputCap) break;
  }
  DeleteDecoder(d);
  return r == kStreamEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  static constexpr int kWindowBits[4] = {15, 20, 22, 26};
  const int windowBits = kWindowBits[mode & 3];
  const size_t inChunk = (mode & 0x0C) == 0 ? SIZE_MAX : size_t((mode >> 2) & 3) * 7 - 6;  // all, 1, 8, 15
  const size_t outChunk = size_t(1) << (2 * (mode >> 5));  // 1 .. 16 KiB

  // The blocks of the input behind the header of the chosen dictionary.
  const uint32_t cmf = uint32_t(windowBits - kMinWindowBits) << 4 | kHeaderMethod;
  const uint32_t flg = 31 - (cmf * 256) % 31;
  std::vector<uint8_t> stream = {uint8_t(cmf), uint8_t(flg)};
  stream.insert(stream.end(), data + 1, data + size);
  std::vector<uint8_t> out;
  DecodeAll(windowBits, stream, inChunk, outChunk, &out);

  // Our encoder's stream of the input decodes to it.
  const std::vector<uint8_t> in(data + 1, data + size);
  Encoder* e = NewEncoder(1 + (mode >> 4) % 9, windowBits);
  if (!e) abort();
  std::vector<uint8_t> packed;
  std::vector<uint8_t> window(outChunk);
  size_t pos = 0;
  for (int calls = 0;; ++calls) {
    if (calls > (1 << 22)) abort();  // no progress
    const size_t give = std::min(inChunk, in.size() - pos);
    const int flush = pos + give == in.size() ? 4 : 0;
    Windows w{in.data() + pos, give, window.data(), window.size()};
    const int r = Encode(e, &w, flush);
    pos += give - w.avail_in;
    packed.insert(packed.end(), window.begin(), window.begin() + (window.size() - w.avail_out));
    if (r == kStreamEnd) break;
    if (r < 0 && r != kBufError) abort();
  }
  DeleteEncoder(e);
  std::vector<uint8_t> back;
  if (!DecodeAll(windowBits, packed, inChunk, outChunk, &back) || back != in) abort();
  return 0;
}
