// The virtual file name space. One record per process; every search, creation and deletion, the
// temporary-name counter and the bytes-in-use account are handled while holding its lock (when one
// is installed). A file's contents are read and written without the lock: a virtual file has one
// user at a time, and its record stays valid until that user deletes it.
#include "core/io/virtual_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/checked.h"
#include "core/base/numbers.h"
#include "core/base/wide_string.h"

namespace {

VirtualFileNameSpace* gSpace = nullptr;
// Temporary-name counter, low half first.
uint32_t gCounterLow = 0;
uint32_t gCounterHigh = 0;
// The lock made at start-up when the host had installed one already.
KswCriticalSection* gOwnLock = nullptr;

KswCriticalSection* CurrentLock() { return gSpace ? gSpace->lock : nullptr; }

// Holds the name space's lock for a scope. The lock is read once: it does not change while the
// engine is in use (hosts replace it only while no other thread uses the engine).
class SpaceGuard {
 public:
  SpaceGuard() : lock_(CurrentLock()) { SyncDifEnterMutex(lock_); }
  ~SpaceGuard() { SyncDifLeaveMutex(lock_); }
  SpaceGuard(const SpaceGuard&) = delete;
  SpaceGuard& operator=(const SpaceGuard&) = delete;

 private:
  KswCriticalSection* lock_;
};

int EnsureVirtualFileArray() {
  if (!gSpace) return 0;
  if (gSpace->files) return 1;
  StaticArray* a = InitStaticArray_C(sizeof(VirtualFile*), 256);
  if (!a) return 0;
  SetFuncCompareDataSA(a, CompareVirtualFileName);
  SetFuncDestructorSA(a, DestroyVirtualFile);
  gSpace->files = a;
  return 1;
}

// Position of the file in the array; false when none. Caller holds the lock.
bool FindPosition(const char16_t* name, uint32_t* position) {
  if (!name || !gSpace || !gSpace->files) return false;
  VirtualFile key{};
  key.name = const_cast<char16_t*>(name);
  VirtualFile* keyPtr = &key;
  return FindSameElemPosSA(gSpace->files, &keyPtr, position) == 1;
}

VirtualFile* FindLocked(const char16_t* name) {
  uint32_t pos;
  if (!FindPosition(name, &pos)) return nullptr;
  return *static_cast<VirtualFile**>(GetElemPtrSA(gSpace->files, pos));
}

void FreeRecord(VirtualFile* f) {
  if (!f) return;
  ZtkFree(f->name);
  ZtkFree(f->date);
  ZtkFree(f);
}

// Creates a file record (zero-filled buffer of expectedSize + 1 bytes, or the caller's buffer) and
// inserts it. Caller holds the lock. NULL on failure (nothing left behind).
VirtualFile* CreateLocked(const char16_t* name, uint64_t expectedSize, void* callerBuffer) {
  if (!EnsureVirtualFileNameSpace()) return nullptr;
  auto* f = static_cast<VirtualFile*>(ZtkMalloc(sizeof(VirtualFile)));
  if (!f) return nullptr;
  *f = VirtualFile{};
  f->name = zkUnicodeCopyAlloc(name);
  if (!f->name) {
    FreeRecord(f);
    return nullptr;
  }
  f->size = expectedSize;
  if (callerBuffer) {
    f->data = static_cast<uint8_t*>(callerBuffer);
    f->callerOwned = 1;
    f->writtenEnd = expectedSize;
    f->capacity = 0;
  } else {
    uint64_t capacity;
    if (!ksw::CheckedAdd<uint64_t>(expectedSize, 1, &capacity)) {
      FreeRecord(f);
      return nullptr;
    }
    // Reads see the whole expected size at once: never let them see old heap contents. calloc gives
    // zeroed memory from the engine's heap (ZtkFree releases it) without touching untouched pages.
    f->data = capacity <= SIZE_MAX ? static_cast<uint8_t*>(std::calloc(size_t(capacity), 1)) : nullptr;
    if (!f->data) {
      FreeRecord(f);
      return nullptr;
    }
    f->capacity = capacity;
  }
  if (!InsertSortedSA(gSpace->files, &f)) {
    if (!f->callerOwned) ZtkFree(f->data);
    FreeRecord(f);
    return nullptr;
  }
  return f;
}

// Resizes an engine-owned buffer to `capacity` bytes, zero-filling what is new. Caller owns the file.
bool ResizeBuffer(VirtualFile* f, uint64_t capacity) {
  if (capacity > SIZE_MAX) return false;
  void* grown = ZtkRealloc(f->data, capacity);
  if (!grown) return false;
  f->data = static_cast<uint8_t*>(grown);
  if (capacity > f->capacity) std::memset(f->data + f->capacity, 0, size_t(capacity - f->capacity));
  f->capacity = capacity;
  return true;
}

}  // namespace

