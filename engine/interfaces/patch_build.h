// Single-file patches, building: an archive of two versions that turns an old file into a new one
// (the old file recorded by name, size, date and checksums only), grown by the versions of another
// such archive, or rewritten under other compression settings. ANSI names, optional error text.
#pragma once

#include <cstdint>

#include "core/patch/patch_writer.h"
#include "core/platform/export.h"

// Flags word of the building functions: a set bit leaves that digest out of the new versions.
enum : uint32_t {
  kPatchFlagNoMd5 = 0x10,
  kPatchFlagNoSha1 = 0x20,
  kPatchFlagNoSha256 = 0x40,
};

// Builds `archive` from `oldFile` (null or empty: none, the archive then holds the new file itself)
// and `newFile`. 0, or -1 on failure (error text, when a buffer is given, from the error block).
// An archive name that is the old or the new file (same file on disk) is refused before anything is
// opened. Each function here writes its output beside the output's name (a "KSW*.tmp" file) and puts it
// in place only once complete: a failure leaves an earlier file of that name byte for byte as it was,
// and no temporary file behind.
KSW_API int BuildPatchFromTwoFile(const char* archive, const char* oldFile, const char* newFile);
KSW_API int BuildPatchFromTwoFileEx(const char* archive, const char* oldFile, const char* newFile,
                                    char* errorText, uint32_t capacity);
KSW_API int BuildPatchFromTwoFileEx2(const char* archive, const char* oldFile, const char* newFile,
                                     char* errorText, uint32_t capacity, int compressratio, int nbhashbits,
                                     int blocksize);
// compressratio, nbhashbits, blocksize: -1 for the engine's default; all three -1 pass no settings.
KSW_API int BuildPatchFromTwoFileEx3(const char* archive, const char* oldFile, const char* newFile,
                                     char* errorText, uint32_t capacity, int compressratio, int nbhashbits,
                                     int blocksize, uint32_t flags);
KSW_API int BuildPatchFromTwoFileExCprParam(const char* archive, const char* oldFile, const char* newFile,
                                            char* errorText, uint32_t capacity, const CompressionParam* param,
                                            uint32_t flags);

// Appends to `target` the versions of `source` that follow the source version equal to the target's
// latest one, through a copy of the target that replaces it only after success. 0; -2 the target (or
// the source) cannot be opened or read, or is the same file, or the copy cannot be made or put in place;
// -3 the source name cannot be converted; -4 no compatible version or the append failed.
KSW_API int AppendPatch(const char* target, const char* source, char* errorText, int capacity);

// Rewrites `source` into `newArchive` keeping its first and last versions, recompressed with the
// given settings (-1: default). 0, the error block's number, -2 (source unreadable or the same file
// as newArchive), -3 (new name cannot be converted) or -4.
KSW_API int RecompressPatch(const char* source, const char* newArchive, char* errorText, int capacity,
                            int compressratio, int nbhashbits, int blocksize, uint32_t flags);
