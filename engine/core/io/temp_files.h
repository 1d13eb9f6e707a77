// Temporary files: the engine's temporary folder setting and unique temporary names, on disk or
// (within the memory budget) in the virtual name space.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Name buffers for temporary names hold this many characters.
enum : uint32_t { kTempNameCapacity = 1024 };

// NULL clears the setting; a path of 288 characters or more is refused (0).
KSW_API int SetTempDirectory(const char16_t* path);
// The folder for disk temporaries into out (at least 288 characters). 0 when it has 260 characters or more.
KSW_EXTERN_C int GetTempDirectory(char16_t* out);
// A new temporary name into out (kTempNameCapacity characters): virtual when allowed and the expected
// size fits the budget, else an empty disk file created exclusively in the temporary folder. 1/0.
KSW_EXTERN_C int MakeTempFileName(const char16_t* prefix, char16_t* out, uint32_t allowVirtual, uint64_t expectedSize);
// GetTempFileName: folder + up to three prefix characters + hexadecimal number + ".TMP"; unique 0 picks
// a free number and creates the file. out holds 260 characters. The number used, 0 on failure.
KSW_API uint32_t KswGetTempFileName(const char16_t* path, const char16_t* prefix, uint32_t unique, char16_t* out);

namespace ksw {
// Characters of a name buffer for MakeTempNameBeside.
constexpr uint32_t kTempBesideChars = 288;
// A new empty file "KSW<hex>.tmp" in the folder of `file` (a file beside it, on the same device, so that
// a rename can put it in the file's place); its name into out (kTempBesideChars characters). For a
// virtual `file`, a new virtual temporary name. False when none can be made.
bool MakeTempNameBeside(const char16_t* file, char16_t* out);
}  // namespace ksw
