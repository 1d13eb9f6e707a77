// One key from the console, without echo.
#pragma once

#include "core/platform/export.h"

// The key's character code; -1 at the end of input.
KSW_API int My_getch_console_char(void);
