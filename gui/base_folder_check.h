// The base folder of an archive whose first version holds only checksums: proving that a local folder holds
// a version's recorded files (existence, size, CRC-32 and digests, each file hashed once per check), the
// question on opening, command 40042, and the refusal that extraction and adding show without a folder.
#pragma once
#include <windows.h>

#include <cstdint>

#include "main_state.h"

namespace kesgui {

// Proves `folder` for `version`; with tryOthers every other version is tried too (silently) before the
// version is asked about (when ask is set). The state records the folder on success. *cancelled is set when
// the user answered a comparison message with Cancel.
bool CheckBaseFolder(MainWindow& main, const char* folder, std::uint32_t version, bool tryOthers, bool ask,
                     bool* cancelled);
// The folder chooser started at startFolder, then CheckBaseFolder for version 0 asking.
bool BrowseBaseFolder(MainWindow& main, const char* startFolder, bool* cancelled);
// Command 40042: choose and prove a folder for the open archive; a cancelled comparison closes it. 0 when
// nothing was done or the archive was closed.
int SpecifyBaseFolder(MainWindow& main);
// After an archive was loaded: firstIsReference from its version 0, and, when set, the base folder looked
// for in givenFolder (asking) or the remembered one (silently), then the Yes/No question of string 40034.
// With `known` (the folder found before a rewrite of this archive) that folder is first checked again for
// its version alone, asking (a Cancel there is not acted on). false when the user cancelled a comparison
// message of the search (the caller closes the archive).
bool FindBaseFolderOnOpen(MainWindow& main, const char* givenFolder, const BaseFolderState* known = nullptr);
// Extraction and adding call this before they start: true when the files of `version` may be used; else
// string 40041 or 40043 in an error box owned by `owner` (none shown without an owner).
bool RequireBaseFolder(MainWindow& main, HWND owner, std::uint32_t version);

}  // namespace kesgui
