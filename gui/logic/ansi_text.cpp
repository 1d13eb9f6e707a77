/*
 * Compares two C strings with only ASCII lowercase folded to uppercase; they are equal only when
 * both end together.
 */
#include "ansi_text.h"

namespace kesgui {

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace kesgui
