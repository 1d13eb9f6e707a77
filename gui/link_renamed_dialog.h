// Dialog 175 "Linking renamed files": old files without a new file of their name on the left, new files
// without an old one on the right; the user pairs them so that a renamed file is stored as a patch.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

// true after OK with, for each new file, its old file's index or -1 in *links; false after Cancel.
bool ShowLinkRenamedFilesDialog(HWND owner, const std::vector<std::u16string>& oldNames,
                                const std::vector<std::u16string>& newNames, std::vector<std::int32_t>* links);

}  // namespace kesgui
