/*
 * Keeps the window title, status bar, menu and toolbar in step with the MainWindow state.
 * UpdateMenuState applies the enable table from CurrentCommandStates to menu items and toolbar
 * buttons, then refreshes the status text. SetListViewMode changes the list style, the check marks
 * and the stored mode together. InitListView sets up the system image lists and nine file columns,
 * applying any saved widths. RebuildRecentFileMenu redraws the recent-file items above Exit.
 */
#include "main_view.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "archive_session.h"
#include "archive_state.h"
#include "archive_view.h"
#include "lang/resource_ids.h"
#include "logic/ui_text.h"
#include "win32_helpers.h"

namespace kesgui {

HMENU FileMenuOf(HWND window) {
  // The File menu is taken to be the first pop-up of the menu bar. The result is null when the
  // window has no menu.
  HMENU menu = GetMenu(window);
  return menu ? GetSubMenu(menu, 0) : nullptr;
}

void SetTitleFileName(MainWindow& main, const char* name) {
  // hasArchive follows whether a name was given at all: null marks no archive, while an empty name
  // still counts as an open archive.
  main.view.hasArchive = name != nullptr;
  main.view.displayName = name ? name : "";
}

void UpdateWindowTitle(MainWindow& main) {
  char format[kTitleCapacity];
  char title[kTitleCapacity];
  // An open archive with an empty display name gets the untitled title rather than the name
  // format.
  if (main.view.hasArchive && !main.view.displayName.empty()) {
    LoadUiString(IDS_TITLE_WITH_NAME, format, sizeof format);
    FormatBounded(title, sizeof title, format, main.view.displayName.c_str());
  } else {
    LoadUiString(main.view.hasArchive ? IDS_TITLE_UNTITLED : IDS_TITLE_NO_ARCHIVE, title, sizeof title);
  }
  SetWindowTextA(main.view.mainWindow, title);
}

void UpdateStatusText(MainWindow& main) {
  const std::string text = ArchiveStatusText(main);
  if (main.view.statusBar) SendMessageA(main.view.statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

CommandStates CurrentCommandStates(MainWindow& main) {
  const SingleSelection selection = ListSingleSelection(main);
  // The list's own selected count is passed beside the count from ListSingleSelection. Without a
  // list it is 0.
  const UINT listSelected = main.view.list ? UINT(ListView_GetSelectedCount(main.view.list)) : 0;
  return ComputeCommandStates(main.archive != nullptr, main.currentVersion >= 0, selection.selectedCount,
                              CurrentArchiveSession().FirstIsReference(), listSelected);
}

void UpdateMenuState(MainWindow& main) {
  const CommandStates s = CurrentCommandStates(main);
  // Each row pairs a command with its enabled state; toolbar marks commands that may also have a
  // button.
  struct Row {
    UINT id;
    bool enabled;
    bool toolbar;
  };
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
    // TB_COMMANDTOINDEX gives -1 when the toolbar has no button for the command, so only existing
    // buttons are enabled or greyed.
    if (row.toolbar && main.view.toolbar && SendMessageA(main.view.toolbar, TB_COMMANDTOINDEX, row.id, 0) >= 0)
      SendMessageA(main.view.toolbar, TB_ENABLEBUTTON, row.id, MAKELPARAM(row.enabled, 0));
  }
  UpdateStatusText(main);
}

void SetListViewMode(MainWindow& main, unsigned mode) {
  static const DWORD kStyles[4] = {LVS_ICON, LVS_REPORT, LVS_SMALLICON, LVS_LIST};
  static const UINT kCommands[4] = {IDM_VIEW_LARGE_ICONS, IDM_VIEW_DETAILS, IDM_VIEW_SMALL_ICONS, IDM_VIEW_LIST};
  // Only the low two bits count, so a stored mode of 5 gives details (1). The index picks both the
  // list style and the menu command.
  mode &= 3;
  if (HWND list = main.view.list) {
    const LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
    // The style is rewritten only when the view type differs; the style bits outside LVS_TYPEMASK
    // are kept.
    if ((style & LVS_TYPEMASK) != LONG_PTR(kStyles[mode]))
      SetWindowLongPtrA(list, GWL_STYLE, (style & ~LONG_PTR(LVS_TYPEMASK)) | kStyles[mode]);
  }
  HMENU menu = GetMenu(main.view.mainWindow);
  for (unsigned i = 0; i < 4; ++i) {
    if (menu) CheckMenuItem(menu, kCommands[i], MF_BYCOMMAND | (i == mode ? MF_CHECKED : MF_UNCHECKED));
    if (main.view.toolbar) SendMessageA(main.view.toolbar, TB_PRESSBUTTON, kCommands[i], MAKELPARAM(i == mode, 0));
  }
  main.view.listViewMode = mode;
}

void InitListView(MainWindow& main) {
  HWND list = main.view.list;
  if (!list) return;
  SHFILEINFOA info{};
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES;
  // With SHGFI_SYSICONINDEX the call returns the system image list itself. SHGFI_USEFILEATTRIBUTES
  // lets it answer for "C:\" as a folder without reading the disk.
  auto small = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags | SHGFI_SMALLICON));
  auto large = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags | SHGFI_LARGEICON));
  if (small) ListView_SetImageList(list, small, LVSIL_SMALL);
  if (large) ListView_SetImageList(list, large, LVSIL_NORMAL);
  static const struct {
    UINT text;
    int width;
    int format;
  } kColumns[9] = {{IDS_COL_NAME, 150, LVCFMT_LEFT},    {IDS_COL_TYPE, 75, LVCFMT_LEFT},
                   {IDS_COL_SIZE, 75, LVCFMT_RIGHT},    {IDS_COL_MODIFIED, 125, LVCFMT_LEFT},
                   {IDS_COL_RATIO, 50, LVCFMT_RIGHT},   {IDS_COL_PACKED, 75, LVCFMT_RIGHT},
                   {IDS_COL_CRC, 75, LVCFMT_LEFT},      {IDS_COL_STATUS, 75, LVCFMT_LEFT},
                   {IDS_COL_PATH, 112, LVCFMT_LEFT}};
  // Existing columns are deleted first, so calling this again still leaves nine columns, not
  // eighteen.
  while (ListView_DeleteColumn(list, 0)) {
  }
  for (int i = 0; i < 9; ++i) {
    char text[64];
    LoadUiString(kColumns[i].text, text, sizeof text);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = kColumns[i].format;
    column.cx = kColumns[i].width;
    column.pszText = text;
    column.iSubItem = i;
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    // 0xffff marks a width that was never saved. Any other value replaces the default width from
    // kColumns.
    if (main.view.fileColumnWidths[i] != 0xffff) ListView_SetColumnWidth(list, i, int(main.view.fileColumnWidths[i]));
  }
}

