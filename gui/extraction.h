// Extraction of a version's files into a folder or a ZIP file: the commands, the overwrite question
// (dialog 170) and the engine error box.
#pragma once
#include <windows.h>

#include "main_state.h"

namespace kesgui {

int ExtractCommand(MainWindow& main, bool toZip);
// Dialog 170 with a text and a caption: the language module's, else the program's own; the pressed
// button, or -1 when neither could be shown.
int ShowConfirmDialog(HWND owner, const char* text, const char* caption);
// The error box of a failed engine call: the string's two "%ws" take the file name and the message.
void ShowEngineError(HWND owner, UINT stringId, const std::string& file, const std::string& message);

}  // namespace kesgui
