/*
 * Converts and splits path names, resolves full paths through the platform, and creates chains of
 * folders; virtual names skip the folder logic throughout, since the virtual name space has no
 * folders.
 */
#include "core/io/file_names.h"

#include <string>

#include "core/base/wide_string.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"

namespace plat = ksw::plat;

// A null dst writes into src itself; a nonzero toBackslash turns only '/' into '\', and 0 turns
// only '\' into '/'.
int ConvertFileNameAndPath(const char16_t* src, char16_t* dst, uint32_t capacity, uint32_t toBackslash) {
  if (!src) return 0;
  const uint32_t len = zkUnicodeStrlen(src);
  if (uint64_t(capacity) < uint64_t(len) + 1) return 0;
  char16_t* out = dst ? dst : const_cast<char16_t*>(src);
  for (uint32_t i = 0; i < len; ++i) {
    char16_t c = src[i];
    if (toBackslash) {
      if (c == u'/') c = u'\\';
    } else if (c == u'\\') {
      c = u'/';
    }
    out[i] = c;
  }
  out[len] = 0;
  return 1;
}

int SplitPathAtLastSlash(const char16_t* name, char16_t* folder, uint32_t folderCapacity, char16_t* file,
                         uint32_t fileCapacity) {
  if (!name || !folder || !file) return 0;
  const uint32_t len = zkUnicodeStrlen(name);
  uint32_t slash = len;
  // Scans backward for the last '/'; '\' is not a separator here.
  for (uint32_t i = len; i > 0; --i) {
    if (name[i - 1] == u'/') {
      slash = i - 1;
      break;
    }
  }
  if (slash == len) {
    // Without a slash, the file part must fit with its terminator and the folder gets an empty
    // string.
    if (len >= fileCapacity || folderCapacity == 0) return 0;
    folder[0] = 0;
    ZkUnicodeStrcpy(file, name);
    return 1;
  }
  // Example: "a/bc" (len 4, slash 1) needs a folderCapacity of at least 2 and, as this test reads,
  // a fileCapacity of at least 5.
  if (slash >= folderCapacity || uint64_t(len) - slash + 1 >= fileCapacity) return 0;
  for (uint32_t i = 0; i < slash; ++i) folder[i] = (name[i] == u'/') ? u'\\' : name[i];
  folder[slash] = 0;
  ZkUnicodeStrcpy(file, name + slash + 1);
  return 1;
}

uint32_t KswGetFullPathName(const char16_t* name, uint32_t bufferLength, char16_t* buffer, char16_t** filePart) {
  if (filePart) *filePart = nullptr;
  // A null buffer passes length 0, so the platform reports only the size needed.
  const size_t r = plat::FullPathName(name, buffer, buffer ? bufferLength : 0);
  // The file part is searched for only when the path fit (r < bufferLength).
  if (r > 0 && r < bufferLength && buffer && filePart) {
    size_t last = r;
    while (last > 0 && buffer[last - 1] != u'/' && buffer[last - 1] != u'\\') --last;
    *filePart = last < r ? buffer + last : nullptr;
  }
  return r > UINT32_MAX ? UINT32_MAX : uint32_t(r);
}

int GetCanonicalFileName(const char16_t* name, char16_t* out, uint32_t capacity, uint32_t* length) {
  if (!name || !out) return 0;
  if (IsVirtualFileName(name)) {
    // Virtual names have no folder: the name is its own full form.
    const uint32_t len = zkUnicodeStrlen(name);
    if (length) *length = len;
    // *length is set even when the name does not fit, so the caller learns the size.
    if (len >= capacity) return 0;
    ZkUnicodeStrcpy(out, name);
    return 1;
  }
  const uint32_t r = KswGetFullPathName(name, capacity, out, nullptr);
  if (length) *length = r;
  return r > 0 && r < capacity ? 1 : 0;
}

int CreateDirectoryTree(const char16_t* path) {
  if (!path || !*path) return 0;
  if (IsVirtualFileName(path)) return 1;  // the virtual name space has no folders
  std::u16string p(path);
  for (char16_t& c : p) {
    if (c == u'/') c = u'\\';
  }
  if (plat::DirectoryCreate(p.c_str())) return 1;
  // Every prefix that ends before a single separator (one neither preceded nor followed by another).
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    if (p[i] != u'\\' || p[i - 1] == u'\\' || p[i + 1] == u'\\') continue;
    plat::DirectoryCreate(p.substr(0, i).c_str());
  }
  if (plat::DirectoryCreate(p.c_str())) return 1;
  // A folder that was there already is what the caller wants.
  return ksw::IsFolderName(p.c_str()) ? 1 : 0;
}

bool ksw::IsFolderName(const char16_t* name) {
  if (!name || !*name || IsVirtualFileName(name)) return false;
  const uint32_t a = plat::FileAttributes(name);
  return a != plat::kAttrInvalid && (a & plat::kAttrDirectory);
}
