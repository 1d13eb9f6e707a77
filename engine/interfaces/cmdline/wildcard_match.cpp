/*
 * Compares a name with a pattern one character at a time, jumping to the name's end at a '*'.
 */
#include "interfaces/cmdline/wildcard_match.h"

#include <cstdint>

#include "core/base/wide_string.h"

namespace {

bool SameCharIgnoringCase(char16_t a, char16_t b) {
  if (a == b) return true;
  const char16_t sa[2] = {a, 0};
  const char16_t sb[2] = {b, 0};
  return zkUnicodeStrcmpi(sa, sb) == 0;
}

}  // namespace

int MatchWildcardName(const char16_t* name, const char16_t* pattern) {
  if (!name) name = u"";
  if (!pattern) pattern = u"";
  if (zkUnicodeStrcmpi(name, pattern) == 0) return 1;
  const uint64_t length = zkUnicodeStrlen(name);
  const uint64_t patternLength = zkUnicodeStrlen(pattern);
  uint64_t offset = 0;
  uint64_t i = 0;
  while (i < patternLength && offset + i < length) {
    if (pattern[i] == u'*') {
      if (i + 1 == patternLength) return 1;
      // Also keeps length minus patternLength from wrapping below zero. For "abc.txt" and "*.txt",
      // offset becomes 2, so ".txt" meets name[3..6] and 5 + 2 == 7 gives 1.
      if (length < patternLength) return 0;
      // The rest of the pattern is compared with the end of the name.
      ++i;
      offset = length - patternLength;
    }
    if (!SameCharIgnoringCase(name[offset + i], pattern[i]) && pattern[i] != u'?') return 0;
    ++i;
  }
  return patternLength + offset == length ? 1 : 0;
}
