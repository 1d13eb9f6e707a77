// File-dialog filters: a text of entries separated by vertical bars becomes a double-terminated list.
#pragma once
#include <cstddef>

#include "ansi_text.h"

namespace kesgui {

// Turns every '|' of the terminated text in buffer into a terminator and writes two zero bytes after the
// text. Returns false (buffer unchanged) when the buffer has no room for the two bytes.
bool SplitFilter(char* buffer, std::size_t capacity, LeadBytePredicate isLeadByte = nullptr);

}  // namespace kesgui
