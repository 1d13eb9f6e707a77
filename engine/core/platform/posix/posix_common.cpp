// POSIX platform layer: last error and its text, native names, the sharing registry.
#include "core/platform/posix/posix_common.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "core/platform/utf.h"

namespace ksw::plat {

namespace {
// The last error of the thread, and the errno it came from (0 when the code is our own), so that the
// text of the current error is the system's own.
thread_local uint32_t tLastError = 0;
// Only ErrorText reads this value. It is 0 whenever the current code was set directly rather than
// from an errno value.
thread_local int tLastErrno = 0;

// Fixed English text for the engine's own error codes, used when no system text applies. Returns
// nullptr for any code outside the list, which makes ErrorText report 0 characters.
const char* OwnText(uint32_t code) {
  switch (code) {
    case kErrInvalidFunction: return "Incorrect function.";
    case kErrFileNotFound: return "The system cannot find the file specified.";
    case kErrPathNotFound: return "The system cannot find the path specified.";
    case kErrTooManyOpenFiles: return "Too many open files.";
    case kErrAccessDenied: return "Access is denied.";
    case kErrInvalidHandle: return "The handle is invalid.";
    case kErrNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrNotSameDevice: return "The system cannot move the file to a different disk drive.";
    case kErrNoMoreFiles: return "There are no more files.";
    case kErrWriteProtect: return "The media is write protected.";
    case kErrSharingViolation: return "The file is in use by another part of this program and cannot be opened this way.";
    case kErrHandleEof: return "Reached the end of the file.";
    case kErrNotSupported: return "The request is not supported.";
    case kErrFileExists: return "The file exists.";
    case kErrInvalidParameter: return "The parameter is incorrect.";
    case kErrDiskFull: return "There is not enough space on the disk.";
    case kErrCallNotImplemented: return "This function is not supported on this system.";
    case kErrInvalidName: return "The file name, folder name or volume label syntax is incorrect.";
    case kErrNegativeSeek: return "An attempt was made to move the file pointer before the beginning of the file.";
    case kErrDirNotEmpty: return "The directory is not empty.";
    case kErrBusy: return "The requested resource is in use.";
    case kErrAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrFilenameTooLong: return "The file name is too long.";
    case kErrFileTooLarge: return "The file size exceeds the limit allowed and cannot be saved.";
    case kErrDirectory: return "The directory name is invalid.";
    case kErrIoDevice: return "The request could not be performed because of an I/O device error.";
    case kErrUserMappedFile: return "The requested operation cannot be performed on a file with a user-mapped section open.";
    default: return nullptr;
  }
}
}  // namespace

// The value is per thread, so a failure on one thread never overwrites the code another thread is
// about to read.
uint32_t LastErrorCode() { return tLastError; }

// Clearing the errno matters. After FailErrno(EACCES) stores kErrAccessDenied, a later
// SetLastErrorCode(kErrAccessDenied) gives the fixed "Access is denied." text instead of the
// system's text for EACCES.
void SetLastErrorCode(uint32_t code) {
  tLastError = code;
  tLastErrno = 0;
}

// Returns the number of UTF-16 units written, not counting the terminator. Returns 0 when code is
// 0, the buffer is missing, no text is known, or the text does not fit. System text is chosen only
// when code is this thread's current error and that error came from errno.
size_t ErrorText(uint32_t code, char16_t* out, size_t outChars) {
  if (code == 0 || !out || !outChars) return 0;
  std::string text;
  if (code == tLastError && tLastErrno != 0) {
    char buf[256];
    const char* s = strerror_r(tLastErrno, buf, sizeof buf);  // GNU form: returns the text
    if (s) text = s;
  }
  if (text.empty()) {
    const char* own = OwnText(code);
    if (!own) return 0;
    text = own;
  }
  const std::u16string w = Utf8ToUtf16(text);
  // The terminator needs room too: a 10-unit text needs outChars of at least 11. When it does not
  // fit, nothing is written.
  if (w.size() + 1 > outChars) return 0;
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return w.size();
}

namespace posix {

std::string NativeName(const char16_t* name) {
  if (!name) return std::string();
  std::string s = Utf16ToUtf8(name);
  // Only backslashes change. For example, u"dir\\a.txt" becomes "dir/a.txt", and case and existing
  // forward slashes are kept.
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// On failure *out is left as it was.
bool WideFromNative(const std::string& s, std::u16string* out) {
  std::u16string w = Utf8ToUtf16(s);
  if (Utf16ToUtf8(w) != s) return false;  // invalid or overlong sequences do not survive the round trip
  *out = std::move(w);
  return true;
}

// Several errno values share one engine code: EACCES, EPERM and EISDIR all become
// kErrAccessDenied. Any errno not listed here, such as EIO, falls to kErrIoDevice.
uint32_t TranslateErrno(int e) {
  switch (e) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrAccessDenied;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    case EXDEV: return kErrNotSameDevice;
    case EROFS: return kErrWriteProtect;
    case ETXTBSY: return kErrSharingViolation;
    case ENOSYS:
    case EOPNOTSUPP: return kErrNotSupported;
    case EEXIST: return kErrAlreadyExists;
    case EINVAL: return kErrInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case EBUSY: return kErrBusy;
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case EFBIG:
    case EOVERFLOW: return kErrFileTooLarge;
    case ELOOP: return kErrInvalidName;
    default: return kErrIoDevice;
  }
}

// The raw errno is kept beside the translated code so that ErrorText can show the system's own
// wording.
void FailErrno(int e) {
  tLastError = TranslateErrno(e);
  tLastErrno = e;
}

// On ENOENT the parent folder is checked. For "/a/b/c.txt" it stats "/a/b", and if that fails or
// is not a directory the code becomes kErrPathNotFound while the stored errno stays ENOENT. A name
// with no slash, or only a leading one such as "/x", keeps kErrFileNotFound.
void FailErrnoFor(int e, const std::string& path) {
  FailErrno(e);
  if (e != ENOENT) return;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  struct stat st;
  if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) tLastError = kErrPathNotFound;
}

void Fail(uint32_t code) { SetLastErrorCode(code); }

// Identity is the device and inode pair, so two names of one file (hard links) share a single
// registry entry.
FileId IdOf(const struct stat& st) { return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// 1601-01-01 to 1970-01-01 in 100 ns ticks.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

// Example: tv_sec 1 and tv_nsec 500 give 10000000 + 5 + kUnixEpochTicks = 116444736010000005.
// Anything below 100 ns is dropped.
uint64_t FileTimeFromTimespec(const timespec& ts) {
  // Saturates at both ends; a 32-bit time_t cannot overflow, a 64-bit one can.
  int64_t t = 0;
  if (__builtin_mul_overflow(int64_t(ts.tv_sec), int64_t(10000000), &t) ||
      __builtin_add_overflow(t, int64_t(ts.tv_nsec / 100) + int64_t(kUnixEpochTicks), &t))
    return ts.tv_sec < 0 ? 0 : uint64_t(INT64_MAX);
  // A time before 1601 gives a negative tick count, which is clamped to 0.
  return t < 0 ? 0 : uint64_t(t);
}

timespec TimespecFromFileTime(uint64_t fileTime) {
  // The unsigned subtraction wraps, and the cast turns it back into a negative offset for times
  // before 1970.
  const int64_t rel = int64_t(fileTime - kUnixEpochTicks);
  timespec ts;
  int64_t sec = rel / 10000000;
  int64_t rem = rel % 10000000;
  // Integer division truncates toward zero, so rel = -1 gives sec 0 and rem -1. The adjustment
  // makes that sec -1 and tv_nsec 999999900, which keeps tv_nsec within [0, 1e9).
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  ts.tv_sec = time_t(sec);
  ts.tv_nsec = long(rem * 100);
  return ts;
}

// Returns false with the thread's last error set when statx fails. A null output pointer is
// skipped.
bool StatTimes(int dirfd, const char* path, int flags, uint64_t* creation, uint64_t* lastAccess,
               uint64_t* lastWrite) {
  struct statx sx;
  if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    FailErrno(errno);
    return false;
  }
  const timespec write{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  const timespec access{sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  if (lastWrite) *lastWrite = FileTimeFromTimespec(write);
  if (lastAccess) *lastAccess = FileTimeFromTimespec(access);
  if (creation) {
    *creation = (sx.stx_mask & STATX_BTIME) ? FileTimeFromTimespec(timespec{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec})
                                            : FileTimeFromTimespec(write);
  }
  return true;
}

// ---- sharing registry ----------------------------------------------------------------------------

namespace {

// Counters for one file identity. Open adds to them and Close subtracts using its access and share
// arguments, so each Close must pass the same values as its Open. Only CheckRemove reads
// denyDelete.
struct Uses {
  uint32_t readers = 0;        // opens with read access
  uint32_t writers = 0;        // opens with write access
  uint32_t denyRead = 0;       // opens that do not share read
  uint32_t denyWrite = 0;      // opens that do not share write
  uint32_t denyDelete = 0;     // opens that do not share delete
  // Only opens and mappings keep an entry alive; Forget looks at these two alone.
  uint32_t opens = 0;
  uint32_t mappings = 0;
};

// A single mutex guards the whole map, and every ShareRegistry method holds it for its full run.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<uint64_t, uint64_t>, Uses> files;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: files may be closed by exit handlers
  return *registry;
}

std::pair<uint64_t, uint64_t> Key(const FileId& id) { return {id.volume, id.index}; }

// Erases the entry once no open and no mapping remain. The other counters fall together with
// opens, so they are not checked.
void Forget(Registry& r, std::map<std::pair<uint64_t, uint64_t>, Uses>::iterator it) {
  if (it->second.opens == 0 && it->second.mappings == 0) r.files.erase(it);
}

}  // namespace

// The first checks ask whether an earlier open denies this access; the next two ask whether this
// open's refusal to share clashes with existing readers or writers. Example: a file already opened
// for reading with share set to read only makes a write open fail on denyWrite. A read open with
// share 0 fails because readers is 1. Delete sharing is not checked here.
uint32_t ShareRegistry::Open(const FileId& id, uint32_t access, uint32_t share, bool truncate, int truncateFd) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  auto it = r.files.find(Key(id));
  if (it != r.files.end()) {
    const Uses& u = it->second;
    if ((access & kAccessRead) && u.denyRead) return kErrSharingViolation;
    if ((access & kAccessWrite) && u.denyWrite) return kErrSharingViolation;
    if (!(share & kShareRead) && u.readers) return kErrSharingViolation;
    if (!(share & kShareWrite) && u.writers) return kErrSharingViolation;
    if (truncate && u.mappings) return kErrUserMappedFile;
  }
  // Truncation runs only after every check has passed and before registration, all under the lock.
  // If fstat or ftruncate fails, the translated code is returned and nothing is registered. A file
  // that is already empty is left alone.
  if (truncate && truncateFd >= 0) {
    struct stat st;
    if (fstat(truncateFd, &st) != 0) return TranslateErrno(errno);
    if (st.st_size != 0 && ftruncate(truncateFd, 0) != 0) return TranslateErrno(errno);
  }
  // operator[] creates a zeroed entry for the first open of a file.
  Uses& u = r.files[Key(id)];
  ++u.opens;
  if (access & kAccessRead) ++u.readers;
  if (access & kAccessWrite) ++u.writers;
  if (!(share & kShareRead)) ++u.denyRead;
  if (!(share & kShareWrite)) ++u.denyWrite;
  if (!(share & kShareDelete)) ++u.denyDelete;
  return 0;
}

// An unknown identity is ignored. Each counter is lowered only when it is above zero, so an extra
// Close cannot wrap a counter.
void ShareRegistry::Close(const FileId& id, uint32_t access, uint32_t share) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  auto it = r.files.find(Key(id));
  if (it == r.files.end()) return;
  Uses& u = it->second;
  if (u.opens) --u.opens;
  if ((access & kAccessRead) && u.readers) --u.readers;
  if ((access & kAccessWrite) && u.writers) --u.writers;
  if (!(share & kShareRead) && u.denyRead) --u.denyRead;
  if (!(share & kShareWrite) && u.denyWrite) --u.denyWrite;
  if (!(share & kShareDelete) && u.denyDelete) --u.denyDelete;
  Forget(r, it);
}

// A mapping creates the entry if needed and keeps it alive after every open is closed. Until
// Unmap, it refuses truncating opens and CheckSetEnd.
void ShareRegistry::Map(const FileId& id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  ++r.files[Key(id)].mappings;
}

void ShareRegistry::Unmap(const FileId& id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  auto it = r.files.find(Key(id));
  if (it == r.files.end()) return;
  if (it->second.mappings) --it->second.mappings;
  Forget(r, it);
}

// A file that is not registered may always lose its name. Denied delete sharing is tested before
// mappings, so a file with both gives kErrSharingViolation rather than kErrAccessDenied.
uint32_t ShareRegistry::CheckRemove(const FileId& id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  auto it = r.files.find(Key(id));
  if (it == r.files.end()) return 0;
  if (it->second.denyDelete) return kErrSharingViolation;
  if (it->second.mappings) return kErrAccessDenied;
  return 0;
}

// Only mappings matter here; open handles alone never stop the end from moving.
uint32_t ShareRegistry::CheckSetEnd(const FileId& id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  auto it = r.files.find(Key(id));
  return it != r.files.end() && it->second.mappings ? uint32_t(kErrUserMappedFile) : 0u;
}

}  // namespace posix
}  // namespace ksw::plat
