// Versions in memory: how fast patches become RamDifs, compose through an earlier version, expand
// back into bytes and are written again as one patch, beside the patch reader doing the same work
// by materialising every version (the peer), measured in the same run.
//   ramdif_bench [benchmark flags]                 generated versions (text with edits, 8 MiB)
//   ramdif_bench --versions A B [C] [flags]        real files: A -> B -> C (C defaults to A)
// bench/run-ramdif-bench runs it on real version pairs taken from Debian packages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/patch/patch_reader.h"
#include "core/patch/patch_reencoder.h"
#include "core/patch/patch_to_ramdif.h"
#include "core/patch/patch_writer.h"
#include "core/patch/ramdif_expander.h"
#include "support/word_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Word-like text (the generator the tests use).
Bytes Text(size_t n, uint32_t seed) { return ksw::test::WordText(n, seed); }

// A next version: a few hundred edits (insertions, deletions, overwrites).
Bytes Edit(const Bytes& in, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b = in;
  for (int i = 0; i < 400; ++i) {
    const size_t at = rng() % b.size();
    const size_t n = std::min<size_t>(1 + rng() % 400, b.size() - at);
    switch (rng() % 3) {
      case 0:
        for (size_t k = 0; k < n; ++k) b[at + k] = uint8_t(rng());
        break;
      case 1: {
        const Bytes piece = Text(n, rng());
        b.insert(b.begin() + at, piece.begin(), piece.end());
        break;
      }
      default:
        b.erase(b.begin() + at, b.begin() + at + n);
    }
  }
  return b;
}

Bytes MakePatch(const Bytes& from, const Bytes& to) {
  DifReference ref{from.data(), from.size()};
  MakeDifContext ctx{};
  ctx.reference_count = 1;
  ctx.references = &ref;
  if (MakeDifInit(&ctx, nullptr) != 0) std::abort();
  Bytes patch(to.size() / 2 + (1 << 20));
  ctx.next_in = to.data();
  ctx.avail_in = uint32_t(to.size());
  int rc;
  do {
    ctx.next_out = patch.data() + ctx.total_out;
    ctx.avail_out = uint32_t(patch.size() - ctx.total_out);
    if (ctx.avail_out == 0) {
      patch.resize(patch.size() * 2);
      continue;
    }
    rc = ctx.avail_in ? DoMakeDifWork(&ctx) : FlushMakeDif(&ctx);
    if (rc < 0) std::abort();
  } while (ctx.avail_in || rc != 1);
  patch.resize(ctx.total_out);
  CloseMakeDif(&ctx, nullptr, nullptr);
  return patch;
}

RamDif* ToRamDif(const Bytes& patch, const Bytes* reference, RamDif* source) {
  DifReference ref{reference ? reference->data() : nullptr, reference ? reference->size() : 0};
  PatchStageInput in{};
  if (OpenPatchToRamDif(&in, patch.size(), reference ? &ref : nullptr, source) != 0) std::abort();
  in.next_in = patch.data();
  in.avail_in = uint32_t(patch.size());
  while (in.avail_in > 0)
    if (PumpPatchStage(&in) < 0) std::abort();
  RamDif* r = nullptr;
  if (ClosePatchToRamDif(&in, &r, nullptr) != 0) std::abort();
  return r;
}

constexpr uint32_t kWindow = 128 * 1024;  // extraction's output window

void ExpandToBuffer(RamDif* r, const Bytes& reference, Bytes& out) {
  DifReference ref{reference.data(), reference.size()};
  ApplyDifContext ctx{};
  ctx.reference_count = 1;
  ctx.references = &ref;
  ctx.checksum = 1;
  if (OpenRamDifBufferExpander(r, &ctx) != 0) std::abort();
  int rc;
  do {
    ctx.next_out = out.data() + ctx.total_out;
    ctx.avail_out = uint32_t(std::min<uint64_t>(kWindow, out.size() - ctx.total_out));
    rc = ExpandRamDifToBuffer(&ctx);
  } while (rc == 0);
  if (rc != 1) std::abort();
  uint32_t adler;
  CloseRamDifExpander(&ctx, &adler);
  benchmark::DoNotOptimize(adler);
}

void Apply(const Bytes& patch, const Bytes& reference, Bytes& out) {
  DifReference ref{reference.data(), reference.size()};
  ApplyDifContext ctx{};
  if (ApplyDifInitEx(&ctx, 1) != 0) std::abort();
  ctx.reference_count = 1;
  ctx.references = &ref;
  ctx.next_in = patch.data();
  ctx.avail_in = uint32_t(patch.size());
  int rc;
  do {
    ctx.next_out = out.data() + ctx.total_out;
    ctx.avail_out = uint32_t(std::min<uint64_t>(kWindow, out.size() - ctx.total_out));
    rc = DoApplyDifWork(&ctx);
  } while (rc == 0);
  if (rc != 1) std::abort();
  uint32_t adler;
  CloseApplyDif(&ctx, &adler);
  benchmark::DoNotOptimize(adler);
}

