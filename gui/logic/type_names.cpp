#include "type_names.h"

#include <cstring>

namespace kesgui {

std::string FallbackTypeName(const char* name) {
  if (!name) return {};
  const char* extension = nullptr;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') extension = p + 1;
    else if (*p == '/' || *p == '\\' || *p == ':') extension = nullptr;
  }
  if (!extension || !*extension) return {};
  std::string text;
  for (const char* p = extension; *p; ++p) text += (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
  return text + " File";
}

}  // namespace kesgui
