// Single-file patches, information: what a patch archive expects (the base file) and produces (the
// target file): names, sizes, dates, checksums, in-place and moved bytes, version count and the
// recommended application mode; from a file or from a block in memory.
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/platform/export.h"

// Patch kinds.
enum : uint32_t {
  kPatchKindReferenceOnly = 1,  // one version, the base file's description only
  kPatchKindWholeFile = 2,      // one version holding the file itself
  kPatchKindPatch = 3,          // two or more versions
};

// One file of a patch, as the Struct forms report it.
typedef struct PatchFileInfo {
  uint32_t reserved;  // never written
  uint32_t crc;
  uint64_t size;
  ZtkTm date;
  uint32_t hasCRC;
  uint32_t hasMD5;
  uint32_t hasSHA1;
  uint32_t hasSHA256;
  uint64_t inPlaceBytes;  // target only: bytes at the same position as in the base through the chain
  uint64_t movedBytes;    // target only: bytes the last patch copies from another position
  uint32_t status;        // target only: storage kind of the last version's file
  uint32_t singlePatch;   // target only: 1 when the archive has at most two versions
  uint8_t md5[16];
  uint8_t sha1[20];
  uint8_t sha256[32];
} PatchFileInfo;

// Every pointer may be null. 1 success, 0 failure.
KSW_API int GetKswMonoPatchInfoEx3(
    const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, ZtkTm* baseDate,
    uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1,
    uint32_t* baseHasSha1, uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName,
    int targetNameCapacity, uint64_t* targetSize, ZtkTm* targetDate, uint32_t* targetCrc, uint32_t* targetHasCrc,
    uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1,
    uint8_t* targetSha256, uint32_t* targetHasSha256, uint32_t* targetStatus, uint64_t* inPlaceBytes,
    uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText,
    int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize);
KSW_API int GetKswMonoPatchInfoEx2(
    const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize,
    uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1,
    uint32_t* baseHasSha1, uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName,
    int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc,
    uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1,
    uint8_t* targetSha256, uint32_t* targetHasSha256, uint64_t* inPlaceBytes, uint64_t* movedBytes,
    uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity,
    uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize);
KSW_API int GetKswMonoPatchInfoEx(
    const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize,
    uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1,
    uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc,
    uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1,
    uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch,
    uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity);
KSW_API int GetKswMonoPatchInfo(
    const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize,
    uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1,
    uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc,
    uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1,
    uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch,
    uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity);
KSW_API int GetKswMonoPatchInfoStruct(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity,
                                      PatchFileInfo* base, char* targetName, int targetNameCapacity,
                                      PatchFileInfo* target, uint32_t reserved1, uint32_t reserved2,
                                      char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode,
                                      void* reservedBuffer, int reservedSize);

// Memory forms: the block is registered as a virtual file for the call (see MakeMemoryPatchName).
KSW_API int GetKswMonoPatchInfoMemory(
    const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity,
    uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5,
    uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize,
    uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1,
    uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch,
    uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity);
// The last four outputs are accepted and left untouched.
KSW_API int GetKswMonoPatchInfoMemoryEx(
    const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity,
    uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5,
    uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize,
    uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1,
    uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch,
    uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount,
    uint32_t* mode, void* reservedBuffer, int reservedSize);
KSW_API int GetKswMonoPatchInfoMemoryEx2(
    const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity,
    uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5,
    uint8_t* baseSha1, uint32_t* baseHasSha1, uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName,
    int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc,
    uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1,
    uint8_t* targetSha256, uint32_t* targetHasSha256, uint64_t* inPlaceBytes, uint64_t* movedBytes,
    uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity,
    uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize);
KSW_API int GetKswMonoPatchInfoMemoryStruct(const void* block, uint64_t blockSize, uint32_t* kind,
                                            char* baseName, int baseNameCapacity, PatchFileInfo* base,
                                            char* targetName, int targetNameCapacity, PatchFileInfo* target,
                                            uint32_t reserved1, uint32_t reserved2, char* errorText,
                                            int capacity, uint32_t* versionCount, uint32_t* mode,
                                            void* reservedBuffer, int reservedSize);
