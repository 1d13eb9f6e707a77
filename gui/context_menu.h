// The popup menu of the version tree and the list, and renaming a version by editing its row in the
// version list.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "main_state.h"

namespace kesgui {

// A right click in the tree (fromTree) or the list: the tree first selects the item under the cursor.
void OnPaneRightClick(MainWindow& main, bool fromTree);
// WM_CONTEXTMENU (the keyboard's Shift+F10 or Apps key, or a right click the panes pass on): the popup
// of the pane under the mouse cursor, at the mouse point or at the focused pane's item.
void OnMainContextMenu(MainWindow& main, LPARAM lParam);
// The list's label-editing notifications: only version rows can be edited; the new text names the version.
LRESULT OnListLabelEdit(MainWindow& main, NMHDR* header);

}  // namespace kesgui
