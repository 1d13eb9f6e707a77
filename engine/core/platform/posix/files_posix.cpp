// POSIX platform layer: open files with 64-bit positions and Windows sharing rules, file times,
// file identity and whole-file mapping.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/platform/platform.h"
#include "core/platform/process.h"
#include "core/platform/posix/posix_common.h"
#include "core/platform/map_limit.h"
#include "core/platform/write_limit.h"

namespace ksw::plat {

using posix::Fail;
using posix::FailErrno;
using posix::ShareRegistry;

struct File {
  int fd;
  uint32_t access;
  uint32_t share;
  FileId id;
};

struct Mapping {
  FileId id;
  void* view;
  uint64_t size;
};

int posix::Descriptor(File* file) { return file->fd; }

namespace {

constexpr size_t kMaxIo = 0x7FFFF000;  // the largest count Linux moves in one call

// The file exists and was opened with the access the call needs; else the last error says why.
bool Usable(const File* file, uint32_t access) {
  if (!file) {
    Fail(kErrInvalidParameter);
    return false;
  }
  if ((file->access & access) != access) {
    Fail(kErrAccessDenied);
    return false;
  }
  return true;
}

int OpenFlags(uint32_t access) {
  if ((access & kAccessRead) && (access & kAccessWrite)) return O_RDWR;
  return (access & kAccessWrite) ? O_WRONLY : O_RDONLY;
}

// Opens an existing file, or creates it when allowed; *created tells which happened.
int OpenOrCreate(const std::string& path, int flags, bool mayOpen, bool mayCreate, mode_t mode, bool* created) {
  *created = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (mayOpen) {
      const int fd = open(path.c_str(), flags);
      if (fd >= 0 || errno != ENOENT || !mayCreate) return fd;
    }
    const int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST || !mayOpen) return -1;
    // Someone created it between the two calls: open it as existing.
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

File* FileOpen(const char16_t* name, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags) {
  if (!name || !*name || access == 0 || (access & ~(kAccessRead | kAccessWrite)) || disposition < kCreateNew ||
      disposition > kTruncateExisting || (disposition == kTruncateExisting && !(access & kAccessWrite))) {
    Fail(name && !*name ? kErrPathNotFound : kErrInvalidParameter);
    return nullptr;
  }
  const std::string path = posix::NativeName(name);
  // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; it is cleared again below.
  const int oflags = OpenFlags(access) | O_CLOEXEC | O_NONBLOCK;
  const mode_t mode = (flags & kOpenTemporary) ? 0600 : 0666;
  const bool mayOpen = disposition != kCreateNew;
  const bool mayCreate = disposition == kCreateNew || disposition == kCreateAlways || disposition == kOpenAlways;
  bool created = false;
  const int fd = OpenOrCreate(path, oflags, mayOpen, mayCreate, mode, &created);
  if (fd < 0) {
    const int e = errno;
    if (e == EEXIST && disposition == kCreateNew) {
      Fail(kErrFileExists);
    } else {
      posix::FailErrnoFor(e, path);
    }
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    FailErrno(errno);
    close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(kErrAccessDenied);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  const FileId id = posix::IdOf(st);
  const bool truncate = !created && (disposition == kCreateAlways || disposition == kTruncateExisting);
  const uint32_t refused = ShareRegistry::Open(id, access, share, truncate, truncate ? fd : -1);
  if (refused) {
    close(fd);
    Fail(refused);
    return nullptr;
  }
  File* file = new (std::nothrow) File{fd, access, share, id};
  if (!file) {
    ShareRegistry::Close(id, access, share);
    close(fd);
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  if (flags & kOpenRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (flags & kOpenSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if ((flags & kOpenNoBuffering) && access == kAccessRead && S_ISREG(st.st_mode)) {
    // Direct reads where the file system takes them; a file system that refuses O_DIRECT (tmpfs, some
    // network file systems) keeps the file cached.
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_DIRECT);
  }
  if (!created && (disposition == kCreateAlways || disposition == kOpenAlways)) Fail(kErrAlreadyExists);
  return file;
}

namespace {

// A direct read the device cannot take (a count, position or buffer off its block size) is read through
// the cache instead. True when the descriptor was reading directly and now reads through the cache.
bool DropDirectReads(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || !(fl & O_DIRECT)) return false;
  return fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0;
}

}  // namespace

bool FileRead(File* file, void* buffer, uint32_t n, uint32_t* done) {
  uint32_t total = 0;
  if (done) *done = 0;
  if (!buffer && n) {
    Fail(kErrInvalidParameter);
    return false;
  }
  if (!Usable(file, kAccessRead)) return false;
  auto* p = static_cast<uint8_t*>(buffer);
  while (total < n) {
    const size_t want = std::min<size_t>(n - total, kMaxIo);
    const ssize_t got = read(file->fd, p + total, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && DropDirectReads(file->fd)) continue;
      if (errno == EAGAIN) break;  // a non-blocking device without data: what came so far
      FailErrno(errno);
      if (done) *done = total;
      return false;
    }
    if (got == 0) break;
    total += uint32_t(got);
  }
  if (done) *done = total;
  return true;
}

bool FileWrite(File* file, const void* buffer, uint32_t n, uint32_t* done) {
  uint32_t total = 0;
  if (done) *done = 0;
  if (!buffer && n) {
    Fail(kErrInvalidParameter);
    return false;
  }
  if (!Usable(file, kAccessWrite)) return false;
  const auto* p = static_cast<const uint8_t*>(buffer);
  const uint32_t allowed = WriteAllowance(n);
  while (total < allowed) {
    const size_t want = std::min<size_t>(allowed - total, kMaxIo);
    const ssize_t put = write(file->fd, p + total, want);
    if (put < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno);
      if (done) *done = total;
      return false;
    }
    if (put == 0) {
      Fail(kErrDiskFull);
      if (done) *done = total;
      return false;
    }
    total += uint32_t(put);
  }
  if (done) *done = total;
  if (total < n) {
    Fail(kErrDiskFull);  // the test hook's limit
    return false;
  }
  return true;
}

bool FileSeek(File* file, int64_t distance, uint32_t origin, uint64_t* newPosition) {
  if (!file || origin > kSeekEnd) {
    Fail(kErrInvalidParameter);
    return false;
  }
  int64_t base = 0;
  if (origin == kSeekCurrent) {
    const off_t cur = lseek(file->fd, 0, SEEK_CUR);
    if (cur < 0) {
      FailErrno(errno);
      return false;
    }
    base = cur;
  } else if (origin == kSeekEnd) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
      FailErrno(errno);
      return false;
    }
    base = st.st_size;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target)) {  // base >= 0: only past INT64_MAX
    Fail(kErrInvalidParameter);
    return false;
  }
  if (target < 0) {
    Fail(kErrNegativeSeek);
    return false;
  }
  const off_t got = lseek(file->fd, off_t(target), SEEK_SET);
  if (got < 0) {
    FailErrno(errno);
    return false;
  }
  if (newPosition) *newPosition = uint64_t(got);
  return true;
}