// ---- set-up and settings ---------------------------------------------------------------------------

int EnsureVirtualFileNameSpace(void) {
  if (!gSpace) {
    auto* s = static_cast<VirtualFileNameSpace*>(ZtkMalloc(sizeof(VirtualFileNameSpace)));
    if (!s) return 0;
    *s = VirtualFileNameSpace{};
    gSpace = s;
  }
  return EnsureVirtualFileArray();
}

int SetVirtualFileNameSpaceMutex(KswCriticalSection* lock, KswCriticalSection** previous, uint32_t freeIfEmpty,
                                 uint32_t force) {
  if (!EnsureVirtualFileNameSpace()) {
    if (previous) *previous = nullptr;
    return 0;
  }
  if (previous) *previous = gSpace->lock;
  gSpace->lock = lock;
  if (!lock && freeIfEmpty && GetNbElemSA(gSpace->files) == 0) FreeVirtualFileNameSpace(force);
  return 1;
}

KswCriticalSection* GetVirtualFileNameSpaceMutex(void) { return CurrentLock(); }

int InitVirtualFileNameSpaceMutex(void) {
  if (!EnsureVirtualFileNameSpace()) return 0;
  if (!gSpace->lock) {
    KswCriticalSection* lock = SyncDifCreateMutex();
    if (!lock) return 0;
    gSpace->lock = lock;
  }
  SyncDifEnterMutex(gSpace->lock);
  SyncDifLeaveMutex(gSpace->lock);
  return 1;
}

int SetVirtualFileNameMaximumMemory(uint32_t applies, uint64_t kilobytes) {
  if (!EnsureVirtualFileNameSpace()) return 0;
  SpaceGuard hold;
  gSpace->budgetApplies = applies;
  uint64_t bytes;
  gSpace->budget = ksw::CheckedMul<uint64_t>(kilobytes, 1024, &bytes) ? bytes : UINT64_MAX;
  return 1;
}

int ztkSetVirtualFileNameMaximumMemory(uint32_t applies, uint64_t kilobytes) {
  return SetVirtualFileNameMaximumMemory(applies, kilobytes);
}

int FreeVirtualFileNameSpace(uint32_t force) {
  if (!gSpace) return 1;
  {
    SpaceGuard hold;
    if (gSpace->files) {
      DeleteStaticArray_C(gSpace->files);
      gSpace->files = nullptr;
    }
    gSpace->bytesInUse = 0;
  }
  if ((force || !gSpace->budgetApplies) && !gSpace->lock) {
    ZtkFree(gSpace);
    gSpace = nullptr;
  }
  return 1;
}

// ---- files ---------------------------------------------------------------------------------------

int IsVirtualFileName(const char16_t* name) { return name && name[0] == u'*' ? 1 : 0; }

VirtualFile** FindVirtualFile(const char16_t* name) {
  SpaceGuard hold;
  uint32_t pos;
  if (!FindPosition(name, &pos)) return nullptr;
  return static_cast<VirtualFile**>(GetElemPtrSA(gSpace->files, pos));
}

LowLevelHandle* OpenVirtualLowLevel(const char16_t* name, uint32_t mode, uint32_t temporary, uint32_t reserved,
                                    uint64_t expectedSize, void* callerBuffer) {
  if (!IsVirtualFileName(name) || mode > kLowLevelCreate) return nullptr;
  auto* handle = static_cast<LowLevelHandle*>(ZtkMalloc(sizeof(LowLevelHandle)));
  auto* cursor = static_cast<VirtualFileCursor*>(ZtkMalloc(sizeof(VirtualFileCursor)));
  char16_t* copy = zkUnicodeCopyAlloc(name);
  if (!handle || !cursor || !copy) {
    ZtkFree(handle);
    ZtkFree(cursor);
    ZtkFree(copy);
    return nullptr;
  }
  VirtualFile* file;
  {
    SpaceGuard hold;
    if (!EnsureVirtualFileNameSpace()) {
      file = nullptr;
    } else {
      file = FindLocked(name);
      if (!file && mode == kLowLevelCreate) file = CreateLocked(name, expectedSize, callerBuffer);
    }
  }
  if (!file) {
    ZtkFree(handle);
    ZtkFree(cursor);
    ZtkFree(copy);
    return nullptr;
  }
  *cursor = VirtualFileCursor{file, 0};
  *handle = LowLevelHandle{copy, cursor, nullptr};
  return handle;
}

