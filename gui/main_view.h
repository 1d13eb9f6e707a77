// The main view's window texts and states: title, status text, list view mode, column set-up, the menu and
// toolbar enable table, and the recent-file items of the File menu.
#pragma once
#include "main_window.h"

namespace kesgui {

void InitListView(MainWindow& main);
void SetTitleFileName(MainWindow& main, const char* name);
// Enabled states of the commands that depend on the archive (no archive: all grey).
struct CommandStates {
  bool extract, versionProperties, extractZip, deleteVersions, fileProperties, deleteFiles, versionSubset,
      appendVersion, addVersion, addVersionZip, baseFolder, close;
};
CommandStates ComputeCommandStates(bool archiveOpen, bool versionCurrent, unsigned selected, bool firstIsReference,
                                   unsigned listSelected);

}  // namespace kesgui
