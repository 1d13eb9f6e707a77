// The platform layer: the only code that talks to the operating system.
// One interface, two implementations (posix/ and win32/). Everything above uses only these calls.
// Strings are UTF-16 (char16_t); "ANSI" means the system's narrow code page (UTF-8 on POSIX).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw::plat {

// ---- locks: a recursive lock, the engine's critical section -------------------------------------
struct Lock;
Lock* LockCreate();            // nullptr when out of memory
void LockDestroy(Lock* lock);  // nullptr ignored
void LockEnter(Lock* lock);
void LockLeave(Lock* lock);

// ---- system information -------------------------------------------------------------------------
uint64_t PhysicalMemoryBytes();
uint32_t ProcessorCount();
bool WideApiSupported();  // false only on systems without the wide file functions

// ---- code pages and comparison ------------------------------------------------------------------
// Convert between UTF-16 and the ANSI code page. Return the number of units written including the
// terminator, 0 on failure (output too small or not convertible). Input is NUL-terminated.
size_t AnsiToWide(const char* in, char16_t* out, size_t outChars);
size_t WideToAnsi(const char16_t* in, char* out, size_t outBytes);
// Locale-aware compares of the system (lstrcmpW / lstrcmpiW semantics): <0, 0, >0.
int CompareWide(const char16_t* a, const char16_t* b, bool ignoreCase);
int CompareAnsi(const char* a, const char* b, bool ignoreCase);

// ---- console ------------------------------------------------------------------------------------
void ConsoleWriteWide(const char16_t* text);  // standard output, in the console's encoding
int ConsoleReadKey();                         // one key without echo; -1 at end of input or error

}  // namespace ksw::plat
