// Reading a small text file (ANSI or UTF-16) into a UTF-16 text on the engine heap, for version
// names, comments and file lists given in files.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Files larger than this are refused.
enum : uint64_t { kTextFileMaximumBytes = 64ull << 20 };

// The text, NUL-terminated, freed by the caller with ZtkFree; null when the file cannot be read or
// is too large. unicode: UTF-16 with an optional byte-order mark (FE FF is big-endian), else
// the ANSI code page. firstLineOnly: the text ends at its first CR or LF.
KSW_EXTERN_C char16_t* LoadTextFileAsWide(const char16_t* file, uint32_t unicode, uint32_t firstLineOnly);
