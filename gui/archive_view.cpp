/*
 * Fills the main window's tree and owner-data list from MainWindow's version rows and answers the
 * list's requests. The tree has a root for the archive and one child per version, whose lParam is
 * the version index; selecting a child sets currentVersion and refills the list, while selecting
 * the root (lParam -1) lists the versions themselves. The list stores no text: each
 * LVN_GETDISPINFO asks CellText for one cell. In file mode a displayed row goes through RowFiles,
 * a process-wide map from row to file index that SortFileList keeps in sort order. The nine file
 * columns and eight version columns are swapped when the mode changes, with the widths saved
 * first, and a shared cache serves type names and icons.
 */
#include "archive_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "lang/resource_ids.h"
#include "logic/file_order.h"
#include "logic/type_ahead.h"
#include "logic/type_names.h"
#include "logic/ui_text.h"
#include "logic/view_texts.h"
#include "window_refresh.h"
#include "shell_helpers.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

// The sort mark's bitmaps: descending, ascending.
HBITMAP g_sortBitmaps[2] = {};

// A list column: its title string id, default width in pixels and LVCFMT alignment.
struct Column {
  UINT text;
  int width;
  int format;
};
// File mode's nine columns; their order gives the column index that CellText switches on and that
// the saved widths use.
const Column kFileColumns[9] = {{IDS_COL_NAME, 150, LVCFMT_LEFT},  {IDS_COL_TYPE, 75, LVCFMT_LEFT},
                                {IDS_COL_SIZE, 75, LVCFMT_RIGHT},  {IDS_COL_MODIFIED, 125, LVCFMT_LEFT},
                                {IDS_COL_RATIO, 50, LVCFMT_RIGHT}, {IDS_COL_PACKED, 75, LVCFMT_RIGHT},
                                {IDS_COL_CRC, 75, LVCFMT_LEFT},    {IDS_COL_STATUS, 75, LVCFMT_LEFT},
                                {IDS_COL_PATH, 112, LVCFMT_LEFT}};
// Version mode's eight columns, indexed the same way by VersionCellText.
const Column kVersionColumns[8] = {
    {IDS_COL_VERSION_NAME, 150, LVCFMT_LEFT},  {IDS_COL_VERSION_NUMBER, 37, LVCFMT_RIGHT},
    {IDS_COL_VERSION_TYPE, 75, LVCFMT_LEFT},   {IDS_COL_VERSION_SIZE, 75, LVCFMT_RIGHT},
    {IDS_COL_VERSION_MODIFIED, 125, LVCFMT_LEFT}, {IDS_COL_VERSION_RATIO, 50, LVCFMT_RIGHT},
    {IDS_COL_VERSION_PACKED, 75, LVCFMT_RIGHT}, {IDS_COL_BASE_FOLDER, 112, LVCFMT_LEFT}};

// FileRatio's result for a size and a packed size, as a long long for printing with %lld and
// to_string.
long long Ratio(unsigned long long size, unsigned long long packed) {
  return static_cast<long long>(FileRatio(size, packed));
}

// Builds a SYSTEMTIME from the row's fields, with seconds left at 0, and joins the user's short
// date and the time without seconds with one space.
std::string DateText(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME time{};
  time.wYear = WORD(year);
  time.wMonth = WORD(month);
  time.wDay = WORD(day);
  time.wHour = WORD(hour);
  time.wMinute = WORD(minute);
  char date[64] = "", clock[64] = "";
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  return std::string(date) + " " + clock;
}

// Points just past the last '/', '\\' or ':', so "dir\\sub\\a.txt" gives "a.txt"; a name with no
// separator is returned whole. The pointer is only valid while name lives.
const char* NamePart(const std::string& name) {
  const char* part = name.c_str();
  for (const char* p = part; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') part = p + 1;
  return part;
}

// The file list's rows: the file each row shows, in the order of the sort column.
std::vector<std::uint32_t>& RowFiles() {
  // Element r is the index, among the current version's files, of the file shown at list row r.
  static std::vector<std::uint32_t> rows;  // one main window per process
  return rows;
}

// ANSI text is widened and case-folded for comparison; text that does not fit in 600 wide
// characters fails to convert and gives an empty string.
std::u16string WideFolded(const std::string& text) {
  wchar_t wide[600];
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 600);
  return n > 0 ? FoldCase(std::u16string(reinterpret_cast<const char16_t*>(wide))) : std::u16string();
}

