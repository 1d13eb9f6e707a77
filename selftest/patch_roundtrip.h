// Patch round-trip self-tests: build a patch from an old to a new file with the patch writer, apply
// it again with the patch reader and check that the new bytes come back, printing sizes, checksums
// and timings. Each returns 1 for a good patch and 0 otherwise.
#pragma once

#include <cstdint>

#include "core/patch/patch_writer.h"

// The round trip on two memory buffers.
int TestPatchBuffers(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* newBytes, uint64_t newSize,
                     int32_t blocksize);
// Both files mapped whole; 0 when a file cannot be mapped.
int DoTestPatchFile(const char* oldPath, const char* newPath, int32_t blocksize);
// Both files read into heap buffers; 0 when a size or a read does not match.
int DoTestPatchFileRead(const char* oldPath, const char* newPath, int32_t blocksize);
// The old file mapped, the new one read piece by piece (without the system cache when `unbuffered`),
// the patch in reserved pages committed as it grows (`virtualMemory`) or in a reallocated heap block.
int DoTestPatchFileNoMapNew(const char* oldPath, const char* newPath, int32_t blocksize, int unbuffered,
                            int virtualMemory);
namespace ksw::plat {
struct File;
}
int TestPatchStreamNew(const uint8_t* oldBytes, uint64_t oldSize, ksw::plat::File* newFile, uint64_t newSize,
                       int32_t blocksize, int unbuffered, int virtualMemory);
// 1 with the size in two 32-bit halves; 0 (size 0) when no file matches.
int FindFileSize(const char* path, uint32_t* low, uint32_t* high);
// Prints the identical-file patch of each size; a size written "*N" is first built 10000 times.
int DoTestIdentical(int count, char** sizes);
// The date round trip, then DoTestPatchFile over each pair (paths[2k] old, paths[2k + 1] new) with the
// automatic block size and every value from 0 to 9. 1 when every round trip was good.
int TestPatchFixedPairs(int pathCount, char** paths);
// Reads two files and checks that they hold the sizes given.
int TestReadFixedSizes(const char* path1, const char* path2, uint64_t size1, uint64_t size2);

namespace ksw::selftest {

// The compression settings of every round trip: compress ratio 9, `blocksize` as the hash block size
// (-1 automatic), a hash budget of a quarter of the physical memory.
CompressionParam RoundTripParam(int32_t blocksize);

// A patch built in memory, in a buffer that grows as the patch does.
struct BuiltPatch {
  int ok = 0;              // 1 when every step worked
  uint32_t adler = 0;      // Adler-32 of the target
  uint32_t identical = 0;  // the target equals the reference
  uint64_t size = 0;       // patch bytes
  uint32_t milliseconds = 0;
};
class GrowingBuffer;
// Builds the patch old -> new into `out` (which grows from newSize + `slack` bytes), printing the
// progress and the "1:err" to "4:err" lines; a buffer that cannot grow prints a message and fails.
BuiltPatch BuildPatchInMemory(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* newBytes, uint64_t newSize,
                              int32_t blocksize, GrowingBuffer& out);
// Reserve for a patch buffer of a target of `newSize` bytes: enough for any patch of it.
uint64_t PatchReserve(uint64_t newSize, uint32_t step);

// Applies `patch` to `oldBytes` with the patch reader into out[0, capacity), patch pieces of at most
// 128 KiB; prints the "11:err" to "13:err" lines and the "ERROR NUMBER READ IN APPLY" line.
struct AppliedPatch {
  int ok = 0;
  uint64_t produced = 0;
  uint32_t adler = 0;
};
AppliedPatch ApplyPatchInMemory(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* patch, uint64_t patchSize,
                                uint8_t* out, uint64_t capacity);
// Compares the rebuilt bytes with the new ones and prints the sizes, the comparison and the verdict
// ("ok, patch is GOOD ..." or "none, patch is BAD ..."); 1 when they are equal and the rebuild worked.
int ReportRebuilt(const uint8_t* rebuilt, const AppliedPatch& applied, const uint8_t* newBytes, uint64_t newSize,
                  uint64_t patchSize, uint64_t oldSize);

}  // namespace ksw::selftest
