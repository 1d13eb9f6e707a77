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
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, reinterpret_cast<WCHAR*>(line.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = DWORD(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

}  // namespace ksw::test::win32
