/*
 * Copies, moves, deletes and replaces files, handing a pair of names to the platform when both are
 * disk names and to the low-level file layer otherwise. CopyFileThroughLowLevel is the common
 * copy: it reads and writes in blocks, passes the source's date on, and deletes its target on any
 * failure. KswMoveFile and KswReplaceFileFlushed build on it when a rename cannot do the job.
 * Deletion passes between MyDeleteFile and DeleteTempFile until the kind of name decides.
 */
#include "core/io/file_operations.h"

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/file_dates.h"
#include "core/io/file_errors.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"

namespace plat = ksw::plat;

namespace {

// 128 KiB per read and per write.
constexpr uint64_t kCopyBlock = 131072;

bool SameVirtualName(const char16_t* a, const char16_t* b) {
  return IsVirtualFileName(a) && IsVirtualFileName(b) && zkUnicodeStrcmp(a, b) == 0;
}

}  // namespace

int MyDeleteFile(const char16_t* name, uint32_t reserved) {
  if (!name) return 0;
  // Each of the two delete functions sends the other kind of name to the other, so a virtual name
  // always ends in DeleteVirtualFile and a disk name in FileDelete.
  if (IsVirtualFileName(name)) return DeleteTempFile(name, reserved);
  return plat::FileDelete(name) ? 1 : 0;
}

int DeleteTempFile(const char16_t* name, uint32_t reserved) {
  if (!name) return 0;
  if (IsVirtualFileName(name)) return DeleteVirtualFile(name, reserved);
  return MyDeleteFile(name, reserved);
}

int CopyFileThroughLowLevel(const char16_t* source, const char16_t* target, uint32_t reserved, ErrorInfoBlock** error,
                            uint32_t temporary, uint32_t limited, uint32_t flush, uint32_t* targetOpenFailed,
                            uint64_t limit) {
  // Cleared first, so that every early return reports no problem with opening the target.
  if (targetOpenFailed) *targetOpenFailed = 0;
  if (!source || !target) return 0;
  // Copying a virtual file onto itself would read what it writes; disk files meet the sharing rules.
  if (SameVirtualName(source, target)) {
    SetFileErrorInfo(target, plat::kErrSharingViolation, error);
    return 0;
  }
  LowLevelHandle* in = OpenLowLevel(source, kLowLevelRead, 0, 0, 0, error);
  if (!in) return 0;
  uint64_t length = 0;
  if (!LowLevelGetSize64(in, &length)) {
    SetLowLevelErrorInfo(in, plat::LastErrorCode(), error);
    LowLevelClose(in, nullptr);
    return 0;
  }
  bool partial = false;
  if (limited && length > limit) {
    length = limit;
    partial = true;
  }
  // A small source gets a block one byte larger than itself, so an empty file still allocates one
  // byte: a 100-byte file uses a 101-byte block and one 100-byte read.
  const uint64_t blockSize = length < kCopyBlock ? length + 1 : kCopyBlock;
  auto* block = static_cast<uint8_t*>(ZtkMalloc(blockSize));
  if (!block) {
    SetFileErrorInfo(source, plat::kErrNotEnoughMemory, error);
    LowLevelClose(in, nullptr);
    return 0;
  }
  // The final length is passed to the open of the target; a failed open is the only case that sets
  // *targetOpenFailed.
  LowLevelHandle* out = OpenLowLevel(target, kLowLevelCreate, temporary, 0, length, error);
  if (!out) {
    ZtkFree(block);
    LowLevelClose(in, nullptr);
    if (targetOpenFailed) *targetOpenFailed = 1;
    return 0;
  }
  uint64_t remaining = length;
  bool ok = true;
  while (remaining && ok) {
    // The block is at most kCopyBlock bytes, so each count fits in 32 bits.
    const uint32_t n = uint32_t(remaining < blockSize ? remaining : blockSize);
    const uint32_t got = LowLevelRead(in, block, n, error);
    if (got != n) {
      // A source that ends early changed under us: the copy is not complete.
      SetLowLevelErrorInfo(in, plat::kErrHandleEof, error);
      ok = false;
      break;
    }
    // A short write is reported as a full disk.
    if (LowLevelWrite(out, block, n, error) != n) {
      SetLowLevelErrorInfo(out, plat::kErrDiskFull, error);
      ok = false;
      break;
    }
    remaining -= n;
  }
  ZtkFree(block);
  LowLevelClose(in, nullptr);

  // A virtual target that existed keeps its buffer: it ends where the copy ends.
  if (ok && out->cursor && !out->cursor->file->callerOwned && out->cursor->file->size > length) {
    out->cursor->file->size = length;
    out->cursor->file->writtenEnd = length;
  }
  ZtkTm date{};
  bool haveDate = false;
  // Only a complete, successful copy takes the source's date; the date lookup passes no error
  // slot, so a missing date adds no error.
  if (ok && !partial) {
    if (IsVirtualFileName(source)) {
      haveDate = ksw::GetVirtualFileDate(source, &date);
    } else {
      haveDate = GetFileSizeAndDate(source, &date, nullptr) != UINT64_MAX;
    }
  }
  if (haveDate && IsVirtualFileName(target)) SetVirtualFileDate(target, &date);
  // A close that fails also fails the copy and removes the target.
  if (!LowLevelCloseSetDate(out, flush, haveDate ? &date : nullptr, nullptr, error)) ok = false;
  if (!ok) {
    // Leave no half-copied target behind.
    DeleteTempFile(target, 0);
    return 0;
  }
  return 1;
}