// Sorts the current version's rows by the remembered column and direction; the selection follows the files.
void SortFileList(MainWindow& main) {
  // No current version means the version list is shown, so there is nothing to sort.
  if (main.currentVersion < 0 || std::size_t(main.currentVersion) >= main.versions.size()) return;
  const auto& files = main.versions[std::size_t(main.currentVersion)].files;
  std::vector<FileSortKey> keys(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ArchiveFileRow& f = files[i];
    const char* name = NamePart(f.name);
    keys[i].name = WideFolded(name);
    // The folder key is the prefix before the name part, e.g. "dir\\" for "dir\\a.txt".
    keys[i].folder = WideFolded(f.name.substr(0, std::size_t(name - f.name.c_str())));
    if (main.view.sortColumn == kColumnType) keys[i].type = WideFolded(FileTypeText(name));  // only when it decides
    keys[i].size = f.size;
    keys[i].packed = f.packed;
    keys[i].crc = f.crc;
    keys[i].hasDate = f.hasDate;
    keys[i].hasStatus = f.hasStatus;
    keys[i].status = f.status;
    // The last two date fields stay 0, because a row keeps its time only down to the minute.
    keys[i].date = {std::uint32_t(f.year), std::uint32_t(f.month), std::uint32_t(f.day), std::uint32_t(f.hour),
                    std::uint32_t(f.minute), 0, 0};
  }
  std::vector<std::uint32_t>& rows = RowFiles();
  HWND list = main.view.list;
  std::vector<bool> selectedFiles(files.size(), false);
  // The selected rows are turned into file indices before the sort, since after it the same row
  // numbers show other files.
  for (int row = -1; list && (row = ListView_GetNextItem(list, row, LVNI_SELECTED)) >= 0 && std::size_t(row) < rows.size();)
    if (rows[std::size_t(row)] < selectedFiles.size()) selectedFiles[rows[std::size_t(row)]] = true;
  // Reorders rows in place; keys is indexed by file, not by row.
  SortFileRows(rows, keys, main.view.sortColumn, main.view.sortDescending != 0);
  if (!list) return;
  // The list has no rows while the header is rewritten; the count is set back afterwards, and the
  // selection is then rebuilt from selectedFiles.
  SendMessageA(list, LVM_SETITEMCOUNT, 0, 0);
  if (HWND header = ListView_GetHeader(list)) {
    const unsigned system = GetSystemVersionWord();
    // Nine header items, one per file column; each loses any earlier mark, and only the sort
    // column may get a new one.
    for (int i = 0; i < 9; ++i) {
      HDITEMA item{};
      item.mask = HDI_FORMAT;
      if (!SendMessageA(header, HDM_GETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item))) continue;
      item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
      item.mask |= HDI_BITMAP;
      item.hbm = nullptr;
      // ChooseSortMark uses the system version to choose between the header's own arrow flags and
      // the loaded bitmaps.
      switch (ChooseSortMark(system, unsigned(i) == main.view.sortColumn, main.view.sortDescending != 0)) {
        case SortMark::None: break;
        case SortMark::ArrowUp: item.fmt |= HDF_SORTUP; break;
        case SortMark::ArrowDown: item.fmt |= HDF_SORTDOWN; break;
        case SortMark::BitmapUp: case SortMark::BitmapDown: {
          // Index 0 holds the descending bitmap and index 1 the ascending one; when no bitmap was
          // loaded the column shows no mark.
          const HBITMAP bitmap = g_sortBitmaps[main.view.sortDescending ? 0 : 1];
          if (bitmap) {
            item.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
            item.hbm = bitmap;
          }
          break;
        }
      }
      SendMessageA(header, HDM_SETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
  }
  SendMessageA(list, LVM_SETITEMCOUNT, rows.size(), 0);
  // Each file that was selected before the sort is selected again at the row where it now appears.
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (selectedFiles[rows[row]]) ListView_SetItemState(list, int(row), LVIS_SELECTED, LVIS_SELECTED);
  InvalidateRect(list, nullptr, TRUE);
}

}  // namespace

