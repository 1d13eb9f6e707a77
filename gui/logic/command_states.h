// Which archive commands of the menu and toolbar are enabled, from what the window shows.
#pragma once

namespace kesgui {

struct CommandStates {
  bool extract, versionProperties, extractZip, deleteVersions, fileProperties, deleteFiles, insertFiles,
      versionSubset, appendVersion, addVersion, addVersionZip, baseFolder, close;
};
// archiveOpen: an archive is open; versionCurrent: the list shows a version's files; selected: rows
// selected (files or versions); firstIsReference: version 0 holds only references; listSelected: the list
// view's own selected count; readOnly: the archive was opened for reading only (the commands that write
// into it are grey; extraction, properties, subsets into another file and the base folder stay).
CommandStates ComputeCommandStates(bool archiveOpen, bool versionCurrent, unsigned selected, bool firstIsReference,
                                   unsigned listSelected, bool readOnly = false);

// Whether a command of the table may run now; commands outside the table always may. Each command of the
// table starts with this check, so a command sent while its menu item is grey does nothing.
bool IsCommandEnabled(const CommandStates& states, unsigned id);

// Whether a command writes into the open archive (add, insert, delete, append): refused for an archive
// opened for reading only.
bool CommandWritesArchive(unsigned id);

}  // namespace kesgui
