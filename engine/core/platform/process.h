// The platform layer's services for programs and C library users: the process's own command line,
// its error mode, and C stdio files opened by the names the system's programs write.
#pragma once

#include <cstdio>

namespace ksw::plat {

// The command line of the process as the system keeps it, one UTF-16 string with the program name in
// front (GetCommandLineW; on systems without the wide functions the narrow line in the ANSI code page,
// converted). nullptr where the system keeps no such line (POSIX) or it cannot be converted: the caller
// rebuilds it from its arguments. The string stays valid for the life of the process.
const char16_t* SystemCommandLine();

// Lets the system fix up misaligned accesses instead of reporting them to the program (SetErrorMode
// with SEM_NOALIGNMENTFAULTEXCEPT); nothing to do where the hardware needs no such choice.
void AllowMisalignedAccess();

// The C library's fopen for a name as the system's programs write it (ANSI code page, the system's own
// path forms): the files of callers that chose C stdio, such as the ZIP library's default callbacks.
// The FILE is the C library's; nullptr on failure.
std::FILE* CRuntimeFileOpen(const char* name, const char* mode);

// The C library's standard input (output false) or standard output (output true), switched to binary
// mode where the C library translates line ends in text mode; the caller writes through stdio only.
std::FILE* CRuntimeBinaryStandardStream(bool output);

}  // namespace ksw::plat
