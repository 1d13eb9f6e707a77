// File names: separator conversion, splitting at the last slash, full (canonical) path names and
// creating a folder with all its parents.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Copies src into dst (in place when dst is NULL): toBackslash 0 turns every '\' into '/', 1 turns
// '/' and '\' into '\'. 0 when capacity (characters) is below length + 1.
KSW_API int ConvertFileNameAndPath(const char16_t* src, char16_t* dst, uint32_t capacity, uint32_t toBackslash);
// Splits a '/'-separated name at its last '/': folder (separators as '\') and file part. A name without
// '/' is all file part. 0 when a part does not fit its capacity.
KSW_EXTERN_C int SplitPathAtLastSlash(const char16_t* name, char16_t* folder, uint32_t folderCapacity,
                                      char16_t* file, uint32_t fileCapacity);
// The full path of name into out; *length receives the system's result (the length, or the size
// needed). 1 when a full path was produced and fits.
KSW_API int GetCanonicalFileName(const char16_t* name, char16_t* out, uint32_t capacity, uint32_t* length);
// GetFullPathName: the length written, or the size needed with the terminator, 0 on failure;
// *filePart (when given) points at the last component in buffer (NULL when the path ends in a separator).
KSW_API uint32_t KswGetFullPathName(const char16_t* name, uint32_t bufferLength, char16_t* buffer,
                                    char16_t** filePart);
// Creates a folder and the parents it needs. 1 when the folder exists afterwards.
KSW_EXTERN_C int CreateDirectoryTree(const char16_t* path);

namespace ksw {
// The disk name leads to a folder (a virtual name never does). Files cannot be opened under such a
// name: callers say so rather than pass on the system's "access denied".
bool IsFolderName(const char16_t* name);
}  // namespace ksw
