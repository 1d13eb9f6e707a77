// Helpers shared by the tests: scratch folders, whole-file reads and writes, test data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ksw::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system temp folder, removed with everything in it at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

Bytes ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const Bytes& data);
void WriteFile(const std::filesystem::path& p, const std::string& text);

// Deterministic test data.
Bytes RandomBytes(size_t n, uint32_t seed);
Bytes TextBytes(size_t n, uint32_t seed);  // word-like, compressible text

// A path as the engine's UTF-16 name. In the Win32 build an absolute path becomes the Windows path under
// which the program sees it ("Z:\tmp\..."); relative paths and names pass unchanged.
std::u16string U16(const std::filesystem::path& p);
std::u16string U16(const std::string& utf8);

// Folder of the reference format vectors (FastLZ, LZFSE).
std::filesystem::path FormatsDir();

}  // namespace ksw::test