uint64_t ReserveVirtualFileSpace(LowLevelHandle* handle, uint64_t n) {
  if (!handle || !handle->cursor || !handle->cursor->file) return 0;
  VirtualFile* f = handle->cursor->file;
  const uint64_t pos = handle->cursor->position;
  const uint64_t room = f->size > pos ? f->size - pos : 0;  // what fits below the current size
  uint64_t end;
  if (!ksw::CheckedAdd(pos, n, &end)) return room;
  if (end <= f->size) return n;
  if (f->callerOwned) return room;
  if (end < f->capacity) {
    f->size = end;
    return n;
  }
  // Grow to the smallest power of two from 512 above the end, so that piecewise writing reallocates
  // a logarithmic number of times.
  uint64_t capacity = 512;
  while (capacity <= end) {
    if (capacity > (UINT64_MAX >> 1)) return room;
    capacity <<= 1;
  }
  if (!ResizeBuffer(f, capacity)) return room;
  f->size = end;
  return n;
}

uint32_t WriteVirtualLowLevel(LowLevelHandle* handle, const void* data, uint32_t n) {
  if (!handle || !handle->cursor || !handle->cursor->file || (!data && n)) return 0;
  VirtualFile* f = handle->cursor->file;
  if (f->callerOwned) return 0;
  const uint64_t take = ReserveVirtualFileSpace(handle, n);
  const uint64_t pos = handle->cursor->position;
  if (take) std::memcpy(f->data + pos, data, size_t(take));
  handle->cursor->position = pos + take;
  if (f->writtenEnd < handle->cursor->position) f->writtenEnd = handle->cursor->position;
  return uint32_t(take);
}

int CloseVirtualLowLevel(LowLevelHandle* handle) {
  if (!handle) return 0;
  ZtkFree(handle->name);
  ZtkFree(handle->cursor);
  ZtkFree(handle);
  return 1;
}

int GetVirtualFullContentBuffer(const char16_t* name, uint32_t flags, uint64_t newSize,
                                FileFullContentBuffer** handle, FileFullContentView* view) {
  if (!handle || !view) return 0;
  *handle = nullptr;
  *view = FileFullContentView{nullptr, UINT64_MAX};
  VirtualFile* f = ksw::LookupVirtualFile(name);
  if (!f) return 0;
  if (f->callerOwned && (flags & (kContentWritable | kContentSetSize))) return 0;
  if (flags & kContentSetSize) {
    uint64_t capacity;
    if (!ksw::CheckedAdd<uint64_t>(newSize, 1, &capacity) || !ResizeBuffer(f, capacity)) return 0;
    f->size = newSize;
    f->writtenEnd = newSize;
  }
  auto* h = static_cast<FileFullContentBuffer*>(ZtkMalloc(sizeof(FileFullContentBuffer)));
  if (!h) return 0;
  *h = FileFullContentBuffer{1, 0, f->size, f->data, nullptr, nullptr, 0};
  *handle = h;
  *view = FileFullContentView{f->data, f->size};
  return 1;
}

int CloseVirtualFullContentBuffer(FileFullContentBuffer* handle) {
  if (!handle) return 0;
  ZtkFree(handle);
  return 1;
}

int SetVirtualFileDate(const char16_t* name, const ZtkTm* date) {
  if (!date) return 0;
  VirtualFile* f = ksw::LookupVirtualFile(name);
  if (!f) return 0;
  if (!f->date) {
    f->date = static_cast<ZtkTm*>(ZtkMalloc(sizeof(ZtkTm)));
    if (!f->date) return 0;
  }
  *f->date = *date;
  return 1;
}

int DeleteVirtualFile(const char16_t* name, uint32_t reserved) {
  bool freeSpace = false;
  {
    SpaceGuard hold;
    uint32_t pos;
    if (!FindPosition(name, &pos)) return 0;
    DeleteElemSA(gSpace->files, pos, 1);
    freeSpace = GetNbElemSA(gSpace->files) == 0 && !gSpace->lock;
  }
  if (freeSpace) FreeVirtualFileNameSpace(0);
  return 1;
}

