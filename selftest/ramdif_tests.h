// In-memory version self-tests: a patch turned into a RamDif and expanded against its reference must
// give the new file back; two successive patches composed into one RamDif must give the third version
// from the first, and that RamDif written again as a patch must apply like one built by search.
// Each returns 1 for success and 0 for failure.
#pragma once

#include <cstdint>

int DoTestPatchFileRamDif(const char* oldPath, const char* newPath, int32_t blocksize);
int TestPatchRamDif(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* newBytes, uint64_t newSize,
                    int32_t blocksize);
int DoTestPatchFileRamDif3(const char* path1, const char* path2, const char* path3, int32_t blocksize);
int TestPatchRamDif3(const uint8_t* bytes1, uint64_t size1, const uint8_t* bytes2, uint64_t size2,
                     const uint8_t* bytes3, uint64_t size3, int32_t blocksize);
