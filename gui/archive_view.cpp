#include "archive_view.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "archive_session.h"
#include "archive_state.h"
#include "lang/resource_ids.h"
#include "logic/file_order.h"
#include "logic/type_ahead.h"
#include "logic/view_texts.h"
#include "main_view.h"
#include "win32_helpers.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#endif

namespace kesgui {
namespace {

// What the list shows in file mode: one row per file, the row's file index, the files' sort keys.
struct ListRows {
  std::vector<std::uint32_t> rowToFile;
  std::vector<FileSortKey> keys;
  std::vector<std::uint64_t> sizes;
  SelectionStats stats;
  bool versionColumns = false;
  bool columnsReady = false;
};
ListRows& Rows() {
  static ListRows rows;  // one main window per process
  return rows;
}

std::string Narrow(const char16_t* text) {
  if (!text) return {};
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(std::size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow.data(), n, nullptr, nullptr);
  narrow.resize(std::size_t(n - 1));
  return narrow;
}

// Folder and file-name parts of a stored name, split at the last '/', ':' or '\'.
[[maybe_unused]] void SplitStoredName(const char16_t* name, std::u16string* folder, std::u16string* file) {
  const std::u16string all = name ? name : u"";
  const std::size_t cut = all.find_last_of(u"/:\\");
  *folder = cut == std::u16string::npos ? std::u16string() : all.substr(0, cut);
  *file = cut == std::u16string::npos ? all : all.substr(cut + 1);
}

void SetupColumns(MainWindow& main, bool versionMode) {
  ListRows& rows = Rows();
  HWND list = main.view.list;
  if (rows.columnsReady && rows.versionColumns == versionMode) return;
  struct Column {
    UINT text;
    int width;
    int format;
  };
  static const Column kFile[9] = {{IDS_COL_NAME, 150, LVCFMT_LEFT},  {IDS_COL_TYPE, 75, LVCFMT_LEFT},
                                  {IDS_COL_SIZE, 75, LVCFMT_RIGHT},  {IDS_COL_MODIFIED, 125, LVCFMT_LEFT},
                                  {IDS_COL_RATIO, 50, LVCFMT_RIGHT}, {IDS_COL_PACKED, 75, LVCFMT_RIGHT},
                                  {IDS_COL_CRC, 75, LVCFMT_LEFT},    {IDS_COL_STATUS, 75, LVCFMT_LEFT},
                                  {IDS_COL_PATH, 112, LVCFMT_LEFT}};
  static const Column kVersion[8] = {{IDS_COL_VERSION_NAME, 150, LVCFMT_LEFT},    {IDS_COL_VERSION_NUMBER, 37, LVCFMT_RIGHT},
                                     {IDS_COL_VERSION_TYPE, 75, LVCFMT_LEFT},     {IDS_COL_VERSION_SIZE, 75, LVCFMT_RIGHT},
                                     {IDS_COL_VERSION_MODIFIED, 125, LVCFMT_LEFT}, {IDS_COL_VERSION_RATIO, 50, LVCFMT_RIGHT},
                                     {IDS_COL_VERSION_PACKED, 75, LVCFMT_RIGHT},  {IDS_COL_BASE_FOLDER, 112, LVCFMT_LEFT}};
  ListView_SetItemCountEx(list, 0, 0);
  while (ListView_DeleteColumn(list, 0)) {
  }
  const Column* columns = versionMode ? kVersion : kFile;
  const int count = versionMode ? 8 : 9;
  for (int i = 0; i < count; ++i) {
    char text[64];
    LoadUiString(columns[i].text, text, sizeof text);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = columns[i].format;
    column.cx = columns[i].width;
    column.pszText = text;
    column.iSubItem = i;
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  rows.versionColumns = versionMode;
  rows.columnsReady = true;
}

std::vector<bool> SelectedRows(HWND list, std::size_t count) {
  std::vector<bool> selected(count, false);
  for (int row = -1; (row = ListView_GetNextItem(list, row, LVNI_SELECTED)) >= 0 && std::size_t(row) < count;)
    selected[std::size_t(row)] = true;
  return selected;
}

void RefreshStats(MainWindow& main) {
  ListRows& rows = Rows();
  SelectionStats fresh;
  if (main.currentVersion >= 0)
    fresh = ComputeSelectionStats(rows.sizes, rows.rowToFile, SelectedRows(main.view.list, rows.rowToFile.size()));
  UpdateSelectionStats(rows.stats, fresh);
}

void SortRows(MainWindow& main) {
  ListRows& rows = Rows();
  HWND list = main.view.list;
  // The selection follows the files, not the row numbers.
  const std::vector<bool> selectedRows = SelectedRows(list, rows.rowToFile.size());
  std::vector<bool> selectedFiles(rows.keys.size(), false);
  for (std::size_t row = 0; row < rows.rowToFile.size(); ++row)
    if (selectedRows[row] && rows.rowToFile[row] < selectedFiles.size()) selectedFiles[rows.rowToFile[row]] = true;
  SortFileRows(rows.rowToFile, rows.keys, main.view.sortColumn, main.view.sortDescending != 0);
  ListView_SetItemCountEx(list, 0, 0);
  HWND header = ListView_GetHeader(list);
  for (int i = 0; header && i < 9; ++i) {
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    if (!SendMessageA(header, HDM_GETITEMA, i, LPARAM(&item))) continue;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (unsigned(i) == main.view.sortColumn) item.fmt |= main.view.sortDescending ? HDF_SORTDOWN : HDF_SORTUP;
    SendMessageA(header, HDM_SETITEMA, i, LPARAM(&item));
  }
  ListView_SetItemCountEx(list, int(rows.rowToFile.size()), 0);
  for (std::size_t row = 0; row < rows.rowToFile.size(); ++row) {
    const std::uint32_t file = rows.rowToFile[row];
    if (file < selectedFiles.size() && selectedFiles[file]) ListView_SetItemState(list, int(row), LVIS_SELECTED, LVIS_SELECTED);
  }
}

void FillArchiveList(MainWindow& main) {
  ListRows& rows = Rows();
  rows.rowToFile.clear();
  rows.keys.clear();
  rows.sizes.clear();
  ArchiveSession& session = CurrentArchiveSession();
  const bool versionMode = main.currentVersion < 0;
  SetupColumns(main, versionMode);
  if (versionMode) {
    ListView_SetItemCountEx(main.view.list, session.IsOpen() ? int(session.VersionCount()) : 0, 0);
    RefreshStats(main);
    return;
  }
#ifdef KESGUI_WITH_ENGINE
  const DirectoryInfo* info = session.Version(std::uint32_t(main.currentVersion));
  const std::uint32_t count = info ? info->fileCount : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const DirectoryInfoFile& f = info->files[i];
    FileSortKey key;
    std::u16string folder, name;
    SplitStoredName(f.name, &folder, &name);
    key.name = FoldCase(name);
    key.folder = FoldCase(folder);
    key.size = f.size;
    key.packed = f.encodedSize;
    key.crc = f.hasCRC ? f.crc : 0;
    key.hasDate = f.hasDate != 0;
    key.date = {f.date.year, f.date.month, f.date.day, f.date.hours, f.date.minutes, f.date.seconds, f.date.milliseconds};
    const TagList* tags = info->fileTagLists ? info->fileTagLists[i] : nullptr;
    key.hasStatus = tags && ksw::GetTagU32(tags, 8, &key.status);
    rows.keys.push_back(key);
    rows.sizes.push_back(f.size);
    rows.rowToFile.push_back(i);
  }
#endif
  SortRows(main);
  RefreshStats(main);
}

std::string DateText(const FileDate& d) {
  SYSTEMTIME time{};
  time.wYear = WORD(d.year);
  time.wMonth = WORD(d.month);
  time.wDay = WORD(d.day);
  time.wHour = WORD(d.hours);
  time.wMinute = WORD(d.minutes);
  time.wSecond = WORD(d.seconds);
  char date[64] = "", clock[64] = "";
  if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof date)) return {};
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  return std::string(date) + " " + clock;
}

