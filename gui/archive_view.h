// The open archive in the panes: the tree's selection chooses what the owner-data list shows (the versions,
// or the files of one version), the list's texts, its sort, type-ahead, selection statistics, status line
// and the selection facts of the menu state.
#pragma once
#include <windows.h>

#include <string>

#include "logic/list_selection.h"
#include "main_window.h"

namespace kesgui {

// Handles a notification of the tree or the list while an archive is shown; true when it was handled
// (*result then holds the answer).
bool HandleArchiveNotify(MainWindow& main, NMHDR* header, LRESULT* result);
// Empties the list and forgets its rows (the archive is being closed).
void ClearArchiveList(MainWindow& main);
// The status line's text for what the window shows.
std::string ArchiveStatusText(MainWindow& main);
// The number of selected rows and the row a one-row command acts on.
SingleSelection ListSingleSelection(MainWindow& main);

}  // namespace kesgui
