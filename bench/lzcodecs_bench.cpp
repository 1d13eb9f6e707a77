// Compression ratio and speed of our FastLZ (levels 1 and 2) and LZFSE beside LZ4 and zlib level 1,
// on a mixed corpus cut into independent blocks of 64 KiB, 256 KiB and 1 MiB, as the block stream
// cuts its input. Run:
//   build/bench/lzcodecs_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// MB/s counts uncompressed bytes in both directions; "ratio" is compressed size / input size in %.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/codec/fastlz.h"
#include "core/codec/lzfse.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() > limit) b.resize(limit);
  return b;
}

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

struct Codec {
  const char* name;
  // (src, n, dst, capacity) -> compressed size, 0 when the block is stored
  std::function<size_t(const uint8_t*, size_t, uint8_t*, size_t)> compress;
  // (src, n, dst, capacity) -> decoded size
  std::function<size_t(const uint8_t*, size_t, uint8_t*, size_t)> decompress;
};

std::vector<uint8_t>& EncodeScratch() {
  static std::vector<uint8_t> s(ksw::kLzfseEncodeScratchSize);
  return s;
}
std::vector<uint8_t>& DecodeScratch() {
  static std::vector<uint8_t> s(ksw::kLzfseDecodeScratchSize);
  return s;
}

const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = {
      {"FastLZ-1",
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) { return ksw::FastLzCompress(1, s, n, d, cap); },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         size_t produced = 0;
         ksw::FastLzDecompress(s, n, d, cap, &produced);
         return produced;
       }},
      {"FastLZ-2",
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) { return ksw::FastLzCompress(2, s, n, d, cap); },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         size_t produced = 0;
         ksw::FastLzDecompress(s, n, d, cap, &produced);
         return produced;
       }},
      {"LZFSE",
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         return ksw::LzfseEncode(s, n, d, std::min(cap, n - 1), EncodeScratch().data());
       },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         size_t produced = 0;
         ksw::LzfseDecode(s, n, d, cap, DecodeScratch().data(), &produced);
         return produced;
       }},
      {"LZ4",
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         return size_t(LZ4_compress_default(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n), int(cap)));
       },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         return size_t(LZ4_decompress_safe(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n), int(cap)));
       }},
      {"zlib-1",
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         uLongf len = cap;
         return compress2(d, &len, s, n, 1) == Z_OK ? size_t(len) : size_t(0);
       },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
         uLongf len = cap;
         return uncompress(d, &len, s, n) == Z_OK ? size_t(len) : size_t(0);
       }},
  };
  return codecs;
}

// A compressed block: the codec's output, or the input itself when that did not shrink it.
struct Block {
  Bytes data;
  size_t size;
  bool stored;
};

std::vector<Block> CompressAll(const Codec& codec, size_t block_size, size_t* total) {
  const Bytes& corpus = Corpus();
  std::vector<Block> blocks;
  *total = 0;
  for (size_t at = 0; at < corpus.size(); at += block_size) {
    const size_t n = std::min(block_size, corpus.size() - at);
    Block b{Bytes(n + n / 10 + 64), n, false};
    const size_t m = codec.compress(corpus.data() + at, n, b.data.data(), b.data.size());
    if (m == 0 || m >= n) {
      b.data.assign(corpus.begin() + long(at), corpus.begin() + long(at + n));
      b.stored = true;
    } else {
      b.data.resize(m);
    }
    *total += b.data.size();
    blocks.push_back(std::move(b));
  }
  return blocks;
}

void BM_Compress(benchmark::State& state, const Codec* codec, size_t block_size) {
  size_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(CompressAll(*codec, block_size, &total));
  state.SetBytesProcessed(int64_t(state.iterations() * Corpus().size()));
  state.counters["ratio"] = 100.0 * double(total) / double(Corpus().size());
}

void BM_Decompress(benchmark::State& state, const Codec* codec, size_t block_size) {
  size_t total = 0;
  const std::vector<Block> blocks = CompressAll(*codec, block_size, &total);
  Bytes out(block_size);
  for (auto _ : state) {
    for (const Block& b : blocks) {
      if (b.stored) {
        std::memcpy(out.data(), b.data.data(), b.size);
      } else if (codec->decompress(b.data.data(), b.data.size(), out.data(), b.size) != b.size) {
        state.SkipWithError("a block did not decode");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * Corpus().size()));
  state.counters["ratio"] = 100.0 * double(total) / double(Corpus().size());
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t block_size : {size_t(64) << 10, size_t(256) << 10, size_t(1) << 20}) {
    const std::string size_name = std::to_string(block_size >> 10) + "K";
    for (const Codec& codec : Codecs()) {
      benchmark::RegisterBenchmark((std::string("compress/") + codec.name + "/" + size_name).c_str(), BM_Compress,
                                   &codec, block_size)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("decompress/") + codec.name + "/" + size_name).c_str(),
                                   BM_Decompress, &codec, block_size)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