std::string FileCellText(MainWindow& main, std::uint32_t row, int column) {
  ListRows& rows = Rows();
  if (row >= rows.rowToFile.size() || rows.rowToFile[row] >= rows.keys.size()) return {};
  const std::uint32_t file = rows.rowToFile[row];
  const FileSortKey& k = rows.keys[file];
  char text[64];
  switch (column) {
    case kColumnName:
    case kColumnPath: {
#ifdef KESGUI_WITH_ENGINE
      const DirectoryInfo* info = CurrentArchiveSession().Version(std::uint32_t(main.currentVersion));
      if (!info || file >= info->fileCount) return {};
      std::u16string folder, name;
      SplitStoredName(info->files[file].name, &folder, &name);
      return Narrow((column == kColumnName ? name : folder).c_str());
#else
      (void)main;
      return {};
#endif
    }
    case kColumnSize: return GroupDigits(k.size);
    case kColumnPacked: return GroupDigits(k.packed);
    case kColumnModified: return k.hasDate ? DateText(k.date) : std::string();
    case kColumnRatio:
      std::snprintf(text, sizeof text, "%02lld %%", static_cast<long long>(FileRatio(k.size, k.packed)));
      return text;
    case kColumnCrc: std::snprintf(text, sizeof text, "%08x", unsigned(k.crc)); return text;
    case kColumnStatus: {
      if (!k.hasStatus) return "not found";
      static const UINT kStatus[] = {IDS_STATUS_REFERENCE, IDS_STATUS_IDENTICAL, IDS_STATUS_MODIFIED, IDS_STATUS_NEW,
                                     IDS_STATUS_NEW};
      if (k.status < 1 || k.status > 5) return {};
      LoadUiString(kStatus[k.status - 1], text, sizeof text);
      return text;
    }
    default: return {};
  }
}

