// Win32 platform layer: locks, system information, code pages, string comparison, the console and
// error texts, through the Windows services (critical sections, GlobalMemoryStatusEx, GetSystemInfo,
// GetVersion, MultiByteToWideChar/WideCharToMultiByte with CP_ACP, lstrcmpW/lstrcmpiW, _getch,
// GetCommandLineW/GetCommandLineA, SetErrorMode, GetLastError and FormatMessage).
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/platform/platform.h"
#include "core/platform/process.h"
#include "core/platform/win32/narrow_api.h"
#include "core/platform/win32/win32_text.h"

namespace ksw::plat {

// The engine's lock is a CRITICAL_SECTION and nothing else, so that a host can install its own critical
// section as the engine's lock (SetVirtualFileNameSpaceMutex) and get the engine's back as one.
struct Lock {
  CRITICAL_SECTION section;
};
static_assert(sizeof(Lock) == sizeof(CRITICAL_SECTION) && offsetof(Lock, section) == 0,
              "a Lock must be usable as a CRITICAL_SECTION");

Lock* LockCreate() {
  Lock* lock = new (std::nothrow) Lock;
  if (lock) InitializeCriticalSection(&lock->section);
  return lock;
}

void LockDestroy(Lock* lock) {
  if (!lock) return;
  DeleteCriticalSection(&lock->section);
  delete lock;
}

void LockEnter(Lock* lock) { EnterCriticalSection(&lock->section); }
void LockLeave(Lock* lock) { LeaveCriticalSection(&lock->section); }

uint32_t TickCount() { return GetTickCount(); }

void* MemoryReserve(size_t bytes) {
  if (bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool MemoryCommit(void* address, size_t bytes) {
  if (!address || bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return VirtualAlloc(address, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void MemoryRelease(void* base, size_t) {
  if (base) VirtualFree(base, 0, MEM_RELEASE);
}

// Large pages need a privilege ordinary accounts lack; the memory stays as it is.
bool MemoryPreferLargePages(void*, size_t) { return false; }

// The memory figures of the system. GlobalMemoryStatusEx is looked up by name: systems before Windows 2000
// lack it and have only GlobalMemoryStatus, whose 32-bit fields saturate at 4 GiB.
static MEMORYSTATUSEX MemoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  using StatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
  if (HMODULE kernel = GetModuleHandleA("KERNEL32.DLL")) {
    if (auto statusEx = reinterpret_cast<StatusEx>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalMemoryStatusEx")))) {
      if (statusEx(&status)) return status;
    }
  }
  MEMORYSTATUS old{};
  old.dwLength = sizeof old;
  GlobalMemoryStatus(&old);
  status.ullTotalPhys = old.dwTotalPhys;
  status.ullTotalVirtual = old.dwTotalVirtual;
  return status;
}

uint64_t PhysicalMemoryBytes() { return MemoryStatus().ullTotalPhys; }

// The user part of the address space (a 32-bit program: 2 GiB, 4 GiB when large-address-aware on a 64-bit
// system).
uint64_t AddressSpaceBytes() { return MemoryStatus().ullTotalVirtual; }

uint32_t ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

bool EnvironmentNumber(const char* name, uint64_t* value) {
  char text[32];
  const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
  if (n == 0 || n >= sizeof text) return false;
  uint64_t v = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9' || v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + uint64_t(text[i] - '0');
  }
  *value = v;
  return true;
}

struct Thread {
  HANDLE handle;
  void (*body)(void*);
  void* arg;
};

namespace {
DWORD WINAPI RunThreadBody(LPVOID p) {
  Thread* t = static_cast<Thread*>(p);
  t->body(t->arg);
  return 0;
}
}  // namespace

Thread* ThreadStart(void (*body)(void*), void* arg) {
  Thread* t = new (std::nothrow) Thread{nullptr, body, arg};
  if (!t) return nullptr;
  t->handle = CreateThread(nullptr, 0, RunThreadBody, t, 0, nullptr);
  if (!t->handle) {
    delete t;
    return nullptr;
  }
  return t;
}

void ThreadJoin(Thread* thread) {
  if (!thread) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

namespace {
std::atomic<bool> gForceNarrowApi{false};
}  // namespace

void win32::ForceNarrowApi(bool on) { gForceNarrowApi = on; }

// The high bit of GetVersion is set on the Windows 9x family, which has no wide file functions.
bool WideApiSupported() { return (GetVersion() & 0x80000000u) == 0 && !gForceNarrowApi; }

size_t AnsiToWide(const char* in, char16_t* out, size_t outChars) {
  if (!in || !out || !outChars) return 0;
  const int n = MultiByteToWideChar(CP_ACP, 0, in, -1, win32::Wide(out), win32::ClampInt(outChars));
  return n > 0 ? size_t(n) : 0;
}

bool AnsiCodePageIsUtf8() { return GetACP() == CP_UTF8; }

size_t WideToAnsi(const char16_t* in, char* out, size_t outBytes) {
  if (!in || !out || !outBytes) return 0;
  return win32::WideToCodePage(CP_ACP, in, out, outBytes);
}

int CompareWide(const char16_t* a, const char16_t* b, bool ignoreCase) {
  const int r = ignoreCase ? lstrcmpiW(win32::Wide(a), win32::Wide(b)) : lstrcmpW(win32::Wide(a), win32::Wide(b));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CompareAnsi(const char* a, const char* b, bool ignoreCase) {
  const int r = ignoreCase ? lstrcmpiA(a, b) : lstrcmpA(a, b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

namespace {

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

bool ConsoleOutputIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

void ConsoleWriteWide(const char16_t* text) {
  if (!text) return;
  // Text written through the C library may still sit in its buffer: keep the order of the output.
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const size_t len = std::char_traits<char16_t>::length(text);
  if (IsConsole(out)) {
    DWORD written = 0;
    WriteConsoleW(out, win32::Wide(text), DWORD(len), &written, nullptr);
    return;
  }
  // Redirected output goes through the C library's standard output, like the rest of the program's
  // text, in the console's code page (the OEM one when there is no console).
  UINT cp = GetConsoleOutputCP();
  if (cp == 0) cp = CP_OEMCP;
  std::string bytes(len * 4 + 1, '\0');
  const int n = WideCharToMultiByte(cp, 0, win32::Wide(text), win32::ClampInt(len), bytes.data(),
                                    win32::ClampInt(bytes.size()), nullptr, nullptr);
  if (n <= 0) return;
  // Standard output is in text mode, where the C library writes every "\n" as "\r\n": a "\r\n" of the
  // text itself goes as "\n", or the output would hold "\r\r\n".
  bytes.resize(size_t(n));
  size_t kept = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    bytes[kept++] = bytes[i];
  }
  std::fwrite(bytes.data(), 1, kept, stdout);
}

int ConsoleReadKey() {
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
  if (IsConsole(in)) {
    // The C run-time's _getch: one key from the console, without echo.
    using GetchFn = int(__cdecl*)(void);
    static const GetchFn getch = [] {
      HMODULE crt = LoadLibraryA("msvcrt.dll");
      return crt ? reinterpret_cast<GetchFn>(reinterpret_cast<void*>(GetProcAddress(crt, "_getch"))) : nullptr;
    }();
    if (getch) {
      const int c = getch();
      return c == EOF ? -1 : c;
    }
  }
  // Input from a file or a pipe: the next byte.
  unsigned char c = 0;
  DWORD got = 0;
  if (!ReadFile(in, &c, 1, &got, nullptr) || got != 1) return -1;
  return c;
}

const char16_t* SystemCommandLine() {
  if (!win32::UseNarrowApi()) return win32::U16(GetCommandLineW());
  // Without the wide functions the line exists only in the ANSI code page; it is converted once.
  // nullptr when it cannot be: the caller then rebuilds the line from its arguments.
  static const std::u16string* const converted = []() -> std::u16string* {
    std::u16string line;
    if (!win32::WideFromAnsi(GetCommandLineA(), &line)) return nullptr;
    return new (std::nothrow) std::u16string(std::move(line));
  }();
  return converted ? converted->c_str() : nullptr;
}

void AllowMisalignedAccess() { SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT); }

uint32_t LastErrorCode() { return GetLastError(); }
void SetLastErrorCode(uint32_t code) { SetLastError(code); }

size_t ErrorText(uint32_t code, char16_t* out, size_t outChars) {
  if (code == 0 || !out || !outChars) return 0;
  const win32::LastErrorKeeper keeper;
  const DWORD how = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  std::u16string text;
  if (!win32::UseNarrowApi()) {
    WCHAR* buffer = nullptr;
    if (!FormatMessageW(how, nullptr, code, 0, reinterpret_cast<WCHAR*>(&buffer), 0, nullptr) || !buffer) return 0;
    text = win32::U16(buffer);
    LocalFree(buffer);
  } else {
    char* buffer = nullptr;
    if (!FormatMessageA(how, nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr) || !buffer) return 0;
    const bool converted = win32::WideFromAnsi(buffer, &text);
    LocalFree(buffer);
    if (!converted) return 0;
  }
  // The system's texts end with a line break.
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  if (text.empty() || text.size() + 1 > outChars) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return keeper.Done(text.size(), true);
}

}  // namespace ksw::plat
