// A ZIP callback table over a byte vector, for tests and the fuzz target: no disk, and writes that
// can be made to fail on demand.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "interfaces/zip/zip_file_func.h"

namespace ksw::test {

// An in-memory file behind the ZIP callbacks, where the struct serves both as the opaque pointer
// and as the file handle that Open returns, so only one handle can be open at a time and the data
// outlives every open and close.
struct MemoryZipFile {
  std::vector<uint8_t> data;
  uint64_t pos = 0;
  bool open = false;
  bool failWrites = false;  // while set, every write fails
  int opens = 0;

  static void* Open(void* opaque, const void*, int mode) {
    auto* f = static_cast<MemoryZipFile*>(opaque);
    // A second Open while one is active returns null, because both handles would share one
    // position.
    if (f->open) return nullptr;
    // Without the create mode the existing bytes stay and reading starts at 0, which is how tests
    // load a ZIP into data and then read it.
    if (mode & kZipModeCreate) f->data.clear();
    f->open = true;
    f->pos = 0;
    ++f->opens;
    return f;
  }
  static uint32_t Read(void*, void* file, void* buffer, uint32_t size) {
    auto* f = static_cast<MemoryZipFile*>(file);
    if (f->pos >= f->data.size()) return 0;
    uint64_t n = f->data.size() - f->pos;
    if (n > size) n = size;
    std::memcpy(buffer, f->data.data() + f->pos, n);
    f->pos += n;
    return uint32_t(n);
  }
  static uint32_t Write(void*, void* file, const void* buffer, uint32_t size) {
    auto* f = static_cast<MemoryZipFile*>(file);
    // While failing, a write reports 0 bytes and leaves both data and pos as they were.
    if (f->failWrites) return 0;
    // A write at or past the end grows the vector, and any gap left by an earlier seek past the
    // end is filled with zeros.
    if (f->data.size() < f->pos + size) f->data.resize(f->pos + size);
    std::memcpy(f->data.data() + f->pos, buffer, size);
    f->pos += size;
    return size;
  }
  static uint64_t Tell(void*, void* file) { return static_cast<MemoryZipFile*>(file)->pos; }
  static int32_t Seek(void*, void* file, uint64_t offset, int origin) {
    auto* f = static_cast<MemoryZipFile*>(file);
    int64_t base = origin == kZipSeekSet ? 0 : origin == kZipSeekCurrent ? int64_t(f->pos) : int64_t(f->data.size());
    int64_t to = base + int64_t(offset);
    if (origin == kZipSeekSet) to = int64_t(offset);
    // Seeking past the end is allowed: Read then returns 0 and the next Write fills up to it.
    if (to < 0) return -1;
    f->pos = uint64_t(to);
    return 0;
  }
  static int32_t Close(void*, void* file) {
    static_cast<MemoryZipFile*>(file)->open = false;
    return 0;
  }
  static int32_t TestError(void*, void*) { return 0; }

  // The table carries this object as its opaque pointer, so the object must outlive every handle
  // opened through the table.
  ZipFileFuncTable64 Table() { return ZipFileFuncTable64{Open, Read, Write, Tell, Seek, Close, TestError, this}; }
};

}  // namespace ksw::test
