#include "interfaces/patch_apply.h"

// Bodies pending: every function reports failure for now.

int ApplyMonofilePatch(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination, int* moment, int* errorNumber, char* errorText, int capacity) {
  return 0;
}

int ApplyMonofilePatchEx(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode) {
  return 0;
}

int ApplyMonofilePatchEx2(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode, PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return 0;
}

int ApplyMultiFilePatchEx3(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination, uint32_t oneFile, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode, uint32_t startVersion, uint32_t targetVersion, PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return 0;
}

int ApplyMonofilePatchMemory(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize, const char* destination, int* moment, int* errorNumber, char* errorText, int capacity) {
  return 0;
}

int ApplyMonofilePatchMemoryEx(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize, const char* destination, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode) {
  return 0;
}

int ApplyMonofilePatchMemoryEx2(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize, const char* destination, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode, PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return 0;
}

int ApplyMultiFilePatchMemoryEx3(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize, const char* destination, uint32_t oneFile, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode, uint32_t startVersion, uint32_t targetVersion, PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return 0;
}

int ApplyMonofilePatchMemoryToMemory(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize, const char* outputName, void** result, uint64_t* resultSize, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode, PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return 0;
}

int ApplyMonofilePatchMemoryToMemoryEx(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize, const char* outputName, void** result, uint64_t* resultSize, int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode, uint32_t startVersion, uint32_t targetVersion, PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return 0;
}

int InitExtractKswHelper(void) {
  return 0;
}

int InitExtractKswHelperEx(uint32_t withApplyLock) {
  return 0;
}

int UninitExtractKswHelper(void) {
  return 0;
}

void MakeMemoryPatchName(const void*, uint64_t, char* ansi, char16_t* wide) {
  if (ansi) *ansi = 0;
  if (wide) *wide = 0;
}
