// The processor's banner and its usage text.
#pragma once

#include "core/platform/export.h"

// "Kestrowan 4.0 - 64 bits" (or 32 bits) and a line feed.
KSW_EXTERN_C void PrintBanner(void);
// Three credit lines, an empty line, then the usage of every command and option.
KSW_EXTERN_C void PrintUsage(void);
