// What the window shows of an open archive, read from the engine: each version's name, type and files.
// Built with the engine only; free of the window system, so it is tested natively as well.
#pragma once
#include <string>
#include <vector>

#include "engine_bridge.h"

typedef struct ZtkFile ZtkFile;

namespace kesgui {

// Converts a stored UTF-16 text (names of versions and files) into the window's text.
using StoredTextConverter = std::string (*)(const char16_t* text);

// Moves version names of the first generation's storage to their present place, then reads every
// version's directory into *versions. 0, or the engine's error when a directory cannot be read (then
// *versions is empty).
int ReadArchiveRows(ZtkFile* archive, std::vector<ArchiveVersionRow>* versions, StoredTextConverter toText);

}  // namespace kesgui
