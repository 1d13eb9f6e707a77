// The main view's window texts and states: title, status text, list view mode, column set-up, the menu and
// toolbar enable table, and the recent-file items of the File menu.
// The commands call these to refresh the main window after they changed its state (main_state.h).
#pragma once
#include "logic/command_states.h"
#include "main_state.h"

namespace kesgui {

void InitListView(MainWindow& main);
void SetTitleFileName(MainWindow& main, const char* name);
// The enable table's states for what the window shows now.
CommandStates CurrentCommandStates(MainWindow& main);

void UpdateWindowTitle(MainWindow& main);
void UpdateStatusText(MainWindow& main);
void UpdateMenuState(MainWindow& main);
void SetListViewMode(MainWindow& main, unsigned mode);
void RebuildRecentFileMenu(MainWindow& main);
HMENU FileMenuOf(HWND window);

}  // namespace kesgui
