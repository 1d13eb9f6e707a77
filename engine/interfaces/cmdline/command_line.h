// The command-line processor: runs one archive command given as one UTF-16 command line
// (program name, command, archive, options and names).
#pragma once

#include "core/platform/export.h"

// 1 success, 0 failure. The line may be null.
KSW_EXTERN_C int ProcessCommandLine(const char16_t* commandLine);
// The same as a process exit code: 0 success, 1 failure.
KSW_API int PerformCommandLine(const char16_t* commandLine);
