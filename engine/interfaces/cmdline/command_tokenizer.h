// Splitting a UTF-16 command line into tokens (blanks separate, double quotes group), and the
// default ".ksw" extension of archive names.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform/export.h"

// Copies the next token into dst (room for maxChars + 1 characters; maxChars 0 means no limit)
// and returns the position of the token after it. A null position gives null and an empty dst.
// A token cut at maxChars continues as the next token.
KSW_EXTERN_C const char16_t* GetNextCommandLineToken(const char16_t* position, char16_t* dst, uint32_t maxChars);
// Appends ".ksw" in place when the name holds no '.' (room for four more characters needed). 1/0.
KSW_EXTERN_C int AppendDefaultKswExtension(char16_t* name);

namespace ksw::cli {

// The next token of any length; *position moves behind it (null stays null).
std::u16string NextToken(const char16_t** position);
// AppendDefaultKswExtension on a string.
void AppendDefaultExtension(std::u16string& name);
// Nothing but the terminating NUL (or nothing at all) is left at the position.
inline bool AtLineEnd(const char16_t* position) { return !position || !*position; }

}  // namespace ksw::cli
