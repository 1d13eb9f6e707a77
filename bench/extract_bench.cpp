// Extracting versions: throughput of rebuilding a patch version from base files. Two modes:
//   extract_bench [benchmark flags]      synthetic trees (Google Benchmark): 16 text files of 256 KiB
//                                        as a reference version 0 (the base files on disk) and a
//                                        version 1 of scattered edits; version 1 extracted by step,
//                                        in place and by merging.
//   extract_bench --reference OLD NEW LIST ARCHIVE [--ratio R]
//                                        writes a new archive: the files named in LIST (relative
//                                        paths, one a line) under OLD as reference version 0, under
//                                        NEW as version 1 (patches against OLD).
//   extract_bench --extract ARCHIVE BASE DEST [--mode M] [--repeat N]
//                                        extracts version 1 into DEST from the base files in BASE
//                                        (in place works on a fresh copy of BASE each run); prints
//                                        the median processor seconds of the extraction itself.
// bench/run-extract-bench times these on real version pairs beside other tools' patch application.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "version_bench_support.h"
#include "core/container/directory_info.h"
#include "core/version/insert_version.h"
#include "core/version/multi_extract.h"

namespace {

using namespace ksw::bench;

// Version 0 as reference only (from OLD), version 1 as patches against it (from NEW).
bool WriteReferenceArchive(const fs::path& archive, const fs::path& oldTree, const fs::path& newTree,
                           const std::vector<std::string>& names, int32_t ratio) {
  ZtkFile* h = OpenBenchArchive(archive, kZtkModeCreate);
  if (!h) return false;
  CompressionParam param;
  InitDefaultCompressionParam(&param);
  param.compressratio = ratio;
  std::vector<std::u16string> texts;
  texts.reserve(names.size() * 4);
  std::vector<FileToAdd> v0, v1;
  for (size_t i = 0; i < names.size(); ++i) {
    texts.push_back(ksw::Utf8ToUtf16(names[i]));
    const char16_t* name = texts.back().c_str();
    texts.push_back(Wide(oldTree / names[i]));
    const char16_t* old = texts.back().c_str();
    texts.push_back(Wide(newTree / names[i]));
    const char16_t* fresh = texts.back().c_str();
    FileToAdd e{};
    e.name = name;
    e.sourcePath = old;
    v0.push_back(e);
    e.sourcePath = fresh;
    e.referencePath = old;
    e.previousIndex = uint32_t(i);
    v1.push_back(e);
  }
  const bool ok = InsertDirectoryinZtkFile(h, TYPEDIR_FILECRCONLY, uint32_t(v0.size()), v0.data(), 0, nullptr, nullptr,
                                           &param, nullptr, 0, nullptr) == 0 &&
                  InsertDirectoryinZtkFile(h, TYPEDIR_PATCHFROMPREVIOUS, uint32_t(v1.size()), v1.data(), 0, nullptr,
                                           nullptr, &param, nullptr, 0, nullptr) == 0;
  return ZtkClose(h, nullptr) == 0 && ok;
}

// Extracts version 1 of a reference archive; the extraction's processor seconds, or -1.
double ExtractVersion1(const fs::path& archive, const fs::path& base, const fs::path& dest, uint32_t mode) {
  ZtkFile* h = OpenBenchArchive(archive, kZtkModeRead);
  if (!h) return -1;
  uint32_t count = 0;
  int read = 0;
  DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &read);
  double secs = -1;
  if (infos && count >= 2) {
    std::vector<uint32_t> modes(infos[1]->fileCount, mode);
    const std::u16string d = Wide(dest), b = Wide(base);
    const double t0 = ProcessorSeconds();
    const int r = DoMultiExtracting(h, d.c_str(), nullptr, 0, 1, infos, 1, 0, b.c_str(), nullptr,
                                    uint32_t(modes.size()), modes.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (r == 1) secs = ProcessorSeconds() - t0;
  }
  FreeAllDirInfo(infos, count);
  ZtkClose(h, nullptr);
  return secs;
}

void CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// ---- synthetic trees -----------------------------------------------------------------------------

// The synthetic trees with their archive: version 0 the old tree as reference only, version 1 the new.
struct Trees : EditedTrees {
  Trees() : EditedTrees("ksw-extract-bench-") {
    if (!WriteReferenceArchive(root / "bench.ksw", root / "old", root / "new", names, 9)) std::abort();
  }
};

Trees& SyntheticTrees() {
  static Trees trees;
  return trees;
}

void BM_ExtractVersion1(benchmark::State& state) {
  Trees& t = SyntheticTrees();
  const uint32_t mode = uint32_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CopyTree(t.root / "old", t.root / "base");
    std::error_code ec;
    fs::remove_all(t.root / "out", ec);
    state.ResumeTiming();
    if (ExtractVersion1(t.root / "bench.ksw", t.root / "base", t.root / "out", mode) < 0)
      state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * t.newBytes));
}

BENCHMARK(BM_ExtractVersion1)
    ->Arg(kExtractModeByStep)
    ->Arg(kExtractModeInPlace)
    ->Arg(kExtractModeMerging)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- real trees for bench/run-extract-bench -------------------------------------------------------

int FileMode(int argc, char** argv) {
  if (std::strcmp(argv[1], "--reference") == 0 && argc >= 6) {
    int32_t ratio = 9;
    for (int i = 6; i + 1 < argc; i += 2)
      if (std::strcmp(argv[i], "--ratio") == 0) ratio = std::atoi(argv[i + 1]);
    if (!WriteReferenceArchive(argv[5], argv[2], argv[3], ReadList(argv[4]), ratio)) {
      std::fprintf(stderr, "writing the archive failed\n");
      return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(fs::file_size(argv[5])));
    return 0;
  }
  if (std::strcmp(argv[1], "--extract") == 0 && argc >= 5) {
    uint32_t mode = kExtractModeByStep;
    int repeat = 3;
    for (int i = 5; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--mode") == 0) mode = uint32_t(std::atoi(argv[i + 1]));
      if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    const fs::path dest = argv[4];
    const fs::path base = dest.string() + ".base";
    std::vector<double> secs;
    for (int k = 0; k < repeat; ++k) {
      CopyTree(argv[3], base);  // in place consumes its base files
      std::error_code ec;
      fs::remove_all(dest, ec);
      const double s = ExtractVersion1(argv[2], base, dest, mode);
      if (s < 0) {
        std::fprintf(stderr, "extraction failed\n");
        return 1;
      }
      secs.push_back(s);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    std::sort(secs.begin(), secs.end());
    std::printf("%.6f\n", secs[secs.size() / 2]);
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s --reference OLD NEW LIST ARCHIVE [--ratio R] | --extract ARCHIVE BASE DEST [--mode M] "
               "[--repeat N]\n",
               argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--reference") == 0 || std::strcmp(argv[1], "--extract") == 0))
    return FileMode(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
