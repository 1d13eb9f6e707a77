// The ZIP reader (unz* functions): opens a ZIP file (zip64, a stub in front allowed), walks and
// locates its entries and decodes them (stored, deflate, bzip2), checking each entry's CRC-32.
#pragma once

#include <cstdint>

#include "core/platform/export.h"
#include "interfaces/zip/zip_file_func.h"
#include "interfaces/zip/zip_format.h"

typedef struct ZipReaderHandle ZipReaderHandle;

typedef struct ZipGlobalInfo {
  uint32_t entries;        // saturated at 0xFFFFFFFF
  uint32_t commentLength;  // of the global comment
} ZipGlobalInfo;

typedef struct ZipGlobalInfo64 {
  uint64_t entries;
  uint32_t commentLength;
} ZipGlobalInfo64;

// One entry as its central record describes it. Sizes above 32 bits read 0xFFFFFFFF in the 32-bit form.
typedef struct ZipEntryInfo {
  uint32_t versionMadeBy;
  uint32_t versionNeeded;
  uint32_t flags;
  uint32_t method;
  uint32_t dosDate;
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint32_t nameLength;
  uint32_t extraLength;
  uint32_t commentLength;
  uint32_t diskNumber;
  uint32_t internalAttributes;
  uint32_t externalAttributes;
  ZipDate date;
} ZipEntryInfo;

typedef struct ZipEntryInfo64 {
  uint32_t versionMadeBy;
  uint32_t versionNeeded;
  uint32_t flags;
  uint32_t method;
  uint32_t dosDate;
  uint32_t crc;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint32_t nameLength;
  uint32_t extraLength;
  uint32_t commentLength;
  uint32_t diskNumber;
  uint32_t internalAttributes;
  uint32_t externalAttributes;
  ZipDate date;
} ZipEntryInfo64;

// Where an entry's central record is: its position in the file and its number.
typedef struct ZipFilePos {
  uint32_t centralOffset;
  uint32_t entryNumber;
} ZipFilePos;

typedef struct ZipFilePos64 {
  uint64_t centralOffset;
  uint64_t entryNumber;
} ZipFilePos64;

// Opening: null on failure. The handle is positioned on the first entry.
KSW_API ZipReaderHandle* unzOpen(const char* name);
KSW_API ZipReaderHandle* unzOpen64(const void* name);
KSW_API ZipReaderHandle* unzOpen2(const char* name, ZipFileFuncTable* table);       // null table: stdio
KSW_API ZipReaderHandle* unzOpen2_64(const void* name, ZipFileFuncTable64* table);  // null table: stdio
KSW_API int unzClose(ZipReaderHandle* handle);

KSW_API int unzGetGlobalInfo(ZipReaderHandle* handle, ZipGlobalInfo* info);
KSW_API int unzGetGlobalInfo64(ZipReaderHandle* handle, ZipGlobalInfo64* info);
// Copies min(comment length, size) bytes and a terminating zero when room remains; the count or <0.
KSW_API int unzGetGlobalComment(ZipReaderHandle* handle, char* buffer, uint32_t size);

// Walking: kZipEndOfList after the last entry.
KSW_API int unzGoToFirstFile(ZipReaderHandle* handle);
KSW_API int unzGoToNextFile(ZipReaderHandle* handle);
KSW_API int unzGetFilePos(ZipReaderHandle* handle, ZipFilePos* pos);
KSW_API int unzGetFilePos64(ZipReaderHandle* handle, ZipFilePos64* pos);
KSW_API int unzGoToFilePos(ZipReaderHandle* handle, const ZipFilePos* pos);
KSW_API int unzGoToFilePos64(ZipReaderHandle* handle, const ZipFilePos64* pos);
// caseFlag 1: exact bytes; any other value: a-z compared as A-Z. Names of 256 bytes or more: kZipParamError.
KSW_API int unzLocateFile(ZipReaderHandle* handle, const char* name, int caseFlag);
KSW_API int unzStringFileNameCompare(const char* a, const char* b, int caseFlag);

// The current entry. The name gets a terminating zero only when it fits; a name as long as the
// buffer or longer is copied without one (compare info->nameLength with the buffer's size).
KSW_API int unzGetCurrentFileInfo(ZipReaderHandle* handle, ZipEntryInfo* info, char* name, uint32_t nameSize,
                                  void* extra, uint32_t extraSize, char* comment, uint32_t commentSize);
KSW_API int unzGetCurrentFileInfo64(ZipReaderHandle* handle, ZipEntryInfo64* info, char* name, uint32_t nameSize,
                                    void* extra, uint32_t extraSize, char* comment, uint32_t commentSize);

// Opening the current entry for reading. raw: the compressed bytes are delivered as they are.
// There is no decryption: any password gives kZipParamError.
KSW_API int unzOpenCurrentFile(ZipReaderHandle* handle);
KSW_API int unzOpenCurrentFilePassword(ZipReaderHandle* handle, const char* password);
KSW_API int unzOpenCurrentFile2(ZipReaderHandle* handle, int* method, int* level, int raw);
KSW_API int unzOpenCurrentFile3(ZipReaderHandle* handle, int* method, int* level, int raw, const char* password);

// Bytes delivered (0 at the end of the entry), or a negative result. Data that ends before the
// declared size is kZipBadZipFile.
KSW_API int unzReadCurrentFile(ZipReaderHandle* handle, void* buffer, uint32_t size);
KSW_API int32_t unztell(ZipReaderHandle* handle);     // bytes delivered; <0 on error or above 2^31-1
KSW_API uint64_t unztell64(ZipReaderHandle* handle);  // UINT64_MAX on error
KSW_API int unzeof(ZipReaderHandle* handle);          // 1 when the whole entry was delivered
// The local extra field: its length with a null buffer, else the bytes copied.
KSW_API int unzGetLocalExtrafield(ZipReaderHandle* handle, void* buffer, uint32_t size);
KSW_API uint64_t unzGetCurrentFileZStreamPos64(ZipReaderHandle* handle);  // 0 without an open entry
// kZipCrcError when the whole entry was read (not raw) and its CRC-32 differs.
KSW_API int unzCloseCurrentFile(ZipReaderHandle* handle);
