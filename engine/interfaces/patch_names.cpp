/*
 * Converts paths between ANSI text and UTF-16 buffers, tests whether two names lead to one file,
 * and finds the folder holding a caller's old file.
 */
#include "interfaces/patch_names.h"

#include "core/base/wide_string.h"
#include "core/platform/platform.h"

namespace ksw {

bool AnsiPathToWide(const char* ansi, char16_t* wide, uint32_t capacity) {
  if (!ansi || !wide || !capacity) return false;
  if (!ConvertAnsiToUnicode(ansi, wide, capacity)) {
    // A failed conversion leaves the empty text rather than whatever the conversion may have
    // written.
    wide[0] = 0;
    return false;
  }
  return true;
}

void WideToAnsiText(const char16_t* wide, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  if (!ConvertUnicodeToAnsi(wide, out, uint32_t(capacity))) out[0] = 0;
}

bool SameFileOnDisk(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  // A name starting with '*' matches only the identical text, even against a disk path.
  if (a[0] == u'*' || b[0] == u'*') return zkUnicodeStrcmp(a, b) == 0;  // virtual names: by name
  return plat::SameFile(a, b);
}

std::string SourceFolderOf(const char* source, bool sourceIsFile) {
  const std::string path = source ? source : "";
  if (!sourceIsFile) return path;
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return std::string(1, '.');
  // The root's own separator: at the start, or right behind a drive.
  const bool root = cut == 0 || (cut == 2 && path[1] == ':');
  // "a/b/f.bin" has its last separator at index 3, which is not a root position, so it gives
  // "a/b".
  return path.substr(0, root ? cut + 1 : cut);
}

}  // namespace ksw
