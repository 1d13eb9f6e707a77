// Helpers shared by the tests: scratch folders, whole-file reads and writes, test data, paths in the
// engine's form, threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/digest.h"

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

// a followed by b.
inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Deterministic test data.
Bytes RandomBytes(size_t n, uint32_t seed);
Bytes TextBytes(size_t n, uint32_t seed);  // word-like, compressible text

// The system's digest (MD5, SHA-1, SHA-256) of data; empty when the system fails.
Bytes DigestOf(plat::DigestKind kind, const Bytes& data);

// A path as the engine's UTF-16 name (in the Windows build with backslashes as separators).
std::u16string U16(const std::filesystem::path& p);
std::u16string U16(const std::string& utf8);
// The reverse: the path of a file the engine names (for instance a temporary file it made).
std::filesystem::path HostPath(const std::u16string& engineName);

// The host's shell (/bin/sh), for the real tools some tests compare with (zip, xz, python3, ...):
// natively the shell itself; in the Windows build the Unix shell that Wine starts for a Windows program.
// Returns the command's exit status (-1 when no shell ran it); its standard output and error in *output.
int RunHostShell(const std::string& command, std::string* output = nullptr);
// A path as the host's shell names it (in the Windows build the Unix path Wine maps it to); HostShellArg
// gives it quoted for the shell.
std::string HostShellPath(const std::filesystem::path& p);
std::string HostShellArg(const std::filesystem::path& p);

// True in the Windows build, whose test programs drive the engine's Win32 platform layer under Wine. The
// few expectations that are facts of one system depend on it: file permissions, names that differ only
// in case, Windows path forms, and the points where Wine behaves unlike Windows.
bool Win32Build();

// UTF-8 text as the engine's "ANSI" functions write it: UTF-8 itself natively; in the Win32 build the
// ANSI code page of Wine's default locale, Windows-1252, which holds the letters up to U+00FF asked for
// here (a letter outside them throws).
std::string AnsiText(const std::string& utf8);

// The last-write time of a file in the engine's unit, 100-nanosecond ticks (the file system may keep
// finer times, which a copy through the engine's file times does not carry).
int64_t WriteTimeTicks(const std::filesystem::path& p);

// The platform's map limit (plat::SetMapLimitForTest) for the length of a scope: views larger than
// `bytes` fail as when the address space is full.
class ScopedMapLimit {
 public:
  explicit ScopedMapLimit(uint64_t bytes);
  ~ScopedMapLimit();
  ScopedMapLimit(const ScopedMapLimit&) = delete;
  ScopedMapLimit& operator=(const ScopedMapLimit&) = delete;

 private:
  uint64_t before_;
};

// A thread that may call the engine (a std::thread, a Windows thread in the Windows build). Joined at
// destruction.
class TestThread {
 public:
  explicit TestThread(std::function<void()> body);
  ~TestThread();
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;
  TestThread(TestThread&& other) noexcept;
  void join();

 private:
  std::unique_ptr<std::function<void()>> body_;
  void* handle_ = nullptr;
};

// Folder of the reference format vectors (FastLZ, LZFSE).
std::filesystem::path FormatsDir();

}  // namespace ksw::test
