/*
 * Gathers files for adding to an archive from the open-file dialog, the folder browser and dropped
 * paths, and shows them in a virtual list view. FileGatherList keeps the dialog, the list window,
 * the last folder and one excluded path. Its commands feed AddFile and AddFolder into the row
 * model list_. Refresh then resets the view's item count and sort arrow, and OnNotify supplies
 * each cell's text and icon on demand. Folders are walked recursively by WalkFolder, which skips
 * reparse points, folders already on the current ancestor chain (compared by volume and file
 * number) and levels past the depth limit. GatherDroppedPaths uses the same walk to turn dropped
 * paths into AddEntry records instead of list rows.
 */
#include "file_gathering.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "archive_view.h"
#include "lang/resource_ids.h"
#include "shell_helpers.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
std::u16string U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

std::u16string FullPath(const std::u16string& path) {
  wchar_t full[1024];
  const DWORD n = GetFullPathNameW(W(path), 1024, full, nullptr);
  // When the full path fails or would not fit, the path is kept as given.
  if (n == 0 || n >= 1024) return path;
  wchar_t shortForm[1024];
  const DWORD s = GetShortPathNameW(full, shortForm, 1024);
  // The short form makes a long name and its 8.3 alias give the same text; the full form is used
  // when no short form fits.
  return s > 0 && s < 1024 ? U(shortForm) : U(full);
}

