/*
 * Builds right-click menus from the main window's own menu and answers label edits in the version
 * list. ShowContextMenu copies the item texts and grayed state of the ids that ContextMenuItems
 * picks for a pane, so the popup follows the current language and enablement. Its commands go to
 * the main window like menu commands. OnPaneRightClick and OnMainContextMenu differ in how they
 * find the point and the pane.
 */
#include "context_menu.h"

#include <optional>
#include <string>

#include "archive_details.h"
#include "archive_state.h"
#include "engine_bridge.h"
#include "logic/context_menu_items.h"
#include "properties_dialogs.h"

namespace kesgui {
namespace {
void ShowContextMenu(MainWindow& main, POINT at, ContextSource source) {
  HMENU menu = GetMenu(main.view.mainWindow);
  if (!menu) return;
  // GetMenuState returns -1 for an id missing from the menu; such ids and grayed ones count as
  // disabled.
  const auto enabled = [menu](unsigned id) {
    const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    return state != UINT(-1) && !(state & (MF_GRAYED | MF_DISABLED));
  };
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  for (unsigned id : ContextMenuItems(source, enabled)) {
    // An id of 0 in the item list stands for a separator.
    if (id == 0) {
      AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    char text[260] = "";
    GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND);
    AppendMenuA(popup, MF_STRING, id, text);
  }
  // Without TPM_RETURNCMD the chosen command reaches the main window as WM_COMMAND. An empty popup
  // is not shown.
  if (GetMenuItemCount(popup) > 0)
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, main.view.mainWindow, nullptr);
  DestroyMenu(popup);
}
}  // namespace

void OnPaneRightClick(MainWindow& main, bool fromTree) {
  POINT at{};
  GetCursorPos(&at);
  if (fromTree && main.view.tree) {
    TVHITTESTINFO hit{};
    hit.pt = at;
    ScreenToClient(main.view.tree, &hit.pt);
    HTREEITEM item = TreeView_HitTest(main.view.tree, &hit);
    // A right-clicked tree item is selected first, so the commands act on that version rather than
    // the previous selection.
    if (item && item != TreeView_GetSelection(main.view.tree)) TreeView_SelectItem(main.view.tree, item);
  }
  const ContextSource source =
      fromTree ? ContextSource::kTree : main.listShowsVersions ? ContextSource::kVersionList : ContextSource::kFileList;
  ShowContextMenu(main, at, source);
}

namespace {
ScreenBox WindowBox(HWND window) {
  RECT r{};
  // An empty box when the window is missing or its rectangle cannot be read.
  if (!window || !GetWindowRect(window, &r)) return {};
  return {int(r.left), int(r.top), int(r.right), int(r.bottom)};
}
}  // namespace

void OnMainContextMenu(MainWindow& main, LPARAM lParam) {
  HWND list = main.view.list, tree = main.view.tree;
  HWND focus = GetFocus();
  PaneItemBox listItem, treeItem;
  RECT r{};
  if (list && focus == list) {
    listItem.focused = true;
    // With no focused row, row 0's rectangle is used.
    int item = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    if (item < 0) item = 0;
    RECT label{};
    // LVM_GETITEMRECT reads the part to measure from left; LVIR_LABEL asks for the label.
    label.left = LVIR_LABEL;
    if (GetWindowRect(list, &r) && SendMessageA(list, LVM_GETITEMRECT, WPARAM(item), reinterpret_cast<LPARAM>(&label))) {
      listItem.found = true;
      listItem.windowLeft = r.left;
      listItem.windowTop = r.top;
      // The item rectangle is in client coordinates, so the window's corner is passed along with
      // it.
      listItem.item = {int(label.left), int(label.top), int(label.right), int(label.bottom)};
    }
  } else if (tree && focus == tree) {
    treeItem.focused = true;
    RECT text{};
    if (HTREEITEM caret = TreeView_GetSelection(tree);
        caret && GetWindowRect(tree, &r) && TreeView_GetItemRect(tree, caret, &text, TRUE)) {
      treeItem.found = true;
      treeItem.windowLeft = r.left;
      treeItem.windowTop = r.top;
      treeItem.item = {int(text.left), int(text.top), int(text.right), int(text.bottom)};
    }
  }
  const std::optional<MenuPoint> point = ContextMenuPoint(
      {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}, listItem, treeItem);
  if (!point) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  const POINT at{point->x, point->y};
  // The pane is chosen by where the cursor is, while the menu opens at the computed point.
  switch (ContextMenuPane({int(cursor.x), int(cursor.y)}, WindowBox(tree), WindowBox(list))) {
    case ContextPane::kTree: ShowContextMenu(main, at, ContextSource::kTree); break;
    case ContextPane::kList:
      ShowContextMenu(main, at, main.listShowsVersions ? ContextSource::kVersionList : ContextSource::kFileList);
      break;
    case ContextPane::kNone: break;
  }
}

LRESULT OnListLabelEdit(MainWindow& main, NMHDR* header) {
  if (header->code == LVN_BEGINLABELEDITA || header->code == LVN_BEGINLABELEDITW) {
    // Returning TRUE refuses the edit, so only the version list of an open, writable archive can
    // be edited.
    if (!main.listShowsVersions || !main.archive) return TRUE;  // TRUE refuses the edit
    return RefuseReadOnlyArchive(main) ? TRUE : FALSE;  // a name is stored in the archive
  }
  int row = -1;
  bool given = false;
  std::string text;
  if (header->code == LVN_ENDLABELEDITW) {
    const auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    row = info->item.iItem;
    if ((given = info->item.pszText != nullptr)) text = WideToAnsi(info->item.pszText);
  } else {
    const auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    row = info->item.iItem;
    if ((given = info->item.pszText != nullptr)) text = info->item.pszText;
  }
  // A null text means the user cancelled the edit.
  if (!given) return TRUE;  // a cancelled edit changes nothing
  if (!main.listShowsVersions || !main.archive || row < 0 || std::size_t(row) >= main.versions.size()) return FALSE;
  // The name is stored in the archive first; the cached name and the tree text change only if that
  // succeeds.
  if (EngineStoreVersionText(main.archive, unsigned(row), 2050, text.c_str())) {
    main.versions[std::size_t(row)].name = text;
    RefreshVersionTreeItem(main, unsigned(row));
  }
  return TRUE;
}

}  // namespace kesgui
