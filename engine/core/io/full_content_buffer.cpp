/*
 * Hands out a whole file as one memory view: virtual names go to the virtual-file layer, while
 * disk files are sized, opened, optionally resized and mapped. The handle keeps the file and its
 * mapping until the matching close, which flushes, unmaps and closes in that order. An empty
 * result succeeds with no handle and a null data pointer.
 */
#include "core/io/full_content_buffer.h"

#include "core/base/memory.h"
#include "core/io/file_dates.h"
#include "core/io/file_errors.h"
#include "core/io/virtual_files.h"

namespace plat = ksw::plat;

int GetMappedFullContentBuffer(const char16_t* name, uint32_t flags, uint64_t newSize,
                               FileFullContentBuffer** handle, FileFullContentView* view, ErrorInfoBlock** error) {
  if (!handle || !view || !name) return 0;
  *handle = nullptr;
  *view = FileFullContentView{nullptr, UINT64_MAX};
  const bool writable = (flags & kContentWritable) != 0;
  const bool setSize = (flags & kContentSetSize) != 0;
  uint64_t size = GetFileSizeAndDate(name, nullptr, error);
  if (size == UINT64_MAX) return 0;
  // An empty file needs no mapping (none can be made). A requested new size is still honoured.
  if (size == 0 && !(setSize && newSize != 0)) {
    *view = FileFullContentView{nullptr, 0};
    return 1;
  }
  const uint32_t access = writable ? plat::kAccessRead | plat::kAccessWrite : plat::kAccessRead;
  // A writable view shares the file with no one; a read-only one allows other readers.
  const uint32_t share = writable ? 0u : uint32_t(plat::kShareRead);
  plat::File* file = OpenFileWithFallback(name, access, share, 0, plat::kOpenExisting, plat::kOpenRandomAccess);
  if (!file) {
    SetFileErrorInfo(name, plat::LastErrorCode(), error);
    return 0;
  }
  if (setSize) {
    // Seeking takes a signed offset, so sizes above INT64_MAX are refused as an invalid parameter.
    if (newSize > uint64_t(INT64_MAX) || !plat::FileSeek(file, int64_t(newSize), plat::kSeekBegin, nullptr) ||
        !plat::FileSetEnd(file)) {
      SetFileErrorInfo(name, newSize > uint64_t(INT64_MAX) ? plat::kErrInvalidParameter : plat::LastErrorCode(), error);
      plat::FileClose(file);
      return 0;
    }
    size = newSize;
    // Cutting the file to zero closes it and, as with an empty file, returns no handle.
    if (size == 0) {
      if (!plat::FileClose(file)) {
        SetFileErrorInfo(name, plat::LastErrorCode(), error);
        return 0;
      }
      *view = FileFullContentView{nullptr, 0};
      return 1;
    }
  }
  void* data = nullptr;
  plat::Mapping* mapping = plat::MapFile(file, writable, size, &data);
  if (!mapping) {
    SetFileErrorInfo(name, plat::LastErrorCode(), error);
    plat::FileClose(file);
    return 0;
  }
  // Without address space for the view the handle is still handed out: the caller reads another way.
  auto* h = static_cast<FileFullContentBuffer*>(ZtkMalloc(sizeof(FileFullContentBuffer)));
  if (!h) {
    SetFileErrorInfo(name, plat::kErrNotEnoughMemory, error);
    plat::MapClose(mapping);
    plat::FileClose(file);
    return 0;
  }
  *h = FileFullContentBuffer{0, writable ? 1u : 0u, size, data, file, mapping,
                             (flags & kContentFlushOnClose) ? 1u : 0u};
  *handle = h;
  *view = FileFullContentView{data, size};
  return 1;
}

int GetFileFullContentBuffer(const char16_t* name, uint32_t flags, uint64_t newSize, FileFullContentBuffer** handle,
                             FileFullContentView* view, ErrorInfoBlock** error) {
  if (!IsVirtualFileName(name)) return GetMappedFullContentBuffer(name, flags, newSize, handle, view, error);
  if (GetVirtualFullContentBuffer(name, flags, newSize, handle, view)) return 1;
  if (handle && view) {
    // Only with both out pointers given: an existing virtual file that refused the request is
    // reported as access denied, a missing one as not found.
    SetFileErrorInfo(name, ksw::LookupVirtualFile(name) ? plat::kErrAccessDenied : plat::kErrFileNotFound, error);
  }
  return 0;
}

int CloseMappedFullContentBuffer(FileFullContentBuffer* handle, uint32_t flush, ErrorInfoBlock** error) {
  int ok = 1;
  // Every step runs even after one fails; the result is then 0, and the slot keeps the first
  // error.
  auto fail = [&]() {
    SetFileErrorInfo(nullptr, plat::LastErrorCode(), error);
    ok = 0;
  };
  // Only a writable view has anything to write back.
  if (handle->flushOnClose && handle->writable && !plat::MapFlush(handle->mapping)) fail();
  if (!plat::MapClose(handle->mapping)) fail();
  // The file is flushed when the caller asks or when the flags asked for it at opening, but only
  // for a writable view.
  if ((flush || handle->flushOnClose) && handle->writable && !plat::FileFlush(handle->file)) fail();
  if (!plat::FileClose(handle->file)) fail();
  ZtkFree(handle);
  return ok;
}

int CloseFileFullContentBufferEx(FileFullContentBuffer* handle, uint32_t flush, ErrorInfoBlock** error) {
  if (!handle) return 0;
  // Virtual handles ignore flush and the error slot.
  if (handle->isVirtual) return CloseVirtualFullContentBuffer(handle);
  return CloseMappedFullContentBuffer(handle, flush, error);
}

int CloseFileFullContentBuffer(FileFullContentBuffer* handle) { return CloseFileFullContentBufferEx(handle, 0, nullptr); }
