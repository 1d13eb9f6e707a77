/*
 * Computes the CRC, MD5 and SHA-1 of one file in a single pass after checking its size, and
 * compares two files byte by byte. The mapped path walks a whole-file content view, while the
 * buffered path reads through a heap buffer of at most 64 KiB. Both feed an AskedDigests, which
 * writes the caller's outputs only at Finish. The public Ex and non-Ex forms forward to these two
 * paths. The Do forms first turn an ANSI name into UTF-16 and render any error block into the
 * caller's text.
 */
#include "interfaces/file_hash.h"

#include <algorithm>
#include <cstring>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/version/file_digest.h"
#include "interfaces/errors/error_texts.h"
#include "interfaces/patch_names.h"

namespace {

// Views are hashed and compared in chunks of at most this many bytes.
constexpr uint64_t kMappedStep = 4096;
// Upper bound of the buffered reader's heap buffer.
constexpr uint64_t kReadBufferBytes = 65536;

// The asked checksums of one file, fed step by step.
class AskedDigests {
 public:
  // The CRC output is kept only when a CRC is asked, so Finish never writes it otherwise. Start
  // receives only the MD5 and SHA-1 bits.
  AskedDigests(uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1)
      : crc_(wantCRC ? crc : nullptr), md5_(md5), sha1_(sha1), wantMD5_(wantMD5 != 0), wantSHA1_(wantSHA1 != 0) {
    // With nothing asked, callers skip reading the data and Finish is never called.
    any_ = wantCRC || wantMD5 || wantSHA1;
    if (any_) digest_.Start((wantMD5_ ? ksw::kDigestMd5 : 0) | (wantSHA1_ ? ksw::kDigestSha1 : 0));
  }
  bool any() const { return any_; }
  void Update(const uint8_t* data, uint64_t n) { digest_.Update(data, n); }
  // Outputs are written only here, after every Update. After a short read they therefore describe
  // only the bytes fed so far.
  void Finish() {
    digest_.Finish();
    if (crc_) *crc_ = digest_.crc();
    if (wantMD5_ && md5_) std::memcpy(md5_, digest_.md5(), 16);
    if (wantSHA1_ && sha1_) std::memcpy(sha1_, digest_.sha1(), 20);
  }

 private:
  ksw::FileDigest digest_;
  uint32_t* crc_;
  uint8_t* md5_;
  uint8_t* sha1_;
  bool wantMD5_, wantSHA1_, any_;
};

// The size check shared by both readers: a size output accepts any size when 0 is expected.
bool SizeAccepted(uint64_t fileSize, uint64_t expectedSize, uint64_t* size) {
  if (size) {
    *size = fileSize;
    if (expectedSize == 0) expectedSize = fileSize;
  }
  return fileSize == expectedSize;
}

int ComputeHashMappedFile(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC,
                          uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1,
                          ErrorInfoBlock** err) {
  // These are zeroed first so that an early failure leaves them 0; md5 and sha1 are not touched.
  if (crc) *crc = 0;
  if (size) *size = 0;
  FileFullContentBuffer* handle = nullptr;
  FileFullContentView view{nullptr, 0};
  if (!GetFileFullContentBuffer(name, 0, 0, &handle, &view, err)) return kHashCannotOpen;
  int result = kHashOk;
  // A size mismatch returns before any byte is read.
  if (!SizeAccepted(view.size, expectedSize, size)) {
    result = kHashSizeDiffers;
  } else if (view.size && !view.data) {
    // Too large for the address space: a view cannot be had.
    ksw::ReportError(err, -3, name);
    result = kHashCannotOpen;
  } else {
    AskedDigests digests(wantCRC, crc, wantMD5, md5, wantSHA1, sha1);
    if (digests.any()) {
      const auto* p = static_cast<const uint8_t*>(view.data);
      // The step never exceeds the file size plus one. For 10000 bytes the chunks are 4096, 4096
      // and 1808; a 100-byte file goes in one chunk.
      const uint64_t step = std::min<uint64_t>(view.size + 1, kMappedStep);
      for (uint64_t done = 0; done < view.size;) {
        const uint64_t n = std::min(step, view.size - done);
        digests.Update(p + done, n);
        done += n;
      }
      digests.Finish();
    }
  }
  // Reached on every path after a successful open, including the size mismatch.
  CloseFileFullContentBuffer(handle);
  return result;
}

int ComputeHashReadingBuffer(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC,
                             uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1,
                             ErrorInfoBlock** err) {
  if (crc) *crc = 0;
  if (size) *size = 0;
  LowLevelHandle* file = OpenLowLevel(name, kLowLevelRead, 0, 0, 0, err);
  if (!file) return kHashCannotOpen;
  uint64_t fileSize = 0;
  int result = kHashOk;
  // A size that cannot be read counts as an open failure.
  if (!LowLevelGetSize64(file, &fileSize)) {
    result = kHashCannotOpen;
  } else if (!SizeAccepted(fileSize, expectedSize, size)) {
    result = kHashSizeDiffers;
  } else {
    AskedDigests digests(wantCRC, crc, wantMD5, md5, wantSHA1, sha1);
    if (digests.any()) {
      // The buffer is no larger than the file plus one byte. Example: a 1000-byte file gets a
      // 1001-byte buffer and one read of 1000.
      const uint32_t bufferSize = uint32_t(std::min<uint64_t>(fileSize + 1, kReadBufferBytes));
      ksw::HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(ZtkRealloc(nullptr, bufferSize)));
      // Without a buffer the loop below never runs, but Finish still does.
      if (!buffer) result = kHashShortRead;
      for (uint64_t done = 0; buffer && done < fileSize;) {
        const uint32_t ask = uint32_t(std::min<uint64_t>(fileSize - done, bufferSize));
        // What was read is hashed before the check, so a short read still contributes its bytes.
        const uint32_t got = LowLevelRead(file, buffer.get(), ask, err);
        digests.Update(buffer.get(), got);
        done += got;
        if (got != ask) {
          result = kHashShortRead;
          break;
        }
      }
      digests.Finish();
    }
  }
  // A close failure is not reported.
  LowLevelClose(file, nullptr);
  return result;
}

