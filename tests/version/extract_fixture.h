// Shared by the extraction tests: a four-version fixture (text edits, a binary with a zeroed range,
// an empty file that fills and empties again, a file in a sub-folder that moves, a file added and
// later removed, a file that never changes) written with the engine's own insertion API into a
// compressed archive and into a reference archive; whole-folder reads; the extraction call with its
// callbacks; and checks that no temporary file is left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/static_array.h"
#include "core/container/directory_info.h"
#include "core/io/low_level_file.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/platform/utf.h"
#include "core/version/multi_extract.h"
#include "version/version_test_util.h"

namespace ksw::test {

namespace fs = std::filesystem;

// One file of a version: name in the version and contents; `previous` names its predecessor when it
// differs from the name (a moved file).
struct FixtureFile {
  std::string name;
  Bytes data;
  std::string previous;
};
using FixtureVersion = std::vector<FixtureFile>;

// Every file under a folder, by its path relative to the folder with '/' separators.
inline std::map<std::string, Bytes> ReadTree(const fs::path& root) {
  std::map<std::string, Bytes> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path());
  }
  return out;
}

inline std::map<std::string, Bytes> AsTree(const FixtureVersion& v) {
  std::map<std::string, Bytes> out;
  for (const FixtureFile& f : v) out[f.name] = f.data;
  return out;
}

// A whole file on disk or in memory, read through the engine's file layer.
inline Bytes ReadAny(const std::u16string& path) {
  Bytes out;
  LowLevelHandle* h = OpenLowLevel(path.c_str(), kLowLevelRead, 0, 0, 0, nullptr);
  EXPECT_NE(h, nullptr) << Utf16ToUtf8(path);
  if (!h) return out;
  uint8_t buffer[65536];
  for (uint32_t n; (n = LowLevelRead(h, buffer, sizeof buffer, nullptr)) > 0;) out.insert(out.end(), buffer, buffer + n);
  LowLevelClose(h, nullptr);
  return out;
}

inline void WriteTree(const fs::path& root, const FixtureVersion& v) {
  for (const FixtureFile& f : v) {
    fs::create_directories((root / f.name).parent_path());
    WriteFile(root / f.name, f.data);
  }
}

// The four versions.
inline std::vector<FixtureVersion> FourVersions() {
  const Bytes text0 = TextBytes(200000, 11);
  Bytes text1 = text0;
  const std::string edit = "an edit that was not there before ";
  text1.insert(text1.begin() + 1000, edit.begin(), edit.end());
  text1.erase(text1.begin() + 150000, text1.begin() + 150500);
  Bytes text2 = text1;
  text2.resize(170000);
  for (size_t i = 60000; i < 60040; ++i) text2[i] = 'X';
  Bytes text3 = text2;
  text3.insert(text3.begin(), edit.begin(), edit.end());

  const Bytes bin0 = RandomBytes(300000, 12);
  Bytes bin1 = bin0;
  std::fill(bin1.begin() + 100000, bin1.begin() + 150000, 0);
  Bytes bin2 = bin1;
  for (size_t i = 0; i < bin2.size(); i += 4099) bin2[i] ^= 0x5A;

  const Bytes sub0 = TextBytes(5000, 13);
  Bytes sub2 = sub0;
  sub2.insert(sub2.end(), edit.begin(), edit.end());
  const Bytes same = TextBytes(1000, 14);
  const Bytes added1 = TextBytes(3000, 15);
  Bytes added2 = added1;
  added2[10] = '#';
  const Bytes filled = {'n', 'o', 'w', ' ', 'f', 'u', 'l', 'l'};

  return {
      {{"text.txt", text0, ""}, {"bin.dat", bin0, ""}, {"empty.txt", {}, ""}, {"sub/deep/file.txt", sub0, ""},
       {"same.txt", same, ""}},
      {{"text.txt", text1, ""}, {"bin.dat", bin1, ""}, {"empty.txt", {}, ""}, {"sub/deep/file.txt", sub0, ""},
       {"same.txt", same, ""}, {"added.txt", added1, ""}},
      {{"text.txt", text2, ""}, {"bin.dat", bin2, ""}, {"empty.txt", filled, ""}, {"sub/deep/file.txt", sub2, ""},
       {"same.txt", same, ""}, {"added.txt", added2, ""}},
      {{"same.txt", same, ""}, {"text.txt", text3, ""}, {"bin.dat", bin2, ""}, {"empty.txt", {}, ""},
       {"sub/moved.txt", sub2, "sub/deep/file.txt"}},
  };
}

// A date of its own for every source file (whole milliseconds, years back), recorded by the insertion
// and expected on every extracted file.
inline fs::file_time_type FixtureDate(size_t version, size_t file) {
  using namespace std::chrono;
  static const auto base = floor<seconds>(fs::file_time_type::clock::now()) - hours(24 * 1000);
  return base + hours(24 * 40 * version) + minutes(7 * file) + milliseconds(123 + file);
}

