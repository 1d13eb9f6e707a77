#include "core/version/stored_names.h"

namespace ksw {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A component that names the folder itself or a parent once trailing dots and blanks are dropped.
bool OnlyDotsAndBlanks(const char16_t* begin, const char16_t* end) {
  for (const char16_t* p = begin; p < end; ++p) {
    if (*p != u'.' && *p != u' ') return false;
  }
  return true;
}

}  // namespace

bool IsSafeStoredName(const char16_t* name, uint32_t length) {
  if (!name || length == 0) return false;
  if (name[0] == u'*' || IsSeparator(name[0])) return false;
  const char16_t* const end = name + length;
  const char16_t* component = name;
  for (const char16_t* p = name; p <= end; ++p) {
    if (p < end) {
      if (*p == 0 || *p == u':') return false;
      if (!IsSeparator(*p)) continue;
    }
    if (OnlyDotsAndBlanks(component, p)) return false;
    component = p + 1;
  }
  return true;
}

}  // namespace ksw
