// The file callbacks of the ZIP library: the callback tables (32-bit and 64-bit positions), the C
// run-time stdio callbacks used when a caller gives no table, the "Win32" callbacks over the
// engine's file layer, and the handle-side view (ksw::zip::FileIo) the reader and writer use.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Open mode bits handed to the open callback.
enum : int {
  kZipModeRead = 1,
  kZipModeWrite = 2,
  kZipModeReadWriteFilter = 3,
  kZipModeExisting = 4,
  kZipModeCreate = 8,
};

// Seek origins handed to the seek callbacks.
enum : int {
  kZipSeekSet = 0,
  kZipSeekCurrent = 1,  // the offset is a two's-complement signed value
  kZipSeekEnd = 2,      // the offset is a two's-complement signed value, added to the size
};

// name: a narrow (ANSI) name for the 32-bit table; for the 64-bit table whatever its open expects
// (narrow for the stdio and ANSI callbacks, UTF-16 for fill_win32_filefunc64W).
typedef void* (*ZipOpenFunc)(void* opaque, const char* name, int mode);
typedef void* (*ZipOpen64Func)(void* opaque, const void* name, int mode);
typedef uint32_t (*ZipReadFunc)(void* opaque, void* file, void* buffer, uint32_t size);
typedef uint32_t (*ZipWriteFunc)(void* opaque, void* file, const void* buffer, uint32_t size);
typedef uint32_t (*ZipTellFunc)(void* opaque, void* file);    // 0xFFFFFFFF (-1) on failure
typedef uint64_t (*ZipTell64Func)(void* opaque, void* file);  // UINT64_MAX (-1) on failure
typedef int32_t (*ZipSeekFunc)(void* opaque, void* file, uint32_t offset, int origin);    // 0 or -1
typedef int32_t (*ZipSeek64Func)(void* opaque, void* file, uint64_t offset, int origin);  // 0 or -1
typedef int32_t (*ZipCloseFunc)(void* opaque, void* file);                                // 0 or -1
typedef int32_t (*ZipTestErrorFunc)(void* opaque, void* file);                            // 0: none

// The 32-bit table: 32-bit tell and seek.
typedef struct ZipFileFuncTable {
  ZipOpenFunc open;
  ZipReadFunc read;
  ZipWriteFunc write;
  ZipTellFunc tell;
  ZipSeekFunc seek;
  ZipCloseFunc close;
  ZipTestErrorFunc testError;
  void* opaque;
} ZipFileFuncTable;

// The 64-bit table: 64-bit tell and seek.
typedef struct ZipFileFuncTable64 {
  ZipOpen64Func open;
  ZipReadFunc read;
  ZipWriteFunc write;
  ZipTell64Func tell;
  ZipSeek64Func seek;
  ZipCloseFunc close;
  ZipTestErrorFunc testError;
  void* opaque;
} ZipFileFuncTable64;

// Callbacks over the engine's file layer (disk files and '*' virtual files alike). Each sets the
// opaque slot to null.
KSW_API void fill_win32_filefunc(ZipFileFuncTable* table);       // ANSI names, 32-bit positions
KSW_API void fill_win32_filefunc64(ZipFileFuncTable64* table);   // ANSI names, 64-bit positions
KSW_API void fill_win32_filefunc64A(ZipFileFuncTable64* table);  // the same function, second name
KSW_API void fill_win32_filefunc64W(ZipFileFuncTable64* table);  // UTF-16 names, 64-bit positions

// The default callbacks: C run-time stdio files, "rb" / "r+b" / "wb", 64-bit seek and tell.
KSW_EXTERN_C void FillStdioZipFileFuncTable64(ZipFileFuncTable64* table);

namespace ksw::zip {

// The callbacks a reader or writer handle keeps: always the 64-bit slots, and when it was given a
// 32-bit table, that table's open, tell and seek beside them. Seeks of offsets that do not fit 32
// bits fail on a 32-bit table; a 32-bit tell of -1 stays -1.
class FileIo {
 public:
  // table64 null: the stdio callbacks.
  explicit FileIo(const ZipFileFuncTable64* table64);
  explicit FileIo(const ZipFileFuncTable& table32);

  bool Open(const void* name, int mode);  // false when the callback gave no file
  uint32_t Read(void* buffer, uint32_t size);
  uint32_t Write(const void* buffer, uint32_t size);
  uint64_t Tell();  // UINT64_MAX on failure
  bool Seek(uint64_t offset, int origin);
  bool Close();  // closes the file (once); false when the callback reported failure
  int32_t TestError();
  bool IsOpen() const { return file_ != nullptr; }

  // Reads exactly `size` bytes from `offset`; false on a failed seek or a short read.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t size);
  // Writes all of `size` bytes; false when short.
  bool WriteAll(const void* buffer, uint64_t size);

 private:
  ZipFileFuncTable64 t64_{};
  ZipOpenFunc open32_ = nullptr;
  ZipTellFunc tell32_ = nullptr;
  ZipSeekFunc seek32_ = nullptr;
  void* file_ = nullptr;
};

}  // namespace ksw::zip