int DestroyVirtualFile(void* slot) {
  auto** p = static_cast<VirtualFile**>(slot);
  if (!p || !*p) return 1;
  VirtualFile* f = *p;
  if (!f->callerOwned) {
    ZtkFree(f->data);
    // The account may have been charged less than this file grew to: it stops at zero.
    if (gSpace) gSpace->bytesInUse = ksw::SaturatingSub(gSpace->bytesInUse, f->size);
  }
  FreeRecord(f);
  *p = nullptr;
  return 1;
}

int CompareVirtualFileName(const void* a, const void* b) {
  const VirtualFile* fa = *static_cast<VirtualFile* const*>(a);
  const VirtualFile* fb = *static_cast<VirtualFile* const*>(b);
  return zkUnicodeStrcmp(fa->name, fb->name);
}

int MakeVirtualTempFileName(char16_t* out, uint32_t reserved, uint64_t expectedSize) {
  if (!out) return 0;
  uint32_t low, high;
  {
    SpaceGuard hold;
    if (!EnsureVirtualFileNameSpace()) return 0;
    if (++gCounterLow == 0) ++gCounterHigh;
    low = gCounterLow;
    high = gCounterHigh;
    gSpace->bytesInUse = ksw::SaturatingAdd(gSpace->bytesInUse, expectedSize);
  }
  char text[64];
  std::snprintf(text, sizeof text, "*Tmp%08x%08x_%08x%08x", high, low, uint32_t(expectedSize >> 32),
                uint32_t(expectedSize));
  return ConvertAnsiToUnicode(text, out, 1023);
}

int VirtualFileFitsInMemory(uint64_t size) {
  if (size > 0xFFFFFFFFull) return 0;
  if (!EnsureVirtualFileNameSpace()) return 0;
  uint64_t limit;
  uint64_t inUse;
  {
    SpaceGuard hold;
    limit = gSpace->budgetApplies ? gSpace->budget : uint64_t(GetPhysicalMemoryKb()) * 256;
    inUse = gSpace->bytesInUse;
  }
  const uint64_t ceiling = GetVirtualFileMemoryCeiling();
  if (limit > ceiling) limit = ceiling;
  uint64_t wanted;
  if (!ksw::CheckedAdd(size, inUse, &wanted)) return 0;
  return limit >= wanted ? 1 : 0;
}

uint64_t GetVirtualFileMemoryCeiling(void) { return uint64_t(GetPhysicalMemoryKb()) * 1024 / 5 * 2; }

StaticArray* GetVirtualFileArray(void) { return EnsureVirtualFileNameSpace() ? gSpace->files : nullptr; }

namespace ksw {

VirtualFile* LookupVirtualFile(const char16_t* name) {
  SpaceGuard hold;
  return FindLocked(name);
}

uint64_t VirtualFileBytesInUse() {
  SpaceGuard hold;
  return gSpace ? gSpace->bytesInUse : 0;
}

bool GetVirtualFileDate(const char16_t* name, ZtkTm* date) {
  VirtualFile* f = LookupVirtualFile(name);
  if (!f || !f->date || !date) return false;
  *date = *f->date;
  return true;
}

}  // namespace ksw

// ---- start and end of the process ------------------------------------------------------------------

namespace {

void CreateVirtualFileNameSpaceLock() {
  if (CurrentLock()) {
    gOwnLock = SyncDifCreateMutex();
    if (gOwnLock) SetVirtualFileNameSpaceMutex(gOwnLock, nullptr, 0, 0);
  } else {
    KswCriticalSection* lock = SyncDifCreateMutex();
    if (lock) SetVirtualFileNameSpaceMutex(lock, nullptr, 0, 0);
  }
  KswCriticalSection* installed = CurrentLock();
  SyncDifEnterMutex(installed);
  SyncDifLeaveMutex(installed);
}

void ReleaseVirtualFileNameSpaceLock() {
  if (gOwnLock) {
    if (CurrentLock() == gOwnLock) SetVirtualFileNameSpaceMutex(nullptr, nullptr, 1, 1);
    SyncDifDeleteMutex(gOwnLock);
    gOwnLock = nullptr;
    return;
  }
  if (gSpace && !gSpace->lock && GetNbElemSA(gSpace->files) == 0) FreeVirtualFileNameSpace(1);
}

void VirtualFileNameSpaceShutdown() { ReleaseVirtualFileNameSpaceLock(); }

void VirtualFileNameSpaceStartup() {
  CreateVirtualFileNameSpaceLock();
  std::atexit(VirtualFileNameSpaceShutdown);
}

// Runs among the static initialisers of every program and library that contains the engine.
const bool gStarted = (VirtualFileNameSpaceStartup(), true);

}  // namespace