std::string VersionCellText(const MainWindow& main, int row, int column) {
  char text[300] = "";
  // Version mode's cell text, where row is the version index; the sizes are sums over the
  // version's files.
  if (row < 0 || std::size_t(row) >= main.versions.size()) return {};
  const ArchiveVersionRow& v = main.versions[std::size_t(row)];
  unsigned long long size = 0, packed = 0;
  const ArchiveFileRow* latest = nullptr;
  for (const ArchiveFileRow& f : v.files) {
    size += f.size;
    packed += f.packed;
    // Dates compare field by field from year down to minute, so the latest file is found without
    // building a time value; files without a date are skipped.
    if (f.hasDate && (!latest || std::tie(f.year, f.month, f.day, f.hour, f.minute) >
                                     std::tie(latest->year, latest->month, latest->day, latest->hour, latest->minute)))
      latest = &f;
  }
  switch (column) {
    case 0: return v.name;
    // The version number is its zero-based index.
    case 1: return std::to_string(row);
    case 2:
      // Types 1 to 4 map to four consecutive strings starting at IDS_TYPE_CRC_ONLY, e.g. type 3
      // loads IDS_TYPE_CRC_ONLY + 2; any other type shows an empty cell.
      if (v.type >= 1 && v.type <= 4) LoadUiString(IDS_TYPE_CRC_ONLY + v.type - 1, text, sizeof text);
      return text;
    case 3: return FormatSizeText(size);
    case 4: return latest ? DateText(latest->year, latest->month, latest->day, latest->hour, latest->minute) : "";
    // A version whose files sum to size 0 but have packed data shows "100 %"; every other case,
    // including both sums being 0, goes to Ratio.
    case 5: return std::to_string(size == 0 && packed ? 100 : Ratio(size, packed)) + " %";
    case 6: return FormatSizeText(packed);
    // The base folder appears only on the row of the version it was found for.
    case 7: return main.baseFolder.known && main.baseFolder.version == unsigned(row) ? main.baseFolder.folder : "";
    default: return {};
  }
}

namespace {
// One list cell's text: version rows go to VersionCellText, and file rows go through FileOfRow, so
// row is a displayed row, not a file index.
std::string CellText(MainWindow& main, int row, int column) {
  char text[300] = "";
  if (main.listShowsVersions) return VersionCellText(main, row, column);
  if (main.currentVersion < 0 || std::size_t(main.currentVersion) >= main.versions.size()) return {};
  const auto& files = main.versions[std::size_t(main.currentVersion)].files;
  // A row outside RowFiles gives 0xFFFFFFFF, which is past any file, so the cell comes back empty.
  const std::uint32_t file = FileOfRow(row);
  if (file >= files.size()) return {};
  const ArchiveFileRow& f = files[file];
  const char* name = NamePart(f.name);
  switch (column) {
    case 0: return name;
    case 1: return FileTypeText(name);
    case 2: return FormatSizeText(f.size);
    case 3: return f.hasDate ? DateText(f.year, f.month, f.day, f.hour, f.minute) : "";
    // The ratio has at least two digits followed by a percent sign, e.g. 7 gives "07 %".
    case 4: std::snprintf(text, sizeof text, "%02lld %%", Ratio(f.size, f.packed)); return text;
    case 5: return FormatSizeText(f.packed);
    // Eight lowercase hex digits; a file stored without a checksum shows 00000000, since its row
    // holds 0.
    case 6: std::snprintf(text, sizeof text, "%08x", f.crc); return text;
    case 7: {
      if (!f.hasStatus) return "not found";
      // Statuses 1 to 5 map to strings, and 4 and 5 both read as new; any other value gives an
      // empty cell, while a file without the status tag shows "not found".
      static const UINT kStatus[5] = {IDS_STATUS_REFERENCE, IDS_STATUS_IDENTICAL, IDS_STATUS_MODIFIED, IDS_STATUS_NEW,
                                      IDS_STATUS_NEW};
      if (f.status >= 1 && f.status <= 5) LoadUiString(kStatus[f.status - 1], text, sizeof text);
      return text;
    }
    // The folder part is everything before the name, e.g. "dir\\" for "dir\\a.txt", and is empty
    // for a bare name.
    case 8: return f.name.substr(0, std::size_t(name - f.name.c_str()));
    default: return {};
  }
}
}  // namespace

