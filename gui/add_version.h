// Adding a version and creating an archive: commands 40004 (add a version), 40007 (create an archive), 40061
// and 40066 (the same from a ZIP file), files dropped on the main window, the four add dialogs (163, 164 with
// a file list; 172, 171 for files already given) and the writing that follows them.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "main_state.h"
#include "version_writer.h"

namespace kesgui {

// Each returns true when a version was written. `given` holds files gathered already (drop, ZIP), or null.
bool AddVersionCommand(MainWindow& main, const std::vector<AddEntry>* given);
bool CreateArchiveCommand(MainWindow& main, const std::vector<AddEntry>* given);
// Without a path a file dialog asks for the ZIP file.
bool AddVersionFromZipCommand(MainWindow& main, const std::u16string* zipPath);
bool NewArchiveFromZipCommand(MainWindow& main, const std::u16string* zipPath);

// WM_DROPFILES: one archive opens; one ZIP file is imported (a new archive, or a version of the open one);
// anything else is gathered and added (a new archive, or a version of the open one). Finishes the drop.
void OnFilesDropped(MainWindow& main, HDROP drop);

}  // namespace kesgui
