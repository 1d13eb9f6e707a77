// Shared by the insertion and extraction benches: processor seconds, archives opened for the bench,
// lists of relative paths, and a synthetic pair of trees (16 text files of 256 KiB and a next version
// of each with an edit every 20 KiB or so).
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/container/ztk_file.h"
#include "core/platform/utf.h"
#include "support/word_text.h"

namespace ksw::bench {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Processor seconds of this process so far (all threads, user and system).
inline double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline std::u16string Wide(const fs::path& p) { return Utf8ToUtf16(p.string()); }

// Opens an archive with MD5 stored beside CRC-32, in the current format; null on failure.
inline ZtkFile* OpenBenchArchive(const fs::path& archive, uint32_t mode) {
  const std::u16string name = Wide(archive);
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  if (ZtkFileOpen(&param, &h, nullptr) != 0) return nullptr;
  const ZtkFeatureParam feature{1, 1, 0, 0};
  SetZtkFeatureParam(h, &feature);
  return h;
}

// The relative paths of a list file, one a line.
inline std::vector<std::string> ReadList(const fs::path& list) {
  std::ifstream in(list);
  std::vector<std::string> names;
  for (std::string rel; std::getline(in, rel);)
    if (!rel.empty()) names.push_back(rel);
  return names;
}

// Word-like text (the generator the tests use).
inline Bytes Text(size_t n, uint32_t seed) { return ksw::test::WordText(n, seed); }

inline void WriteBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Two versions of 16 text files under root/old and root/new, removed again with the object.
struct EditedTrees {
  fs::path root;
  std::vector<std::string> names;
  uint64_t newBytes = 0;
  explicit EditedTrees(const std::string& prefix) {
    root = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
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
      WriteBytes(root / "old" / name, old);
      WriteBytes(root / "new" / name, edited);
      names.push_back(name);
      newBytes += edited.size();
    }
  }
  ~EditedTrees() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  EditedTrees(const EditedTrees&) = delete;
  EditedTrees& operator=(const EditedTrees&) = delete;
};

}  // namespace ksw::bench