std::uint32_t FileOfRow(int row) {
  const std::vector<std::uint32_t>& rows = RowFiles();
  // Rows outside the map give 0xFFFFFFFF, a value beyond any file index.
  return row >= 0 && std::size_t(row) < rows.size() ? rows[std::size_t(row)] : 0xFFFFFFFFu;
}

std::string FormatDateTimeText(int year, int month, int day, int hour, int minute) {
  return DateText(year, month, day, hour, minute);
}

std::string VersionTreeText(const MainWindow& main, unsigned index) {
  if (index >= main.versions.size()) return {};
  char format[128] = "";
  LoadUiString(IDS_UNNAMED_VERSION, format, sizeof format);
  const bool withFolder = main.baseFolder.known && main.baseFolder.version == index;
  // The unnamed-version string goes to VersionItemText as the format; the base folder is passed
  // only for the version it belongs to.
  return VersionItemText(main.versions[index].name, index, format, withFolder ? main.baseFolder.folder.c_str() : nullptr);
}

HTREEITEM VersionTreeItem(HWND tree, unsigned version) {
  // Versions are the root's children in index order, as FillVersionTree inserts them, so stepping
  // version siblings reaches that version; a number past the last gives null.
  HTREEITEM item = TreeView_GetChild(tree, TreeView_GetRoot(tree));
  for (unsigned i = 0; item && i < version; ++i) item = TreeView_GetNextSibling(tree, item);
  return item;
}

namespace {
FileTypeCache& TypeCache() {
  static FileTypeCache cache;  // one main window per process
  return cache;
}
}  // namespace

std::string FileTypeText(const char* name) {
  // A type's name is the shell's description of the extension when the key comes after a dot and
  // the description is not empty; otherwise it is FallbackTypeName of the full name.
  return TypeCache().TypeName(name, [name](const FileTypeKey& key) -> std::string {
    char text[300] = "";
    if (key.afterDot && GetExtensionDescription(key.text.c_str(), text, sizeof text) && text[0]) return text;
    return FallbackTypeName(name);
  });
}

int FileIconIndex(const char* name) {
  // Icons come from the shell's file-type information for the cache key's text.
  return TypeCache().Icon(name, [](const FileTypeKey& key) { return GetFileTypeInfo(key.text.c_str(), true); });
}

// CloseArchive calls this, so types and icons are looked up again for the next archive.
void ClearFileTypeCache() { TypeCache().Clear(); }

std::string FormatSizeText(unsigned long long value) {
  const std::string digits = std::to_string(value);
  char grouped[64] = "";
  NUMBERFMTA format{};
  // digits has no fraction, so the '.' decimal separator never appears in the result.
  char decimal[] = ".", thousand[8] = ",";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, sizeof thousand);
  // Groups of three, e.g. 1234567 becomes "1,234,567" when the separator is ','.
  format.Grouping = 3;
  format.LeadingZero = 1;  // without it the system writes 0 as an empty text
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousand;
  // If the system cannot format the number, GroupDigits groups it by hand with the separator's
  // first character, or ',' when that is empty.
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits.c_str(), &format, grouped, sizeof grouped))
    return GroupDigits(value, thousand[0] ? thousand[0] : ',');
  return grouped;
}

