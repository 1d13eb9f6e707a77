// Compression ratio and speed of our FastLZ (levels 1 and 2) and LZFSE through the block stream,
// beside LZ4 blocks through the same block stream and zlib level 1, all behind CodecStream as the
// engine uses them (compress ratios 71/72, 81/82, 91/92, 161-163, 101/111/121 and 1), on a mixed
// corpus. Run:
//   build/bench/lzcodecs_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// MB/s counts uncompressed bytes in both directions; "ratio" is compressed size / input size in %.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "codec_stream_support.h"

namespace {

using bench::Bytes;
using bench::ReadFile;

// The corpus: the reference vectors' generated data (word text, records, runs, random bytes, a
// repetitive log), the licence texts of the system and 1 MiB of its C library.
const Bytes& Corpus() {
  static const Bytes corpus = [] {
    Bytes c;
    const auto add = [&](const Bytes& b) { c.insert(c.end(), b.begin(), b.end()); };
    const std::string vectors = std::string(KSW_SOURCE_DIR) + "/tests/data/formats/";
    for (const char* name : {"mixed256k.in", "mixed64k.in", "repeat300k.in", "random200k.in"}) add(ReadFile(vectors + name));
    for (const char* name : {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "MPL-2.0", "GFDL-1.3", "Artistic"}) {
      add(ReadFile(std::string("/usr/share/common-licenses/") + name));
    }
    add(ReadFile("/usr/lib/x86_64-linux-gnu/libc.so.6", size_t(1) << 20));
    return c;
  }();
  return corpus;
}

// The whole input through one CodecStream encoder into out (room for the result); the encoded
// length, 0 on failure. The caller's buffer is reused so that no page faults are timed.
size_t Encode(int ratio, const Bytes& in, Bytes& out) {
  CodecStream s{};
  if (CodecStreamInitByRatio(&s, ratio, 1) != 0) return 0;
  s.next_in = in.data();
  s.avail_in = uint32_t(in.size());
  s.next_out = out.data();
  s.avail_out = uint32_t(out.size());
  int r = 0;
  for (int calls = 0; r == 0 && calls < 1000; ++calls) r = CodecStreamEncode(&s, kCodecFinish);
  CodecStreamEncodeEnd(&s);
  return r == 1 ? size_t(s.total_out) : 0;
}

Bytes OutputBuffer() { return Bytes(Corpus().size() + Corpus().size() / 8 + 4096); }

void BM_Compress(benchmark::State& state, int ratio) {
  Bytes out = OutputBuffer();
  size_t size = 0;
  for (auto _ : state) {
    size = Encode(ratio, Corpus(), out);
    if (size == 0) {
      state.SkipWithError("encoding failed");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * Corpus().size()));
  state.counters["ratio"] = 100.0 * double(size) / double(Corpus().size());
}

void BM_Decompress(benchmark::State& state, int ratio) {
  Bytes packed = OutputBuffer();
  packed.resize(Encode(ratio, Corpus(), packed));
  Bytes out(Corpus().size());
  for (auto _ : state) {
    if (!bench::DecodeAll(packed, out)) {
      state.SkipWithError("decoding failed");
      return;
    }
  }
  if (out != Corpus()) state.SkipWithError("decoded data differs");
  state.SetBytesProcessed(int64_t(state.iterations() * Corpus().size()));
  state.counters["ratio"] = 100.0 * double(packed.size()) / double(Corpus().size());
}

void Register(const std::string& name, int ratio) {
  benchmark::RegisterBenchmark(("compress/" + name).c_str(), BM_Compress, ratio)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("decompress/" + name).c_str(), BM_Decompress, ratio)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  const char* const sizes[3] = {"64K", "256K", "1M"};
  for (int i = 0; i < 3; ++i) {
    Register(std::string("FastLZ-1/") + sizes[i], 71 + 10 * i);
    Register(std::string("FastLZ-2/") + sizes[i], 72 + 10 * i);
    Register(std::string("LZFSE/") + sizes[i], 161 + i);
    Register(std::string("LZ4/") + sizes[i], 101 + 10 * i);
  }
  Register("zlib-1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
