// Patch writer and reader throughput. Two modes:
//   patch_bench [benchmark flags]            synthetic cases (Google Benchmark): identical data,
//                                            sparse edits, insertions in normal and in periodic data,
//                                            unrelated data, a mostly-zero 128 MiB pair; building
//                                            and applying.
//   patch_bench --make OLD NEW PATCH [--ratio R] [--blocksize B] [--repeat N]
//   patch_bench --apply OLD PATCH OUT [--repeat N]
//                                            one patch built or applied, as bench/run-patch-bench
//                                            times them beside other tools; prints the engine's own
//                                            time in seconds (median of N runs in this process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/patch/patch_reader.h"
#include "core/patch/patch_writer.h"
#include "support/word_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(&b[i], &v, 8);
  }
  return b;
}

// Word-like text (the generator the tests use).
Bytes Text(size_t n, uint32_t seed) { return ksw::test::WordText(n, seed); }

Bytes Periodic(size_t n, size_t period, uint32_t seed) {
  const Bytes unit = Random(period + 8, seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = unit[i % period];
  return b;
}

// Inserts `count` short random runs at random places.
Bytes WithInsertions(const Bytes& in, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> at{};
  at.resize(size_t(count));
  for (size_t& a : at) a = rng() % in.size();
  std::sort(at.begin(), at.end());
  Bytes b;
  b.reserve(in.size() + 32 * size_t(count));
  size_t from = 0;
  for (size_t a : at) {
    b.insert(b.end(), in.begin() + from, in.begin() + a);
    const Bytes ins = Random(8 + rng() % 24, rng());
    b.insert(b.end(), ins.begin(), ins.begin() + 1 + rng() % 30 % ins.size());
    from = a;
  }
  b.insert(b.end(), in.begin() + from, in.end());
  return b;
}

Bytes WithEdits(const Bytes& in, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b = in;
  for (int i = 0; i < count; ++i) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
  return b;
}

bool Make(const Bytes& ref, const Bytes& target, const CompressionParam* p, Bytes* patch) {
  DifReference r{ref.data(), ref.size()};
  MakeDifContext ctx{};
  ctx.reference_count = 1;
  ctx.references = &r;
  if (MakeDifInit(&ctx, p) != 0) return false;
  patch->clear();
  static Bytes out(1 << 20);  // kept: a fresh window per call would cost page faults, not patching
  size_t fed = 0;
  for (;;) {
    if (ctx.avail_in == 0 && fed < target.size()) {
      const size_t n = std::min<size_t>(target.size() - fed, 4 << 20);
      ctx.next_in = target.data() + fed;
      ctx.avail_in = uint32_t(n);
      fed += n;
    }
    ctx.next_out = out.data();
    ctx.avail_out = uint32_t(out.size());
    int r = fed < target.size() || ctx.avail_in ? DoMakeDifWork(&ctx) : FlushMakeDif(&ctx);
    patch->insert(patch->end(), out.data(), out.data() + (out.size() - ctx.avail_out));
    if (r < 0) {
      CloseMakeDif(&ctx, nullptr, nullptr);
      return false;
    }
    if (r == 1) break;
  }
  return CloseMakeDif(&ctx, nullptr, nullptr) == 0;
}

bool Apply(const Bytes& ref, const Bytes& patch, Bytes* target) {
  DifReference r{ref.data(), ref.size()};
  ApplyDifContext ctx{};
  if (ApplyDifInitEx(&ctx, 1) != 0) return false;
  ctx.reference_count = 1;
  ctx.references = &r;
  ctx.next_in = patch.data();
  ctx.avail_in = uint32_t(patch.size());
  target->clear();
  static Bytes out(1 << 20);
  int res;
  do {
    ctx.next_out = out.data();
    ctx.avail_out = uint32_t(out.size());
    res = DoApplyDifWork(&ctx);
    target->insert(target->end(), out.data(), out.data() + (out.size() - ctx.avail_out));
  } while (res == 0 && (ctx.avail_out == 0 || ctx.avail_in > 0));
  uint32_t adler;
  CloseApplyDif(&ctx, &adler);
  return res == 1;
}

// Zeros with a few random marks, like a disk image or a sparse file: the next version changes one
// mark, moves another by 1 MiB and grows at the end.
Bytes MostlyZero(size_t n, int version) {
  struct Mark {
    size_t at, length;
    uint32_t seed;
  };
  const size_t size = version == 0 ? n : n + 12345;
  const std::vector<Mark> marks =
      version == 0 ? std::vector<Mark>{{0, 65536, 1}, {n / 2 - 3000, 6000, 2}, {n / 2 + (1 << 20), 1 << 20, 3}, {size - 4096, 4096, 4}}
                   : std::vector<Mark>{{0, 65536, 1}, {n / 2 - 3000, 6000, 12}, {n / 2 + (2 << 20), 1 << 20, 3}, {size - 4096, 4096, 14}};
  Bytes b(size, 0);
  for (const Mark& m : marks) {
    const Bytes data = Random(m.length, m.seed);
    std::copy(data.begin(), data.end(), b.begin() + m.at);
  }
  return b;
}

struct Case {
  Bytes ref, target;
};

const Case& GetCase(int which) {
  static Case cases[7];
  static bool made[7];
  const size_t n = 32 << 20;
  if (!made[which]) {
    made[which] = true;
    Case& c = cases[which];
    switch (which) {
      case 0:  // identical
        c.ref = Random(n, 1);
        c.target = c.ref;
        break;
      case 1:  // sparse edits in text
        c.ref = Text(n, 2);
        c.target = WithEdits(c.ref, 3000, 3);
        break;
      case 2:  // short insertions in random data
        c.ref = Random(n, 4);
        c.target = WithInsertions(c.ref, 3000, 5);
        break;
      case 3:  // the same insertions in periodic data: many equal blocks in one bucket
        c.ref = Periodic(n, 7, 6);
        c.target = WithInsertions(c.ref, 3000, 5);
        break;
      case 4:  // period that divides the block size: every block alike
        c.ref = Periodic(n, 16, 7);
        c.target = WithInsertions(c.ref, 3000, 5);
        break;
      case 5:  // unrelated
        c.ref = Random(n / 4, 8);
        c.target = Random(n / 4, 9);
        break;
      case 6:  // mostly zeros: long runs of equal blocks in the reference
        c.ref = MostlyZero(4 * n, 0);
        c.target = MostlyZero(4 * n, 1);
        break;
    }
  }
  return cases[which];
}

const char* kCaseNames[] = {"identical", "text_sparse_edits", "random_insertions", "periodic7_insertions",
                            "periodic16_insertions", "unrelated", "mostly_zero"};

void BM_Make(benchmark::State& state) {
  const Case& c = GetCase(int(state.range(0)));
  CompressionParam p;
  InitDefaultCompressionParam(&p);
  p.compressratio = int32_t(state.range(1));
  Bytes patch;
  patch.reserve(c.target.size() + (1 << 20));
  for (auto _ : state) {
    if (!Make(c.ref, c.target, &p, &patch)) state.SkipWithError("patch failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.target.size()));
  state.SetLabel(std::string(kCaseNames[state.range(0)]) + " patch " + std::to_string(patch.size()));
}

void BM_Apply(benchmark::State& state) {
  const Case& c = GetCase(int(state.range(0)));
  CompressionParam p;
  InitDefaultCompressionParam(&p);
  p.compressratio = int32_t(state.range(1));
  Bytes patch, out;
  Make(c.ref, c.target, &p, &patch);
  out.reserve(c.target.size());  // the harness's own growth would be timed otherwise
  for (auto _ : state) {
    if (!Apply(c.ref, patch, &out) || out.size() != c.target.size()) state.SkipWithError("apply failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.target.size()));
  state.SetLabel(kCaseNames[state.range(0)]);
}

BENCHMARK(BM_Make)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {9}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Make)->ArgsProduct({{1, 2}, {179, 310}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Apply)->ArgsProduct({{0, 1, 2, 3}, {9}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole files without the per-byte costs of stream iterators: the bench times the engine, not I/O.
struct File {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

bool ReadAll(const char* path, File* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out->size = n > 0 ? size_t(n) : 0;
  out->data.reset(new uint8_t[out->size + 1]);
  const bool ok = std::fread(out->data.get(), 1, out->size, f) == out->size;
  std::fclose(f);
  return ok;
}

bool WriteAll(const char* path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

// One pass over whole buffers: the patch or the target goes into one buffer sized up front.
bool MakeFile(const File& ref, const File& target, const CompressionParam* p, Bytes* patch) {
  DifReference r{ref.data.get(), ref.size};
  MakeDifContext ctx{};
  ctx.reference_count = 1;
  ctx.references = &r;
  if (MakeDifInit(&ctx, p) != 0) return false;
  patch->reserve(target.size / 2 + 65536);
  uint8_t out[1 << 16];
  size_t fed = 0;
  int res = 0;
  while (res == 0) {
    if (ctx.avail_in == 0 && fed < target.size) {
      const size_t n = std::min<size_t>(target.size - fed, 1u << 30);
      ctx.next_in = target.data.get() + fed;
      ctx.avail_in = uint32_t(n);
      fed += n;
    }
    ctx.next_out = out;
    ctx.avail_out = sizeof(out);
    res = fed < target.size || ctx.avail_in ? DoMakeDifWork(&ctx) : FlushMakeDif(&ctx);
    patch->insert(patch->end(), out, out + (sizeof(out) - ctx.avail_out));
  }
  CloseMakeDif(&ctx, nullptr, nullptr);
  return res == 1;
}

// Applies through one reused 1 MiB window, written out as it fills; *engine receives the time spent
// inside the reader.
bool ApplyFile(const File& ref, const File& patch, FILE* out, double* engine) {
  using Clock = std::chrono::steady_clock;
  DifReference r{ref.data.get(), ref.size};
  ApplyDifContext ctx{};
  if (ApplyDifInitEx(&ctx, 1) != 0) return false;
  ctx.reference_count = 1;
  ctx.references = &r;
  ctx.next_in = patch.data.get();
  ctx.avail_in = uint32_t(patch.size);
  static uint8_t window[1 << 20];
  int res;
  *engine = 0;
  for (;;) {
    ctx.next_out = window;
    ctx.avail_out = sizeof(window);
    const auto t0 = Clock::now();
    res = DoApplyDifWork(&ctx);
    *engine += std::chrono::duration<double>(Clock::now() - t0).count();
    const size_t n = sizeof(window) - ctx.avail_out;
    if (n && std::fwrite(window, 1, n, out) != n) res = -1;
    if (res != 0 || (ctx.avail_out > 0 && ctx.avail_in == 0)) break;
  }
  uint32_t adler;
  CloseApplyDif(&ctx, &adler);
  return res == 1;
}

int FileMode(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const bool make = std::strcmp(argv[1], "--make") == 0;
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s --make OLD NEW PATCH [--ratio R] [--blocksize B] | --apply OLD PATCH OUT\n", argv[0]);
    return 2;
  }
  CompressionParam p;
  InitDefaultCompressionParam(&p);
  int repeat = 1;
  for (int i = 5; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--ratio") == 0) p.compressratio = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--blocksize") == 0) p.blocksize = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  File a, b;
  if (!ReadAll(argv[2], &a) || !ReadAll(argv[3], &b)) {
    std::fprintf(stderr, "cannot read the input files\n");
    return 1;
  }
  // With --repeat the engine runs that many times in this process; the median time is printed.
  std::vector<double> times;
  bool ok = true;
  for (int r = 0; r < repeat && ok; ++r) {
    double secs = 0;
    if (make) {
      Bytes patch;
      const auto t0 = Clock::now();
      ok = MakeFile(a, b, &p, &patch);
      secs = std::chrono::duration<double>(Clock::now() - t0).count();
      ok = ok && WriteAll(argv[4], patch.data(), patch.size());
    } else {
      FILE* out = std::fopen(argv[4], "wb");
      ok = out && ApplyFile(a, b, out, &secs);
      if (out && std::fclose(out) != 0) ok = false;
    }
    times.push_back(secs);
  }
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", make ? "building the patch" : "applying the patch");
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.6f\n", times[times.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--make") == 0 || std::strcmp(argv[1], "--apply") == 0)) {
    return FileMode(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
