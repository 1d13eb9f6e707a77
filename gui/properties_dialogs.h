// The version properties (its name and comment can be edited) and the file properties, which step along
// one file through the versions.
#pragma once
#include "main_state.h"

namespace kesgui {

// The version of the tree's selection, else the current one; with the version list shown, its one selected
// row. -1 when there is none.
int PropertiesVersion(MainWindow& main);
INT_PTR ShowVersionProperties(MainWindow& main);
INT_PTR ShowFileProperties(MainWindow& main);
// Gives the tree item of a version its text anew (after its name changed).
void RefreshVersionTreeItem(MainWindow& main, unsigned version);

}  // namespace kesgui