void SaveColumnWidths(MainWindow& main) {
  HWND list = main.view.list;
  if (!list) return;
  // The columns present are those of the list's present mode; the width is read from the column itself,
  // which keeps it in every view mode (the list's column width in icon and list modes is another).
  unsigned* widths = main.listShowsVersions ? main.view.versionColumnWidths : main.view.fileColumnWidths;
  // Eight version columns or nine file columns; the count must match what SetupListColumns
  // inserted for the present mode.
  const int count = main.listShowsVersions ? 8 : 9;
  for (int i = 0; i < count; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    // A failed read or a zero width keeps the width saved before.
    if (ListView_GetColumn(list, i, &column) && column.cx > 0) widths[i] = unsigned(column.cx);
  }
}

namespace {
// The columns of a mode, each at its default width, then at its saved width when one was saved.
void InsertModeColumns(MainWindow& main, HWND list, bool versionMode) {
  const Column* columns = versionMode ? kVersionColumns : kFileColumns;
  const int count = versionMode ? 8 : 9;
  const unsigned* widths = versionMode ? main.view.versionColumnWidths : main.view.fileColumnWidths;
  for (int i = 0; i < count; ++i) {
    InsertListColumn(list, i, columns[i].text, columns[i].width, columns[i].format);
    // Both 0xffff and 0 mean that no width was saved, so the table's default stays.
    if (widths[i] != 0xffff && widths[i] != 0) ListView_SetColumnWidth(list, i, int(widths[i]));
  }
}
}  // namespace

void SetupListColumns(MainWindow& main, bool versionMode) {
  HWND list = main.view.list;
  if (!list) return;
  // The row count is cleared first; deleting column 0 until that fails then removes every column.
  SendMessageA(list, LVM_SETITEMCOUNT, 0, 0);
  while (ListView_DeleteColumn(list, 0)) {
  }
  InsertModeColumns(main, list, versionMode);
}

void SetupVersionColumns(MainWindow& main, HWND list) {
  // Unlike SetupListColumns, this removes no rows or columns before inserting.
  if (list) InsertModeColumns(main, list, true);
}

void RetitleListColumns(MainWindow& main) {
  if (HWND list = main.view.list) {
    // Only the titles are reloaded; the widths stay as they are.
    const Column* columns = main.listShowsVersions ? kVersionColumns : kFileColumns;
    const int count = main.listShowsVersions ? 8 : 9;
    for (int i = 0; i < count; ++i) {
      char text[64];
      LoadUiString(columns[i].text, text, sizeof text);
      LVCOLUMNA column{};
      column.mask = LVCF_TEXT;
      column.pszText = text;
      ListView_SetColumn(list, i, &column);
    }
    InvalidateRect(list, nullptr, TRUE);
  }
  UpdateStatusText(main);
}

void FillList(MainWindow& main, bool force) {
  // A negative currentVersion means the archive's versions are listed instead of one version's
  // files.
  const bool versionMode = main.currentVersion < 0;
  // The rows of the version, mode or archive shown before go with their selection, focus and mark: the
  // owner-data list would otherwise keep them for rows that now show other files.
  if (HWND list = main.view.list) {
    ListView_DeleteAllItems(list);
    ListView_SetSelectionMark(list, -1);
  }
  // Columns are rebuilt only on a mode change or when forced, after the old mode's widths are
  // saved.
  if (versionMode != main.listShowsVersions || force) {
    SaveColumnWidths(main);
    main.listShowsVersions = versionMode;
    SetupListColumns(main, versionMode);
  }
  std::size_t rows = 0;
  // The versions count as rows only while an archive is open.
  if (versionMode) rows = main.archive ? main.versions.size() : 0;
  else if (std::size_t(main.currentVersion) < main.versions.size()) rows = main.versions[std::size_t(main.currentVersion)].files.size();
  std::vector<std::uint32_t>& rowFiles = RowFiles();
  rowFiles.clear();
  // File mode starts from identity order, 0 to rows - 1, which SortFileList then puts into sort
  // order.
  if (!versionMode)
    for (std::size_t i = 0; i < rows; ++i) rowFiles.push_back(std::uint32_t(i));
  SendMessageA(main.view.list, LVM_SETITEMCOUNT, rows, 0);
  // The list was just emptied of its selection, so this sort carries no selection over.
  if (!versionMode) SortFileList(main);
  InvalidateRect(main.view.list, nullptr, TRUE);
  UpdateStatusText(main);
}

