#include "archive_state.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "archive_session.h"
#include "archive_view.h"
#include "engine_bridge.h"
#include "lang/resource_ids.h"
#include "logic/archive_path.h"
#include "logic/ui_text.h"
#include "logic/view_texts.h"
#include "main_view.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
// The open-failure box: string 40096 with the file's name and the reason.
void ShowOpenError(MainWindow& main, const char* name, const char* reason) {
  char format[600];
  LoadUiString(IDS_OPEN_ERROR, format, sizeof format);
  // The format's two "%ws" take the name and the reason.
  std::string text;
  const char* values[2] = {name, reason};
  int used = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'w' && p[2] == 's' && used < 2) {
      text += values[used++];
      p += 2;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  MessageBoxA(main.view.mainWindow, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}
}  // namespace

bool OpenArchiveCommand(MainWindow& main, char* path, std::size_t capacity) {
  OPENFILENAMEA record;
  char filter[520];
  path[0] = '\0';
  InitOpenFileName(&record, main.view.mainWindow, IDS_FILTER_KSW, filter, sizeof filter, path, DWORD(capacity));
  return GetOpenFileNameA(&record) != FALSE;
}

void ReportUnopenableArchive(MainWindow& main, const char* name) {
  std::string shown(name);
  if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
  ShowOpenError(main, shown.c_str(), "The name is too long.");
}

ArchiveSession& CurrentArchiveSession() {
  static ArchiveSession session;  // one main window per process
  return session;
}

namespace {
ArchiveSession& Session() { return CurrentArchiveSession(); }

std::u16string Widen(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(std::size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(wide.data()), n);
  wide.resize(std::size_t(n - 1));
  return wide;
}

std::string Narrow(const std::u16string& text) {
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.c_str());
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(std::size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow.data(), n, nullptr, nullptr);
  narrow.resize(std::size_t(n - 1));
  return narrow;
}

// The version tree: the archive's name as root, one item per version (its name, or the unnamed text).
void FillVersionTree(MainWindow& main) {
  HWND tree = main.view.tree;
  if (!tree) return;
  TreeView_DeleteAllItems(tree);
  ArchiveSession& session = Session();
  if (!session.IsOpen() || session.VersionCount() == 0) return;
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(main.view.displayName.c_str());
  insert.item.lParam = -1;
  HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(&insert)));
  char unnamed[128];
  LoadUiString(IDS_UNNAMED_VERSION, unnamed, sizeof unnamed);
  HTREEITEM last = nullptr;
  for (std::uint32_t i = 0; i < session.VersionCount(); ++i) {
    std::u16string name;
    session.VersionName(i, &name);
    std::string text = VersionItemText(Narrow(name), i, unnamed, nullptr);
    insert.hParent = root;
    insert.item.pszText = text.data();
    insert.item.lParam = LPARAM(i);
    last = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(&insert)));
  }
  if (root) TreeView_Expand(tree, root, TVE_EXPAND);
  if (last) TreeView_SelectItem(tree, last);
}
}  // namespace

bool OpenArchive(MainWindow& main, const char* path) {
  // The full path must come back whole: a cut one could name another file.
  char full[kFullPathBufferSize + 2];
  const DWORD length = GetFullPathNameA(path, kFullPathBufferSize, full, nullptr);
  if (!FullPathComplete(length, kFullPathBufferSize)) {
    ReportUnopenableArchive(main, path);
    return false;
  }
  if (main.view.hasArchive && IsSameArchivePath(main.view.displayName, full)) {
    char format[600];
    char text[kTitleCapacity + 600];
    LoadUiString(IDS_ALREADY_OPEN, format, sizeof format);
    FormatBounded(text, sizeof text, format, main.view.displayName.c_str());
    MessageBoxA(main.view.mainWindow, text, nullptr, MB_OK | MB_ICONERROR);
    return false;
  }
  const std::u16string wide = Widen(full);
  if (!ArchivePathFits(wide.size())) {
    ReportUnopenableArchive(main, path);
    return false;
  }
  ArchiveSession fresh;
  ArchiveOpenError error;
  if (!fresh.Open(wide, &error)) {
    ShowOpenError(main, error.fileName.empty() ? full : Narrow(error.fileName).c_str(), Narrow(error.message).c_str());
    return false;
  }
  CloseArchive(main, false);
  Session().Swap(fresh);
  main.archive = Session().Handle();
  main.currentVersion = -1;
  main.recent.Add(full);
  RebuildRecentFileMenu(main);
  SetTitleFileName(main, full);
  UpdateWindowTitle(main);
  FillVersionTree(main);
  UpdateMenuState(main);
  return true;
}

void CloseArchive(MainWindow& main, bool updateWindow) {
  Session().Close();
  main.currentVersion = -1;
  if (updateWindow && main.view.tree) TreeView_DeleteAllItems(main.view.tree);
  ClearArchiveList(main);
  main.archive = nullptr;
  main.currentVersion = -1;
  if (!updateWindow) return;
  SetTitleFileName(main, nullptr);
  UpdateWindowTitle(main);
  UpdateMenuState(main);
}

}  // namespace kesgui
