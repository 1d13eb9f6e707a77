// Which archive commands of the menu and toolbar are enabled, from what the window shows.
#pragma once

namespace kesgui {

struct CommandStates {
  bool extract, versionProperties, extractZip, deleteVersions, fileProperties, deleteFiles, insertFiles,
      versionSubset, appendVersion, addVersion, addVersionZip, baseFolder, close;
};
// archiveOpen: an archive is open; versionCurrent: the list shows a version's files; selected: rows
// selected (files or versions); firstIsReference: version 0 holds only references; listSelected: the list
// view's own selected count.
CommandStates ComputeCommandStates(bool archiveOpen, bool versionCurrent, unsigned selected, bool firstIsReference,
                                   unsigned listSelected);

// Whether a command of the table may run now; commands outside the table always may. Each command of the
// table starts with this check, so a command sent while its menu item is grey does nothing.
bool IsCommandEnabled(const CommandStates& states, unsigned id);

}  // namespace kesgui