void RebuildRecentFileMenu(MainWindow& main) {
  HMENU file = FileMenuOf(main.view.mainWindow);
  if (!file) return;
  // Every recent id and the separator are removed by command id, whatever count was shown before.
  // Ids not in the menu are just not found.
  for (UINT id = IDM_RECENT_SEPARATOR; id <= IDM_RECENT_LAST; ++id) RemoveMenu(file, id, MF_BYCOMMAND);
  const unsigned shown = main.recent.ShownCount();
  if (shown == 0) return;
  InsertMenuUi(file, IDM_EXIT, MF_BYCOMMAND | MF_SEPARATOR, IDM_RECENT_SEPARATOR, nullptr);
  UINT before = IDM_RECENT_SEPARATOR;
  // Entries go in from the last one up, each inserted before the item just added. With three
  // entries, &3 goes before the separator, &2 before &3, and &1 before &2, so the menu reads 1, 2,
  // 3, separator, Exit.
  for (unsigned i = shown; i-- > 0;) {
    char text[RecentFileList::kEntrySize + 16];
    std::snprintf(text, sizeof text, "&%u %s", i + 1, main.recent.Entry(i));
    // Entry i gets command kFirstId + 1 + i, and OnRecentFile hands that id back to
    // main.recent.Get.
    const UINT id = RecentFileList::kFirstId + 1 + i;
    InsertMenuUi(file, before, MF_BYCOMMAND | MF_STRING, id, text);
    before = id;
  }
}

}  // namespace kesgui
