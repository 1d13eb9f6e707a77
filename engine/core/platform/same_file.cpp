// SameFile for every system: two names lead to one file when both exist and their identities agree.
#include "core/platform/platform.h"

namespace ksw::plat {

bool SameFile(const char16_t* a, const char16_t* b) {
  FileId ia, ib;
  if (!NameIdentity(a, &ia) || !NameIdentity(b, &ib)) return false;
  return ia.volume == ib.volume && ia.index == ib.index;
}

}  // namespace ksw::plat