bool FileGetSize(File* file, uint64_t* size) {
  if (!file || !size) {
    Fail(kErrInvalidParameter);
    return false;
  }
  struct stat st;
  if (fstat(file->fd, &st) != 0) {
    FailErrno(errno);
    return false;
  }
  *size = uint64_t(st.st_size);
  return true;
}

bool FileSetEnd(File* file) {
  if (!Usable(file, kAccessWrite)) return false;
  // Moving the end under a mapping would leave pages without a file behind them.
  if (const uint32_t refused = ShareRegistry::CheckSetEnd(file->id)) {
    Fail(refused);
    return false;
  }
  const off_t pos = lseek(file->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(file->fd, pos) != 0) {
    FailErrno(errno);
    return false;
  }
  return true;
}

bool FileFlush(File* file) {
  // As on Windows, flushing needs write access.
  if (!Usable(file, kAccessWrite)) return false;
  if (fsync(file->fd) != 0) {
    FailErrno(errno);
    return false;
  }
  return true;
}

bool FolderFlush(const char16_t* name) {
  if (!name || !*name) {
    Fail(kErrInvalidName);
    return false;
  }
  std::string folder = posix::NativeName(name);
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    posix::FailErrnoFor(errno, folder);
    return false;
  }
  const int r = fsync(fd);
  const int e = errno;
  close(fd);
  // Some file systems cannot flush folders; their entries are then as safe as they can be made.
  if (r != 0 && e != EINVAL && e != ENOTSUP) {
    FailErrno(e);
    return false;
  }
  return true;
}

namespace {

// Takes the lock by `take` (a system call that fails with errno set), again when a signal cut it short;
// false with the last error set, kErrSharingViolation when another open holds it.
template <typename Take>
bool TakeLock(Take take) {
  while (take() != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES) {
      Fail(kErrSharingViolation);
    } else {
      FailErrno(errno);
    }
    return false;
  }
  return true;
}

}  // namespace

