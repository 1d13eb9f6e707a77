// Shared by the version tests: archives opened through ZtkFile, lists of files to insert written to
// scratch folders, progress recorders, and a file with the same size and CRC-32 as another.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/container/ztk_file.h"
#include "core/version/insert_version.h"
#include "support/archive_check.h"
#include "support/archive_contents.h"
#include "support/test_support.h"

namespace ksw::test {

// Archive forms: the current one with MD5 digests, the first generation's, and the current one with
// every digest.
constexpr ZtkFeatureParam kCurrent{1, 1, 0, 0};
constexpr ZtkFeatureParam kFirstGeneration{0, 1, 0, 0};
constexpr ZtkFeatureParam kAllDigests{1, 1, 1, 1};

inline uint32_t Crc(const Bytes& b) { return uint32_t(crc32_z(0, b.data(), b.size())); }

// Opens (mode 12 creates) an archive; null on failure.
inline ZtkFile* OpenArchive(const std::filesystem::path& p, uint32_t mode, const ZtkFeatureParam* feature = nullptr) {
  const std::u16string name = U16(p);
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  if (ZtkFileOpen(&param, &h, nullptr) != 0) return nullptr;
  if (feature) SetZtkFeatureParam(h, feature);
  return h;
}

// The entries of one version: each file is written into the list's folder first.
class FileList {
 public:
  explicit FileList(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path PathOf(const std::string& name) const { return folder_ / name; }

  // A file read from disk; with a reference path it becomes a patch in a patch version.
  size_t Add(const std::string& name, const Bytes& data, const std::filesystem::path& reference = {},
             uint32_t previousIndex = 0) {
    WriteFile(folder_ / name, data);
    FileToAdd e{};
    e.name = Keep(U16(name));
    e.sourcePath = Keep(U16(folder_ / name));
    if (!reference.empty()) e.referencePath = Keep(U16(reference));
    e.previousIndex = previousIndex;
    entries.push_back(e);
    return entries.size() - 1;
  }
  // A file the caller declares identical to the previous version's file `previousIndex`.
  size_t AddIdentical(const std::string& name, const Bytes& data, uint32_t previousIndex) {
    FileToAdd e{};
    e.name = Keep(U16(name));
    e.identical = 1;
    e.previousIndex = previousIndex;
    e.size = data.size();
    e.crc = Crc(data);
    entries.push_back(e);
    return entries.size() - 1;
  }
  FileToAdd& operator[](size_t i) { return entries[i]; }
  const char16_t* Keep(std::u16string s) {
    texts_.push_back(std::move(s));
    return texts_.back().c_str();
  }
  uint32_t count() const { return uint32_t(entries.size()); }

  std::vector<FileToAdd> entries;

 private:
  std::filesystem::path folder_;
  std::deque<std::u16string> texts_;
};

// Inserts with the given settings (compress ratio -1: no CompressionParam at all).
inline int Insert(ZtkFile* h, uint32_t type, FileList& files, int32_t ratio = -1, ProgressCallback cb = nullptr,
                  uintptr_t user = 0, const char16_t* name = nullptr, const char16_t* comment = nullptr,
                  ErrorInfoBlock** err = nullptr, uint32_t storeBack = 0) {
  CompressionParam param;
  InitDefaultCompressionParam(&param);
  param.compressratio = ratio;
  return InsertDirectoryinZtkFile(h, type, files.count(), files.entries.data(), storeBack, name, comment,
                                  ratio == -1 ? nullptr : &param, cb, user, err);
}

// Calls a std::function for every progress event (user value: the function's address).
using ProgressFn = std::function<int(ProgressRecord*)>;
inline int CallProgressFn(ProgressRecord* r) { return (*reinterpret_cast<ProgressFn*>(r->user))(r); }
inline uintptr_t UserOf(ProgressFn& f) { return reinterpret_cast<uintptr_t>(&f); }

// Reads back every version (failing the test with the reader's message).
inline std::vector<StoredVersion> Contents(const std::filesystem::path& archive,
                                           const std::map<std::u16string, Bytes>& references = {}) {
  std::vector<StoredVersion> versions;
  std::string error;
  EXPECT_TRUE(ReadArchiveContents(archive, &versions, &error, references)) << error;
  return versions;
}

// A copy of `data` that differs at `changeAt` and has the same size and CRC-32: four bytes at
// `fixAt` (not overlapping changeAt) are solved for, CRC-32 being affine in the data.
inline Bytes SameCrcDifferentBytes(const Bytes& data, size_t changeAt, size_t fixAt) {
  Bytes out = data;
  out[changeAt] ^= 0x5A;
  for (int k = 0; k < 4; ++k) out[fixAt + k] = 0;
  const uint32_t base = Crc(out), target = Crc(data);
  uint32_t column[32];
  for (int b = 0; b < 32; ++b) {
    Bytes probe = out;
    probe[fixAt + b / 8] ^= uint8_t(1u << (b % 8));
    column[b] = Crc(probe) ^ base;
  }
  // Solve sum(x_b * column[b]) = base ^ target over GF(2).
  uint32_t rows[32], want = base ^ target;
  for (int r = 0; r < 32; ++r) {
    rows[r] = 0;
    for (int b = 0; b < 32; ++b) rows[r] |= ((column[b] >> r) & 1u) << b;
  }
  uint32_t rhs[32];
  for (int r = 0; r < 32; ++r) rhs[r] = (want >> r) & 1u;
  int pivotRow[32];
  int row = 0;
  for (int b = 0; b < 32 && row < 32; ++b) {
    int p = row;
    while (p < 32 && !((rows[p] >> b) & 1u)) ++p;
    if (p == 32) continue;
    std::swap(rows[p], rows[row]);
    std::swap(rhs[p], rhs[row]);
    for (int r = 0; r < 32; ++r) {
      if (r != row && ((rows[r] >> b) & 1u)) rows[r] ^= rows[row], rhs[r] ^= rhs[row];
    }
    pivotRow[row] = b;
    ++row;
  }
  uint32_t x = 0;
  for (int r = 0; r < row; ++r)
    if (rhs[r]) x |= 1u << pivotRow[r];
  for (int b = 0; b < 32; ++b)
    if ((x >> b) & 1u) out[fixAt + b / 8] ^= uint8_t(1u << (b % 8));
  return out;
}

}  // namespace ksw::test