void FillVersionTree(MainWindow& main, int versionToSelect) {
  HWND tree = main.view.tree;
  if (!tree) return;
  TreeView_DeleteAllItems(tree);
  // currentVersion is reset before the tree is filled; selecting an item below sets it again
  // through TVN_SELCHANGED, which OnArchiveTreeNotify handles.
  main.currentVersion = -1;
  if (!main.archive || main.versions.empty()) {
    FillList(main, false);
    return;
  }
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  // The root and every version item share the same pair of images.
  insert.item.iImage = GetFileTypeInfo(nullptr, false);
  insert.item.iSelectedImage = GetFileTypeInfo(nullptr, true);
  std::string rootText = main.view.displayName;
  insert.item.pszText = rootText.data();
  // The root's -1 becomes currentVersion when the root is selected, which lists the versions.
  insert.item.lParam = -1;
  HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  HTREEITEM select = nullptr;
  for (std::size_t v = 0; v < main.versions.size(); ++v) {
    std::string label = VersionTreeText(main, unsigned(v));
    insert.hParent = root;
    insert.item.pszText = label.data();
    insert.item.lParam = LPARAM(v);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    // versionToSelect picks that version, and a negative value picks the last one, e.g. with 3
    // versions and -1 the item for version 2.
    if (int(v) == versionToSelect || (versionToSelect < 0 && v + 1 == main.versions.size())) select = item;
  }
  TreeView_Expand(tree, root, TVE_EXPAND);
  // When no version matched, the root is selected and the version list is shown.
  TreeView_SelectItem(tree, select ? select : root);
}

LRESULT OnArchiveTreeNotify(MainWindow& main, NMHDR* header) {
  if (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW) {
    const auto* change = reinterpret_cast<NMTREEVIEWA*>(header);
    // The A layout is read for both notices; lParam is the version index, or -1 for the root.
    main.currentVersion = int(change->itemNew.lParam);
    FillList(main, false);
    UpdateMenuState(main);
  }
  return 0;
}

