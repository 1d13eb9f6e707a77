// Parts of Windows paths held as ANSI text.
#pragma once
#include "ansi_text.h"

namespace kesgui {

// The file-name part of a path: the text after the last ':' or '\' (the whole text when it has none).
const char* FindFileNamePart(const char* path, LeadBytePredicate isLeadByte = nullptr);

}  // namespace kesgui