bool FileLockExclusive(File* file) {
  if (!file) {
    Fail(kErrInvalidParameter);
    return false;
  }
  // Two locks, both belonging to this open file description (a second open in this process conflicts
  // too; closing another descriptor of the file drops neither), both dropped by the system when the
  // process ends in any way:
  // - flock, exclusive whatever the access, between native programs;
  // - a record lock of the byte a Windows program locks: Wine takes it as a classic record lock, which
  //   conflicts with this one. Writing is locked where the file is open for writing; a read-only open
  //   can only lock for reading (as Wine does then), which still meets every change's lock.
  if (!TakeLock([&] { return flock(file->fd, LOCK_EX | LOCK_NB); })) return false;
  struct flock range{};
  range.l_type = (file->access & kAccessWrite) ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = off_t(kFileLockOffset);
  range.l_len = 1;
  if (TakeLock([&] { return fcntl(file->fd, F_OFD_SETLK, &range); })) return true;
  const uint32_t code = LastErrorCode();
  flock(file->fd, LOCK_UN);
  Fail(code);
  return false;
}

bool FileClose(File* file) {
  if (!file) {
    Fail(kErrInvalidHandle);
    return false;
  }
  ShareRegistry::Close(file->id, file->access, file->share);
  const int r = close(file->fd);
  const int e = errno;
  delete file;
  // EINTR: Linux has released the descriptor already; the data is not lost by the interruption.
  if (r != 0 && e != EINTR) {
    FailErrno(e);
    return false;
  }
  return true;
}

bool FileGetTimes(File* file, uint64_t* creation, uint64_t* lastAccess, uint64_t* lastWrite) {
  if (!file) {
    Fail(kErrInvalidParameter);
    return false;
  }
  return posix::StatTimes(file->fd, "", AT_EMPTY_PATH, creation, lastAccess, lastWrite);
}

bool FileSetTimes(File* file, const uint64_t* creation, const uint64_t* lastAccess, const uint64_t* lastWrite) {
  if (!Usable(file, kAccessWrite)) return false;
  timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) ts[0] = posix::TimespecFromFileTime(*lastAccess);
  if (lastWrite) ts[1] = posix::TimespecFromFileTime(*lastWrite);
  (void)creation;  // no system call sets a birth time
  if (!lastAccess && !lastWrite) return true;
  if (futimens(file->fd, ts) != 0) {
    FailErrno(errno);
    return false;
  }
  return true;
}

bool FileIdentity(File* file, FileId* id) {
  if (!file || !id) {
    Fail(kErrInvalidParameter);
    return false;
  }
  *id = file->id;
  return true;
}

bool FileIsDevice(File* file) {
  struct stat st;
  return file && fstat(file->fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool NameIdentity(const char16_t* name, FileId* id) {
  if (!name || !id) {
    Fail(kErrInvalidParameter);
    return false;
  }
  const std::string path = posix::NativeName(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    posix::FailErrnoFor(errno, path);
    return false;
  }
  *id = posix::IdOf(st);
  return true;
}

Mapping* MapFile(File* file, bool writable, uint64_t size, void** view) {
  if (view) *view = nullptr;
  if (!file || !view || size == 0) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  if (!Usable(file, writable ? (kAccessRead | kAccessWrite) : kAccessRead)) return nullptr;
  uint64_t fileSize = 0;
  if (!FileGetSize(file, &fileSize)) return nullptr;
  if (size > fileSize) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  Mapping* m = new (std::nothrow) Mapping{file->id, nullptr, size};
  if (!m) {
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  ShareRegistry::Map(file->id);
  if (size > SIZE_MAX || !MapViewAllowed(size)) {
    Fail(kErrNotEnoughMemory);
    return m;
  }
  void* p = mmap(nullptr, size_t(size), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, file->fd, 0);
  if (p == MAP_FAILED) {
    const int e = errno;
    if (e == ENOMEM) {
      Fail(kErrNotEnoughMemory);
      return m;
    }
    ShareRegistry::Unmap(file->id);
    delete m;
    FailErrno(e);
    return nullptr;
  }
  madvise(p, size_t(size), MADV_RANDOM);
  m->view = p;
  *view = p;
  return m;
}

bool MapFlush(Mapping* mapping) {
  if (!mapping) {
    Fail(kErrInvalidParameter);
    return false;
  }
  if (mapping->view && msync(mapping->view, size_t(mapping->size), MS_SYNC) != 0) {
    FailErrno(errno);
    return false;
  }
  return true;
}

bool MapClose(Mapping* mapping) {
  if (!mapping) {
    Fail(kErrInvalidHandle);
    return false;
  }
  bool ok = true;
  if (mapping->view && munmap(mapping->view, size_t(mapping->size)) != 0) {
    FailErrno(errno);
    ok = false;
  }
  ShareRegistry::Unmap(mapping->id);
  delete mapping;
  return ok;
}

std::FILE* CRuntimeFileOpen(const char* name, const char* mode) { return std::fopen(name, mode); }

std::FILE* CRuntimeBinaryStandardStream(bool output) { return output ? stdout : stdin; }

}  // namespace ksw::plat
