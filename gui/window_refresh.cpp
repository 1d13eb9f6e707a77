/*
 * Refreshes the main window from the MainWindow state: the title from the archive's display name
 * and read-only flag, the status bar from the current version's files and the list's selection,
 * and menu items and toolbar buttons from one enable table. It also switches the list view's mode,
 * sets up its image lists and columns, and rebuilds the recent-file items of the File menu.
 * UpdateMenuState ends by refreshing the status text, so a caller of it needs no separate status
 * update.
 */
#include "window_refresh.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_view.h"
#include "lang/resource_ids.h"
#include "logic/ui_text.h"
#include "logic/view_texts.h"
#include "win32_helpers.h"

namespace kesgui {

HMENU FileMenuOf(HWND window) {
  HMENU menu = GetMenu(window);
  // The first submenu of the menu bar is the File menu; a window without a menu gives null.
  return menu ? GetSubMenu(menu, 0) : nullptr;
}

void SetTitleFileName(MainWindow& main, const char* name) {
  // A null name means no archive, with an empty display name.
  main.view.hasArchive = name != nullptr;
  main.view.displayName = name ? name : "";
}

void UpdateWindowTitle(MainWindow& main) {
  char format[kTitleCapacity];
  char title[kTitleCapacity];
  // A named archive gets the read-only or normal format filled with its name. Otherwise the title
  // is a fixed text: untitled when an archive is open, or the no-archive text.
  if (main.view.hasArchive && !main.view.displayName.empty()) {
    LoadUiString(main.readOnly ? IDS_TITLE_READ_ONLY : IDS_TITLE_WITH_NAME, format, sizeof format);
    FormatBounded(title, sizeof title, format, main.view.displayName.c_str());
  } else {
    LoadUiString(main.view.hasArchive ? IDS_TITLE_UNTITLED : IDS_TITLE_NO_ARCHIVE, title, sizeof title);
  }
  SetWindowTextA(main.view.mainWindow, title);
}

void UpdateStatusText(MainWindow& main) {
  SelectionStats stats;
  // Selection statistics are gathered only for an open archive whose current version indexes
  // `versions`; otherwise `stats` stays default.
  if (main.archive && main.currentVersion >= 0 && std::size_t(main.currentVersion) < main.versions.size()) {
    const auto& files = main.versions[std::size_t(main.currentVersion)].files;
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint32_t> rows;
    for (std::size_t i = 0; i < files.size(); ++i) {
      sizes.push_back(files[i].size);
      rows.push_back(FileOfRow(int(i)));
    }
    std::vector<bool> selected(files.size(), false);
    // The search starts at -1 to find the first selected row, and stops at the end of the
    // selection or at a row beyond the file count.
    for (int row = -1; main.view.list && (row = ListView_GetNextItem(main.view.list, row, LVNI_SELECTED)) >= 0 &&
                       std::size_t(row) < selected.size();)
      selected[std::size_t(row)] = true;
    stats = ComputeSelectionStats(sizes, rows, selected);
  }
  const StatusLine line = ChooseStatusLine(main.archive != nullptr, main.currentVersion < 0,
                                           std::uint32_t(main.versions.size()), stats);
  char format[300];
  // This one string is taken from the program's own strings, never from the language module.
  if (line.stringId == IDS_WINDOW_TITLE) LoadBuiltInString(IDS_WINDOW_TITLE, format, sizeof format);
  else LoadUiString(line.stringId, format, sizeof format);
  const std::string text = FormatCountText(format, line.count, FormatSizeText(line.bytes), 300);
  if (main.view.statusBar) SendMessageA(main.view.statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

CommandStates CurrentCommandStates(MainWindow& main) {
  const unsigned selected = main.view.list ? unsigned(SendMessageA(main.view.list, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
  const bool reference = !main.versions.empty() && main.versions[0].type == 1;
  return ComputeCommandStates(main.archive != nullptr, main.currentVersion >= 0, selected, reference, selected,
                              main.readOnly);
}

void UpdateMenuState(MainWindow& main) {
  const CommandStates s = CurrentCommandStates(main);
  struct Row {
    UINT id;
    bool enabled;
    bool toolbar;
  };
  // Every row updates its menu item. Rows marked for the toolbar also update a button, and only
  // when the toolbar has a button with that command.
  const Row rows[] = {
      {IDM_EXTRACT, s.extract, true},          {IDM_VERSION_PROPERTIES, s.versionProperties, false},
      {IDM_EXTRACT_ZIP, s.extractZip, true},   {IDM_DELETE_VERSIONS, s.deleteVersions, true},
      {IDM_FILE_PROPERTIES, s.fileProperties, true}, {IDM_DELETE_FILES, s.deleteFiles, false},
      {IDM_INSERT_FILES, s.insertFiles, false},
      {IDM_VERSION_SUBSET, s.versionSubset, true}, {IDM_APPEND_VERSION, s.appendVersion, true},
      {IDM_ADD_VERSION, s.addVersion, true},   {IDM_ADD_VERSION_ZIP, s.addVersionZip, false},
      {IDM_BASE_FOLDER, s.baseFolder, false},  {IDM_CLOSE, s.close, false},
  };
  HMENU menu = GetMenu(main.view.mainWindow);
  for (const Row& row : rows) {
    if (menu) EnableMenuItem(menu, row.id, MF_BYCOMMAND | (row.enabled ? MF_ENABLED : MF_GRAYED));
    if (row.toolbar && main.view.toolbar && SendMessageA(main.view.toolbar, TB_COMMANDTOINDEX, row.id, 0) >= 0)
      SendMessageA(main.view.toolbar, TB_ENABLEBUTTON, row.id, MAKELPARAM(row.enabled, 0));
  }
  UpdateStatusText(main);
}

void SetListViewMode(MainWindow& main, unsigned mode) {
  static const DWORD kStyles[4] = {LVS_ICON, LVS_REPORT, LVS_SMALLICON, LVS_LIST};
  static const UINT kCommands[4] = {IDM_VIEW_LARGE_ICONS, IDM_VIEW_DETAILS, IDM_VIEW_SMALL_ICONS, IDM_VIEW_LIST};
  // Only the low two bits are kept, so any value selects one of the four modes; for example 5
  // gives 1, the details view.
  mode &= 3;
  if (HWND list = main.view.list) {
    const LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
    // The style is changed only when the mode differs, so an unchanged mode causes no arrangement
    // or redraw.
    if ((style & LVS_TYPEMASK) != LONG_PTR(kStyles[mode])) {
      SetWindowLongPtrA(list, GWL_STYLE, (style & ~LONG_PTR(LVS_TYPEMASK)) | kStyles[mode]);
      // The rows of the old mode are drawn over otherwise: the list is laid out and drawn anew, whole.
      SendMessageA(list, LVM_ARRANGE, LVA_DEFAULT, 0);
      RedrawWindow(list, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
  }
  HMENU menu = GetMenu(main.view.mainWindow);
  // The menu check marks and pressed toolbar buttons follow the mode even when there is no list.
  for (unsigned i = 0; i < 4; ++i) {
    if (menu) CheckMenuItem(menu, kCommands[i], MF_BYCOMMAND | (i == mode ? MF_CHECKED : MF_UNCHECKED));
    if (main.view.toolbar) SendMessageA(main.view.toolbar, TB_PRESSBUTTON, kCommands[i], MAKELPARAM(i == mode, 0));
  }
  // The stored mode is the masked one, 0 to 3.
  main.view.listViewMode = mode;
}

void InitListView(MainWindow& main) {
  HWND list = main.view.list;
  if (!list) return;
  SHFILEINFOA info{};
  // SHGFI_USEFILEATTRIBUTES takes the attributes given rather than reading the path, and the
  // returned handle is the system image list.
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES;
  auto small = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags | SHGFI_SMALLICON));
  auto large = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags | SHGFI_LARGEICON));
  if (small) ListView_SetImageList(list, small, LVSIL_SMALL);
  if (large) ListView_SetImageList(list, large, LVSIL_NORMAL);
  main.listShowsVersions = false;
  SetupListColumns(main, false);
}

void RebuildRecentFileMenu(MainWindow& main) {
  HMENU file = FileMenuOf(main.view.mainWindow);
  if (!file) return;
  // Every command id from the separator to the last recent id is removed, which clears the items
  // of an earlier rebuild.
  for (UINT id = IDM_RECENT_SEPARATOR; id <= IDM_RECENT_LAST; ++id) RemoveMenu(file, id, MF_BYCOMMAND);
  const unsigned shown = main.recent.ShownCount();
  if (shown == 0) return;
  // The separator goes just above Exit, and the entries are then inserted above it.
  InsertMenuUi(file, IDM_EXIT, MF_BYCOMMAND | MF_SEPARATOR, IDM_RECENT_SEPARATOR, nullptr);
  UINT before = IDM_RECENT_SEPARATOR;
  // Entries are inserted last to first, each above the one inserted before it. With three entries
  // the menu reads "&1", "&2", "&3", separator, Exit, and Entry(i) gets command kFirstId + 1 + i.
  for (unsigned i = shown; i-- > 0;) {
    char text[RecentFileList::kEntrySize + 16];
    std::snprintf(text, sizeof text, "&%u %s", i + 1, main.recent.Entry(i));
    const UINT id = RecentFileList::kFirstId + 1 + i;
    InsertMenuUi(file, before, MF_BYCOMMAND | MF_STRING, id, text);
    before = id;
  }
}

}  // namespace kesgui
