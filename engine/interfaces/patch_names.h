// Names of the single-file patch family: ANSI paths converted into the family's fixed UTF-16
// buffers, UTF-16 names written into callers' ANSI buffers (always terminated), the file identity
// test that keeps an output from overwriting an input, and the folder of a caller's old file.
#pragma once

#include <cstdint>
#include <string>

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
// The folder the applying functions read the old files from: `source` itself, or, when it names the old
// file (sourceIsFile), the part before its last '/' or '\'. A separator that stands for a root stays:
// "C:\f.bin" gives "C:\" (not "C:", drive C's current folder), "/f.bin" gives "/"; a bare file name
// gives ".".
std::string SourceFolderOf(const char* source, bool sourceIsFile);

}  // namespace ksw
