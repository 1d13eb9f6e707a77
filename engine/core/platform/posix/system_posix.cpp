// POSIX platform layer: locks, system information, code pages (UTF-8 is the "ANSI" code page),
// string comparison and the console.
#include <locale.h>
#include <sys/mman.h>
#include <time.h>
#include <termios.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wctype.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/platform/platform.h"
#include "core/platform/posix/posix_common.h"
#include "core/platform/process.h"
#include "core/platform/utf.h"

namespace ksw::plat {

// The mutex is recursive, so the same thread may enter again. Each LockEnter still needs a
// matching LockLeave.
struct Lock {
  std::recursive_mutex mutex;
};

Lock* LockCreate() { return new (std::nothrow) Lock; }
void LockDestroy(Lock* lock) { delete lock; }
void LockEnter(Lock* lock) { lock->mutex.lock(); }
void LockLeave(Lock* lock) { lock->mutex.unlock(); }

// Milliseconds from the monotonic clock, cut to 32 bits, so the value wraps about every 49.7 days.
// Differences taken in uint32_t stay right across one wrap.
uint32_t TickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void* MemoryReserve(size_t bytes) {
  if (bytes == 0) {
    posix::Fail(kErrInvalidParameter);
    return nullptr;
  }
  // Reserves address space only: the pages have no access and no swap set aside until MemoryCommit
  // opens them.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    posix::Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  return p;
}

bool MemoryCommit(void* address, size_t bytes) {
  if (!address || bytes == 0) {
    posix::Fail(kErrInvalidParameter);
    return false;
  }
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // The range is rounded out to whole pages. With 4096-byte pages, address 0x1010 and 0x20 bytes
  // give first 0x1000 and end 0x2000, so one page becomes read and write.
  const uintptr_t first = uintptr_t(address) & ~(page - 1);
  const uintptr_t end = (uintptr_t(address) + bytes + page - 1) & ~(page - 1);
  if (mprotect(reinterpret_cast<void*>(first), end - first, PROT_READ | PROT_WRITE) != 0) {
    posix::Fail(kErrNotEnoughMemory);
    return false;
  }
  return true;
}

void MemoryRelease(void* base, size_t bytes) {
  if (base && bytes) munmap(base, bytes);
}

bool MemoryPreferLargePages(void* address, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only a hint: the result is false when MADV_HUGEPAGE is not defined or the kernel refuses the
  // advice.
  return address && bytes && madvise(address, bytes, MADV_HUGEPAGE) == 0;
#else
  (void)address;
  (void)bytes;
  return false;
#endif
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

uint64_t AddressSpaceBytes() {
  // What the process's limit allows, else what its pointers reach (a 64-bit user space: 128 TiB).
  const uint64_t reach = sizeof(void*) < 8 ? (uint64_t(1) << 32) : (uint64_t(1) << 47);
  struct rlimit limit{};
  // The limit is used only when it is below what pointers can reach. For example, an 8 GiB limit
  // gives 8 GiB, and no limit gives 128 TiB on a 64-bit build.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && uint64_t(limit.rlim_cur) < reach)
    return uint64_t(limit.rlim_cur);
  return reach;
}

uint32_t ProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? uint32_t(n) : 1;
}

bool WideApiSupported() { return true; }

// Accepts only text that strtoull reads to its end. "12abc", an empty value and "-5" are refused,
// and *value is left unchanged when refused.
bool EnvironmentNumber(const char* name, uint64_t* value) {
  const char* text = getenv(name);
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text, &end, 10);
  if (*end || text[0] == '-') return false;
  *value = v;
  return true;
}

struct Thread {
  std::thread thread;
};

// Returns nullptr when std::thread throws because the thread cannot start; otherwise body(arg)
// runs on the new thread.
Thread* ThreadStart(void (*body)(void*), void* arg) {
  try {
    return new Thread{std::thread(body, arg)};
  } catch (...) {
    return nullptr;
  }
}

// Blocks until the body returns, then frees the Thread, which must not be used again.
void ThreadJoin(Thread* thread) {
  if (!thread) return;
  thread->thread.join();
  delete thread;
}

// Unlike ErrorText, this counts the terminator in its result. "abc" needs outChars of at least 4
// and returns 4, and 0 means it did not fit.
size_t AnsiToWide(const char* in, char16_t* out, size_t outChars) {
  if (!in || !out || !outChars) return 0;
  const std::u16string w = Utf8ToUtf16(in);
  if (w.size() + 1 > outChars) return 0;
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return w.size() + 1;
}

bool AnsiCodePageIsUtf8() { return true; }

size_t WideToAnsi(const char16_t* in, char* out, size_t outBytes) {
  // Like the Windows conversion to a UTF-8 code page, text with an unpaired surrogate has no ANSI form.
  if (!in || !out || !outBytes || !IsWellFormedUtf16(in)) return 0;
  const std::string s = Utf16ToUtf8(in);
  if (s.size() + 1 > outBytes) return 0;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return s.size() + 1;
}

namespace {

locale_t Utf8Locale() {
  static locale_t loc = [] {
    // The locale is built once for the whole process. When "C.UTF-8" is missing it falls back to
    // "C", so how far case folding reaches then depends on the C library.
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

uint32_t NextCodePoint(const char16_t*& s) {
  uint32_t c = *s++;
  // A high surrogate followed by a low one becomes a single code point: D83D DE00 gives 0x3D<<10 +
  // 0x200 + 0x10000 = 0x1F600. An unpaired surrogate is returned as it stands.
  if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
  return c;
}

}  // namespace

// Compares by code point rather than by UTF-16 unit and stops at the first difference or a shared
// terminator. A string that is a prefix of the other sorts first, because 0 is the smallest value.
int CompareWide(const char16_t* a, const char16_t* b, bool ignoreCase) {
  for (;;) {
    uint32_t ca = NextCodePoint(a);
    uint32_t cb = NextCodePoint(b);
    if (ignoreCase) {
      ca = uint32_t(towlower_l(wint_t(ca), Utf8Locale()));
      cb = uint32_t(towlower_l(wint_t(cb), Utf8Locale()));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CompareAnsi(const char* a, const char* b, bool ignoreCase) {
  return CompareWide(Utf8ToUtf16(a).c_str(), Utf8ToUtf16(b).c_str(), ignoreCase);
}

void ConsoleWriteWide(const char16_t* text) {
  const std::string s = Utf16ToUtf8(text);
  std::fwrite(s.data(), 1, s.size(), stdout);
}

int ConsoleReadKey() {
  // The flush lets a pending prompt appear before the wait.
  std::fflush(stdout);
  unsigned char c = 0;
  if (isatty(STDIN_FILENO)) {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios raw = saved;
      // Line buffering and echo are turned off for one byte only, and the saved settings come back
      // right after the read. The result is -1 at end of input or on error.
      raw.c_lflag &= ~(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      return n == 1 ? c : -1;
    }
  }
  const ssize_t n = read(STDIN_FILENO, &c, 1);
  return n == 1 ? c : -1;
}

bool ConsoleOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

// POSIX hands a program its arguments only: there is no command line to give.
const char16_t* SystemCommandLine() { return nullptr; }

void AllowMisalignedAccess() {}

}  // namespace ksw::plat
