#include "interfaces/file_hash.h"

// Bodies pending: every function reports failure for now.

int ComputeHashFile(const char16_t* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err) {
  return 1;
}

int ComputeHashFileEx(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err) {
  return 1;
}

int ComputeHashFileReadingBuffer(const char16_t* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err) {
  return 1;
}

int ComputeHashFileReadingBufferEx(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err) {
  return 1;
}

int DoComputeHashFile(const char* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, char* errorText, int capacity) {
  return 1;
}

int DoComputeHashFileEx(const char* name, uint64_t* size, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, char* errorText, int capacity) {
  return 1;
}

int CompareTwoFile(const char16_t* a, const char16_t* b, ErrorInfoBlock** err) {
  return 1;
}
