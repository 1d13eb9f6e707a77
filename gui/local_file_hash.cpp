/*
 * Checks a local file against an expected size and, when asked, computes its CRC-32, MD5, SHA-1
 * and SHA-256 in one pass. Both readers open the file and compare its size first. They return
 * early on a mismatch or when no checksum is wanted. Only then do they build a FileHasher, feed it
 * every byte in file order and finish it into *out. The overlapped reader keeps one read in flight
 * into one of two buffers while it hashes the other, so each OverlappedRead::Start must be
 * followed by Wait before that buffer is touched.
 */
#include "local_file_hash.h"

#include <windows.h>

#include <memory>
#include <vector>

#ifdef KESGUI_WITH_ENGINE
#include <zlib.h>

#include "core/io/low_level_file.h"
#include "core/platform/digest.h"
#endif

namespace kesgui {
#ifdef KESGUI_WITH_ENGINE
namespace {
using ksw::plat::DigestKind;

// Lets a DigestPtr own a digest from DigestStart; unique_ptr never calls its deleter for a null
// pointer, so an unwanted or failed digest needs no check here.
struct DigestDeleter {
  void operator()(ksw::plat::Digest* digest) const { ksw::plat::DigestDestroy(digest); }
};
using DigestPtr = std::unique_ptr<ksw::plat::Digest, DigestDeleter>;

// The running checksums of one file.
class FileHasher {
 public:
  // Starts only the digests that wants asks for; a start that returns null leaves ok_ false, after
  // which Update does nothing and Finish fails.
  explicit FileHasher(const DigestWants& wants) : wants_(wants) {
    if (wants.md5) md5_.reset(ksw::plat::DigestStart(DigestKind::kMd5));
    if (wants.sha1) sha1_.reset(ksw::plat::DigestStart(DigestKind::kSha1));
    if (wants.sha256) sha256_.reset(ksw::plat::DigestStart(DigestKind::kSha256));
    ok_ = (!wants.md5 || md5_) && (!wants.sha1 || sha1_) && (!wants.sha256 || sha256_);
  }
  bool Ok() const { return ok_; }
  void Update(const unsigned char* data, std::uint32_t n) {
    // An empty chunk changes no checksum, and once any digest has failed the others are no longer
    // fed.
    if (!ok_ || n == 0) return;
    if (wants_.crc) crc_ = crc32(crc_, data, n);
    // Unwanted digests are null in this list and are skipped; any update failure latches ok_ to
    // false.
    for (ksw::plat::Digest* digest : {md5_.get(), sha1_.get(), sha256_.get()})
      if (digest && !ksw::plat::DigestUpdate(digest, data, n)) ok_ = false;
  }
  // CRC needs no finishing; each digest is finished only if it was started, and the result is true
  // only when every wanted digest produced its value.
  bool Finish(FileChecksums* out) {
    if (!ok_) return false;
    out->hasCrc = wants_.crc;
    out->crc = wants_.crc ? std::uint32_t(crc_) : 0;
    out->hasMd5 = md5_ && ksw::plat::DigestFinish(md5_.get(), out->md5);
    out->hasSha1 = sha1_ && ksw::plat::DigestFinish(sha1_.get(), out->sha1);
    out->hasSha256 = sha256_ && ksw::plat::DigestFinish(sha256_.get(), out->sha256);
    return out->hasMd5 == wants_.md5 && out->hasSha1 == wants_.sha1 && out->hasSha256 == wants_.sha256;
  }

 private:
  DigestWants wants_;
  uLong crc_ = crc32(0, nullptr, 0);
  DigestPtr md5_, sha1_, sha256_;
  bool ok_ = true;
};

// Closes on scope exit and skips both null and INVALID_HANDLE_VALUE, since CreateEventW fails with
// the first and CreateFileW with the second.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// One overlapped read of n bytes at offset into buffer. false on failure (the system error stays the
// thread's last error); a read at or past the end gives 0 bytes, whether the system says so at once or
// when the read is waited for.
struct OverlappedRead {
  HANDLE file;
  OVERLAPPED overlapped{};
  bool pending = false;
  bool atEnd = false;
  DWORD done = 0;