LRESULT OnArchiveListNotify(MainWindow& main, NMHDR* header) {
  const bool fileMode = !main.listShowsVersions && main.currentVersion >= 0;
  if (main.listShowsVersions && (header->code == NM_RETURN || header->code == NM_DBLCLK)) {
    // Enter takes the focused row (row 0 when none has the focus), a double click the row under the cursor.
    HWND list = main.view.list;
    int row = -1;
    if (header->code == NM_RETURN) {
      // With no focused row ListView_GetNextItem gives -1, which max raises to row 0.
      row = std::max(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 0);
    } else {
      LVHITTESTINFO hit{};
      GetCursorPos(&hit.pt);
      ScreenToClient(list, &hit.pt);
      row = ListView_HitTest(list, &hit);
    }
    // Opening a version from the list selects its tree item, whose selection notice then lists
    // that version's files.
    if (row >= 0 && std::size_t(row) < main.versions.size())
      if (HTREEITEM item = VersionTreeItem(main.view.tree, unsigned(row))) TreeView_SelectItem(main.view.tree, item);
    return 0;
  }
  if (header->code == LVN_COLUMNCLICK) {
    // Version columns do not sort.
    if (!fileMode) return 0;
    const SortState next = SortAfterColumnClick({main.view.sortColumn, main.view.sortDescending != 0},
                                                unsigned(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
    main.view.sortColumn = next.column;
    main.view.sortDescending = next.descending ? 1 : 0;
    SortFileList(main);
    return 0;
  }
  if (header->code == LVN_ODFINDITEMA || header->code == LVN_ODFINDITEMW) {
    // Type-ahead; both forms of the request, the text compared as a prefix when partial, wrapping when asked.
    if (!fileMode) return -1;
    // A partial request is a search by text even without LVFI_STRING (the list's own type-ahead may send
    // only LVFI_PARTIAL | LVFI_WRAP).
    constexpr UINT kByText = LVFI_STRING | LVFI_PARTIAL;
    TypeAheadRequest request;
    UINT flags = 0;
    if (header->code == LVN_ODFINDITEMW) {
      const auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
      flags = find->lvfi.flags;
      request.start = find->iStart;
      if ((flags & kByText) && find->lvfi.psz) request.text = reinterpret_cast<const char16_t*>(find->lvfi.psz);
    } else {
      const auto* find = reinterpret_cast<NMLVFINDITEMA*>(header);
      flags = find->lvfi.flags;
      request.start = find->iStart;
      if ((flags & kByText) && find->lvfi.psz) {
        // The ANSI text is cut at twice the type-ahead limit, so its conversion always fits the
        // wide buffer of that size plus a terminator.
        const std::string text(find->lvfi.psz, strnlen(find->lvfi.psz, 2 * kTypeAheadLimit));
        wchar_t wide[2 * kTypeAheadLimit + 1];
        const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, int(2 * kTypeAheadLimit + 1));
        if (n > 0) request.text = reinterpret_cast<const char16_t*>(wide);
      }
    }
    // Requests that are not by text are answered with -1, meaning no row was found.
    if (!(flags & kByText)) return -1;
    request.partial = (flags & LVFI_PARTIAL) != 0;
    request.wrap = (flags & LVFI_WRAP) != 0;
    // Each row is matched by its case-folded name column, taken in displayed order.
    return FindTypeAheadRow(request, std::uint32_t(RowFiles().size()), [&](std::uint32_t row) {
      return WideFolded(CellText(main, int(row), 0));
    });
  }
  if (header->code == LVN_GETDISPINFOA) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    if (info->item.mask & LVIF_TEXT) {
      // The text is copied into the list's buffer and cut to cchTextMax, terminator included.
      static std::string text;
      text = CellText(main, info->item.iItem, info->item.iSubItem);
      lstrcpynA(info->item.pszText, text.c_str(), info->item.cchTextMax);
    }
    if (info->item.mask & LVIF_IMAGE) {
      if (main.listShowsVersions) {
        info->item.iImage = GetFileTypeInfo(nullptr, false);
      } else {
        // The icon comes from the row's name cell, so it follows the row through sorting.
        const std::string name = CellText(main, info->item.iItem, 0);
        info->item.iImage = FileIconIndex(name.c_str());
      }
    }
  } else if (header->code == LVN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    if (info->item.mask & LVIF_TEXT) {
      const std::string text = CellText(main, info->item.iItem, info->item.iSubItem);
      // The text converts straight into the list's buffer; if it does not fit in cchTextMax the
      // conversion fails and the cell shows empty.
      if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, info->item.pszText, info->item.cchTextMax) <= 0 &&
          info->item.cchTextMax > 0)
        info->item.pszText[0] = 0;
    }
    if (info->item.mask & LVIF_IMAGE)
      info->item.iImage = main.listShowsVersions ? GetFileTypeInfo(nullptr, false)
                                                 : FileIconIndex(CellText(main, info->item.iItem, 0).c_str());
  }
  return 0;
}

void LoadSortMarkBitmaps(HINSTANCE instance) {
  FreeSortMarkBitmaps();
  // The order matches g_sortBitmaps, descending at 0 and ascending at 1; any bitmaps loaded before
  // are freed first, so a second load replaces them.
  const UINT ids[2] = {IDB_SORT_DOWN, IDB_SORT_UP};
  for (int i = 0; i < 2; ++i)
    g_sortBitmaps[i] = static_cast<HBITMAP>(
        LoadImageA(instance, MAKEINTRESOURCEA(ids[i]), IMAGE_BITMAP, 14, 14, LR_LOADMAP3DCOLORS));
}

void FreeSortMarkBitmaps() {
  for (HBITMAP& bitmap : g_sortBitmaps) {
    if (bitmap) DeleteObject(bitmap);
    // Reset to null so that a later free or load finds nothing to delete.
    bitmap = nullptr;
  }
}

}  // namespace kesgui