std::string VersionCellText(std::uint32_t version, int column) {
  ArchiveSession& session = CurrentArchiveSession();
  if (version >= session.VersionCount()) return {};
  char text[64];
  switch (column) {
    case 0: {
      std::u16string name;
      session.VersionName(version, &name);
      return Narrow(name.c_str());
    }
    case 1: std::snprintf(text, sizeof text, "%u", version); return text;
#ifdef KESGUI_WITH_ENGINE
    case 2: {
      const DirectoryInfo* info = session.Version(version);
      static const UINT kTypes[] = {IDS_TYPE_CRC_ONLY, IDS_TYPE_STORED, IDS_TYPE_COMPRESSED, IDS_TYPE_PATCH};
      if (!info || info->directoryType < 1 || info->directoryType > 4) return {};
      LoadUiString(kTypes[info->directoryType - 1], text, sizeof text);
      return text;
    }
    case 3:
    case 5:
    case 6: {
      const DirectoryInfo* info = session.Version(version);
      std::uint64_t size = 0, packed = 0;
      for (std::uint32_t i = 0; info && i < info->fileCount; ++i) {
        size += info->files[i].size;
        packed += info->files[i].encodedSize;
      }
      if (column == 3) return GroupDigits(size);
      if (column == 6) return GroupDigits(packed);
      const long long ratio = size == 0 ? (packed ? 100 : 0) : static_cast<long long>(FileRatio(size, packed));
      std::snprintf(text, sizeof text, "%lld %%", ratio);
      return text;
    }
#endif
    default: return {};
  }
}

