#include "context_menu.h"

#include <string>

#include "archive_details.h"
#include "engine_bridge.h"
#include "logic/context_menu_items.h"
#include "properties_dialogs.h"

namespace kesgui {
namespace {
void ShowContextMenu(MainWindow& main, POINT at, ContextSource source) {
  HMENU menu = GetMenu(main.view.mainWindow);
  if (!menu) return;
  const auto enabled = [menu](unsigned id) {
    const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    return state != UINT(-1) && !(state & (MF_GRAYED | MF_DISABLED));
  };
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  for (unsigned id : ContextMenuItems(source, enabled)) {
    if (id == 0) {
      AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    char text[260] = "";
    GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND);
    AppendMenuA(popup, MF_STRING, id, text);
  }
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
    if (item && item != TreeView_GetSelection(main.view.tree)) TreeView_SelectItem(main.view.tree, item);
  }
  const ContextSource source =
      fromTree ? ContextSource::kTree : main.listShowsVersions ? ContextSource::kVersionList : ContextSource::kFileList;
  ShowContextMenu(main, at, source);
}

LRESULT OnListLabelEdit(MainWindow& main, NMHDR* header) {
  if (header->code == LVN_BEGINLABELEDITA || header->code == LVN_BEGINLABELEDITW)
    return main.listShowsVersions && main.archive ? FALSE : TRUE;  // TRUE refuses the edit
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
  if (!given) return TRUE;  // a cancelled edit changes nothing
  if (!main.listShowsVersions || !main.archive || row < 0 || std::size_t(row) >= main.versions.size()) return FALSE;
  if (EngineStoreVersionText(main.archive, unsigned(row), 2050, text.c_str())) {
    main.versions[std::size_t(row)].name = text;
    RefreshVersionTreeItem(main, unsigned(row));
  }
  return TRUE;
}

}  // namespace kesgui
