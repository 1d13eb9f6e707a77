// Opening and closing the archive shown in the main window.
#pragma once
#include <cstddef>
#include <string>

#include "main_state.h"

namespace kesgui {

// The Open command's file dialog; the chosen path goes to path.
bool OpenArchiveCommand(MainWindow& main, char* path, std::size_t capacity);
// Opens an archive into the window. A checksum-only first version looks for its files in baseFolder when
// given (the folder an archive was just made from; the check may ask), else in the remembered folder;
// `known` is the base folder found before the same archive was rewritten, checked again for its version.
bool OpenArchive(MainWindow& main, const char* path, const char* baseFolder = nullptr,
                 const BaseFolderState* known = nullptr);
void CloseArchive(MainWindow& main, bool updateWindow = true);
// An archive opened for reading only: says so in a box and gives true (the command that asked writes nothing).
bool RefuseReadOnlyArchive(MainWindow& main);
// The open-failure message for a name that cannot be an archive path (longer than a path can be).
void ReportUnopenableArchive(MainWindow& main, const char* name);
// An error box from a user-interface string whose two "%ws" take a file's name and the reason.
void ShowFileErrorBox(MainWindow& main, unsigned stringId, const char* name, const char* reason);
// The text of such a box: the format's first two "%ws" take the name and the reason, "%%" is one '%'.
std::string FillFileErrorText(const char* format, const char* name, const char* reason);

}  // namespace kesgui
