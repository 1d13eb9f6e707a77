// Applies arbitrary bytes as a patch stream to a fixed reference, through varying windows: the
// reader must fail cleanly (-101) or finish, never read or write out of bounds, never hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/patch/patch_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the window sizes, the rest is the patch.
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++;
  size--;
  static uint8_t reference[4096];
  static bool ready = false;
  if (!ready) {
    for (size_t i = 0; i < sizeof(reference); ++i) reference[i] = uint8_t(i * 131 + (i >> 7));
    ready = true;
  }
  const DifReference ref{reference, (mode & 0x80) ? 0u : sizeof(reference)};
  ApplyDifContext ctx{};
  if (ApplyDifInitEx(&ctx, mode & 1) != 0) return 0;
  ctx.reference_count = 1;
  ctx.references = &ref;
  const uint32_t inStep = (mode & 0x0E) ? ((mode >> 1) & 7) * 3 : uint32_t(size);
  const uint32_t outStep = (mode & 0x70) ? ((mode >> 4) & 7) * 5 : 65536;
  std::vector<uint8_t> out(outStep ? outStep : 1);
  size_t fed = 0;
  uint64_t produced = 0;
  for (int calls = 0; calls < 1000000; ++calls) {
    if (ctx.avail_in == 0 && fed < size) {
      const size_t n = inStep ? std::min<size_t>(inStep, size - fed) : size - fed;
      ctx.next_in = data + fed;
      ctx.avail_in = uint32_t(n);
      fed += n;
    }
    ctx.next_out = out.data();
    ctx.avail_out = uint32_t(out.size());
    const int r = DoApplyDifWork(&ctx);
    if (r != 0) break;
    produced += out.size() - ctx.avail_out;
    if (produced > (64u << 20)) break;  // a patch may describe a huge target: enough of it
  }
  uint32_t adler;
  CloseApplyDif(&ctx, &adler);
  return 0;
}
