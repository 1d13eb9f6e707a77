// Fuzzes the block stream directly: arbitrary bytes decoded as a stream of framed blocks with each
// backend and block size, through windows of varying sizes; then the same bytes compressed and
// decompressed again, which must give them back. The first input byte picks backend, block size and
// level, the second the window sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/codec/block_stream.h"

namespace {

// Small blocks reach multi-block streams with small inputs; 64 KiB is the smallest the engine writes.
constexpr uint32_t kBlockSizes[4] = {1u << 10, 1u << 12, 1u << 14, 1u << 16};
constexpr uint64_t kOutputCap = 16u << 20;
constexpr int kStepCap = 1 << 16;

struct Windows {
  size_t in;   // bytes offered per call (0: all that is left)
  size_t out;  // room per call
};

Windows PickWindows(uint8_t mode) {
  const size_t in = (mode & 0x0F) == 0 ? 0 : size_t(mode & 0x0F) * 37 - 36;  // 1, 38, 75, ...
  const size_t out = (mode >> 4) == 0 ? 80u << 10 : size_t(mode >> 4) * 211 - 210;
  return {in, out};
}

// Runs a stream over `input` to its end; flush 4 goes with the last piece of input. Returns the last
// result. Checks the window bookkeeping on every call and that a stream never stalls silently.
int Run(BlockStream* s, const std::vector<uint8_t>& input, Windows w, std::vector<uint8_t>* output) {
  size_t pos = 0;
  int r = 0;
  // Exact-size heap windows, left uninitialised (a large window is common and zeroing it costs).
  const std::unique_ptr<uint8_t[]> out(new uint8_t[w.out]);
  for (int step = 0; step < kStepCap; ++step) {
    const size_t give = w.in == 0 ? input.size() - pos : std::min(w.in, input.size() - pos);
    std::vector<uint8_t> in(input.begin() + pos, input.begin() + pos + give);
    s->next_in = in.empty() ? nullptr : in.data();
    s->avail_in = uint32_t(give);
    s->next_out = out.get();
    s->avail_out = uint32_t(w.out);
    const int flush = pos + give == input.size() ? 4 : 0;
    r = BlockStreamProcess(s, flush);
    if (s->avail_in > give || s->avail_out > w.out) abort();
    const size_t consumed = give - s->avail_in;
    const size_t produced = w.out - s->avail_out;
    pos += consumed;
    output->insert(output->end(), out.get(), out.get() + produced);
    if (r != 0) break;
    if (output->size() > kOutputCap) break;
    // A step that returns 0 has moved: consumed input or produced output.
    if (consumed == 0 && produced == 0) abort();
  }
  return r;
}

void Start(BlockStream* s, uint32_t blockSize, int backend, int mode) {
  if (BlockStreamInit(s, blockSize) != 0 || BlockStreamSetBackend(s, backend) != 0 || BlockStreamSetMode(s, mode) != 0)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int backend = data[0] & 3;
  if (backend == 3) return 0;
  const uint32_t blockSize = kBlockSizes[(data[0] >> 2) & 3];
  const int level = (data[0] >> 4) % 10;
  const Windows windows = PickWindows(data[1]);
  const std::vector<uint8_t> payload(data + 2, data + size);

  // As a stream to decode.
  {
    BlockStream s{};
    Start(&s, blockSize, backend, kBlockStreamDecompress);
    std::vector<uint8_t> out;
    const int r = Run(&s, payload, windows, &out);
    if (r < 0 && s.message == nullptr) abort();  // every failure says why
    BlockStreamEnd(&s);
  }

  // As data to compress: the decoded stream must equal it, whatever the windows on either side.
  {
    BlockStream s{};
    Start(&s, blockSize, backend, level);
    std::vector<uint8_t> packed;
    const int r = Run(&s, payload, windows, &packed);
    BlockStreamEnd(&s);
    if (r == 0) return 0;  // one-byte windows ran out of steps: nothing to compare
    if (r != 1) abort();

    BlockStream d{};
    Start(&d, blockSize, backend, kBlockStreamDecompress);
    std::vector<uint8_t> back;
    const Windows swapped{windows.out % 4096, windows.in == 0 ? 80u << 10 : windows.in};
    const int again = Run(&d, packed, swapped, &back);
    BlockStreamEnd(&d);
    if (again != 0 && (again != 1 || back != payload)) abort();
  }
  return 0;
}
