#include "support/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/platform/utf.h"
#include "support/word_text.h"
#ifdef KSW_TEST_WINDOWS_THREADS
#include "support/win32/windows_helpers.h"
#endif

namespace ksw::test {

ScratchDir::ScratchDir() {
  // A name nobody else has: create_directory reports whether it made the folder or found it there.
  thread_local std::mt19937_64 rng(std::random_device{}() ^
                                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "ksw-test-%016llx", static_cast<unsigned long long>(rng()));
    if (std::filesystem::create_directory(base / name)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder in " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  WriteFile(p, Bytes(text.begin(), text.end()));
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes TextBytes(size_t n, uint32_t seed) { return WordText(n, seed); }

std::u16string U16(const std::filesystem::path& p) {
#ifdef KSW_TEST_UNIX_ROOT_DRIVE
  // The Win32 build runs under Wine, which shows the Unix root as this drive: the engine gets absolute
  // paths in their Windows form (drive letter, backslashes), as a Windows program would.
  if (p.is_absolute()) {
    std::string s = KSW_TEST_UNIX_ROOT_DRIVE + p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return Utf8ToUtf16(s);
  }
#endif
  return Utf8ToUtf16(p.string());
}
std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }

std::filesystem::path HostPath(const std::u16string& engineName) {
  std::string s = Utf16ToUtf8(engineName);
#ifdef KSW_TEST_UNIX_ROOT_DRIVE
  const std::string drive = KSW_TEST_UNIX_ROOT_DRIVE;
  const bool onDrive = s.size() > drive.size() && s.compare(0, drive.size(), drive) == 0 &&
                       (s[drive.size()] == '\\' || s[drive.size()] == '/');
  if (onDrive) s.erase(0, drive.size());
  std::replace(s.begin(), s.end(), '\\', '/');
#endif
  return s;
}

bool Win32Build() {
#ifdef KSW_TEST_UNIX_ROOT_DRIVE
  return true;
#else
  return false;
#endif
}

std::string AnsiText(const std::string& utf8) {
  if (!Win32Build()) return utf8;
  std::string out;
  for (const char16_t c : Utf8ToUtf16(utf8)) {
    // Windows-1252 differs from Latin-1 only in 0x80-0x9F, which these tests do not use.
    if (c >= 0x100 || (c >= 0x80 && c < 0xA0)) throw std::runtime_error("no Windows-1252 form in the test helper");
    out.push_back(static_cast<char>(c));
  }
  return out;
}

int64_t WriteTimeTicks(const std::filesystem::path& p) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::floor<Ticks>(std::filesystem::last_write_time(p).time_since_epoch()).count();
}

TestThread::TestThread(std::function<void()> body) : body_(std::make_unique<std::function<void()>>(std::move(body))) {
#ifdef KSW_TEST_WINDOWS_THREADS
  handle_ = win32::StartWindowsThread([](void* f) { (*static_cast<std::function<void()>*>(f))(); }, body_.get());
#else
  handle_ = new std::thread([f = body_.get()] { (*f)(); });
#endif
  if (!handle_) throw std::runtime_error("cannot start a thread");
}

TestThread::TestThread(TestThread&& other) noexcept : body_(std::move(other.body_)), handle_(other.handle_) {
  other.handle_ = nullptr;
}

TestThread::~TestThread() { join(); }

void TestThread::join() {
  if (!handle_) return;
#ifdef KSW_TEST_WINDOWS_THREADS
  win32::JoinWindowsThread(handle_);
#else
  auto* t = static_cast<std::thread*>(handle_);
  t->join();
  delete t;
#endif
  handle_ = nullptr;
}

std::filesystem::path FormatsDir() { return KSW_FORMATS_DIR; }

}  // namespace ksw::test