int ManualCopyFile(const char16_t* source, const char16_t* target, uint32_t reserved, uint32_t flush,
                   ErrorInfoBlock** error) {
  return CopyFileThroughLowLevel(source, target, reserved, error, 0, 0, flush, nullptr, 0);
}

int CopyFileAnyKind(const char16_t* source, const char16_t* target, uint32_t reserved, uint32_t flush,
                    ErrorInfoBlock** error) {
  if (!source || !target) return 0;
  // A flush request or any virtual name goes through the block copy; only disk to disk uses the
  // system's copy.
  if (IsVirtualFileName(source) || IsVirtualFileName(target) || flush) {
    return ManualCopyFile(source, target, reserved, flush, error);
  }
  if (plat::FileCopy(source, target, false)) return 1;
  const uint32_t code = plat::LastErrorCode();
  const bool sourceMissing = plat::FileAttributes(source) == plat::kAttrInvalid;
  // The error is charged to the source when it no longer exists, and to the target otherwise.
  SetFileErrorInfo(sourceMissing ? source : target, code, error);
  return 0;
}

int KswMoveFile(const char16_t* source, const char16_t* target) {
  if (!source || !target) return 0;
  if (IsVirtualFileName(source) || IsVirtualFileName(target)) {
    // Moving a virtual name onto itself succeeds just when the file exists.
    if (SameVirtualName(source, target)) return ksw::LookupVirtualFile(source) ? 1 : 0;
    // The source goes only when the target holds all of it.
    if (!CopyFileAnyKind(source, target, 0, 0, nullptr)) return 0;
    return MyDeleteFile(source, 0);
  }
  return plat::FileMove(source, target) ? 1 : 0;
}

int KswReplaceFileFlushed(const char16_t* complete, const char16_t* target, ErrorInfoBlock** error) {
  // Null or empty names and two names for one file are all rejected with the same message.
  if (!complete || !target || !*complete || !*target || ksw::IsSameFile(complete, target)) {
    ksw::ReportError(error, kKswBadParameter, target, u"a file cannot replace itself");
    return 0;
  }
  if (IsVirtualFileName(complete) || IsVirtualFileName(target)) {
    if (KswMoveFile(complete, target)) return 1;
    SetFileErrorInfo(target, plat::LastErrorCode(), error);
    return 0;
  }
  // Its bytes reach the device before any name leads to them.
  LowLevelHandle* h = OpenLowLevel(complete, kLowLevelReadWrite, 0, 0, 0, error);
  if (!h || !LowLevelCloseEx(h, 1, error)) return 0;
  if (!plat::FileReplace(complete, target)) {
    // Only a cross-device failure has a fallback.
    if (plat::LastErrorCode() != plat::kErrNotSameDevice) {
      SetFileErrorInfo(target, plat::LastErrorCode(), error);
      return 0;
    }
    // Another device: a flushed copy beside the target takes the renaming step instead.
    ksw::HeapPtr<char16_t> beside(zkUnicodeCopyConcatAlloc(target, u".kswnew"));
    if (!beside) {
      ksw::ReportError(error, kKswNoMemory);
      return 0;
    }
    // The copy beside the target is flushed, and a failed copy deletes itself.
    if (!CopyFileThroughLowLevel(complete, beside.get(), 0, error, 0, 0, 1, nullptr, 0)) return 0;
    if (!plat::FileReplace(beside.get(), target)) {
      SetFileErrorInfo(target, plat::LastErrorCode(), error);
      // When the rename fails, the copy beside the target is removed and complete stays.
      plat::FileDelete(beside.get());
      return 0;
    }
    plat::FileDelete(complete);  // the copy stands in its place; a source left behind is harmless
  }
  // Flushing the folder makes the rename itself last across a crash.
  if (!plat::FolderFlush(target)) {
    SetFileErrorInfo(target, plat::LastErrorCode(), error);
    return 0;
  }
  return 1;
}

namespace ksw {

bool IsSameFile(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  const bool va = IsVirtualFileName(a) != 0;
  const bool vb = IsVirtualFileName(b) != 0;
  // A virtual name and a disk name never match; equal virtual names count only while the file
  // exists.
  if (va || vb) return va && vb && zkUnicodeStrcmp(a, b) == 0 && LookupVirtualFile(a) != nullptr;
  return plat::SameFile(a, b);
}

}  // namespace ksw
