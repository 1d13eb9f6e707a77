// Windows services for the tests of the Win32 build, offered as plain calls: the test code itself is
// compiled without the Windows macros (see cmake/KswCommon.cmake). Only the Win32 build has them.
#pragma once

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

}  // namespace ksw::test::win32
