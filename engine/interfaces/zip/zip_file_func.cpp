#include "interfaces/zip/zip_file_func.h"

#include <sys/types.h>

#include <cstdio>

namespace {

// ---- stdio callbacks -----------------------------------------------------------------------------

void* StdioOpen(void*, const void* name, int mode) {
  if (!name) return nullptr;
  const char* how = nullptr;
  if ((mode & kZipModeReadWriteFilter) == kZipModeRead)
    how = "rb";
  else if (mode & kZipModeExisting)
    how = "r+b";
  else if (mode & kZipModeCreate)
    how = "wb";
  if (!how) return nullptr;
  return std::fopen(static_cast<const char*>(name), how);
}

uint32_t StdioRead(void*, void* file, void* buffer, uint32_t size) {
  return uint32_t(std::fread(buffer, 1, size, static_cast<FILE*>(file)));
}

uint32_t StdioWrite(void*, void* file, const void* buffer, uint32_t size) {
  return uint32_t(std::fwrite(buffer, 1, size, static_cast<FILE*>(file)));
}

uint64_t StdioTell(void*, void* file) {
  off_t at = ftello(static_cast<FILE*>(file));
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
  if (origin == kZipSeekSet && offset > uint64_t(INT64_MAX)) return -1;
  return fseeko(static_cast<FILE*>(file), off_t(int64_t(offset)), whence) == 0 ? 0 : -1;
}

int32_t StdioClose(void*, void* file) { return std::fclose(static_cast<FILE*>(file)) == 0 ? 0 : -1; }

int32_t StdioTestError(void*, void* file) { return std::ferror(static_cast<FILE*>(file)); }

}  // namespace

void FillStdioZipFileFuncTable64(ZipFileFuncTable64* table) {
  if (!table) return;
  *table = ZipFileFuncTable64{StdioOpen, StdioRead, StdioWrite, StdioTell, StdioSeek, StdioClose, StdioTestError,
                              nullptr};
}

namespace ksw::zip {

FileIo::FileIo(const ZipFileFuncTable64* table64) {
  if (table64)
    t64_ = *table64;
  else
    FillStdioZipFileFuncTable64(&t64_);
}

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
    return at == UINT32_MAX ? UINT64_MAX : at;
  }
  return t64_.tell ? t64_.tell(t64_.opaque, file_) : UINT64_MAX;
}

bool FileIo::Seek(uint64_t offset, int origin) {
  if (!file_) return false;
  if (seek32_) {
    if (offset > UINT32_MAX) return false;
    return seek32_(t64_.opaque, file_, uint32_t(offset), origin) == 0;
  }
  return t64_.seek && t64_.seek(t64_.opaque, file_, offset, origin) == 0;
}

bool FileIo::Close() {
  if (!file_) return false;
  void* f = file_;
  file_ = nullptr;
  return t64_.close ? t64_.close(t64_.opaque, f) == 0 : false;
}

int32_t FileIo::TestError() {
  if (!file_ || !t64_.testError) return 0;
  return t64_.testError(t64_.opaque, file_);
}

bool FileIo::ReadAt(uint64_t offset, void* buffer, uint32_t size) {
  if (!Seek(offset, kZipSeekSet)) return false;
  return Read(buffer, size) == size;
}

bool FileIo::WriteAll(const void* buffer, uint64_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : uint32_t(size);
    if (Write(p, chunk) != chunk) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace ksw::zip
