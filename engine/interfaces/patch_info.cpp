#include "interfaces/patch_info.h"

// Bodies pending: every function reports failure for now.

int GetKswMonoPatchInfoEx3(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, ZtkTm* baseDate, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName, int targetNameCapacity, uint64_t* targetSize, ZtkTm* targetDate, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint8_t* targetSha256, uint32_t* targetHasSha256, uint32_t* targetStatus, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  return 0;
}

int GetKswMonoPatchInfoEx2(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint8_t* targetSha256, uint32_t* targetHasSha256, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  return 0;
}

int GetKswMonoPatchInfoEx(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity) {
  return 0;
}

int GetKswMonoPatchInfo(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity) {
  return 0;
}

int GetKswMonoPatchInfoStruct(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, PatchFileInfo* base, char* targetName, int targetNameCapacity, PatchFileInfo* target, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  return 0;
}

int GetKswMonoPatchInfoMemory(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity) {
  return 0;
}

int GetKswMonoPatchInfoMemoryEx(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  return 0;
}

int GetKswMonoPatchInfoMemoryEx2(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1, uint8_t* targetSha256, uint32_t* targetHasSha256, uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  return 0;
}

int GetKswMonoPatchInfoMemoryStruct(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName, int baseNameCapacity, PatchFileInfo* base, char* targetName, int targetNameCapacity, PatchFileInfo* target, uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  return 0;
}
