// Parts of Windows paths held as ANSI text.
#pragma once
#include <string>

#include "ansi_text.h"

namespace kesgui {

// The file-name part of a path: the text after the last ':' or '\' (the whole text when it has none).
const char* FindFileNamePart(const char* path, LeadBytePredicate isLeadByte = nullptr);

}  // namespace kesgui

namespace kesgui {

// The extension of a file name as the shell cache keys it: every character after the first '.', up to a
// tab or the end (a.tar.gz gives "tar.gz", a name without a dot the empty text). isExtension: the text is
// the extension already.
std::string ExtractExtension(const char* name, bool isExtension);

}  // namespace kesgui
