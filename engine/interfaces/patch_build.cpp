#include "interfaces/patch_build.h"

// Bodies pending: every function reports failure for now.

int BuildPatchFromTwoFile(const char* archive, const char* oldFile, const char* newFile) {
  return -1;
}

int BuildPatchFromTwoFileEx(const char* archive, const char* oldFile, const char* newFile, char* errorText, uint32_t capacity) {
  return -1;
}

int BuildPatchFromTwoFileEx2(const char* archive, const char* oldFile, const char* newFile, char* errorText, uint32_t capacity, int compressratio, int nbhashbits, int blocksize) {
  return -1;
}

int BuildPatchFromTwoFileEx3(const char* archive, const char* oldFile, const char* newFile, char* errorText, uint32_t capacity, int compressratio, int nbhashbits, int blocksize, uint32_t flags) {
  return -1;
}

int BuildPatchFromTwoFileExCprParam(const char* archive, const char* oldFile, const char* newFile, char* errorText, uint32_t capacity, const CompressionParam* param, uint32_t flags) {
  return -1;
}

int AppendPatch(const char* target, const char* source, char* errorText, int capacity) {
  return -1;
}

int RecompressPatch(const char* source, const char* newArchive, char* errorText, int capacity, int compressratio, int nbhashbits, int blocksize, uint32_t flags) {
  return -1;
}
