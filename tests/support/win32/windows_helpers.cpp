// Windows services for the tests of the Win32 build (see windows_helpers.h). Compiled as Windows code,
// and only in that build (outside the folder of portable support code).
#include "support/win32/windows_helpers.h"

#include <windows.h>

#include <new>
#include <string>

namespace ksw::test::win32 {

namespace {

struct Start {
  void (*run)(void*);
  void* arg;
};

DWORD WINAPI Trampoline(LPVOID p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.run(start.arg);
  return 0;
}

CRITICAL_SECTION* Section(void* s) { return static_cast<CRITICAL_SECTION*>(s); }

}  // namespace

void* StartWindowsThread(void (*run)(void*), void* arg) {
  Start* start = new (std::nothrow) Start{run, arg};
  if (!start) return nullptr;
  HANDLE h = CreateThread(nullptr, 0, Trampoline, start, 0, nullptr);
  if (!h) delete start;
  return h;
}

void JoinWindowsThread(void* handle) {
  WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
  CloseHandle(static_cast<HANDLE>(handle));
}

void* NewHostCriticalSection() {
  auto* s = new CRITICAL_SECTION;
  InitializeCriticalSection(s);
  return s;
}

void DeleteHostCriticalSection(void* section) {
  DeleteCriticalSection(Section(section));
  delete Section(section);
}

void EnterHostCriticalSection(void* section) { EnterCriticalSection(Section(section)); }
void LeaveHostCriticalSection(void* section) { LeaveCriticalSection(Section(section)); }

bool HostCriticalSectionOwnedByCaller(void* section) {
  return Section(section)->OwningThread == reinterpret_cast<HANDLE>(ULONG_PTR(GetCurrentThreadId()));
}

int RunWindowsProcess(const char16_t* commandLine) {
  std::u16string line(commandLine);  // CreateProcessW may write into the line
  // The process writes its messages to the null device, not into the test's output.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileW(reinterpret_cast<const WCHAR*>(u"NUL"), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, reinterpret_cast<WCHAR*>(line.data()), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(nul);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = DWORD(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

}  // namespace ksw::test::win32
