/*
 * Keeps one process-wide temporary folder setting under a mutex and builds unique temporary names
 * from it. SetTempDirectory stores or clears the path, and GetTempDirectory returns it or falls
 * back to the platform's temporary folder. MakeTempFileName returns a virtual name when one is
 * allowed and the size fits, and otherwise creates a file in that folder. ksw::MakeTempNameBeside
 * instead creates the file in the folder of a given file.
 */
#include "core/io/temp_files.h"

#include <mutex>

#include "core/base/wide_string.h"
#include "core/io/file_names.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"

namespace plat = ksw::plat;

namespace {

// The process-wide temporary folder setting: a path of fewer than 288 characters.
constexpr uint32_t kTempDirCapacity = 288;
// The most characters a returned folder or name may have.
constexpr uint32_t kTempPathLimit = 260;

struct TempDirSetting {
  std::mutex mutex;
  bool set = false;
  char16_t path[kTempDirCapacity] = {};
};

TempDirSetting& Setting() {
  // A function-local static is built on first use, so other static initialisers can use the
  // setting safely.
  static TempDirSetting s;
  return s;
}

}  // namespace

int SetTempDirectory(const char16_t* path) {
  TempDirSetting& s = Setting();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (!path) {
    s.set = false;
    s.path[0] = 0;
    return 1;
  }
  // A path of 288 characters or more would leave no room for the terminator; it is refused and the
  // old setting stays.
  if (zkUnicodeStrlen(path) >= kTempDirCapacity) return 0;
  ZkUnicodeStrcpy(s.path, path);
  s.set = true;
  return 1;
}

int GetTempDirectory(char16_t* out) {
  if (!out) return 0;
  {
    TempDirSetting& s = Setting();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.set) {
      ZkUnicodeStrcpy(out, s.path);
      // A stored path of 260 to 287 characters is still copied into out but reported as 0.
      return zkUnicodeStrlen(out) < kTempPathLimit ? 1 : 0;
    }
  }
  const size_t r = plat::TempFolder(out, kTempPathLimit);
  // A platform result of 0, or of 260 or more, means no usable folder name.
  return r > 0 && r < kTempPathLimit ? 1 : 0;
}

uint32_t KswGetTempFileName(const char16_t* path, const char16_t* prefix, uint32_t unique, char16_t* out) {
  return plat::TempFileName(path, prefix, unique, out, kTempPathLimit);
}

int MakeTempFileName(const char16_t* prefix, char16_t* out, uint32_t allowVirtual, uint64_t expectedSize) {
  if (!out) return 0;
  // Making a virtual name also charges expectedSize to the name space's bytes in use.
  if (allowVirtual && VirtualFileFitsInMemory(expectedSize)) return MakeVirtualTempFileName(out, 0, expectedSize);
  char16_t folder[kTempDirCapacity];
  if (!GetTempDirectory(folder)) return 0;
  return plat::TempFileName(folder, prefix, 0, out, kTempNameCapacity) != 0 ? 1 : 0;
}

namespace ksw {

bool MakeTempNameBeside(const char16_t* file, char16_t* out) {
  if (!file || !*file || !out) return false;
  if (IsVirtualFileName(file)) return MakeVirtualTempFileName(out, 0, 0) != 0 && zkUnicodeStrlen(out) < kTempBesideChars;
  char16_t full[kTempBesideChars];
  char16_t* filePart = nullptr;
  // filePart points at the file name within full, so cutting there leaves the folder with its
  // trailing separator.
  const uint32_t n = KswGetFullPathName(file, kTempBesideChars, full, &filePart);
  if (n == 0 || n >= kTempBesideChars || !filePart) return false;
  *filePart = 0;
  char16_t name[kTempNameCapacity];
  if (KswGetTempFileName(full, u"KSW", 0, name) == 0) return false;
  if (zkUnicodeStrlen(name) >= kTempBesideChars) {
    // The name was already created on disk; deleting it means a name too long for out leaves no
    // file behind.
    plat::FileDelete(name);
    return false;
  }
  ZkUnicodeStrcpy(out, name);
  return true;
}

}  // namespace ksw
