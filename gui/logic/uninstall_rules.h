// What an uninstall may delete, judged from the values recorded in the registry, and the text of the batch
// that removes the program once it has ended.
#pragma once
#include <string>

namespace kesgui {

// "KestrowanFile%d": a bare file name of the program's folder (no '\', '/', ':' and no "..").
bool IsBareFileName(const char* name);
// "DeleteWhenUninstall%u": an absolute path ("X:\..." or "\\server\share\...") of a shortcut (".lnk" or
// ".url", any case) with no ".." part.
bool IsDeletableShortcut(const char* path);
// "RemoveDirWhenUninstall": an absolute folder path with no ".." part.
bool IsRemovableFolder(const char* path);
// "NumberOfDeleteWhenUninstall" stored as text: its decimal value (0 for anything else).
unsigned ParseDeleteCount(const char* text);

// Text for a batch file: every '%' doubled, so that cmd takes the path as it stands.
std::string EscapeBatchText(const std::string& text);
// The batch that deletes the program (retrying up to `tries` times, a second apart, while the program
// still runs), removes its folder when that is empty, and deletes itself. pause is the full path of a
// program that waits a second when run as "PAUSE -n 2 127.0.0.1" (ping).
std::string BuildUninstallBatch(const std::string& program, const std::string& folder, const std::string& pause,
                                unsigned tries);

}  // namespace kesgui