// The identity of a folder (volume and file number), to see a folder that is its own ancestor.
std::u16string FolderIdentity(const std::u16string& folder) {
  // No access rights are asked for; FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a
  // folder handle.
  HANDLE handle = CreateFileW(W(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A folder that cannot be opened is identified by its case-folded full path instead.
  if (handle == INVALID_HANDLE_VALUE) return FoldCase(FullPath(folder));
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return FoldCase(FullPath(folder));
  wchar_t text[64];
  // Volume serial plus 64-bit file index as fixed-width hex, so two paths to one folder give one
  // identity.
  wsprintfW(text, L"%08lx:%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
  return U(text);
}

FileDate LocalDate(const FILETIME& time) {
  FILETIME local{};
  SYSTEMTIME s{};
  // Converted to local time before splitting into fields, so the date matches what the system
  // shows for the file.
  FileTimeToLocalFileTime(&time, &local);
  FileTimeToSystemTime(&local, &s);
  return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
}

std::u16string WithSeparator(const std::u16string& folder) {
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') return folder + u'\\';
  return folder;
}

using FoundFile = std::function<void(const std::u16string& path, const std::u16string& name, const WIN32_FIND_DATAW&)>;

// Walks a folder: every file is reported under prefix/name; subfolders are walked with that name as their
// prefix, except links and junctions to folders, a folder that is one of its own ancestors, and anything
// deeper than the depth limit. A subfolder that cannot be read is passed over. false when the folder
// itself cannot be read.
bool WalkFolder(const std::u16string& folder, const std::u16string& prefix, unsigned depth,
                std::vector<std::u16string>& ancestors, const FoundFile& found) {
  const std::u16string identity = FolderIdentity(folder);
  // A folder already on the ancestor chain is skipped as a success, which stops a cycle without
  // failing the walk.
  if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) return true;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(W(WithSeparator(folder) + u"*.*"), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  // Pushed only after the folder opened, so the pop at the end always balances it.
  ancestors.push_back(identity);
  do {
    const std::u16string entry = U(data.cFileName);
    if (entry == u"." || entry == u"..") continue;
    const std::u16string path = WithSeparator(folder) + entry;
    const std::u16string name = JoinGatherName(prefix, entry);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Reparse-point folders are neither walked nor reported.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      // The top folder is depth 0; a subfolder is walked only while its depth stays below
      // kMaxGatherDepth, so at most kMaxGatherDepth levels are read.
      if (depth + 1 >= kMaxGatherDepth) continue;
      // A subfolder's failure is ignored here, so one unreadable folder does not stop its
      // siblings.
      WalkFolder(path, name, depth + 1, ancestors, found);
    } else {
      found(path, name, data);
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // Leaves ancestors as it was on entry, so sibling folders are not mistaken for ancestors.
  ancestors.pop_back();
  return true;
}

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(W(path));
  // A path that cannot be queried counts as not a folder and is handled as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string TypeNameOf(const std::u16string& name) {
  // The type text is case-folded, so sorting by type ignores case.
  return FoldCase(AnsiToWide(FileTypeText(WideToAnsi(name).c_str())));
}

std::string DateText(const FileDate& date) {
  SYSTEMTIME time{};
  time.wYear = WORD(date.year);
  time.wMonth = WORD(date.month);
  time.wDay = WORD(date.day);
  time.wHour = WORD(date.hours);
  time.wMinute = WORD(date.minutes);
  char day[64] = "", clock[64] = "";
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, day, sizeof day);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  // Date and time are formatted by the user's locale and joined by a space; seconds are left out.
  return std::string(day) + " " + clock;
}
}  // namespace

bool IsSameFileW(const std::u16string& a, const std::u16string& b) {
  // Two empty paths are equal; one empty and one not are different.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  // A path starting with '*' is not resolved on disk; only its case-folded text is compared.
  if (a[0] == u'*') return FoldCase(a) == FoldCase(b);
  return lstrcmpiW(W(FullPath(a)), W(FullPath(b))) == 0;
}

void FileGatherList::Init(HWND dialog, HWND list, const std::string& lastFolder, const std::u16string& excluded) {
  dialog_ = dialog;
  listWindow_ = list;
  lastFolder_ = lastFolder;
  excluded_ = excluded;
  list_.SetTypeNamer(TypeNameOf);
  // Without a list window only the state above is kept; no columns or images are set.
  if (!list) return;
  SendMessageA(list, LVM_SETITEMCOUNT, 0, 0);
  SHFILEINFOA info{};
  // The system's small-icon image list is fetched through a folder query on the root of C:, so
  // icon indexes from FileIconIndex point into it.
  auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                                                            SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
  if (images) ListView_SetImageList(list, images, LVSIL_SMALL);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  struct Column {
    UINT text;
    int width, format;
  };
  static const Column kColumns[5] = {{IDS_COL_NAME, 150, LVCFMT_LEFT}, {IDS_COL_TYPE, 75, LVCFMT_LEFT},
                                     {IDS_COL_SIZE, 75, LVCFMT_RIGHT}, {IDS_COL_MODIFIED, 125, LVCFMT_LEFT},
                                     {IDS_GATHER_LOCATION, 50, LVCFMT_LEFT}};
  for (int i = 0; i < 5; ++i) InsertListColumn(list, i, kColumns[i].text, kColumns[i].width, kColumns[i].format);
  Refresh();
}

void FileGatherList::Refresh() {
  if (!listWindow_) return;
  SendMessageA(listWindow_, LVM_SETITEMCOUNT, 0, 0);
  // Setting 0 first makes the view drop its cached rows before taking the new count.
  SendMessageA(listWindow_, LVM_SETITEMCOUNT, list_.RowCount(), 0);
  if (HWND header = ListView_GetHeader(listWindow_)) {
    for (int i = 0; i < 5; ++i) {
      HDITEMA item{};
      item.mask = HDI_FORMAT;
      if (!SendMessageA(header, HDM_GETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item))) continue;
      item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
      // Only the sorted column gets an arrow, and it is always the up arrow; the others have
      // theirs cleared.
      if (unsigned(i) == list_.SortColumn()) item.fmt |= HDF_SORTUP;
      SendMessageA(header, HDM_SETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
  }
  InvalidateRect(listWindow_, nullptr, TRUE);
}

bool FileGatherList::OnNotify(NMHDR* header) {
  if (!header || header->hwndFrom != listWindow_) return false;
  auto cell = [&](int row, int column) -> std::u16string {
    // Rows outside the model give an empty cell, so a stale view index shows blank instead of
    // reading past list_.
    if (row < 0 || std::size_t(row) >= list_.RowCount()) return {};
    const GatheredFile& f = list_.FileOfRow(std::size_t(row));
    switch (column) {
      case 0: return f.name;
      case 1: return AnsiToWide(FileTypeText(WideToAnsi(f.name).c_str()));  // as the main list names types
      case 2: return AnsiToWide(FormatSizeText(f.size));
      case 3: return AnsiToWide(DateText(f.date));
      case 4: return f.path;
      default: return {};
    }
  };
  if (header->code == LVN_COLUMNCLICK) {
    // The clicked column's index becomes the sort key directly.
    list_.SortBy(unsigned(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
    Refresh();
  } else if (header->code == LVN_GETDISPINFOA) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    if (info->item.mask & LVIF_TEXT) {
      const std::string text = WideToAnsi(cell(info->item.iItem, info->item.iSubItem));
      lstrcpynA(info->item.pszText, text.c_str(), info->item.cchTextMax);
    }
    // The icon comes from column 0, the stored name, for every subitem asked.
    if (info->item.mask & LVIF_IMAGE) info->item.iImage = FileIconIndex(WideToAnsi(cell(info->item.iItem, 0)).c_str());
  } else if (header->code == LVN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    if (info->item.mask & LVIF_TEXT) lstrcpynW(info->item.pszText, W(cell(info->item.iItem, info->item.iSubItem)), info->item.cchTextMax);
    if (info->item.mask & LVIF_IMAGE) info->item.iImage = FileIconIndex(WideToAnsi(cell(info->item.iItem, 0)).c_str());
  }
  // Every notification from this list counts as handled, whatever its code.
  return true;
}

bool FileGatherList::OnCommand(UINT id) {
  switch (id) {
    case IDC_ADD_FILES: AddFilesCommand(); return true;
    case IDC_ADD_FOLDER: AddFolderCommand(); return true;
    case IDC_ADD_REMOVE: {
      std::vector<std::size_t> rows;
      for (int row = -1; listWindow_ && (row = ListView_GetNextItem(listWindow_, row, LVNI_SELECTED)) >= 0;)
        rows.push_back(std::size_t(row));
      list_.RemoveRows(rows);
      // The selection is cleared since row indexes shift after removal.
      if (listWindow_) ListView_SetItemState(listWindow_, -1, 0, LVIS_SELECTED);
      Refresh();
      return true;
    }
    case IDC_ADD_CLEAR:
      list_.Clear();
      Refresh();
      return true;
    default: return false;
  }
}

bool FileGatherList::AddFile(const std::u16string& path, const std::u16string& name) {
  // The excluded path is never added, compared through IsSameFileW.
  if (!excluded_.empty() && IsSameFileW(path, excluded_)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A file whose attributes cannot be read is left out, and false is returned.
  if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return false;
  GatheredFile file;
  file.path = path;
  // With no name given, the stored name is derived from the path.
  file.name = name.empty() ? GatheredNameOf(path) : name;
  file.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  file.date = LocalDate(data.ftLastWriteTime);
  list_.Add(std::move(file));
  return true;
}

bool FileGatherList::AddFolder(const std::u16string& folder, const std::u16string& prefix) {
  std::vector<std::u16string> ancestors;
  // AddFile's result is ignored, so excluded or unreadable files are skipped silently; the result
  // tells only whether the top folder could be read.
  return WalkFolder(folder, prefix, 0, ancestors,
                    [&](const std::u16string& path, const std::u16string& name, const WIN32_FIND_DATAW&) {
                      AddFile(path, name);
                    });
}

void FileGatherList::AddFilesCommand() {
  OPENFILENAMEA record;
  char filter[520];
  // The buffer is zeroed and two bytes longer than the size given the dialog, so the list always
  // ends in two zeros.
  std::vector<char> names(8320 + 2, '\0');
  InitOpenFileName(&record, dialog_, IDS_FILTER_ALL, filter, sizeof filter, names.data(), 8320);
  record.lpstrInitialDir = lastFolder_.empty() ? nullptr : lastFolder_.c_str();
  record.Flags |= OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&record)) return;
  // The dialog fills the buffer with zero-separated strings, for example "C:\a\0x.txt\0y.txt\0\0":
  // the folder and then names, or for one file only its full path.
  const std::string first = names.data();
  const char* rest = names.data() + first.size() + 1;
  if (!*rest) {  // one file
    AddFile(AnsiToWide(first), {});
    lastFolder_ = FolderOfPath(first);
  } else {
    // Several: the folder, then the names. A name that adds nothing (the archive itself, a folder that
    // cannot be read) is passed over; the others are still added.
    const std::u16string folder = WithSeparator(AnsiToWide(first));
    for (; *rest; rest += std::strlen(rest) + 1) {
      const std::u16string path = folder + AnsiToWide(rest);
      if (IsFolder(path)) AddFolder(path, {});
      else AddFile(path, {});
    }
    // With several names, the first string is the folder itself.
    lastFolder_ = first;
  }
  Refresh();
}

void FileGatherList::AddFolderCommand() {
  char path[MAX_PATH];
  lstrcpynA(path, lastFolder_.c_str(), MAX_PATH);
  // The browser starts from the last folder and writes the chosen one back into path.
  if (!BrowseForFolder(dialog_, path, nullptr)) return;
  AddFolder(AnsiToWide(path), {});
  lastFolder_ = path;
  Refresh();
}

std::vector<AddEntry> GatherDroppedPaths(const std::vector<std::u16string>& paths, const std::u16string& excluded) {
  std::vector<AddEntry> entries;
  auto add = [&](const std::u16string& path, const std::u16string& name) {
    if (!excluded.empty() && IsSameFileW(path, excluded)) return;
    AddEntry entry;
    entry.source = path;
    entry.name = name;
    entries.push_back(std::move(entry));
  };
  for (const std::u16string& dropped : paths) {
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(W(dropped), MAX_PATH, full, nullptr);
    // A path that cannot be made full, or is too long, is kept as dropped.
    const std::u16string path = n > 0 && n < MAX_PATH ? U(full) : dropped;
    if (IsFolder(path)) {
      std::u16string folder = path;
      while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
      std::vector<std::u16string> ancestors;
      // The folder's own name becomes the prefix, so its files are stored under that folder name.
      WalkFolder(folder, GatheredNameOf(folder), 0, ancestors,
                 [&](const std::u16string& file, const std::u16string& name, const WIN32_FIND_DATAW&) { add(file, name); });
    } else {
      // A dropped file is stored under its own name, without its folder.
      add(path, GatheredNameOf(path));
    }
  }
  return entries;
}

}  // namespace kesgui
