#include "archive_view.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "lang/resource_ids.h"
#include "logic/file_order.h"
#include "logic/ui_text.h"
#include "main_view.h"
#include "shell_helpers.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

struct Column {
  UINT text;
  int width;
  int format;
};
const Column kFileColumns[9] = {{IDS_COL_NAME, 150, LVCFMT_LEFT},  {IDS_COL_TYPE, 75, LVCFMT_LEFT},
                                {IDS_COL_SIZE, 75, LVCFMT_RIGHT},  {IDS_COL_MODIFIED, 125, LVCFMT_LEFT},
                                {IDS_COL_RATIO, 50, LVCFMT_RIGHT}, {IDS_COL_PACKED, 75, LVCFMT_RIGHT},
                                {IDS_COL_CRC, 75, LVCFMT_LEFT},    {IDS_COL_STATUS, 75, LVCFMT_LEFT},
                                {IDS_COL_PATH, 112, LVCFMT_LEFT}};
const Column kVersionColumns[8] = {
    {IDS_COL_VERSION_NAME, 150, LVCFMT_LEFT},  {IDS_COL_VERSION_NUMBER, 37, LVCFMT_RIGHT},
    {IDS_COL_VERSION_TYPE, 75, LVCFMT_LEFT},   {IDS_COL_VERSION_SIZE, 75, LVCFMT_RIGHT},
    {IDS_COL_VERSION_MODIFIED, 125, LVCFMT_LEFT}, {IDS_COL_VERSION_RATIO, 50, LVCFMT_RIGHT},
    {IDS_COL_VERSION_PACKED, 75, LVCFMT_RIGHT}, {IDS_COL_BASE_FOLDER, 112, LVCFMT_LEFT}};

std::string VersionLabel(const ArchiveVersionRow& version, unsigned index) {
  if (!version.name.empty()) return version.name;
  char format[128], text[160];
  LoadUiString(IDS_UNNAMED_VERSION, format, sizeof format);
  std::snprintf(text, sizeof text, format, index);
  return text;
}

long long Ratio(unsigned long long size, unsigned long long packed) {
  return static_cast<long long>(FileRatio(size, packed));
}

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

const char* NamePart(const std::string& name) {
  const char* part = name.c_str();
  for (const char* p = part; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') part = p + 1;
  return part;
}

std::string CellText(MainWindow& main, int row, int column) {
  char text[300] = "";
  if (main.listShowsVersions) {
    if (row < 0 || std::size_t(row) >= main.versions.size()) return {};
    const ArchiveVersionRow& v = main.versions[std::size_t(row)];
    unsigned long long size = 0, packed = 0;
    const ArchiveFileRow* latest = nullptr;
    for (const ArchiveFileRow& f : v.files) {
      size += f.size;
      packed += f.packed;
      if (f.hasDate && (!latest || std::tie(f.year, f.month, f.day, f.hour, f.minute) >
                                       std::tie(latest->year, latest->month, latest->day, latest->hour, latest->minute)))
        latest = &f;
    }
    switch (column) {
      case 0: return v.name;
      case 1: return std::to_string(row);
      case 2:
        if (v.type >= 1 && v.type <= 4) LoadUiString(IDS_TYPE_CRC_ONLY + v.type - 1, text, sizeof text);
        return text;
      case 3: return FormatSizeText(size);
      case 4: return latest ? DateText(latest->year, latest->month, latest->day, latest->hour, latest->minute) : "";
      case 5: return std::to_string(size == 0 && packed ? 100 : Ratio(size, packed)) + " %";
      case 6: return FormatSizeText(packed);
      default: return {};
    }
  }
  if (main.currentVersion < 0 || std::size_t(main.currentVersion) >= main.versions.size()) return {};
  const auto& files = main.versions[std::size_t(main.currentVersion)].files;
  if (row < 0 || std::size_t(row) >= files.size()) return {};
  const ArchiveFileRow& f = files[std::size_t(row)];
  const char* name = NamePart(f.name);
  switch (column) {
    case 0: return name;
    case 1: {
      const char* dot = std::strrchr(name, '.');
      if (dot && GetExtensionDescription(dot + 1, text, sizeof text)) return text;
      return {};
    }
    case 2: return FormatSizeText(f.size);
    case 3: return f.hasDate ? DateText(f.year, f.month, f.day, f.hour, f.minute) : "";
    case 4: std::snprintf(text, sizeof text, "%02lld %%", Ratio(f.size, f.packed)); return text;
    case 5: return FormatSizeText(f.packed);
    case 6: std::snprintf(text, sizeof text, "%08x", f.crc); return text;
    case 8: return f.name.substr(0, std::size_t(name - f.name.c_str()));
    default: return {};
  }
}
}  // namespace