// Writes the versions into a new archive: version 0 of `firstType` (1 reference only, 2 or 3), every
// later one as patches against the one before. Each version's files are written to dir/src<v>.
inline void WriteArchive(const fs::path& archive, const fs::path& dir, const std::vector<FixtureVersion>& versions,
                         uint32_t firstType, const ZtkFeatureParam& feature, int32_t ratio = -1) {
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &feature);
  ASSERT_NE(h, nullptr);
  for (size_t v = 0; v < versions.size(); ++v) {
    const fs::path src = dir / ("src" + std::to_string(v));
    FileList list(src);
    for (const FixtureFile& f : versions[v]) {
      fs::create_directories((src / f.name).parent_path());
      fs::path reference;
      uint32_t index = 0;
      if (v > 0) {
        const std::string& before = f.previous.empty() ? f.name : f.previous;
        for (size_t k = 0; k < versions[v - 1].size(); ++k) {
          if (versions[v - 1][k].name == before) {
            reference = dir / ("src" + std::to_string(v - 1)) / before;
            index = uint32_t(k);
          }
        }
      }
      list.Add(f.name, f.data, reference, index);
      fs::last_write_time(src / f.name, FixtureDate(v, list.count()));
    }
    const uint32_t type = v == 0 ? firstType : TYPEDIR_PATCHFROMPREVIOUS;
    ASSERT_EQ(Insert(h, type, list, ratio), 0) << "version " << v;
  }
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
}

// Records what the extraction's callbacks saw.
struct Callbacks {
  std::vector<uint32_t> events;            // extraction event codes in order
  std::vector<std::pair<uint32_t, std::u16string>> written;  // (version, target) of each file begun
  std::vector<int32_t> results;            // the result of each file ended, in order
  std::vector<std::u16string> questions;   // overwrite questions asked
  std::vector<int> answers;                // answers to give in turn (then kOverwriteWrite)
  std::vector<uint32_t> positions;

  static void OnEvent(uint32_t code, ExtractEventRecord* record, void* user) {
    auto* self = static_cast<Callbacks*>(user);
    self->events.push_back(code);
    if (code == kExtractEventFileBegins && record->targetPath)
      self->written.emplace_back(record->version, record->targetPath);
    if (code == kExtractEventFileEnds) self->results.push_back(record->result);
  }
  static int OnOverwrite(const char16_t* path, uint32_t, void* user) {
    auto* self = static_cast<Callbacks*>(user);
    self->questions.emplace_back(path);
    const size_t k = self->questions.size() - 1;
    return k < self->answers.size() ? self->answers[k] : kOverwriteWrite;
  }
  static void OnPosition(uint32_t position, uint32_t, void* user) {
    static_cast<Callbacks*>(user)->positions.push_back(position);
  }
};

// One extraction request.
struct ExtractRequest {
  uint32_t version = 0;
  uint32_t mode = kExtractModeByStep;  // for every file
  fs::path destination;                // empty: the names relative to the current folder
  fs::path baseFolder;                 // the caller's copy of version 0 (reference archives)
  bool toTemporary = false;
  bool ask = false;  // pass the overwrite question
  uint32_t rangeEnd = 0;
  std::vector<uint32_t> modes;  // when not empty, instead of `mode`
  bool flatten = false;
  uint32_t baseVersion = 0;
  const ExtractModeList* perVersion = nullptr;
};

struct ExtractResult {
  int result = -1;
  std::string error;  // the error block's file name and number, empty without a block
  int32_t errorNumber = 0;
  FileSet* finalSet = nullptr;
};

inline ExtractResult RunExtraction(const fs::path& archive, const ExtractRequest& q, Callbacks* cb = nullptr) {
  ExtractResult out;
  ZtkFile* h = OpenArchive(archive, kZtkModeRead);
  EXPECT_NE(h, nullptr);
  if (!h) return out;
  uint32_t count = 0;
  int read = 0;
  DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &read);
  EXPECT_NE(infos, nullptr);
  std::vector<uint32_t> modes = q.modes;
  if (modes.empty() && infos && q.version < count) modes.assign(infos[q.version]->fileCount, q.mode);
  const std::u16string dest = q.destination.empty() ? std::u16string() : U16(q.destination);
  const std::u16string base = q.baseFolder.empty() ? std::u16string() : U16(q.baseFolder);
  ErrorInfoBlock* err = nullptr;
  out.result = DoMultiExtracting(h, dest.empty() ? nullptr : dest.c_str(), q.toTemporary ? &out.finalSet : nullptr,
                                 q.toTemporary, q.version, infos, !base.empty(), q.baseVersion, base.c_str(), nullptr,
                                 uint32_t(modes.size()), modes.data(), q.perVersion, cb ? Callbacks::OnPosition : nullptr,
                                 cb, cb && q.ask ? Callbacks::OnOverwrite : nullptr, cb,
                                 cb ? Callbacks::OnEvent : nullptr, cb, 0, q.rangeEnd, q.flatten, 0, &err);
  if (err) {
    out.errorNumber = GetErrorNumber(err);
    const char16_t* name = ErrorFileName(err);
    out.error = name ? Utf16ToUtf8(name) : std::string();
    FreeErrorInfoBlock(err);
  }
  FreeAllDirInfo(infos, count);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  return out;
}

// Sends every temporary file of the engine into a folder of the test, and checks that none is left.
class TemporaryWatch {
 public:
  explicit TemporaryWatch(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    std::u16string f = U16(folder_) + u"/";
    SetTempDirectory(f.c_str());
  }
  ~TemporaryWatch() {
    SetTempDirectory(nullptr);
    SetVirtualFileNameMaximumMemory(0, 0);
  }
  // Every temporary file on disk or in memory.
  std::vector<std::string> Left() const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder_)) left.push_back(e.path().filename().string());
    StaticArray* files = GetVirtualFileArray();
    for (uint32_t i = 0; files && i < GetNbElemSA(files); ++i) {
      VirtualFile* const* f = static_cast<VirtualFile* const*>(GetElemPtrSA(files, i));
      left.push_back(Utf16ToUtf8((*f)->name));
    }
    return left;
  }

 private:
  fs::path folder_;
};

}  // namespace ksw::test
