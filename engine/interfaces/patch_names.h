// Names of the single-file patch family: ANSI paths converted into the family's fixed UTF-16
// buffers, UTF-16 names written into callers' ANSI buffers (always terminated), and the file
// identity test that keeps an output from overwriting an input.
#pragma once

#include <cstdint>

namespace ksw {

// A path of the family has at most 287 characters; the memory-to-memory result name at most 543.
constexpr uint32_t kPatchPathChars = 288;
constexpr uint32_t kPatchResultNameChars = 544;

// False for a null name or one that does not fit `capacity` characters with its terminator.
bool AnsiPathToWide(const char* ansi, char16_t* wide, uint32_t capacity);
// Writes `wide` in the ANSI code page into out; a text that does not fit, or cannot be converted,
// leaves the empty text. Nothing for a null buffer or a capacity of 0 or less.
void WideToAnsiText(const char16_t* wide, char* out, int capacity);
// True when both names exist and lead to one file (links and other spellings included).
bool SameFileOnDisk(const char16_t* a, const char16_t* b);

}  // namespace ksw
