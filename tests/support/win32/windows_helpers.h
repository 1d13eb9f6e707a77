// Windows services for the tests of the Windows build, offered as plain calls so that the tests need not
// include <windows.h>. Only the Windows build has them.
#pragma once

#include <filesystem>
#include <string>

namespace ksw::test::win32 {

// Threads made by Windows (TestThread uses them).
void* StartWindowsThread(void (*run)(void*), void* arg);  // nullptr on failure
void JoinWindowsThread(void* handle);

// Critical sections as a host program of kswdll would make and use them.
void* NewHostCriticalSection();
void DeleteHostCriticalSection(void* section);
void EnterHostCriticalSection(void* section);
void LeaveHostCriticalSection(void* section);
bool HostCriticalSectionOwnedByCaller(void* section);

// Runs a command line as another Windows process, its standard handles on the null device, and waits
// for it to end: its exit code, -1 when it could not be started.
int RunWindowsProcess(const char16_t* commandLine);

// Wine only: runs a command line of the Unix shell (/bin/sh), which Wine starts for a Windows program,
// and waits for it. Its exit status (-1 when it could not run), its output and errors in *output.
int RunUnixShell(const std::string& command, std::string* output);
// Wine only: the Unix path of a Windows path (wine_get_unix_file_name); the path itself elsewhere.
std::string UnixPathOf(const std::filesystem::path& p);

}  // namespace ksw::test::win32
