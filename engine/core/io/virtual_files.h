// The virtual file name space: in-memory files whose names begin with '*', kept in one process-wide,
// sorted registry with a memory budget and an optional lock (the engine's critical section).
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/base/memory.h"
#include "core/base/static_array.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/platform/export.h"

typedef struct VirtualFileNameSpace {
  StaticArray* files;     // of VirtualFile*, sorted by name (case-sensitive)
  uint64_t bytesInUse;    // expected sizes of temporary names made, less sizes of engine buffers destroyed
  uint32_t budgetApplies;
  uint64_t budget;        // bytes
  KswCriticalSection* lock;  // NULL: no locking
} VirtualFileNameSpace;

struct VirtualFile {
  uint64_t size;          // logical size
  uint64_t writtenEnd;    // highest position reached by writes
  char16_t* name;         // with the leading '*' (owned)
  uint8_t* data;
  ZtkTm* date;            // NULL until a date is set
  uint32_t callerOwned;   // the buffer is the caller's: never freed, grown or written
  uint64_t capacity;      // bytes of the buffer (0 for a caller's buffer)
};

// Set-up and settings.
KSW_EXTERN_C int EnsureVirtualFileNameSpace(void);
KSW_API int SetVirtualFileNameSpaceMutex(KswCriticalSection* lock, KswCriticalSection** previous, uint32_t freeIfEmpty,
                                         uint32_t force);
KSW_API KswCriticalSection* GetVirtualFileNameSpaceMutex(void);
KSW_EXTERN_C int InitVirtualFileNameSpaceMutex(void);
KSW_API int SetVirtualFileNameMaximumMemory(uint32_t applies, uint64_t kilobytes);
KSW_API int ztkSetVirtualFileNameMaximumMemory(uint32_t applies, uint64_t kilobytes);
KSW_EXTERN_C int FreeVirtualFileNameSpace(uint32_t force);

// Files.
KSW_EXTERN_C int IsVirtualFileName(const char16_t* name);
// The array slot holding the file, NULL when none. The slot moves when files come and go: use it only
// while holding the lock (see LookupVirtualFile).
KSW_EXTERN_C VirtualFile** FindVirtualFile(const char16_t* name);
KSW_EXTERN_C LowLevelHandle* OpenVirtualLowLevel(const char16_t* name, uint32_t mode, uint32_t temporary,
                                                 uint32_t reserved, uint64_t expectedSize, void* callerBuffer);
KSW_EXTERN_C uint32_t WriteVirtualLowLevel(LowLevelHandle* handle, const void* data, uint32_t n);
KSW_EXTERN_C uint64_t ReserveVirtualFileSpace(LowLevelHandle* handle, uint64_t n);
KSW_EXTERN_C int CloseVirtualLowLevel(LowLevelHandle* handle);
KSW_EXTERN_C int GetVirtualFullContentBuffer(const char16_t* name, uint32_t flags, uint64_t newSize,
                                             FileFullContentBuffer** handle, FileFullContentView* view);
KSW_EXTERN_C int CloseVirtualFullContentBuffer(FileFullContentBuffer* handle);
KSW_EXTERN_C int SetVirtualFileDate(const char16_t* name, const ZtkTm* date);
KSW_EXTERN_C int DeleteVirtualFile(const char16_t* name, uint32_t reserved);
KSW_EXTERN_C int DestroyVirtualFile(void* slot);
KSW_EXTERN_C int CompareVirtualFileName(const void* a, const void* b);
KSW_EXTERN_C int MakeVirtualTempFileName(char16_t* out, uint32_t reserved, uint64_t expectedSize);
KSW_EXTERN_C int VirtualFileFitsInMemory(uint64_t size);
KSW_EXTERN_C uint64_t GetVirtualFileMemoryCeiling(void);
KSW_EXTERN_C StaticArray* GetVirtualFileArray(void);

namespace ksw {
// The file of that name, its pointer copied while the lock is held; NULL when none. The record stays
// valid until its one user deletes it.
VirtualFile* LookupVirtualFile(const char16_t* name);
// The name space's bytes in use (under the lock); 0 when there is no name space.
uint64_t VirtualFileBytesInUse();
// Copies the file's stored date; false when it has none (or does not exist).
bool GetVirtualFileDate(const char16_t* name, ZtkTm* date);
}  // namespace ksw
