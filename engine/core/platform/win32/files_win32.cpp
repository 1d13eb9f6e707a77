// Win32 platform layer: open files (CreateFileW, or CreateFileA without the wide functions) with the
// Windows share modes, 64-bit positions, file times, file identity and whole-file mapping
// (CreateFileMapping/MapViewOfFile), C run-time files by Windows names. Windows itself enforces the
// sharing rules of the interface.
#include <windows.h>

#include <cstdio>
#ifndef __WINE__
#include <fcntl.h>
#include <io.h>
#endif
#include <new>
#include <string>

#include "core/platform/platform.h"
#include "core/platform/process.h"
#include "core/platform/win32/win32_text.h"
#include "core/platform/map_limit.h"
#include "core/platform/write_limit.h"

namespace ksw::plat {

using win32::LastErrorKeeper;

struct File {
  HANDLE handle;
  uint32_t access;
};

struct Mapping {
  HANDLE section;
  void* view;
};

namespace {

uint64_t FromFileTime(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

FILETIME ToFileTime(uint64_t v) {
  FILETIME t;
  t.dwLowDateTime = DWORD(v);
  t.dwHighDateTime = DWORD(v >> 32);
  return t;
}

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

HANDLE OpenHandle(const char16_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!win32::UseNarrowApi()) return CreateFileW(win32::Wide(name), access, share, nullptr, disposition, flags, nullptr);
  const win32::AnsiName ansi(name);
  if (!ansi.ok()) return INVALID_HANDLE_VALUE;
  return CreateFileA(ansi.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

}  // namespace

File* FileOpen(const char16_t* name, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags) {
  if (!name || access == 0 || (access & ~(kAccessRead | kAccessWrite)) || disposition < kCreateNew ||
      disposition > kTruncateExisting || (disposition == kTruncateExisting && !(access & kAccessWrite))) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LastErrorKeeper keeper;
  const DWORD desired = ((access & kAccessRead) ? GENERIC_READ : 0) | ((access & kAccessWrite) ? GENERIC_WRITE : 0);
  const DWORD shareMode = ((share & kShareRead) ? FILE_SHARE_READ : 0) | ((share & kShareWrite) ? FILE_SHARE_WRITE : 0) |
                          ((share & kShareDelete) ? FILE_SHARE_DELETE : 0);
  DWORD attributes = (flags & kOpenTemporary) ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
  if (flags & kOpenRandomAccess) attributes |= FILE_FLAG_RANDOM_ACCESS;
  if (flags & kOpenSequential) attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
  if ((flags & kOpenNoBuffering) && access == kAccessRead) attributes |= FILE_FLAG_NO_BUFFERING;
  // The creation dispositions have the Windows numbers.
  const HANDLE h = OpenHandle(name, desired, shareMode, disposition, attributes);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const bool existed = (disposition == kCreateAlways || disposition == kOpenAlways) && GetLastError() == ERROR_ALREADY_EXISTS;
  File* file = new (std::nothrow) File{h, access};
  if (!file) {
    CloseHandle(h);
    Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (existed) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return file;
  }
  return keeper.Done(file, true);
}

bool FileRead(File* file, void* buffer, uint32_t n, uint32_t* done) {
  if (done) *done = 0;
  if (!file || (!buffer && n)) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  auto* p = static_cast<BYTE*>(buffer);
  uint32_t total = 0;
  while (total < n) {
    DWORD got = 0;
    if (!ReadFile(file->handle, p + total, n - total, &got, nullptr)) {
      // The writer of a pipe has gone: the end of the data, as for a file.
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) break;
      if (done) *done = total;
      return false;
    }
    if (got == 0) break;
    total += got;
  }
  if (done) *done = total;
  return keeper.Done(true);
}

bool FileWrite(File* file, const void* buffer, uint32_t n, uint32_t* done) {
  if (done) *done = 0;
  if (!file || (!buffer && n)) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  const auto* p = static_cast<const BYTE*>(buffer);
  uint32_t total = 0;
  const uint32_t allowed = WriteAllowance(n);
  while (total < allowed) {
    DWORD put = 0;
    if (!WriteFile(file->handle, p + total, allowed - total, &put, nullptr)) {
      if (done) *done = total;
      return false;
    }
    if (put == 0) {
      if (done) *done = total;
      return Fail(ERROR_DISK_FULL);
    }
    total += put;
  }
  if (done) *done = total;
  if (total < n) return Fail(ERROR_DISK_FULL);  // the test hook's limit
  return keeper.Done(true);
}

bool FileSeek(File* file, int64_t distance, uint32_t origin, uint64_t* newPosition) {
  if (!file || origin > kSeekEnd) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  LARGE_INTEGER move, now;
  move.QuadPart = distance;
  // The seek origins have the Windows numbers (FILE_BEGIN, FILE_CURRENT, FILE_END).
  if (!SetFilePointerEx(file->handle, move, &now, origin)) return false;
  if (newPosition) *newPosition = uint64_t(now.QuadPart);
  return keeper.Done(true);
}

bool FileGetSize(File* file, uint64_t* size) {
  if (!file || !size) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  LARGE_INTEGER s;
  if (!GetFileSizeEx(file->handle, &s)) return false;
  *size = uint64_t(s.QuadPart);
  return keeper.Done(true);
}

bool FileSetEnd(File* file) {
  if (!file) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  return keeper.Done(SetEndOfFile(file->handle) != FALSE);
}

bool FileFlush(File* file) {
  if (!file) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  return keeper.Done(FlushFileBuffers(file->handle) != FALSE);
}

bool FolderFlush(const char16_t* name) {
  // NTFS journals the entries of its folders: a name created, deleted or renamed survives a crash once
  // the call that made the change has returned. There is nothing to write through.
  if (!name || !*name) return Fail(ERROR_INVALID_NAME);
  return true;
}

bool FileLockExclusive(File* file) {
  if (!file) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  // Windows locks are mandatory for the bytes they cover, even against other opens in this process.
  // One byte far past any data a file can hold is locked instead of the contents: reads and writes
  // through other opens go on, and every other lock of that byte is refused until this open is closed
  // or the process ends.
  OVERLAPPED at{};
  at.Offset = DWORD(kFileLockOffset);
  at.OffsetHigh = DWORD(kFileLockOffset >> 32);
  if (LockFileEx(file->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return keeper.Done(true);
  }
  const DWORD code = GetLastError();
  return Fail(code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? ERROR_SHARING_VIOLATION : code);
}

bool FileClose(File* file) {
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  const LastErrorKeeper keeper;
  const bool ok = CloseHandle(file->handle) != FALSE;
  const DWORD code = GetLastError();
  delete file;
  if (!ok) return Fail(code);
  return keeper.Done(true);
}

bool FileGetTimes(File* file, uint64_t* creation, uint64_t* lastAccess, uint64_t* lastWrite) {
  if (!file) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  FILETIME c, a, w;
  if (!GetFileTime(file->handle, &c, &a, &w)) return false;
  if (creation) *creation = FromFileTime(c);
  if (lastAccess) *lastAccess = FromFileTime(a);
  if (lastWrite) *lastWrite = FromFileTime(w);
  return keeper.Done(true);
}

bool FileSetTimes(File* file, const uint64_t* creation, const uint64_t* lastAccess, const uint64_t* lastWrite) {
  if (!file) return Fail(ERROR_INVALID_PARAMETER);
  // Windows needs the right to write attributes, which a read-only open lacks (Wine does not check).
  if (!(file->access & kAccessWrite)) return Fail(ERROR_ACCESS_DENIED);
  const LastErrorKeeper keeper;
  FILETIME c, a, w;
  if (creation) c = ToFileTime(*creation);
  if (lastAccess) a = ToFileTime(*lastAccess);
  if (lastWrite) w = ToFileTime(*lastWrite);
  return keeper.Done(SetFileTime(file->handle, creation ? &c : nullptr, lastAccess ? &a : nullptr,
                                 lastWrite ? &w : nullptr) != FALSE);
}

namespace {

// A character device or a pipe; a type that cannot be had is not taken for one.
bool IsDeviceHandle(HANDLE h) {
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(h);
  return type != FILE_TYPE_DISK && (type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR);
}

bool IdOfHandle(HANDLE h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool FileIdentity(File* file, FileId* id) {
  if (!file || !id) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  return keeper.Done(IdOfHandle(file->handle, id));
}

bool FileIsDevice(File* file) {
  if (!file) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  return keeper.Done(IsDeviceHandle(file->handle), true);
}

bool EntryIsDevice(const char16_t* path, uint32_t attributes) {
  if (attributes != kAttrInvalid && (attributes & FILE_ATTRIBUTE_DEVICE)) return true;
  if (!path || (attributes != kAttrInvalid && (attributes & FILE_ATTRIBUTE_DIRECTORY))) return false;
  const LastErrorKeeper keeper;
  // An open without access reads nothing and waits for no writer of a pipe.
  const HANDLE h = OpenHandle(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return keeper.Done(false, true);
  const bool device = IsDeviceHandle(h);
  CloseHandle(h);
  return keeper.Done(device, true);
}

bool NameIdentity(const char16_t* name, FileId* id) {
  if (!name || !id) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  // An open without access conflicts with no sharing; backup semantics let it open folders too.
  const HANDLE h = OpenHandle(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdOfHandle(h, id);
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) return Fail(code);
  return keeper.Done(true);
}

Mapping* MapFile(File* file, bool writable, uint64_t size, void** view) {
  if (view) *view = nullptr;
  if (!file || !view || size == 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LastErrorKeeper keeper;
  // A writable section larger than the file would grow the file: refuse it.
  uint64_t fileSize = 0;
  if (!FileGetSize(file, &fileSize)) return nullptr;
  if (size > fileSize) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The section has no name, so the narrow function serves every system.
  const HANDLE section = CreateFileMappingA(file->handle, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                                            DWORD(size >> 32), DWORD(size), nullptr);
  if (!section) return nullptr;
  Mapping* m = new (std::nothrow) Mapping{section, nullptr};
  if (!m) {
    CloseHandle(section);
    Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const bool fits = size <= SIZE_MAX && MapViewAllowed(size);
  void* p = fits ? MapViewOfFile(section, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, SIZE_T(size)) : nullptr;
  if (!p) {
    const DWORD code = fits ? GetLastError() : DWORD(ERROR_NOT_ENOUGH_MEMORY);
    // A 32-bit process out of address space gets either code from MapViewOfFile.
    if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) {
      // The section exists but no address space is left for the view: the caller reads another way.
      Fail(ERROR_NOT_ENOUGH_MEMORY);
      return m;
    }
    CloseHandle(section);
    delete m;
    Fail(code);
    return nullptr;
  }
  m->view = p;
  *view = p;
  return keeper.Done(m, true);
}

bool MapFlush(Mapping* mapping) {
  if (!mapping) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  return keeper.Done(!mapping->view || FlushViewOfFile(mapping->view, 0));
}

bool MapClose(Mapping* mapping) {
  if (!mapping) return Fail(ERROR_INVALID_HANDLE);
  const LastErrorKeeper keeper;
  DWORD code = 0;
  if (mapping->view && !UnmapViewOfFile(mapping->view)) code = GetLastError();
  if (!CloseHandle(mapping->section) && !code) code = GetLastError();
  delete mapping;
  if (code) return Fail(code);
  return keeper.Done(true);
}

std::FILE* CRuntimeFileOpen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  return std::fopen(name, mode);
}

std::FILE* CRuntimeBinaryStandardStream(bool output) {
  std::FILE* stream = output ? stdout : stdin;
#ifndef __WINE__
  // A Windows C library turns "\n" into "\r\n" in text mode; a winelib program's is the Unix one.
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
#endif
  return stream;
}

}  // namespace ksw::plat