Bytes WriteRamDif(RamDif* r, uint64_t size) {
  MakeDifContext w{};
  if (OpenRamDifPatchWriter(&w, size, r, 9, 16) != 0) std::abort();
  Bytes patch;
  Bytes window(kWindow);
  int rc;
  do {
    w.next_out = window.data();
    w.avail_out = kWindow;
    rc = PumpPatchReencoder(&w);
    patch.insert(patch.end(), window.begin(), window.begin() + (kWindow - w.avail_out));
  } while (rc == 0);
  if (rc != 1 || CloseRamDifPatchWriter(&w, nullptr) != 0) std::abort();
  return patch;
}

struct Data {
  Bytes v0, v1, v2, p01, p12;
};

void Register(const Data* d) {
  auto reg = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  };
  // Turning the first patch into a RamDif (no reference in memory), as extraction keeps a version.
  reg("to_ramdif/v0-v1", [d](benchmark::State& st) {
    for (auto _ : st) FreeRamDif(ToRamDif(d->p01, nullptr, nullptr));
    st.SetBytesProcessed(int64_t(st.iterations() * d->v1.size()));
  });
  // Composition: the second patch read through the first version's RamDif.
  reg("compose/v1-v2-through-v0", [d](benchmark::State& st) {
    RamDif* r01 = ToRamDif(d->p01, nullptr, nullptr);
    for (auto _ : st) FreeRamDif(ToRamDif(d->p12, nullptr, r01));
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
    FreeRamDif(r01);
  });
  // Expanding the composed version against v0 into a buffer.
  reg("expand/buffer", [d](benchmark::State& st) {
    RamDif* r01 = ToRamDif(d->p01, nullptr, nullptr);
    RamDif* r02 = ToRamDif(d->p12, nullptr, r01);
    Bytes out(d->v2.size());
    for (auto _ : st) ExpandToBuffer(r02, d->v0, out);
    if (out != d->v2) st.SkipWithError("expansion differs");
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
    FreeRamDif(r02);
    FreeRamDif(r01);
  });
  // Composition and expansion together: v2 from v0 and two patches, v1 never materialised.
  reg("compose+expand/v0-to-v2", [d](benchmark::State& st) {
    Bytes out(d->v2.size());
    for (auto _ : st) {
      RamDif* r01 = ToRamDif(d->p01, nullptr, nullptr);
      RamDif* r02 = ToRamDif(d->p12, nullptr, r01);
      ExpandToBuffer(r02, d->v0, out);
      FreeRamDif(r02);
      FreeRamDif(r01);
    }
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
  });
  // Peer: the patch reader rebuilding v1 and then v2 version after version.
  reg("peer/apply-v0-to-v2-sequentially", [d](benchmark::State& st) {
    Bytes v1(d->v1.size()), v2(d->v2.size());
    for (auto _ : st) {
      Apply(d->p01, d->v0, v1);
      Apply(d->p12, v1, v2);
    }
    if (v2 != d->v2) st.SkipWithError("apply differs");
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
  });
  // Peer of the expansion alone: the patch reader producing v2 from v1.
  reg("peer/apply-v1-to-v2", [d](benchmark::State& st) {
    Bytes v2(d->v2.size());
    for (auto _ : st) Apply(d->p12, d->v1, v2);
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
  });
  // Writing the composed version as one patch v0 -> v2 (remixing without a new search).
  reg("reencode/ramdif-v0-to-v2", [d](benchmark::State& st) {
    RamDif* r01 = ToRamDif(d->p01, nullptr, nullptr);
    RamDif* r02 = ToRamDif(d->p12, nullptr, r01);
    size_t size = 0;
    for (auto _ : st) size = WriteRamDif(r02, d->v2.size()).size();
    st.counters["patch_bytes"] = double(size);
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
    FreeRamDif(r02);
    FreeRamDif(r01);
  });
  // Peer of re-encoding: a new search by the patch writer.
  reg("peer/make-patch-v0-to-v2", [d](benchmark::State& st) {
    size_t size = 0;
    for (auto _ : st) size = MakePatch(d->v0, d->v2).size();
    st.counters["patch_bytes"] = double(size);
    st.SetBytesProcessed(int64_t(st.iterations() * d->v2.size()));
  });
}

}  // namespace

int main(int argc, char** argv) {
  static Data d;
  std::vector<char*> rest{argv[0]};
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--versions") == 0) {
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) files.push_back(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (files.size() == 2 || files.size() == 3) {
    d.v0 = ReadWhole(files[0]);
    d.v1 = ReadWhole(files[1]);
    d.v2 = files.size() == 3 ? ReadWhole(files[2]) : d.v0;
    std::printf("versions: %s (%zu) -> %s (%zu) -> %s (%zu)\n", files[0], d.v0.size(), files[1], d.v1.size(),
                files.size() == 3 ? files[2] : files[0], d.v2.size());
  } else if (files.empty()) {
    d.v0 = Text(8 << 20, 1);
    d.v1 = Edit(d.v0, 2);
    d.v2 = Edit(d.v1, 3);
    std::printf("versions: generated text, %zu -> %zu -> %zu bytes\n", d.v0.size(), d.v1.size(), d.v2.size());
  } else {
    std::fprintf(stderr, "usage: ramdif_bench [--versions A B [C]] [benchmark flags]\n");
    return 2;
  }
  d.p01 = MakePatch(d.v0, d.v1);
  d.p12 = MakePatch(d.v1, d.v2);
  std::printf("patches: %zu and %zu bytes\n", d.p01.size(), d.p12.size());
  Register(&d);
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
