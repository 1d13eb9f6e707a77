#include "path_parts.h"

namespace kesgui {

const char* FindFileNamePart(const char* path, LeadBytePredicate isLeadByte) {
  const char* name = path;
  for (const char* p = path; *p; p = NextCharacter(p, isLeadByte)) {
    if (*p == ':' || *p == '\\') name = p + 1;
  }
  return name;
}

}  // namespace kesgui
