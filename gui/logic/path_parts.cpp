/*
 * Finds parts of ANSI path and file-name texts by scanning for separator characters.
 */
#include "path_parts.h"

namespace kesgui {

const char* FindFileNamePart(const char* path, LeadBytePredicate isLeadByte) {
  const char* name = path;
  for (const char* p = path; *p; p = NextCharacter(p, isLeadByte)) {
    // The last separator wins: C:dir\a.txt gives "a.txt", and "C:" gives the empty text after the
    // colon.
    if (*p == ':' || *p == '\\') name = p + 1;
  }
  return name;
}

}  // namespace kesgui

namespace kesgui {

std::string ExtractExtension(const char* name, bool isExtension) {
  if (!name) return {};
  if (isExtension) return name;
  const char* dot = name;
  while (*dot && *dot != '.') ++dot;
  if (!*dot) return {};
  const char* end = ++dot;
  while (*end && *end != '\t') ++end;
  return std::string(dot, end);
}

}  // namespace kesgui
