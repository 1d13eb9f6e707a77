// The main view's window texts and states: title, status text, list view mode, column set-up, the menu and
// toolbar enable table, and the recent-file items of the File menu.
#pragma once
#include "logic/command_states.h"
#include "main_window.h"

namespace kesgui {

void InitListView(MainWindow& main);
void SetTitleFileName(MainWindow& main, const char* name);
// The enable table's states for what the window shows now.
CommandStates CurrentCommandStates(MainWindow& main);

}  // namespace kesgui
