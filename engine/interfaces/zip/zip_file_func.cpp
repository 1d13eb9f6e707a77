/*
 * Supplies the file callbacks that the ZIP reader and writer call through, in two sets. The stdio
 * set works on C run-time FILE streams. The "Win32" set wraps the engine's file layer in a small
 * heap record that holds the handle and the last error code. The fill functions copy one set into
 * a 32-bit or 64-bit table, and the W variant swaps in an open that takes UTF-16 names. FileIo
 * keeps a 64-bit table and, when built from a 32-bit table, prefers that table's open, tell and
 * seek. Nothing works before Open succeeds, and Close forgets the file first.
 */
#include "interfaces/zip/zip_file_func.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "core/base/error_info.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/low_level_file.h"
#include "core/platform/process.h"

namespace {

// ---- stdio callbacks -----------------------------------------------------------------------------

void* StdioOpen(void*, const void* name, int mode) {
  if (!name) return nullptr;
  const char* how = nullptr;
  // Read/write bits equal to read alone give read-only; otherwise an existing file is opened for
  // update, else a new one is created ("wb" truncates). A mode with none of these opens nothing.
  if ((mode & kZipModeReadWriteFilter) == kZipModeRead)
    how = "rb";
  else if (mode & kZipModeExisting)
    how = "r+b";
  else if (mode & kZipModeCreate)
    how = "wb";
  if (!how) return nullptr;
  return ksw::plat::CRuntimeFileOpen(static_cast<const char*>(name), how);
}

uint32_t StdioRead(void*, void* file, void* buffer, uint32_t size) {
  // fread returns fewer bytes at end of file or on error; the testError callback tells the two
  // apart.
  return uint32_t(std::fread(buffer, 1, size, static_cast<FILE*>(file)));
}

uint32_t StdioWrite(void*, void* file, const void* buffer, uint32_t size) {
  return uint32_t(std::fwrite(buffer, 1, size, static_cast<FILE*>(file)));
}

uint64_t StdioTell(void*, void* file) {
  off_t at = ftello(static_cast<FILE*>(file));
  // ftello reports failure as a negative value, which is mapped to UINT64_MAX, the failure value
  // of the 64-bit tell.
  return at < 0 ? UINT64_MAX : uint64_t(at);
}

int32_t StdioSeek(void*, void* file, uint64_t offset, int origin) {
  int whence;
  switch (origin) {
    case kZipSeekSet: whence = SEEK_SET; break;
    case kZipSeekCurrent: whence = SEEK_CUR; break;
    case kZipSeekEnd: whence = SEEK_END; break;
    default: return -1;
  }
  // For kZipSeekSet an offset above INT64_MAX would turn negative in the cast. For the other
  // origins the cast turns a two's-complement offset such as 2^64-22 back into -22.
  if (origin == kZipSeekSet && offset > uint64_t(INT64_MAX)) return -1;
  return fseeko(static_cast<FILE*>(file), off_t(int64_t(offset)), whence) == 0 ? 0 : -1;
}

int32_t StdioClose(void*, void* file) { return std::fclose(static_cast<FILE*>(file)) == 0 ? 0 : -1; }

// ferror stays nonzero once any error occurred on the stream, matching the header's "0: none".
int32_t StdioTestError(void*, void* file) { return std::ferror(static_cast<FILE*>(file)); }

// ---- callbacks over the engine's file layer ---------------------------------------------------------

// One open file: the file layer's handle and the last error its calls reported.
struct Win32ZipFile {
  LowLevelHandle* handle;
  // A later successful call leaves this unchanged (KeepError returns early on a null slot), so
  // TestError keeps reporting the latest failure.
  uint32_t lastError;
};

// Keeps the system code of a failure reported into `slot` (any nonzero value when it has none).
void KeepError(Win32ZipFile* f, ErrorInfoBlock* slot) {
  if (!slot) return;
  const void* data = nullptr;
  uint32_t size = 0;
  uint32_t code = 0;
  // The system code is taken from the value item only when that item is exactly 4 bytes. Otherwise
  // the negated error number is used, e.g. error number 5 gives 0xFFFFFFFB.
  if (GetErrorInfoItemByTag(slot, kErrorItemValue, &data, &size) && size == 4) std::memcpy(&code, data, 4);
  f->lastError = code ? code : uint32_t(-GetErrorNumber(slot));
  FreeErrorInfoBlock(slot);
}

void* OpenThroughFileLayer(const char16_t* name, int mode) {
  uint32_t how;
  if ((mode & kZipModeReadWriteFilter) == kZipModeRead)
    how = kLowLevelRead;
  else if (mode & kZipModeExisting)
    how = kLowLevelReadWrite;
  else if (mode & kZipModeCreate)
    how = kLowLevelCreate;
  else
    return nullptr;
  ErrorInfoBlock* error = nullptr;
  LowLevelHandle* handle = OpenLowLevel(name, how, 0, 0, 0, &error);
  // The open's error detail is dropped; a failed open shows only as a null file.
  FreeErrorInfoBlock(error);
  if (!handle) return nullptr;
  // Freed by Win32Close after closing the handle. If this allocation fails, the handle just opened
  // is closed so it is not left open.
  auto* f = static_cast<Win32ZipFile*>(ZtkMalloc(sizeof(Win32ZipFile)));
  if (!f) {
    LowLevelClose(handle, nullptr);
    return nullptr;
  }
  *f = Win32ZipFile{handle, 0};
  return f;
}

void* Win32OpenWide(void*, const void* name, int mode) {
  return name ? OpenThroughFileLayer(static_cast<const char16_t*>(name), mode) : nullptr;
}

void* Win32OpenAnsi64(void*, const void* name, int mode) {
  if (!name) return nullptr;
  const char* ansi = static_cast<const char*>(name);
  // A narrow name never takes more UTF-16 units than it has bytes.
  const size_t length = std::strlen(ansi);
  // Refuses a length whose length + 1 would not fit the uint32_t count that ConvertAnsiToUnicode
  // takes.
  if (length >= UINT32_MAX) return nullptr;
  ksw::HeapPtr<char16_t> wide(ksw::HeapAlloc<char16_t>(length + 1));
  if (!wide || !ConvertAnsiToUnicode(ansi, wide.get(), uint32_t(length + 1))) return nullptr;
  return OpenThroughFileLayer(wide.get(), mode);
}

void* Win32OpenAnsi(void* opaque, const char* name, int mode) { return Win32OpenAnsi64(opaque, name, mode); }

uint32_t Win32Read(void*, void* file, void* buffer, uint32_t size) {
  auto* f = static_cast<Win32ZipFile*>(file);
  if (!f || !f->handle) return 0;
  ErrorInfoBlock* error = nullptr;
  const uint32_t done = LowLevelRead(f->handle, buffer, size, &error);
  KeepError(f, error);  // a short read without a system error is the end of the file, not an error
  return done;
}

uint32_t Win32Write(void*, void* file, const void* buffer, uint32_t size) {
  auto* f = static_cast<Win32ZipFile*>(file);
  if (!f || !f->handle) return 0;
  ErrorInfoBlock* error = nullptr;
  const uint32_t done = LowLevelWrite(f->handle, buffer, size, &error);
  KeepError(f, error);
  return done;
}

uint64_t Win32Tell64(void*, void* file) {
  auto* f = static_cast<Win32ZipFile*>(file);
  uint32_t low = 0, high = 0;
  // The position arrives as two 32-bit halves, e.g. high 1 and low 16 give 4,294,967,312.
  if (!f || !f->handle || !LowLevelGetPosition(f->handle, &low, &high)) return UINT64_MAX;
  return (uint64_t(high) << 32) | low;
}

uint32_t Win32Tell32(void* opaque, void* file) {
  const uint64_t at = Win32Tell64(opaque, file);
  // A position of 4 GiB or more and a failed tell both collapse to UINT32_MAX, the 32-bit failure
  // value.
  return at >= UINT32_MAX ? UINT32_MAX : uint32_t(at);
}

int32_t Win32Seek64(void*, void* file, uint64_t offset, int origin) {
  auto* f = static_cast<Win32ZipFile*>(file);
  if (!f || !f->handle) return -1;
  uint64_t target;
  uint32_t from = 0;  // from the start
  // A set offset passes as it is. An end offset of zero or less becomes a distance back with the
  // from-end flag, e.g. -22 gives 22. Other end or current offsets are resolved here to an
  // absolute target.
  if (origin == kZipSeekSet) {
    target = offset;
  } else if (origin == kZipSeekEnd && int64_t(offset) <= 0) {
    target = uint64_t(-int64_t(offset));  // back from the end
    from = kLowLevelSeekFromEnd;
  } else if (origin == kZipSeekEnd || origin == kZipSeekCurrent) {
    uint64_t base = 0;
    if (origin == kZipSeekEnd) {
      if (!LowLevelGetSize64(f->handle, &base)) return -1;
    } else {
      base = Win32Tell64(nullptr, file);
      if (base == UINT64_MAX) return -1;
    }
    const int64_t delta = int64_t(offset);
    // A negative delta that would land before byte 0 fails rather than wrapping, e.g. base 10 with
    // delta -22.
    if (delta < 0 && uint64_t(-delta) > base) return -1;
    target = base + uint64_t(delta);
  } else {
    return -1;
  }
  ErrorInfoBlock* error = nullptr;
  // The target is split into the low and high halves that LowLevelSeek takes.
  const int ok = LowLevelSeek(f->handle, uint32_t(target), uint32_t(target >> 32), from, &error);
  KeepError(f, error);
  return ok ? 0 : -1;
}

int32_t Win32Seek32(void* opaque, void* file, uint32_t offset, int origin) {
  // The 32-bit offset is zero-extended to 64 bits before the shared seek.
  return Win32Seek64(opaque, file, offset, origin);
}

int32_t Win32Close(void*, void* file) {
  auto* f = static_cast<Win32ZipFile*>(file);
  if (!f || !f->handle) return -1;
  // The record is freed whether or not the close succeeds, so the pointer is dead after this call
  // either way.
  const int ok = LowLevelClose(f->handle, nullptr);
  ZtkFree(f);
  return ok ? 0 : -1;
}

int32_t Win32TestError(void*, void* file) {
  auto* f = static_cast<Win32ZipFile*>(file);
  return f ? int32_t(f->lastError) : -1;
}

}  // namespace

