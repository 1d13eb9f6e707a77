// Windows services for the tests of the Win32 build (see windows_helpers.h). Compiled as Windows code,
// and only in that build (outside the folder of portable support code).
#include "support/win32/windows_helpers.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

namespace ksw::test::win32 {

namespace {

// Carries the callback and its argument to the new thread through CreateThread's single pointer
// parameter.
struct Start {
  void (*run)(void*);
  void* arg;
};

DWORD WINAPI Trampoline(LPVOID p) {
  // The record is copied out and freed before the body runs, so it does not live as long as the
  // thread.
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
  // When CreateThread fails the trampoline never runs, so the record is freed here and the null
  // handle reports the failure.
  if (!h) delete start;
  return h;
}

void JoinWindowsThread(void* handle) {
  WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
  // The handle is closed after the wait, so each started thread must be joined exactly once.
  CloseHandle(static_cast<HANDLE>(handle));
}

void* NewHostCriticalSection() {
  // Heap-allocated so that callers hold only an opaque pointer; each one must be released through
  // DeleteHostCriticalSection.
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
  // Compares the section's OwningThread field with the caller's thread id cast to the same HANDLE
  // form.
  return Section(section)->OwningThread == reinterpret_cast<HANDLE>(ULONG_PTR(GetCurrentThreadId()));
}

int RunWindowsProcess(const char16_t* commandLine) {
  std::u16string line(commandLine);  // CreateProcessW may write into the line
  // The process writes its messages to the null device, not into the test's output.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The handle is inheritable, and CreateProcessW below passes TRUE for inheritance, so the child
  // can use it as all three standard handles.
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
  // The parent's copy is closed once the start is attempted; the child keeps its inherited one.
  CloseHandle(nul);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = DWORD(-1);
  // If GetExitCodeProcess fails, code stays DWORD(-1), which converts to -1.
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

std::string UnixPathOf(const std::filesystem::path& p) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  // Looked up once. Where kernel32 has no such export the pointer is null and the path comes back
  // unchanged.
  static const UnixName unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName) {
    if (char* name = unixName(std::filesystem::absolute(p).c_str())) {
      std::string s(name);
      // The Unix name is copied and then released with HeapFree on the process heap.
      HeapFree(GetProcessHeap(), 0, name);
      return s;
    }
  }
  return p.string();
}

int RunUnixShell(const std::string& command, std::string* output) {
  // Wine starts a Unix program for CreateProcess but neither waits for it nor passes on its exit status:
  // the script writes the status into a file last, by a rename, and this waits for that file.
  static int counter = 0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("ksw-sh-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string unixDir = UnixPathOf(dir);
  {
    std::ofstream script(dir / "run.sh", std::ios::binary);
    // Output and errors go to out, and input comes from /dev/null. The status is written to
    // status.new and renamed, so the waiting loop never reads a half-written file.
    script << "(\n" << command << "\n) >'" << unixDir << "/out' 2>&1 </dev/null\n"
           << "echo $? >'" << unixDir << "/status.new' && mv '" << unixDir << "/status.new' '" << unixDir << "/status'\n";
  }
  std::wstring line = L"/bin/sh \"" + std::filesystem::path(unixDir + "/run.sh").wstring() + L"\"";
  // Backslashes become slashes so that /bin/sh receives a Unix path.
  for (wchar_t& c : line) if (c == L'\\') c = L'/';
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  int status = -1;
  if (CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // Both handles are closed at once because the status arrives by file, not through the process.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // Polls every 5 ms for at most 10 minutes; on timeout the missing status file fails the read
    // below, giving -1.
    while (!std::filesystem::exists(dir / "status") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(dir / "status");
    if (!(in >> status)) status = -1;
  }
  if (output) {
    std::ifstream in(dir / "out", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  // The folder is removed on every path, including when the shell never started.
  std::filesystem::remove_all(dir, ec);
  return status;
}

}  // namespace ksw::test::win32
