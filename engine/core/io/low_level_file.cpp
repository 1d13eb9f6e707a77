/*
 * Implements the LowLevelHandle calls, each of which first checks whether the handle has a virtual
 * cursor. Virtual files are served straight from their in-memory record, with positions clipped to
 * the file's size. Disk files go through platform calls, and any failure is recorded into the
 * error slot. OpenLowLevel sends names beginning with '*' to the virtual name space and all other
 * names to OpenDiskLowLevel, which turns the mode into access, sharing and disposition values.
 * Closing releases any non-NULL handle; a failed flush or close only makes the result 0.
 */
#include "core/io/low_level_file.h"

#include <cstring>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/file_dates.h"
#include "core/io/file_errors.h"
#include "core/io/file_names.h"
#include "core/io/virtual_files.h"

namespace plat = ksw::plat;

namespace {

// A handle is virtual exactly when its cursor is set; this is false for NULL.
bool IsVirtual(const LowLevelHandle* h) { return h && h->cursor; }

// Records the platform's last error for the handle when one is set; returns whether one was.
bool RecordLastError(const LowLevelHandle* h, ErrorInfoBlock** error) {
  const uint32_t code = plat::LastErrorCode();
  // Callers reset the code before the platform call, so a zero here means the call set no error,
  // and the slot is left untouched.
  if (code == 0) return false;
  SetLowLevelErrorInfo(h, code, error);
  return true;
}

// For example, low 0x10 and high 1 join to 2^32 + 16 = 4294967312.
uint64_t Join(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

}  // namespace

ksw::plat::File* OpenFileWithFallback(const char16_t* name, uint32_t access, uint32_t sharing, uint32_t reserved,
                                      uint32_t disposition, uint32_t flags) {
  if (!name) {
    // Sets the last error as a platform failure would, so callers that read LastErrorCode always
    // find a reason.
    plat::SetLastErrorCode(plat::kErrInvalidParameter);
    return nullptr;
  }
  // The platform takes '/' and '\' alike; names go to it unchanged.
  return plat::FileOpen(name, access, sharing, disposition, flags);
}

int SeekFileHandle(ksw::plat::File* file, uint64_t distance, uint64_t* position, uint32_t method) {
  uint64_t at = 0;
  // The unsigned distance is reinterpreted as signed, so a value above INT64_MAX becomes a
  // negative distance; *position is written only on success.
  if (!plat::FileSeek(file, int64_t(distance), method, &at)) return 0;
  if (position) *position = at;
  return 1;
}

LowLevelHandle* OpenDiskLowLevel(const char16_t* name, uint32_t mode, uint32_t temporary, ErrorInfoBlock** error) {
  uint32_t access, share, disposition;
  // An unknown mode is refused before anything is allocated or opened.
  switch (mode) {
    case kLowLevelRead:
      access = plat::kAccessRead;
      share = plat::kShareRead;
      disposition = plat::kOpenExisting;
      break;
    case kLowLevelReadWrite:
      access = plat::kAccessRead | plat::kAccessWrite;
      share = 0;
      disposition = plat::kOpenExisting;
      break;
    case kLowLevelCreate:
      access = plat::kAccessRead | plat::kAccessWrite;
      share = 0;
      disposition = plat::kCreateAlways;
      break;
    default:
      SetFileErrorInfo(name, plat::kErrInvalidParameter, error);
      return nullptr;
  }
  // The temporary flag is honoured only when a file is created; existing files open without it.
  const uint32_t flags = (mode == kLowLevelCreate && temporary) ? uint32_t(plat::kOpenTemporary) : 0u;
  // Both allocations come before the open, so running out of memory never leaves an open file
  // behind.
  auto* handle = static_cast<LowLevelHandle*>(ZtkMalloc(sizeof(LowLevelHandle)));
  char16_t* copy = zkUnicodeCopyAlloc(name);
  if (!handle || !copy) {
    ZtkFree(handle);
    ZtkFree(copy);
    SetFileErrorInfo(name, plat::kErrNotEnoughMemory, error);
    return nullptr;
  }
  plat::File* file = OpenFileWithFallback(name, access, share, 0, disposition, flags);
  if (!file) {
    // The code is read at once, before the folder test and the reports run, so the system's reason
    // is what gets recorded.
    const uint32_t code = plat::LastErrorCode();
    // A folder name gets an explanatory report first, and the system code is still recorded after
    // it.
    if (ksw::IsFolderName(name)) ksw::ReportError(error, kKswIoError, name, u"it is a folder", code, true);
    SetFileErrorInfo(name, code, error);
    ZtkFree(handle);
    ZtkFree(copy);
    return nullptr;
  }
  *handle = LowLevelHandle{copy, nullptr, file};
  return handle;
}

LowLevelHandle* OpenLowLevel(const char16_t* name, uint32_t mode, uint32_t temporary, uint32_t reserved,
                             uint64_t expectedSize, ErrorInfoBlock** error) {
  if (!name) {
    SetFileErrorInfo(nullptr, plat::kErrInvalidParameter, error);
    return nullptr;
  }
  if (!IsVirtualFileName(name)) return OpenDiskLowLevel(name, mode, temporary, error);
  // A failed virtual open sets no system code, so one is derived from the mode. Modes 0 and 1 give
  // file not found, mode 2 gives out of memory because creation failed, and higher modes give
  // invalid parameter.
  LowLevelHandle* h = OpenVirtualLowLevel(name, mode, temporary, reserved, expectedSize, nullptr);
  if (!h) {
    const uint32_t code = mode > kLowLevelCreate        ? plat::kErrInvalidParameter
                          : mode == kLowLevelCreate     ? plat::kErrNotEnoughMemory
                                                        : plat::kErrFileNotFound;
    SetFileErrorInfo(name, code, error);
  }
  return h;
}

int CloseDiskLowLevel(LowLevelHandle* handle, uint32_t flush, const ZtkTm* date, uint32_t* dateSet,
                      ErrorInfoBlock** error) {
  int ok = 1;
  // A flush that fails means the data may not be on the device: the close fails, but the file is still
  // released below.
  if (flush && !plat::FileFlush(handle->file)) {
    SetLowLevelErrorInfo(handle, plat::LastErrorCode(), error);
    ok = 0;
  }
  // The date is set while the file is still open because it works on the handle. Its outcome goes
  // only to *dateSet and never changes the result.
  if (date) {
    const int set = SetFileDateByHandle(handle->file, date);
    if (dateSet) *dateSet = uint32_t(set);
  }
  if (!plat::FileClose(handle->file)) {
    SetLowLevelErrorInfo(handle, plat::LastErrorCode(), error);
    ok = 0;
  }
  // The handle and its name are freed whatever ok is, so callers must not reuse the handle after a
  // failed close.
  ZtkFree(handle->name);
  ZtkFree(handle);
  return ok;
}

int LowLevelCloseSetDate(LowLevelHandle* handle, uint32_t flush, const ZtkTm* date, uint32_t* dateSet,
                         ErrorInfoBlock** error) {
  // Cleared first, so a NULL handle or a virtual file, whose close ignores flush and date, reports
  // that no date was set.
  if (dateSet) *dateSet = 0;
  if (!handle) return 0;
  if (IsVirtual(handle)) return CloseVirtualLowLevel(handle);
  return CloseDiskLowLevel(handle, flush, date, dateSet, error);
}

int LowLevelClose(LowLevelHandle* handle, ErrorInfoBlock** error) {
  return LowLevelCloseSetDate(handle, 0, nullptr, nullptr, error);
}

int LowLevelCloseEx(LowLevelHandle* handle, uint32_t flush, ErrorInfoBlock** error) {
  return LowLevelCloseSetDate(handle, flush, nullptr, nullptr, error);
}

uint32_t LowLevelRead(LowLevelHandle* handle, void* buffer, uint32_t n, ErrorInfoBlock** error) {
  // A NULL buffer is accepted only together with n == 0.
  if (!handle || (!buffer && n)) return 0;
  if (IsVirtual(handle)) {
    VirtualFileCursor* c = handle->cursor;
    const uint64_t size = c->file->size;
    const uint64_t left = size > c->position ? size - c->position : 0;
    // The read is clipped at the size. With size 10, position 8 and n 5, it takes 2 and leaves the
    // position at 10. A position at or past the size gives 0.
    const uint32_t take = left < n ? uint32_t(left) : n;
    if (take) std::memcpy(buffer, c->file->data + c->position, take);
    c->position += take;
    return take;
  }
  // Reset so that a short read with no new code reads as the end of the file rather than an error.
  plat::SetLastErrorCode(0);
  uint32_t done = 0;
  const bool ok = plat::FileRead(handle->file, buffer, n, &done);
  if (!ok || done < n) RecordLastError(handle, error);
  return done;
}

uint32_t LowLevelWrite(LowLevelHandle* handle, const void* buffer, uint32_t n, ErrorInfoBlock** error) {
  if (!handle || (!buffer && n)) return 0;
  if (IsVirtual(handle)) {
    const uint32_t done = WriteVirtualLowLevel(handle, buffer, n);
    if (done < n) {
      // A caller-owned buffer cannot be written, so a short write means access denied; otherwise
      // growing the buffer failed.
      SetLowLevelErrorInfo(handle, handle->cursor->file->callerOwned ? plat::kErrAccessDenied : plat::kErrNotEnoughMemory,
                           error);
    }
    return done;
  }
  plat::SetLastErrorCode(0);
  uint32_t done = 0;
  // The call's result is not checked; the byte count decides. A short write that leaves no system
  // code is reported as disk full.
  plat::FileWrite(handle->file, buffer, n, &done);
  if (done < n && !RecordLastError(handle, error)) SetLowLevelErrorInfo(handle, plat::kErrDiskFull, error);
  return done;
}

int LowLevelSeek(LowLevelHandle* handle, uint32_t low, uint32_t high, uint32_t origin, ErrorInfoBlock** error) {
  if (!handle) return 0;
  const uint64_t offset = Join(low, high);
  if (IsVirtual(handle)) {
    VirtualFileCursor* c = handle->cursor;
    const uint64_t size = c->file->size;
    const uint64_t clipped = offset < size ? offset : size;
    // With size 100, an offset of 150 from the start gives position 100 and returns 0. An offset
    // of 30 from the end gives position 70.
    c->position = origin == kLowLevelSeekFromEnd ? size - clipped : clipped;
    return offset <= size ? 1 : 0;
  }
  // From the end the offset counts backwards; a distance beyond the signed 64-bit range is no position.
  if (offset > uint64_t(INT64_MAX)) {
    // Counting backwards that far from the end would land before the start.
    SetLowLevelErrorInfo(handle, origin == kLowLevelSeekFromEnd ? plat::kErrNegativeSeek : plat::kErrInvalidParameter,
                         error);
    return 0;
  }
  plat::SetLastErrorCode(0);
  // Any origin other than 1 counts from the start.
  const int64_t distance = origin == kLowLevelSeekFromEnd ? -int64_t(offset) : int64_t(offset);
  if (!plat::FileSeek(handle->file, distance, origin == kLowLevelSeekFromEnd ? plat::kSeekEnd : plat::kSeekBegin,
                      nullptr)) {
    RecordLastError(handle, error);
    return 0;
  }
  return 1;
}

int LowLevelGetSize64(LowLevelHandle* handle, uint64_t* size) {
  if (!handle || !size) return 0;
  if (IsVirtual(handle)) {
    *size = handle->cursor->file->size;
    return 1;
  }
  if (!plat::FileGetSize(handle->file, size)) {
    *size = UINT64_MAX;
    return 0;
  }
  return 1;
}

int LowLevelGetSize(LowLevelHandle* handle, uint32_t* low, uint32_t* high) {
  // Starts at all ones, so a failure or a NULL handle yields 0xFFFFFFFF in both halves.
  uint64_t size = UINT64_MAX;
  const int ok = LowLevelGetSize64(handle, &size);
  if (low) *low = uint32_t(size);
  if (high) *high = uint32_t(size >> 32);
  return ok;
}

int LowLevelGetPosition(LowLevelHandle* handle, uint32_t* low, uint32_t* high) {
  if (!handle) return 0;
  uint64_t pos = 0;
  if (IsVirtual(handle)) {
    pos = handle->cursor->position;
  } else if (!plat::FileSeek(handle->file, 0, plat::kSeekCurrent, &pos)) {
    return 0;
  }
  if (low) *low = uint32_t(pos);
  if (high) *high = uint32_t(pos >> 32);
  return 1;
}

int LowLevelTruncate(LowLevelHandle* handle, uint32_t low, uint32_t high, ErrorInfoBlock** error) {
  // Virtual files cannot be cut; this gives 0 without reporting an error.
  if (!handle || IsVirtual(handle)) return 0;
  const uint64_t size = Join(low, high);
  if (size > uint64_t(INT64_MAX)) {
    SetLowLevelErrorInfo(handle, plat::kErrInvalidParameter, error);
    return 0;
  }
  plat::SetLastErrorCode(0);
  // The file is cut by moving to the new size and setting the end there, so the position ends at
  // the cut point.
  if (!plat::FileSeek(handle->file, int64_t(size), plat::kSeekBegin, nullptr)) {
    RecordLastError(handle, error);
    return 0;
  }
  if (!plat::FileSetEnd(handle->file)) {
    SetLowLevelErrorInfo(handle, plat::LastErrorCode(), error);
    return 0;
  }
  return 1;
}
