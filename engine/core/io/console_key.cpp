/*
 * Passes one key read by the platform layer straight on to the caller.
 */
#include "core/io/console_key.h"

#include "core/platform/platform.h"

int My_getch_console_char(void) { return ksw::plat::ConsoleReadKey(); }
