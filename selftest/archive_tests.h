// Archive self-tests: a one-file patch applied in place inside the in-memory name space, an archive
// rebuilt through the remix engine from chosen versions, the first and last bytes of an archive, and a
// date round trip. Output goes to standard output.
#pragma once

#include <cstdint>

#include "core/container/directory_info.h"
#include "core/version/remix_plan.h"

// The most version numbers DoTestRemix takes.
constexpr int kRemixMaxVersions = 64;

// Copies `sourcePath` into the in-memory name space, applies the patch there in place and copies the
// file `resultName` of the patched folder to "theresult.bin". The apply result (1 success); 0 when the
// result cannot be copied.
int DoTestApplyMem(const char* patchPath, const char* sourcePath, const char* resultName);
// Lists every version of `source` and rebuilds it into `target` from the versions listed (or, without a
// list: versions 0, 1 and 4 for mode 0, versions 0 and `mode` otherwise; mode 5 also drops file 5 of the
// second and file 7 of the third version). `target` null: "remix<mode>.ksw" in the current folder.
// 1 on success, 0 when the source cannot be read, the list is refused or the rebuild fails.
int DoTestRemix(int mode, const char* source, const char* target, uint32_t count, const int* versions);
// A plan entry that keeps every file of the version; false when memory runs out.
bool InitRemixVersionEntry(RemixVersionEntry* entry, const DirectoryInfo* info, uint32_t sourceVersion);
void FreeRemixVersionEntry(RemixVersionEntry* entry);
// Prints the size, name and the first and last bytes of a file mapped whole; 0 when it cannot be mapped.
int DumpArchiveEnds(const char* path);
// A local date and time packed as the archive stores it and unpacked again; prints "res=0" when equal.
int TestDateConversion();
