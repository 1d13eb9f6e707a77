// The ZIP writer (zip* functions): creates a ZIP file or adds entries to an existing one, storing
// each entry or compressing it with deflate or bzip2, with zip64 records where sizes, offsets or
// counts need them. The ZIP it writes holds only the entries that were closed successfully.
#pragma once

#include <cstdint>

#include "core/platform/export.h"
#include "interfaces/zip/zip_file_func.h"
#include "interfaces/zip/zip_format.h"

typedef struct ZipWriterHandle ZipWriterHandle;

// What the caller tells about a new entry.
typedef struct ZipEntryInput {
  ZipDate date;                 // used when dosDate is 0
  uint32_t dosDate;             // DOS date and time, high word the date
  uint32_t internalAttributes;
  uint32_t externalAttributes;
} ZipEntryInput;

// appendMode of zipOpen*.
enum : int {
  kZipAppendCreate = 0,       // a new file
  kZipAppendCreateAfter = 1,  // a ZIP written after the bytes already in the file
  kZipAppendAddInZip = 2,     // entries added to an existing ZIP
};

// Null on failure. globalComment (may be null) receives, when adding to an existing ZIP, its
// comment (null when it has none), owned by the handle until zipClose.
KSW_API ZipWriterHandle* zipOpen(const char* name, int appendMode);
KSW_API ZipWriterHandle* zipOpen64(const void* name, int appendMode);
KSW_API ZipWriterHandle* zipOpen2(const char* name, int appendMode, const char** globalComment,
                                  ZipFileFuncTable* table);
KSW_API ZipWriterHandle* zipOpen2_64(const void* name, int appendMode, const char** globalComment,
                                     ZipFileFuncTable64* table);

// Starts an entry (closing a pending one first). method 0 stored, 8 deflate, 12 bzip2 (block size =
// level, 9 when the level is outside 1-9); raw: the caller writes compressed data and gives the
// size and CRC-32 at zipCloseFileInZipRaw*. A password or another method: kZipParamError. An entry
// comment longer than 65,535 bytes is cut there.
KSW_API int zipOpenNewFileInZip4_64(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                    const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                    uint32_t globalExtraLength, const char* comment, int method, int level,
                                    int raw, int windowBits, int memLevel, int strategy, const char* password,
                                    uint32_t crcForCrypting, uint32_t versionMadeBy, uint32_t flagBase, int zip64);
KSW_API int zipOpenNewFileInZip4(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                 const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                 uint32_t globalExtraLength, const char* comment, int method, int level, int raw,
                                 int windowBits, int memLevel, int strategy, const char* password,
                                 uint32_t crcForCrypting, uint32_t versionMadeBy, uint32_t flagBase);
KSW_API int zipOpenNewFileInZip3_64(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                    const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                    uint32_t globalExtraLength, const char* comment, int method, int level,
                                    int raw, int windowBits, int memLevel, int strategy, const char* password,
                                    uint32_t crcForCrypting, int zip64);
KSW_API int zipOpenNewFileInZip3(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                 const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                 uint32_t globalExtraLength, const char* comment, int method, int level, int raw,
                                 int windowBits, int memLevel, int strategy, const char* password,
                                 uint32_t crcForCrypting);
KSW_API int zipOpenNewFileInZip2_64(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                    const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                    uint32_t globalExtraLength, const char* comment, int method, int level,
                                    int raw, int zip64);
KSW_API int zipOpenNewFileInZip2(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                 const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                 uint32_t globalExtraLength, const char* comment, int method, int level, int raw);
KSW_API int zipOpenNewFileInZip64(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                  const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                  uint32_t globalExtraLength, const char* comment, int method, int level,
                                  int zip64);
KSW_API int zipOpenNewFileInZip(ZipWriterHandle* handle, const char* name, const ZipEntryInput* info,
                                const void* localExtra, uint32_t localExtraLength, const void* globalExtra,
                                uint32_t globalExtraLength, const char* comment, int method, int level);

KSW_API int zipWriteInFileInZip(ZipWriterHandle* handle, const void* data, uint32_t size);

// Closing an entry. A failure drops the entry from the central directory.
KSW_API int zipCloseFileInZip(ZipWriterHandle* handle);
KSW_API int zipCloseFileInZipRaw(ZipWriterHandle* handle, uint32_t uncompressedSize, uint32_t crc);
KSW_API int zipCloseFileInZipRaw64(ZipWriterHandle* handle, uint64_t uncompressedSize, uint32_t crc);

// Writes the central directory and the end records and closes the file. globalComment null: the
// comment kept from the existing ZIP. A comment longer than 65,535 bytes is cut there.
KSW_API int zipClose(ZipWriterHandle* handle, const char* globalComment);
