// Stepping through ANSI text that may hold double-byte characters, and small ASCII text helpers.
#pragma once
#include <cstddef>

namespace kesgui {

// Tells whether a byte starts a double-byte character in the text's code page (nullptr: single-byte text).
using LeadBytePredicate = bool (*)(unsigned char);

// The next character of text (like CharNextA): stays at the terminator, never steps over it.
inline const char* NextCharacter(const char* text, LeadBytePredicate isLeadByte) {
  if (!*text) return text;
  if (isLeadByte && isLeadByte(static_cast<unsigned char>(*text)) && text[1]) return text + 2;
  return text + 1;
}

// ASCII letters compared without regard to case.
bool EqualsIgnoringAsciiCase(const char* a, const char* b);

}  // namespace kesgui