void fill_win32_filefunc(ZipFileFuncTable* table) {
  if (!table) return;
  *table = ZipFileFuncTable{Win32OpenAnsi, Win32Read,  Win32Write,     Win32Tell32,
                            Win32Seek32,   Win32Close, Win32TestError, nullptr};
}

void fill_win32_filefunc64(ZipFileFuncTable64* table) {
  if (!table) return;
  *table = ZipFileFuncTable64{Win32OpenAnsi64, Win32Read,  Win32Write,     Win32Tell64,
                              Win32Seek64,     Win32Close, Win32TestError, nullptr};
}

void fill_win32_filefunc64A(ZipFileFuncTable64* table) { fill_win32_filefunc64(table); }

void fill_win32_filefunc64W(ZipFileFuncTable64* table) {
  if (!table) return;
  fill_win32_filefunc64(table);
  // Identical to the 64-bit ANSI table except open, which reads the name as UTF-16.
  table->open = Win32OpenWide;
}

void FillStdioZipFileFuncTable64(ZipFileFuncTable64* table) {
  if (!table) return;
  *table = ZipFileFuncTable64{StdioOpen, StdioRead, StdioWrite, StdioTell, StdioSeek, StdioClose, StdioTestError,
                              nullptr};
}

namespace ksw::zip {

FileIo::FileIo(const ZipFileFuncTable64* table64) {
  // The table is copied by value, so the caller's table need not outlive this FileIo.
  if (table64)
    t64_ = *table64;
  else
    FillStdioZipFileFuncTable64(&t64_);
}

// Only read, write, close, testError and opaque carry over. The 64-bit open, tell and seek stay
// null, and Open, Tell and Seek check the kept 32-bit ones first.
FileIo::FileIo(const ZipFileFuncTable& table32) {
  t64_.read = table32.read;
  t64_.write = table32.write;
  t64_.close = table32.close;
  t64_.testError = table32.testError;
  t64_.opaque = table32.opaque;
  open32_ = table32.open;
  tell32_ = table32.tell;
  seek32_ = table32.seek;
}

bool FileIo::Open(const void* name, int mode) {
  // Refuses to open a second file while one is still open.
  if (file_) return false;
  if (open32_)
    file_ = open32_(t64_.opaque, static_cast<const char*>(name), mode);
  else if (t64_.open)
    file_ = t64_.open(t64_.opaque, name, mode);
  return file_ != nullptr;
}

uint32_t FileIo::Read(void* buffer, uint32_t size) {
  if (!file_ || !t64_.read || size == 0) return 0;
  uint32_t got = t64_.read(t64_.opaque, file_, buffer, size);
  return got > size ? 0 : got;  // a callback claiming more than asked is treated as a failure
}

uint32_t FileIo::Write(const void* buffer, uint32_t size) {
  if (!file_ || !t64_.write || size == 0) return 0;
  uint32_t put = t64_.write(t64_.opaque, file_, buffer, size);
  return put > size ? 0 : put;
}

uint64_t FileIo::Tell() {
  if (!file_) return UINT64_MAX;
  if (tell32_) {
    uint32_t at = tell32_(t64_.opaque, file_);
    // The 32-bit failure value widens to the 64-bit one; any other position widens unchanged.
    return at == UINT32_MAX ? UINT64_MAX : at;
  }
  return t64_.tell ? t64_.tell(t64_.opaque, file_) : UINT64_MAX;
}

bool FileIo::Seek(uint64_t offset, int origin) {
  if (!file_) return false;
  if (seek32_) {
    // A 32-bit table cannot reach past 4 GiB-1, so larger offsets fail before the callback,
    // including a negative offset encoded in 64-bit two's complement.
    if (offset > UINT32_MAX) return false;
    return seek32_(t64_.opaque, file_, uint32_t(offset), origin) == 0;
  }
  return t64_.seek && t64_.seek(t64_.opaque, file_, offset, origin) == 0;
}

bool FileIo::Close() {
  if (!file_) return false;
  void* f = file_;
  // Cleared before the callback, so the file counts as closed even when closing fails, and a
  // second Close returns false.
  file_ = nullptr;
  return t64_.close ? t64_.close(t64_.opaque, f) == 0 : false;
}

int32_t FileIo::TestError() {
  // With no file or no callback, 0 ("no error") is returned.
  if (!file_ || !t64_.testError) return 0;
  return t64_.testError(t64_.opaque, file_);
}

bool FileIo::ReadAt(uint64_t offset, void* buffer, uint32_t size) {
  if (!Seek(offset, kZipSeekSet)) return false;
  // A short read counts as failure, so reading past the end of the file yields false.
  return Read(buffer, size) == size;
}

bool FileIo::WriteAll(const void* buffer, uint64_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    // Pieces of at most 1 GiB keep each size within Write's uint32_t, e.g. 5 GiB goes as five 1
    // GiB writes. A short piece stops the loop, leaving the earlier pieces written.
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : uint32_t(size);
    if (Write(p, chunk) != chunk) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace ksw::zip
