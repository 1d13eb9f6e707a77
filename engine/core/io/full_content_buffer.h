// A whole file as one memory block: a mapping of a disk file, or a virtual file's own memory.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/platform/export.h"
#include "core/platform/platform.h"

typedef struct FileFullContentBuffer {
  uint32_t isVirtual;
  uint32_t writable;
  uint64_t size;
  void* data;
  ksw::plat::File* file;        // disk: the open file, else NULL
  ksw::plat::Mapping* mapping;  // disk: the mapping, else NULL
  uint32_t flushOnClose;
} FileFullContentBuffer;

typedef struct FileFullContentView {
  void* data;     // NULL until the call succeeds (and for an empty file)
  uint64_t size;  // -1 until the call succeeds
} FileFullContentView;

// Flags.
enum : uint32_t {
  kContentWritable = 2,      // read and write, no sharing; else read with read sharing
  kContentSetSize = 8,       // the file is given the new size first
  kContentFlushOnClose = 0x10,
};

// 1 with *handle and *view set; an empty file gives view {NULL, 0} and no handle (*handle NULL). A disk
// file too large for the address space gives a handle with view data NULL: read it another way.
KSW_API int GetFileFullContentBuffer(const char16_t* name, uint32_t flags, uint64_t newSize,
                                     FileFullContentBuffer** handle, FileFullContentView* view,
                                     ErrorInfoBlock** error);
KSW_EXTERN_C int GetMappedFullContentBuffer(const char16_t* name, uint32_t flags, uint64_t newSize,
                                            FileFullContentBuffer** handle, FileFullContentView* view,
                                            ErrorInfoBlock** error);
// Release. NULL: 0. A failed flush or close makes the result 0 (-2 in the slot); the handle is released.
KSW_API int CloseFileFullContentBuffer(FileFullContentBuffer* handle);
KSW_API int CloseFileFullContentBufferEx(FileFullContentBuffer* handle, uint32_t flush, ErrorInfoBlock** error);
KSW_EXTERN_C int CloseMappedFullContentBuffer(FileFullContentBuffer* handle, uint32_t flush, ErrorInfoBlock** error);
