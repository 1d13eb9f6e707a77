/*
 * Implements the shared test helpers. Scratch folders get a random name and are removed whole at
 * destruction, whole-file reads and writes throw on failure, test data is derived from a seed, and
 * paths convert between host form and the engine's UTF-16 names. Shell commands run through popen
 * natively and through the Wine helpers in the Windows build, which also give the path forms the
 * Unix shell sees. TestThread keeps its body on the heap so that the running thread's target
 * survives a move of the object.
 */
#include "support/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "support/word_text.h"
#ifdef _WIN32
#include "support/win32/windows_helpers.h"
#else
#include <sys/wait.h>
#endif

namespace ksw::test {

ScratchDir::ScratchDir() {
  // A name nobody else has: create_directory reports whether it made the folder or found it there.
  thread_local std::mt19937_64 rng(std::random_device{}() ^
                                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Up to 100 random names are tried. A name already taken returns false and another is drawn,
  // while a file-system error throws from create_directory itself.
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
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The value SetMapLimitForTest returns is kept and handed back to it by the destructor, so the
// limit in force before the scope comes back.
ScopedMapLimit::ScopedMapLimit(uint64_t bytes) : before_(plat::SetMapLimitForTest(bytes)) {}
ScopedMapLimit::~ScopedMapLimit() { plat::SetMapLimitForTest(before_); }

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  // The whole stream is read byte by byte into the vector, and an empty file gives an empty
  // vector.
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

Bytes DigestOf(plat::DigestKind kind, const Bytes& data) {
  plat::Digest* d = plat::DigestStart(kind);
  Bytes out(plat::DigestSize(kind));
  // The && chain stops at the first failing step, so a null digest is never updated and any
  // failure returns an empty vector, never a partly filled one.
  const bool ok = d && plat::DigestUpdate(d, data.data(), data.size()) && plat::DigestFinish(d, out.data());
  plat::DigestDestroy(d);
  return ok ? out : Bytes();
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // Each byte keeps the low 8 bits of one 32-bit draw, so one seed always yields the same bytes.
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes TextBytes(size_t n, uint32_t seed) { return WordText(n, seed); }

std::u16string U16(const std::filesystem::path& p) {
#ifdef _WIN32
  // Windows paths are UTF-16 already; the engine gets them with the system's separator, and a path rooted
  // without a drive ("/tmp/x", as the native tests write them) on the current drive, as the system
  // completes it ("Z:\tmp\x" under Wine, whose drive Z: shows the Unix root).
  std::filesystem::path w = p.has_root_directory() && !p.has_root_name() ? std::filesystem::absolute(p) : p;
  return w.make_preferred().u16string();
#else
  // Elsewhere the path's narrow string is taken as UTF-8.
  return Utf8ToUtf16(p.string());
#endif
}
std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }

std::filesystem::path HostPath(const std::u16string& engineName) {
#ifdef _WIN32
  return std::filesystem::path(engineName);
#else
  return Utf16ToUtf8(engineName);
#endif
}

int RunHostShell(const std::string& command, std::string* output) {
  std::string out;
#ifdef _WIN32
  const int status = win32::RunUnixShell(command, &out);
#else
  int status = -1;
  // The subshell with 2>&1 sends standard error into the same captured output as standard output.
  if (FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int raw = pclose(p);
    // Only a normal exit gives WEXITSTATUS; a signal or a failed pclose gives -1.
    status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
#endif
  // Output is set even when no shell ran, and is then empty.
  if (output) *output = std::move(out);
  return status;
}

std::string HostShellPath(const std::filesystem::path& p) {
#ifdef _WIN32
  return win32::UnixPathOf(p);
#else
  return p.string();
#endif
}

std::string HostShellArg(const std::filesystem::path& p) {
  const std::string s = HostShellPath(p);
  std::string q = "'";
  for (char c : s) {
    // Inside single quotes sh takes everything literally, so a quote closes, is escaped and
    // reopens: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

bool Win32Build() {
#ifdef _WIN32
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
    // Each remaining unit fits in one byte unchanged, for example U+00E9 becomes 0xE9.
    out.push_back(static_cast<char>(c));
  }
  return out;
}

int64_t WriteTimeTicks(const std::filesystem::path& p) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  // A tick is 10^-7 s, counted from the file clock's epoch; floor never rounds a time later than
  // the file's own.
  return std::chrono::floor<Ticks>(std::filesystem::last_write_time(p).time_since_epoch()).count();
}

TestThread::TestThread(std::function<void()> body) : body_(std::make_unique<std::function<void()>>(std::move(body))) {
  // The thread captures the address of the heap-held function, so moving the TestThread moves only
  // the unique_ptr and the thread's target stays valid.
  handle_ = new std::thread([f = body_.get()] { (*f)(); });
  if (!handle_) throw std::runtime_error("cannot start a thread");
}

TestThread::TestThread(TestThread&& other) noexcept : body_(std::move(other.body_)), handle_(other.handle_) {
  // Nulling the source's handle leaves exactly one object to join and delete the thread.
  other.handle_ = nullptr;
}

TestThread::~TestThread() { join(); }

void TestThread::join() {
  // A second join, or a join after a move, returns at once.
  if (!handle_) return;
  auto* t = static_cast<std::thread*>(handle_);
  t->join();
  delete t;
  handle_ = nullptr;
}

std::filesystem::path FormatsDir() { return KSW_FORMATS_DIR; }

}  // namespace ksw::test
