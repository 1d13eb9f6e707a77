// Hashing and comparing files: CRC-32, MD5 and SHA-1 of one file in one pass after a size check
// (over a whole-file view or through a bounded read buffer), and byte comparison of two files.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/platform/export.h"

// Results of the hash functions.
enum : int {
  kHashOk = 0,
  kHashCannotOpen = 1,
  kHashSizeDiffers = 2,
  kHashShortRead = 3,  // buffered forms: a short read or no buffer
};
// Results of CompareTwoFile.
enum : int {
  kCompareIdentical = 0,
  kCompareCannotOpen = 1,
  kCompareSizeDiffers = 2,
  kCompareContentDiffers = 4,
};

// md5: 16 bytes, sha1: 20 bytes; each output may be null. The CRC starts from 0.
KSW_API int ComputeHashFile(const char16_t* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc,
                            uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1,
                            ErrorInfoBlock** err);
// With a size output, an expected size of 0 accepts any size.
KSW_API int ComputeHashFileEx(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC,
                              uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1,
                              ErrorInfoBlock** err);
KSW_API int ComputeHashFileReadingBuffer(const char16_t* name, uint64_t expectedSize, uint32_t wantCRC,
                                         uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1,
                                         uint8_t* sha1, ErrorInfoBlock** err);
KSW_API int ComputeHashFileReadingBufferEx(const char16_t* name, uint64_t expectedSize, uint64_t* size,
                                           uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5,
                                           uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err);
// ANSI names; an error block is written into errorText (capacity above 0) and freed.
KSW_API int DoComputeHashFile(const char* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc,
                              uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, char* errorText,
                              int capacity);
KSW_API int DoComputeHashFileEx(const char* name, uint64_t* size, uint32_t wantCRC, uint32_t* crc,
                                uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1,
                                char* errorText, int capacity);

KSW_API int CompareTwoFile(const char16_t* a, const char16_t* b, ErrorInfoBlock** err);
