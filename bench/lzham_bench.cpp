// Our LZHAM encoder and decoder behind CodecStream, beside xz at ratio 49 (preset 9) through the same
// stream. Two modes:
//   build/bench/lzham_bench --sizes [FILE...]
//     a table of compressed sizes: the LZHAM vectors' inputs (with the reference encoder's level-9
//     sizes from the vectors beside them) or the given files, at LZHAM ratios 231/235/239/259 and
//     xz 49, with encode MB/s (median of --runs=N, default 3) per ratio;
//   build/bench/lzham_bench [--corpus=FILE] --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//     Google Benchmark: compress and decompress MB/s (of uncompressed bytes) per ratio, on the vectors'
//     inputs concatenated or on FILE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_stream_support.h"

namespace {

using bench::Bytes;
using bench::ReadFile;
namespace fs = std::filesystem;

// Directory holding each LZHAM vector's input (`.in`) and the reference encoder's stream for it.
const std::string kVectors = std::string(KSW_SOURCE_DIR) + "/tests/data/formats/lzham/";

// One row of the size table, or one piece of the benchmark corpus when the inputs are joined.
struct Input {
  std::string name;
  Bytes data;
  long long reference;  // the reference encoder's level-9 stream, -1 when none
};

std::vector<Input> VectorInputs() {
  std::vector<Input> all;
  for (const char* name : {"text100", "mixed64k", "mix300k", "random200k", "run1m", "threads700k"}) {
    // threads700k's reference stream is the w20 file and every other name's is w22; when that file
    // does not exist, reference is -1 and the table leaves its cell empty.
    const std::string ref = kVectors + name + (std::strcmp(name, "threads700k") == 0 ? ".L9.w20.lzham" : ".L9.w22.lzham");
    all.push_back({name, ReadFile(kVectors + name + ".in"), fs::exists(ref) ? (long long)fs::file_size(ref) : -1});
  }
  return all;
}

// The whole input through one encoder; the stream (method byte included), empty on failure.
Bytes Encode(int ratio, const Bytes& in, Bytes& out) {
  CodecStream s{};
  if (CodecStreamInitByRatio(&s, ratio, 1) != 0) return {};
  s.next_in = in.data();
  s.avail_in = uint32_t(in.size());
  int r = 0;
  size_t used = 0;
  // Before each call at least 64 KiB of room is kept free. For example, a 100 KiB buffer with 50
  // KiB used grows to 264 KiB. The buffer keeps its grown size across calls, so later runs reuse
  // it. After 100000 calls without finishing, the result is empty.
  for (int calls = 0; r == 0 && calls < 100000; ++calls) {
    if (out.size() - used < 65536) out.resize(out.size() * 2 + 65536);
    s.next_out = out.data() + used;
    s.avail_out = uint32_t(out.size() - used);
    r = CodecStreamEncode(&s, kCodecFinish);
    // total_out counts every byte so far, so it is also the offset where the next call must write.
    used = size_t(s.total_out);
  }
  CodecStreamEncodeEnd(&s);
  return r == 1 ? Bytes(out.begin(), out.begin() + long(used)) : Bytes{};
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each cell's time is the median of `runs` encodes. The last stream is decoded and compared with
// the input. A cell that fails shows FAILED and adds nothing to its column's total. The function
// always returns 0.
int SizeTable(const std::vector<Input>& inputs, const std::vector<int>& ratios, int runs) {
  std::printf("| input | bytes | reference L9 |");
  for (int r : ratios) std::printf(" %d | MB/s |", r);
  std::printf("\n|---|---:|---:|");
  for (size_t i = 0; i < ratios.size(); ++i) std::printf("---:|---:|");
  std::printf("\n");
  std::vector<long long> totals(ratios.size());
  for (const Input& in : inputs) {
    std::printf("| %s | %zu | %s |", in.name.c_str(), in.data.size(),
                in.reference < 0 ? "" : std::to_string(in.reference).c_str());
    for (size_t i = 0; i < ratios.size(); ++i) {
      Bytes out(in.data.size() + in.data.size() / 8 + 65536);
      std::vector<double> times;
      Bytes stream;
      for (int run = 0; run < runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        stream = Encode(ratios[i], in.data, out);
        times.push_back(Seconds(t0));
      }
      // times[size / 2] is the middle run: the second of 3, or the upper middle of an even count.
      std::sort(times.begin(), times.end());
      Bytes back(in.data.size());
      if (stream.empty() || !bench::DecodeAll(stream, back) || back != in.data) {
        std::printf(" FAILED | |");
        continue;
      }
      // The engine's method byte is not part of the stream the reference sizes count.
      const long long size = (long long)stream.size() - 1;
      totals[i] += size;
      std::printf(" %lld | %.2f |", size, double(in.data.size()) / times[times.size() / 2] / 1e6);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("| total | | |");
  for (long long t : totals) std::printf(" %lld | |", t);
  std::printf("\n");
  return 0;
}

// Filled by main before any benchmark runs; both benchmark functions read it.
Bytes g_corpus;

void BM_Compress(benchmark::State& state, int ratio) {
  Bytes out(g_corpus.size() + g_corpus.size() / 8 + 65536);
  size_t size = 0;
  for (auto _ : state) {
    // The timed loop also includes copying the finished stream out of `out`, since Encode returns
    // a new Bytes.
    size = Encode(ratio, g_corpus, out).size();
    if (size == 0) {
      state.SkipWithError("encoding failed");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * g_corpus.size()));
  state.counters["ratio"] = 100.0 * double(size) / double(g_corpus.size());
}

void BM_Decompress(benchmark::State& state, int ratio) {
  Bytes scratch(g_corpus.size() + g_corpus.size() / 8 + 65536);
  // The stream is encoded once, outside the timed loop.
  const Bytes packed = Encode(ratio, g_corpus, scratch);
  Bytes out(g_corpus.size());
  for (auto _ : state) {
    if (!bench::DecodeAll(packed, out)) {
      state.SkipWithError("decoding failed");
      return;
    }
  }
  // Only the last decode's output is compared with the corpus.
  if (out != g_corpus) state.SkipWithError("decoded data differs");
  state.SetBytesProcessed(int64_t(state.iterations() * g_corpus.size()));
  state.counters["ratio"] = 100.0 * double(packed.size()) / double(g_corpus.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string corpus;
  bool sizes = false;
  int runs = 3;
  // 49 is the xz ratio; the rest are LZHAM ratios.
  std::vector<int> ratios = {231, 235, 239, 259, 49};
  // Collects argv[0] and every argument this program does not handle itself, for Google Benchmark.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes") {
      sizes = true;
    } else if (a.rfind("--runs=", 0) == 0) {
      // Clamped to at least 1 so that times always has a middle element.
      runs = std::max(1, std::stoi(a.substr(7)));
    } else if (a.rfind("--ratios=", 0) == 0) {
      ratios.clear();
      // For "--ratios=231,49": parsing starts at index 9, finds the comma at 12 and pushes 231. It
      // resumes at 13, finds no comma, pushes "49" and stops at the end.
      for (size_t at = 9; at < a.size();) {
        const size_t comma = a.find(',', at);
        ratios.push_back(std::stoi(a.substr(at, comma - at)));
        at = comma == std::string::npos ? a.size() : comma + 1;
      }
    } else if (a.rfind("--corpus=", 0) == 0) {
      corpus = a.substr(9);
    } else if (sizes && a.rfind("--", 0) != 0) {
      files.push_back(a);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (sizes) {
    std::vector<Input> inputs;
    // Files given on the command line replace the vectors entirely, and they have no reference
    // sizes.
    if (files.empty()) inputs = VectorInputs();
    for (const std::string& f : files) inputs.push_back({fs::path(f).filename().string(), ReadFile(f), -1});
    return SizeTable(inputs, ratios, runs);
  }
  if (!corpus.empty()) {
    g_corpus = ReadFile(corpus);
  } else {
    for (const Input& in : VectorInputs()) g_corpus.insert(g_corpus.end(), in.data.begin(), in.data.end());
  }
  for (int r : ratios) {
    const std::string name = r == 49 ? "xz-49" : "lzham-" + std::to_string(r);
    benchmark::RegisterBenchmark(("compress/" + name).c_str(), BM_Compress, r)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decompress/" + name).c_str(), BM_Decompress, r)->Unit(benchmark::kMillisecond);
  }
  // A separate count, because Initialize rewrites the count and array it is given.
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