  // The 64-bit offset is split across two fields; e.g. 0x100000010 gives Offset 0x10 and
  // OffsetHigh 1.
  bool Start(std::uint64_t offset, void* buffer, DWORD n) {
    overlapped.Offset = DWORD(offset);
    overlapped.OffsetHigh = DWORD(offset >> 32);
    // The event is manual-reset, so it must be cleared before each read or a wait could return at
    // once on the previous signal.
    ResetEvent(overlapped.hEvent);
    done = 0;
    atEnd = false;
    pending = false;
    if (ReadFile(file, buffer, n, nullptr, &overlapped)) {
      pending = true;  // completed at once: the count comes from the overlapped record
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      pending = true;
      return true;
    }
    // End of file reported at once: nothing is pending, so Wait gives 0 bytes and the caller
    // stops.
    if (error == ERROR_HANDLE_EOF) {
      atEnd = true;
      return true;
    }
    return false;
  }
  // The bytes of the read started last.
  bool Wait(DWORD* bytes) {
    *bytes = 0;
    if (!pending) return true;  // at the end already, or a read that asked for nothing
    pending = false;
    if (GetOverlappedResult(file, &overlapped, &done, TRUE)) {
      *bytes = done;
      return true;
    }
    // End of file found while waiting also counts as a 0-byte read rather than a failure.
    if (GetLastError() == ERROR_HANDLE_EOF) return true;
    return false;
  }
};
}  // namespace

int HashLocalFileOverlapped(const wchar_t* path, std::uint64_t expectedSize, const DigestWants& wants,
                            FileChecksums* out) {
  *out = FileChecksums();
  // Any failure to open, not only a missing file, is reported as kLocalFileMissing.
  HandleCloser file{CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return kLocalFileMissing;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.handle, &size)) return kLocalFileReadFailed;
  out->size = std::uint64_t(size.QuadPart);
  if (out->size != expectedSize) return kLocalFileSizeDiffers;
  // With no checksum wanted, a matching size alone is the result and nothing is read.
  if (!wants.Any()) return kLocalFileEqual;
  FileHasher hasher(wants);
  if (!hasher.Ok()) return kLocalFileReadFailed;
  // For files under 64 KiB this exceeds the file size, so a small file is read in one request.
  const DWORD bufferSize = HashBufferSize(expectedSize);
  std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(bufferSize),
                                           std::vector<unsigned char>(bufferSize)};
  // Manual-reset and initially clear; HandleCloser closes it on every return.
  HandleCloser event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!event.handle) return kLocalFileReadFailed;
  OverlappedRead read{file.handle};
  read.overlapped.hEvent = event.handle;
  // Bytes still to request from offset, capped at one buffer, and 0 once offset reaches
  // expectedSize. Each count is checked against this length, so offset never passes expectedSize
  // and the subtraction cannot wrap.
  auto nextLength = [&](std::uint64_t offset) {
    const std::uint64_t left = expectedSize - offset;
    return DWORD(left < bufferSize ? left : bufferSize);
  };
  std::uint64_t offset = 0;
  int current = 0;
  // Buffer 0 gets the first read; after each wait the next read goes into the other buffer before
  // the filled one is hashed.
  if (!read.Start(0, buffers[0].data(), nextLength(0))) return kLocalFileReadFailed;
  for (;;) {
    DWORD got = 0;
    if (!read.Wait(&got)) return kLocalFileReadFailed;
    // 0 bytes means the end: either the file is exhausted or the last request asked for nothing.
    if (got == 0) break;
    // A count above the requested length is treated as a read failure.
    if (got > nextLength(offset)) return kLocalFileReadFailed;
    offset += got;
    // The next read fills the other buffer while this one is hashed.
    if (!read.Start(offset, buffers[1 - current].data(), nextLength(offset))) {
      // The error of the failed read is kept across CancelIo so the caller still finds it as the
      // last error.
      const DWORD error = GetLastError();
      CancelIo(file.handle);
      SetLastError(error);
      return kLocalFileReadFailed;
    }
    hasher.Update(buffers[current].data(), got);
    current = 1 - current;
  }
  // A file that ends before expectedSize bytes fails here, even though its size matched earlier.
  if (offset != expectedSize) return kLocalFileReadFailed;
  return hasher.Finish(out) ? kLocalFileEqual : kLocalFileReadFailed;
}

int HashLocalFileBuffered(const wchar_t* path, std::uint64_t expectedSize, const DigestWants& wants,
                          FileChecksums* out) {
  *out = FileChecksums();
  struct Closer {
    LowLevelHandle* handle;
    ~Closer() {
      if (handle) LowLevelClose(handle, nullptr);
    }
  } file{OpenLowLevel(reinterpret_cast<const char16_t*>(path), kLowLevelRead, 0, 0, 0, nullptr)};
  if (!file.handle) return kLocalFileMissing;
  if (!LowLevelGetSize64(file.handle, &out->size)) return kLocalFileReadFailed;
  if (out->size != expectedSize) return kLocalFileSizeDiffers;
  if (!wants.Any()) return kLocalFileEqual;
  FileHasher hasher(wants);
  if (!hasher.Ok()) return kLocalFileReadFailed;
  // A file under 64 KiB gets a buffer one byte larger than itself (100 bytes gives 101), so it is
  // read in one call; a zero-size file gets a one-byte buffer and no read.
  const std::uint32_t bufferSize = expectedSize < 65536 ? std::uint32_t(expectedSize + 1) : 65536;
  std::vector<unsigned char> buffer(bufferSize);
  for (std::uint64_t left = expectedSize; left > 0;) {
    const std::uint32_t n = std::uint32_t(left < bufferSize ? left : bufferSize);
    // A short read, including an early end of file, fails the whole check.
    if (LowLevelRead(file.handle, buffer.data(), n, nullptr) != n) return kLocalFileReadFailed;
    hasher.Update(buffer.data(), n);
    left -= n;
  }
  return hasher.Finish(out) ? kLocalFileEqual : kLocalFileReadFailed;
}
#else
// A build without the engine has no digests: nothing can be proved.
int HashLocalFileOverlapped(const wchar_t*, std::uint64_t, const DigestWants&, FileChecksums* out) {
  *out = FileChecksums();
  // Without digests no file can be shown equal, so every file is reported as missing.
  return kLocalFileMissing;
}
int HashLocalFileBuffered(const wchar_t*, std::uint64_t, const DigestWants&, FileChecksums* out) {
  *out = FileChecksums();
  return kLocalFileMissing;
}
#endif

}  // namespace kesgui