std::string FormatSizeText(unsigned long long value) {
  const std::string digits = std::to_string(value);
  char grouped[64] = "";
  NUMBERFMTA format{};
  char decimal[] = ".", thousand[8] = ",";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, sizeof thousand);
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousand;
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits.c_str(), &format, grouped, sizeof grouped)) return digits;
  return grouped;
}

void SetupListColumns(MainWindow& main, bool versionMode) {
  HWND list = main.view.list;
  if (!list) return;
  SendMessageA(list, LVM_SETITEMCOUNT, 0, 0);
  while (ListView_DeleteColumn(list, 0)) {
  }
  const Column* columns = versionMode ? kVersionColumns : kFileColumns;
  const int count = versionMode ? 8 : 9;
  const unsigned* widths = versionMode ? main.view.versionColumnWidths : main.view.fileColumnWidths;
  for (int i = 0; i < count; ++i) {
    char text[64];
    LoadUiString(columns[i].text, text, sizeof text);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = columns[i].format;
    column.cx = columns[i].width;
    column.pszText = text;
    column.iSubItem = i;
    SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(i), reinterpret_cast<LPARAM>(&column));
    if (widths[i] != 0xffff && widths[i] != 0) ListView_SetColumnWidth(list, i, int(widths[i]));
  }
}

void FillList(MainWindow& main, bool force) {
  const bool versionMode = main.currentVersion < 0;
  if (versionMode != main.listShowsVersions || force) {
    main.listShowsVersions = versionMode;
    SetupListColumns(main, versionMode);
  }
  std::size_t rows = 0;
  if (versionMode) rows = main.archive ? main.versions.size() : 0;
  else if (std::size_t(main.currentVersion) < main.versions.size()) rows = main.versions[std::size_t(main.currentVersion)].files.size();
  SendMessageA(main.view.list, LVM_SETITEMCOUNT, rows, 0);
  InvalidateRect(main.view.list, nullptr, TRUE);
  UpdateStatusText(main);
}

void FillVersionTree(MainWindow& main, int versionToSelect) {
  HWND tree = main.view.tree;
  if (!tree) return;
  TreeView_DeleteAllItems(tree);
  main.currentVersion = -1;
  if (!main.archive || main.versions.empty()) {
    FillList(main, false);
    return;
  }
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.iImage = GetFileTypeInfo(nullptr, false);
  insert.item.iSelectedImage = GetFileTypeInfo(nullptr, true);
  std::string rootText = main.view.displayName;
  insert.item.pszText = rootText.data();
  insert.item.lParam = -1;
  HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  HTREEITEM select = nullptr;
  for (std::size_t v = 0; v < main.versions.size(); ++v) {
    std::string label = VersionLabel(main.versions[v], unsigned(v));
    insert.hParent = root;
    insert.item.pszText = label.data();
    insert.item.lParam = LPARAM(v);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    if (int(v) == versionToSelect || (versionToSelect < 0 && v + 1 == main.versions.size())) select = item;
  }
  TreeView_Expand(tree, root, TVE_EXPAND);
  TreeView_SelectItem(tree, select ? select : root);
}

LRESULT OnArchiveTreeNotify(MainWindow& main, NMHDR* header) {
  if (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW) {
    const auto* change = reinterpret_cast<NMTREEVIEWA*>(header);
    main.currentVersion = int(change->itemNew.lParam);
    FillList(main, false);
    UpdateMenuState(main);
  }
  return 0;
}

LRESULT OnArchiveListNotify(MainWindow& main, NMHDR* header) {
  if (header->code == LVN_GETDISPINFOA) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    if (info->item.mask & LVIF_TEXT) {
      static std::string text;
      text = CellText(main, info->item.iItem, info->item.iSubItem);
      lstrcpynA(info->item.pszText, text.c_str(), info->item.cchTextMax);
    }
    if (info->item.mask & LVIF_IMAGE) {
      if (main.listShowsVersions) {
        info->item.iImage = GetFileTypeInfo(nullptr, false);
      } else {
        const std::string name = CellText(main, info->item.iItem, 0);
        info->item.iImage = GetFileTypeInfo(name.c_str(), false);
      }
    }
  } else if (header->code == LVN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    if (info->item.mask & LVIF_TEXT) {
      const std::string text = CellText(main, info->item.iItem, info->item.iSubItem);
      if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, info->item.pszText, info->item.cchTextMax) <= 0 &&
          info->item.cchTextMax > 0)
        info->item.pszText[0] = 0;
    }
    if (info->item.mask & LVIF_IMAGE) info->item.iImage = GetFileTypeInfo(nullptr, false);
  }
  return 0;
}

}  // namespace kesgui
