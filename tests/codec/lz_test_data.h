// Inputs shared by the FastLZ and LZFSE tests: the reference vectors and generated data of each kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ksw::test {

// A reference vector file (tests/data/formats/<name>).
inline Bytes Vector(const std::string& name) { return ReadFile(FormatsDir() / name); }

// Names of the vector inputs that have compressed forms (NAME.in plus NAME.<codec>).
inline const std::vector<std::string>& VectorNames() {
  static const std::vector<std::string> names = {"one",       "text100",    "mixed4k",    "mixed64k",
                                                 "mixed256k", "repeat300k", "random200k", "run5k"};
  return names;
}

enum class DataKind { kText, kBinary, kRepetitive, kRandom, kMixed };

inline const char* KindName(DataKind k) {
  switch (k) {
    case DataKind::kText: return "text";
    case DataKind::kBinary: return "binary";
    case DataKind::kRepetitive: return "repetitive";
    case DataKind::kRandom: return "random";
    case DataKind::kMixed: return "mixed";
  }
  return "?";
}

// n bytes of the given kind. Binary is little-endian records with counters and small values, like
// tables in executables; repetitive repeats one 100-line period; mixed tiles the mixed256k vector.
inline Bytes MakeData(DataKind kind, size_t n, uint32_t seed = 1) {
  switch (kind) {
    case DataKind::kText: return TextBytes(n, seed);
    case DataKind::kRandom: return RandomBytes(n, seed);
    case DataKind::kBinary: {
      Bytes b;
      b.reserve(n + 16);
      uint32_t counter = seed, x = seed * 2654435761u;
      while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        const uint32_t fields[4] = {counter++, (x >> 16) % 1000, 0xFF00u | (x >> 28), counter * 16};
        for (uint32_t f : fields)
          for (int i = 0; i < 4; ++i) b.push_back(uint8_t(f >> (8 * i)));
      }
      b.resize(n);
      return b;
    }
    case DataKind::kRepetitive: {
      Bytes b;
      b.reserve(n + 64);
      for (unsigned i = 0; b.size() < n; ++i) {
        const std::string line = "record " + std::to_string(i % 100) + ": the same payload again\n";
        b.insert(b.end(), line.begin(), line.end());
      }
      b.resize(n);
      return b;
    }
    case DataKind::kMixed: {
      const Bytes tile = Vector("mixed256k.in");
      Bytes b;
      b.reserve(n);
      while (b.size() < n) b.insert(b.end(), tile.begin(), tile.begin() + std::min(tile.size(), n - b.size()));
      return b;
    }
  }
  return {};
}

}  // namespace ksw::test
