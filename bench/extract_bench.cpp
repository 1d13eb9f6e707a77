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
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/platform/utf.h"
#include "core/version/insert_version.h"
#include "core/version/multi_extract.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::u16string Wide(const fs::path& p) { return ksw::Utf8ToUtf16(p.string()); }

ZtkFile* Open(const fs::path& archive, uint32_t mode) {
  const std::u16string name = Wide(archive);
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  if (ZtkFileOpen(&param, &h, nullptr) != 0) return nullptr;
  const ZtkFeatureParam feature{1, 1, 0, 0};
  SetZtkFeatureParam(h, &feature);
  return h;
}

// Version 0 as reference only (from OLD), version 1 as patches against it (from NEW).
bool WriteReferenceArchive(const fs::path& archive, const fs::path& oldTree, const fs::path& newTree,
                           const std::vector<std::string>& names, int32_t ratio) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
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
  ZtkFile* h = Open(archive, kZtkModeRead);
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

Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"patch", "version", "file", "the", "of", "archive", "copy", "block", "index",
                                "stream", "\n", "int", "return", "struct", "const", "size", "(", ")", ";", "{", "}"};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 16);
  while (b.size() < n) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    b.insert(b.end(), w, w + std::strlen(w));
    b.push_back(' ');
  }
  b.resize(n);
  return b;
}

void Write(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct Trees {
  fs::path root;
  std::vector<std::string> names;
  uint64_t newBytes = 0;
  Trees() {
    root = fs::temp_directory_path() / ("ksw-extract-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "old");
    fs::create_directories(root / "new");
    std::mt19937 rng(7);
    for (int i = 0; i < 16; ++i) {
      const std::string name = "file" + std::to_string(i) + ".txt";
      const Bytes old = Text(256 * 1024, uint32_t(i));
      Bytes edited = old;
      for (size_t at = rng() % 20000; at + 64 < edited.size(); at += 10000 + rng() % 20000) {
        const Bytes words = Text(12 + rng() % 40, rng());
        edited.insert(edited.begin() + long(at), words.begin(), words.end());
      }
      Write(root / "old" / name, old);
      Write(root / "new" / name, edited);
      names.push_back(name);
      newBytes += edited.size();
    }
    if (!WriteReferenceArchive(root / "bench.ksw", root / "old", root / "new", names, 9)) std::abort();
  }
  ~Trees() {
    std::error_code ec;
    fs::remove_all(root, ec);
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

std::vector<std::string> ReadList(const fs::path& list) {
  std::ifstream in(list);
  std::vector<std::string> names;
  for (std::string rel; std::getline(in, rel);)
    if (!rel.empty()) names.push_back(rel);
  return names;
}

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