bool OnListNotify(MainWindow& main, NMHDR* header, LRESULT* result) {
  ListRows& rows = Rows();
  const bool fileMode = main.currentVersion >= 0;
  switch (header->code) {
    case LVN_GETDISPINFOA: {
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
      if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return true;
      const std::string text = fileMode ? FileCellText(main, std::uint32_t(info->item.iItem), info->item.iSubItem)
                                        : VersionCellText(std::uint32_t(info->item.iItem), info->item.iSubItem);
      lstrcpynA(info->item.pszText, text.c_str(), info->item.cchTextMax);
      return true;
    }
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
      if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return true;
      const std::string text = fileMode ? FileCellText(main, std::uint32_t(info->item.iItem), info->item.iSubItem)
                                        : VersionCellText(std::uint32_t(info->item.iItem), info->item.iSubItem);
      info->item.pszText[0] = L'\0';
      if (!MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, info->item.pszText, info->item.cchTextMax))
        info->item.pszText[info->item.cchTextMax - 1] = L'\0';
      return true;
    }
    case LVN_ODFINDITEMA:
    case LVN_ODFINDITEMW: {
      *result = -1;
      if (!fileMode) return true;
      TypeAheadRequest request;
      int start = 0;
      UINT flags = 0;
      if (header->code == LVN_ODFINDITEMW) {
        auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
        flags = find->lvfi.flags;
        start = find->iStart;
        if ((flags & LVFI_STRING) && find->lvfi.psz)
          request.text.assign(reinterpret_cast<const char16_t*>(find->lvfi.psz));
      } else {
        auto* find = reinterpret_cast<NMLVFINDITEMA*>(header);
        flags = find->lvfi.flags;
        start = find->iStart;
        if ((flags & LVFI_STRING) && find->lvfi.psz) {
          wchar_t wide[kTypeAheadLimit + 1];
          const int n = MultiByteToWideChar(CP_ACP, 0, find->lvfi.psz, -1, wide, int(kTypeAheadLimit + 1));
          wide[kTypeAheadLimit] = L'\0';
          if (n > 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER) request.text.assign(reinterpret_cast<const char16_t*>(wide));
        }
      }
      if (!(flags & LVFI_STRING)) return true;
      request.start = start;
      request.partial = (flags & LVFI_PARTIAL) != 0;
      request.wrap = (flags & LVFI_WRAP) != 0;
      *result = FindTypeAheadRow(request, std::uint32_t(rows.rowToFile.size()), [&](std::uint32_t row) {
        const std::string name = FileCellText(main, row, kColumnName);
        wchar_t wide[600];
        const int n = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 600);
        return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(wide)) : std::u16string();
      });
      return true;
    }
    case LVN_COLUMNCLICK: {
      if (!fileMode) return true;
      const SortState next =
          SortAfterColumnClick({main.view.sortColumn, main.view.sortDescending != 0},
                               unsigned(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
      main.view.sortColumn = next.column;
      main.view.sortDescending = next.descending ? 1 : 0;
      SortRows(main);
      return true;
    }
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
      RefreshStats(main);
      UpdateMenuState(main);
      return false;  // the main window's own handling goes on
    case LVN_BEGINLABELEDITA:
    case LVN_BEGINLABELEDITW: *result = TRUE; return fileMode;
    default: return false;
  }
}

}  // namespace

bool HandleArchiveNotify(MainWindow& main, NMHDR* header, LRESULT* result) {
  *result = 0;
  if (!header || !CurrentArchiveSession().IsOpen()) return false;
  if (header->hwndFrom == main.view.tree && (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW)) {
    // Both forms carry the new item's parameter at the same place.
    const LPARAM param = reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.lParam;
    main.currentVersion = param < 0 ? -1 : int(param);
    FillArchiveList(main);
    UpdateMenuState(main);
    return true;
  }
  if (header->hwndFrom == main.view.list) return OnListNotify(main, header, result);
  return false;
}

void ClearArchiveList(MainWindow& main) {
  ListRows& rows = Rows();
  rows.rowToFile.clear();
  rows.keys.clear();
  rows.sizes.clear();
  rows.stats = {};
  if (main.view.list) ListView_SetItemCountEx(main.view.list, 0, 0);
}

std::string ArchiveStatusText(MainWindow& main) {
  ArchiveSession& session = CurrentArchiveSession();
  const StatusLine line = ChooseStatusLine(session.IsOpen(), main.currentVersion < 0, session.VersionCount(), Rows().stats);
  char format[300];
  LoadUiString(line.stringId, format, sizeof format);
  if (line.stringId == IDS_WINDOW_TITLE) LoadBuiltInString(IDS_WINDOW_TITLE, format, sizeof format);
  return FormatCountText(format, line.count, GroupDigits(line.bytes), 300);
}

SingleSelection ListSingleSelection(MainWindow& main) {
  HWND list = main.view.list;
  if (!list || !CurrentArchiveSession().IsOpen()) return {0, -1};
  const int count = ListView_GetItemCount(list);
  std::vector<std::uint32_t> states(count > 0 ? std::size_t(count) : 0, 0);
  for (int row = -1; (row = ListView_GetNextItem(list, row, LVNI_SELECTED)) >= 0 && row < count;)
    states[std::size_t(row)] |= kRowSelected;
  const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
  if (focused >= 0 && focused < count) states[std::size_t(focused)] |= kRowFocused;
  return PickSingleSelection(states);
}

}  // namespace kesgui
