// Inserting versions: throughput and archive size. Two modes:
//   insert_bench [benchmark flags]       synthetic trees (Google Benchmark): a first version of text
//                                        files compressed, and a second one with scattered edits
//                                        inserted as patches, at compress ratios 9, 39 (xz) and 179
//                                        (Zstandard).
//   insert_bench --version0 OLD LIST ARCHIVE [--ratio R]
//   insert_bench --version1 OLD NEW LIST ARCHIVE [--ratio R]
//                                        the files named in LIST (relative paths, one a line) under
//                                        OLD inserted as a new archive's compressed version 0, or under
//                                        NEW as the patch version 1 against OLD; bench/run-insert-bench
//                                        times them beside other tools. Prints the engine's own
//                                        processor seconds and the archive's size afterwards.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "version_bench_support.h"
#include "core/version/insert_version.h"

namespace {

using namespace ksw::bench;

// One version's entries with the strings they point to.
struct Version {
  std::vector<std::u16string> texts;
  std::vector<FileToAdd> entries;
  void Add(const std::string& name, const fs::path& source, const fs::path& reference, uint32_t index) {
    texts.reserve(texts.size() + 3);
    texts.push_back(ksw::Utf8ToUtf16(name));
    texts.push_back(Wide(source));
    texts.push_back(reference.empty() ? std::u16string() : Wide(reference));
    FileToAdd e{};
    e.previousIndex = index;
    entries.push_back(e);
  }
  // Pointers are taken once every string is in place.
  void Bind() {
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = texts[3 * i].c_str();
      entries[i].sourcePath = texts[3 * i + 1].c_str();
      entries[i].referencePath = texts[3 * i + 2].empty() ? nullptr : texts[3 * i + 2].c_str();
    }
  }
};

int InsertVersion(ZtkFile* h, uint32_t type, Version& v, int32_t ratio) {
  v.Bind();
  CompressionParam param;
  InitDefaultCompressionParam(&param);
  param.compressratio = ratio;
  return InsertDirectoryinZtkFile(h, type, uint32_t(v.entries.size()), v.entries.data(), 0, nullptr, nullptr, &param,
                                  nullptr, 0, nullptr);
}

// ---- synthetic trees -----------------------------------------------------------------------------

EditedTrees& SyntheticTrees() {
  static EditedTrees trees("ksw-insert-bench-");
  return trees;
}

void BM_InsertPatchVersion(benchmark::State& state) {
  EditedTrees& t = SyntheticTrees();
  const int32_t ratio = int32_t(state.range(0));
  const fs::path archive = t.root / "bench.ksw";
  uint64_t size0 = 0, size1 = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ZtkFile* h = OpenBenchArchive(archive, kZtkModeCreate);
    Version v0, v1;
    for (size_t i = 0; i < t.names.size(); ++i) {
      v0.Add(t.names[i], t.root / "old" / t.names[i], {}, 0);
      v1.Add(t.names[i], t.root / "new" / t.names[i], t.root / "old" / t.names[i], uint32_t(i));
    }
    if (InsertVersion(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, ratio) != 0) state.SkipWithError("version 0 failed");
    size0 = fs::file_size(archive);
    state.ResumeTiming();
    if (InsertVersion(h, TYPEDIR_PATCHFROMPREVIOUS, v1, ratio) != 0) state.SkipWithError("version 1 failed");
    state.PauseTiming();
    ZtkClose(h, nullptr);
    size1 = fs::file_size(archive);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * t.newBytes));
  state.counters["version0_bytes"] = double(size0);
  state.counters["version1_increment"] = double(size1 - size0);
}

void BM_InsertCompressedVersion(benchmark::State& state) {
  EditedTrees& t = SyntheticTrees();
  const int32_t ratio = int32_t(state.range(0));
  const fs::path archive = t.root / "bench0.ksw";
  uint64_t oldBytes = 0;
  for (auto _ : state) {
    ZtkFile* h = OpenBenchArchive(archive, kZtkModeCreate);
    Version v0;
    for (const std::string& n : t.names) v0.Add(n, t.root / "old" / n, {}, 0);
    if (InsertVersion(h, TYPEDIR_FILEINSERTING_DEFLATE, v0, ratio) != 0) state.SkipWithError("version 0 failed");
    ZtkClose(h, nullptr);
  }
  for (const std::string& n : t.names) oldBytes += fs::file_size(t.root / "old" / n);
  state.SetBytesProcessed(int64_t(state.iterations() * oldBytes));
  state.counters["archive_bytes"] = double(fs::file_size(archive));
}

BENCHMARK(BM_InsertCompressedVersion)->Arg(9)->Arg(39)->Arg(179)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertPatchVersion)->Arg(9)->Arg(39)->Arg(179)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- real trees for bench/run-insert-bench --------------------------------------------------------

int FileMode(int argc, char** argv) {
  const bool first = std::strcmp(argv[1], "--version0") == 0;
  const int fixed = first ? 5 : 6;
  if (argc < fixed) {
    std::fprintf(stderr,
                 "usage: %s --version0 OLD LIST ARCHIVE [--ratio R] | --version1 OLD NEW LIST ARCHIVE [--ratio R]\n",
                 argv[0]);
    return 2;
  }
  int32_t ratio = 9;
  for (int i = fixed; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--ratio") == 0) ratio = std::atoi(argv[i + 1]);
  const fs::path oldTree = argv[2], newTree = first ? fs::path() : fs::path(argv[3]);
  const fs::path list = argv[first ? 3 : 4], archive = argv[first ? 4 : 5];
  Version v;
  uint32_t index = 0;
  for (const std::string& rel : ReadList(list)) {
    if (first)
      v.Add(rel, oldTree / rel, {}, 0);
    else
      v.Add(rel, newTree / rel, oldTree / rel, index);
    ++index;
  }
  ZtkFile* h = OpenBenchArchive(archive, first ? kZtkModeCreate : kZtkModeReadWrite);
  if (!h) {
    std::fprintf(stderr, "cannot open the archive\n");
    return 1;
  }
  const double t0 = ProcessorSeconds();
  const int r = InsertVersion(h, first ? TYPEDIR_FILEINSERTING_DEFLATE : TYPEDIR_PATCHFROMPREVIOUS, v, ratio);
  const double secs = ProcessorSeconds() - t0;
  const int closed = ZtkClose(h, nullptr);
  if (r != 0 || closed != 0) {
    std::fprintf(stderr, "inserting failed: %d %d\n", r, closed);
    return 1;
  }
  std::printf("%.6f %llu\n", secs, static_cast<unsigned long long>(fs::file_size(archive)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version0") == 0 || std::strcmp(argv[1], "--version1") == 0))
    return FileMode(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
