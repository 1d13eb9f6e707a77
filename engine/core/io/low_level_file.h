// The engine's open file, LowLevelHandle: one handle type for disk files and in-memory virtual files
// (names beginning with '*'), with 64-bit sizes and positions and error reporting into error slots.
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/base/error_info.h"
#include "core/platform/export.h"
#include "core/platform/platform.h"

typedef struct VirtualFile VirtualFile;

// Where an open virtual file is read and written.
typedef struct VirtualFileCursor {
  VirtualFile* file;
  uint64_t position;
} VirtualFileCursor;

// Exactly one of `cursor` and `file` is set.
typedef struct LowLevelHandle {
  char16_t* name;             // copy of the name as given (owned)
  VirtualFileCursor* cursor;  // virtual file: where it is, else NULL
  ksw::plat::File* file;      // disk file, else NULL
} LowLevelHandle;

// Open modes.
enum : uint32_t {
  kLowLevelRead = 0,       // read; others may read too; the file must exist
  kLowLevelReadWrite = 1,  // read and write, no sharing; the file must exist
  kLowLevelCreate = 2,     // read and write, no sharing; created or emptied
};
// Seek origins: 1 counts from the end (the offset is subtracted from the size); anything else from the start.
enum : uint32_t { kLowLevelSeekFromEnd = 1 };

// Opens a disk or virtual file. mode 2 creates (a virtual file then expects `expectedSize` bytes);
// `temporary` marks a created disk file as a temporary one. NULL on failure (the slot says why).
KSW_API LowLevelHandle* OpenLowLevel(const char16_t* name, uint32_t mode, uint32_t temporary, uint32_t reserved,
                                     uint64_t expectedSize, ErrorInfoBlock** error);
KSW_EXTERN_C LowLevelHandle* OpenDiskLowLevel(const char16_t* name, uint32_t mode, uint32_t temporary,
                                              ErrorInfoBlock** error);

// Closing always releases the handle. 1 on success; 0 when a flush or the close failed (-2 with the
// system code in the slot). NULL handle: 0.
KSW_API int LowLevelClose(LowLevelHandle* handle, ErrorInfoBlock** error);
KSW_API int LowLevelCloseEx(LowLevelHandle* handle, uint32_t flush, ErrorInfoBlock** error);
// Also gives a disk file the date (local time; its zone code is not used); *dateSet tells whether that worked.
KSW_EXTERN_C int LowLevelCloseSetDate(LowLevelHandle* handle, uint32_t flush, const ZtkTm* date, uint32_t* dateSet,
                                      ErrorInfoBlock** error);
KSW_EXTERN_C int CloseDiskLowLevel(LowLevelHandle* handle, uint32_t flush, const ZtkTm* date, uint32_t* dateSet,
                                   ErrorInfoBlock** error);

// Bytes read / written. A short read without a system error is the end of the file.
KSW_API uint32_t LowLevelRead(LowLevelHandle* handle, void* buffer, uint32_t n, ErrorInfoBlock** error);
KSW_EXTERN_C uint32_t LowLevelWrite(LowLevelHandle* handle, const void* buffer, uint32_t n, ErrorInfoBlock** error);
// Moves to offset (low, high) from the start, or back from the end with origin 1. 1/0. A virtual file
// stops at its size and reports 0 when the offset passed it.
KSW_EXTERN_C int LowLevelSeek(LowLevelHandle* handle, uint32_t low, uint32_t high, uint32_t origin,
                              ErrorInfoBlock** error);
KSW_API int LowLevelGetSize(LowLevelHandle* handle, uint32_t* low, uint32_t* high);
KSW_EXTERN_C int LowLevelGetSize64(LowLevelHandle* handle, uint64_t* size);
KSW_EXTERN_C int LowLevelGetPosition(LowLevelHandle* handle, uint32_t* low, uint32_t* high);
// Cuts a disk file at (low, high). Virtual files: 0.
KSW_EXTERN_C int LowLevelTruncate(LowLevelHandle* handle, uint32_t low, uint32_t high, ErrorInfoBlock** error);

// Opens a disk file with the given access, sharing and disposition (platform values); both '/' and
// '\' separate folders. NULL on failure (the platform's last error says why).
KSW_EXTERN_C ksw::plat::File* OpenFileWithFallback(const char16_t* name, uint32_t access, uint32_t sharing,
                                                   uint32_t reserved, uint32_t disposition, uint32_t flags);
// Moves a disk file's position by a 64-bit distance from origin (platform seek origin). 1/0.
KSW_EXTERN_C int SeekFileHandle(ksw::plat::File* file, uint64_t distance, uint64_t* position, uint32_t method);