// The Do forms: ANSI name, error text from the block.
template <class Call>
int WithAnsiName(const char* name, char* errorText, int capacity, Call call) {
  // Emptied first so that a success leaves an empty text.
  if (errorText && capacity > 0) errorText[0] = 0;
  char16_t wide[ksw::kPatchPathChars];
  // A name that cannot be converted yields CannotOpen and no text.
  if (!ksw::AnsiPathToWide(name, wide, ksw::kPatchPathChars)) return kHashCannotOpen;
  ErrorInfoBlock* block = nullptr;
  // The block is rendered only into a usable buffer, but it is always freed.
  const int result = call(wide, &block);
  if (block) {
    if (errorText && capacity > 0) FormatErrorInfoBlockText(block, errorText, capacity);
    FreeErrorInfoBlock(block);
  }
  return result;
}

}  // namespace

// Without a size output, an expected size of 0 accepts only an empty file.
int ComputeHashFile(const char16_t* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5,
                    uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err) {
  return ComputeHashFileEx(name, expectedSize, nullptr, wantCRC, crc, wantMD5, md5, wantSHA1, sha1, err);
}

int ComputeHashFileEx(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC, uint32_t* crc,
                      uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, ErrorInfoBlock** err) {
  return ComputeHashMappedFile(name, expectedSize, size, wantCRC, crc, wantMD5, md5, wantSHA1, sha1, err);
}

int ComputeHashFileReadingBuffer(const char16_t* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc,
                                 uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1,
                                 ErrorInfoBlock** err) {
  return ComputeHashFileReadingBufferEx(name, expectedSize, nullptr, wantCRC, crc, wantMD5, md5, wantSHA1, sha1,
                                        err);
}

int ComputeHashFileReadingBufferEx(const char16_t* name, uint64_t expectedSize, uint64_t* size, uint32_t wantCRC,
                                   uint32_t* crc, uint32_t wantMD5, uint8_t* md5, uint32_t wantSHA1,
                                   uint8_t* sha1, ErrorInfoBlock** err) {
  return ComputeHashReadingBuffer(name, expectedSize, size, wantCRC, crc, wantMD5, md5, wantSHA1, sha1, err);
}

int DoComputeHashFile(const char* name, uint64_t expectedSize, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5,
                      uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, char* errorText, int capacity) {
  return WithAnsiName(name, errorText, capacity, [&](const char16_t* wide, ErrorInfoBlock** block) {
    return ComputeHashFile(wide, expectedSize, wantCRC, crc, wantMD5, md5, wantSHA1, sha1, block);
  });
}

// Passes an expected size of 0. With a size output any size is accepted; with a null one only an
// empty file passes.
int DoComputeHashFileEx(const char* name, uint64_t* size, uint32_t wantCRC, uint32_t* crc, uint32_t wantMD5,
                        uint8_t* md5, uint32_t wantSHA1, uint8_t* sha1, char* errorText, int capacity) {
  return WithAnsiName(name, errorText, capacity, [&](const char16_t* wide, ErrorInfoBlock** block) {
    return ComputeHashFileEx(wide, 0, size, wantCRC, crc, wantMD5, md5, wantSHA1, sha1, block);
  });
}

int CompareTwoFile(const char16_t* a, const char16_t* b, ErrorInfoBlock** err) {
  FileFullContentBuffer* handleA = nullptr;
  FileFullContentBuffer* handleB = nullptr;
  FileFullContentView viewA{nullptr, 0}, viewB{nullptr, 0};
  if (!GetFileFullContentBuffer(a, 0, 0, &handleA, &viewA, err)) return kCompareCannotOpen;
  // The first view is closed before returning, so nothing stays open when the second fails.
  if (!GetFileFullContentBuffer(b, 0, 0, &handleB, &viewB, err)) {
    CloseFileFullContentBuffer(handleA);
    return kCompareCannotOpen;
  }
  int result = kCompareIdentical;
  // Different sizes end the comparison without reading any content.
  if (viewA.size != viewB.size) {
    result = kCompareSizeDiffers;
  } else if (viewA.size && (!viewA.data || !viewB.data)) {
    ksw::ReportError(err, -3, viewA.data ? b : a);
    result = kCompareCannotOpen;
  } else {
    const auto* pa = static_cast<const uint8_t*>(viewA.data);
    const auto* pb = static_cast<const uint8_t*>(viewB.data);
    const uint64_t step = std::min<uint64_t>(viewA.size + 1, kMappedStep);
    for (uint64_t done = 0; done < viewA.size;) {
      const uint64_t n = std::min(step, viewA.size - done);
      // The first differing chunk stops the walk.
      if (std::memcmp(pa + done, pb + done, size_t(n)) != 0) {
        result = kCompareContentDiffers;
        break;
      }
      done += n;
    }
  }
  CloseFileFullContentBuffer(handleA);
  CloseFileFullContentBuffer(handleB);
  return result;
}
