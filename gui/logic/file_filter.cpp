/*
 * Turns a bar-separated filter text into a double-terminated list in place.
 */
#include "file_filter.h"

#include <cstring>

namespace kesgui {

bool SplitFilter(char* buffer, std::size_t capacity, LeadBytePredicate isLeadByte) {
  const std::size_t length = strnlen(buffer, capacity);
  // strnlen stops at capacity, so an unterminated buffer gives length == capacity and is refused;
  // 8 characters fit a capacity of 10.
  if (length + 2 > capacity) return false;
  char* const end = buffer + length;
  for (char* p = buffer; p < end;) {
    // The next position is taken before the current byte may be overwritten by a terminator.
    char* next = const_cast<char*>(NextCharacter(p, isLeadByte));
    if (*p == '|') *p = '\0';
    p = next;
  }
  buffer[length] = '\0';
  buffer[length + 1] = '\0';
  return true;
}

}  // namespace kesgui
