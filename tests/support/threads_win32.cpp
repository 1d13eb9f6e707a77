// Threads for the tests of the Win32 build (see TestThread in test_support.h). This file is compiled as
// Windows code, unlike the rest of the test harness, and offers plain C-shaped calls to it.
#include <windows.h>

#include <new>

namespace ksw::test::detail {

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

}  // namespace ksw::test::detail
