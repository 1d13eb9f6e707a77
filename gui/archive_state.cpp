/*
 * Opens, closes and reports on the archive shown in the main window, keeping MainWindow's archive
 * fields consistent with each other. OpenArchive refuses a path that is already open, then asks
 * the engine to open the new one. Only when that succeeds does it close the old archive and record
 * the handle, versions, path and recent-file entry; the base-folder check then either lets the
 * version tree fill or closes the archive again. CloseArchive resets every archive field, advances
 * archiveGeneration and redraws the window unless told not to. Error boxes load a format string
 * and fill it with a name shortened in the middle and a reason.
 */
#include "archive_state.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive_view.h"
#include "base_folder_check.h"
#include "engine_bridge.h"
#include "logic/format_fill.h"
#include "logic/ui_text.h"
#include "lang/resource_ids.h"
#include "window_refresh.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
// The open-failure box: string 40096 with the file's name and the reason.
void ShowOpenError(MainWindow& main, const char* name, const char* reason) {
  ShowFileErrorBox(main, IDS_OPEN_ERROR, name, reason);
}
}  // namespace

std::string FillFileErrorText(const char* format, const char* name, const char* reason) {
  // The name fills the format's first "%ws" and the reason its second: "Cannot open %ws: %ws" with
  // "a.ksw" and "denied" gives "Cannot open a.ksw: denied".
  return FillFormat(format, {{"ws", {name, reason}}});
}

void ShowFileErrorBox(MainWindow& main, unsigned stringId, const char* name, const char* reason) {
  // The 600 bytes hold only the loaded format; the filled text is built as a std::string, so its
  // length is not bounded by this buffer.
  char format[600];
  LoadUiString(stringId, format, sizeof format);
  // A long path is shortened in the middle: the box stays narrower than the screen.
  const std::string shown = ShortenPathInMiddle(name ? name : "", kShownPathLimit);
  ShowMessageBox(main.view.mainWindow, FillFileErrorText(format, shown.c_str(), reason).c_str(), nullptr,
              MB_OK | MB_ICONERROR);
}

bool OpenArchiveCommand(MainWindow& main, char* path, std::size_t capacity) {
  OPENFILENAMEA record;
  char filter[520];
  // The dialog starts with no suggested name; on OK it writes the chosen path into path, within
  // capacity.
  path[0] = '\0';
  InitOpenFileName(&record, main.view.mainWindow, IDS_FILTER_KSW, filter, sizeof filter, path, DWORD(capacity));
  return GetOpenFileNameA(&record) != FALSE;
}

void ReportUnopenableArchive(MainWindow& main, const char* name) {
  ShowOpenError(main, name, "The name is too long.");  // (shortened in the middle there)
}

namespace {
// Both paths are made absolute and then compared ignoring case; a path that does not resolve into
// 520 bytes counts as different, so the open goes ahead.
bool IsSamePath(const char* a, const char* b) {
  char fullA[520], fullB[520];
  const DWORD lengthA = GetFullPathNameA(a, sizeof fullA, fullA, nullptr);
  const DWORD lengthB = GetFullPathNameA(b, sizeof fullB, fullB, nullptr);
  if (!lengthA || lengthA >= sizeof fullA || !lengthB || lengthB >= sizeof fullB) return false;
  return lstrcmpiA(fullA, fullB) == 0;
}
}  // namespace

bool OpenArchive(MainWindow& main, const char* path, const char* baseFolder, const BaseFolderState* known) {
  // Opening the same file a second time is refused before anything is touched, so the archive
  // already shown stays as it is.
  if (main.archive && IsSamePath(main.archivePath.c_str(), path)) {
    char format[300];
    char text[900];
    LoadUiString(IDS_ALREADY_OPEN, format, sizeof format);
    FormatBounded(text, sizeof text, format, main.archivePath.c_str());
    ShowMessageBox(main.view.mainWindow, text, nullptr, MB_OK | MB_ICONERROR);
    return false;
  }
  void* handle = nullptr;
  std::vector<ArchiveVersionRow> versions;
  std::string errorFile, error;
  bool readOnly = false;
  // The engine opens first, so a failure leaves the archive already shown open and untouched; the
  // box names the engine's file when it gives one, otherwise the requested path.
  if (!EngineOpenArchive(path, &handle, &versions, &errorFile, &error, &readOnly)) {
    ShowOpenError(main, errorFile.empty() ? path : errorFile.c_str(), error.c_str());
    return false;
  }
  // The old archive goes without a redraw, because the window is filled below for the new one.
  CloseArchive(main, false);
  char full[522];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  // The absolute path is recorded when it fits in the buffer, otherwise the path as it was given.
  const char* recorded = (length > 0 && length < sizeof full) ? full : path;
  main.archive = handle;
  main.readOnly = readOnly;
  EngineApplyFeatures(handle, main.view.featureWords);
  main.archivePath = recorded;
  main.versions = std::move(versions);
  main.recent.Add(recorded);
  RebuildRecentFileMenu(main);
  SetTitleFileName(main, recorded);
  UpdateWindowTitle(main);
  // A checksum-only first version: its files must be found in a folder; a Cancel there closes the archive.
  if (!FindBaseFolderOnOpen(main, baseFolder, known)) {
    CloseArchive(main);
    return false;
  }
  // -1 selects the last version in the tree.
  FillVersionTree(main, -1);
  UpdateMenuState(main);
  return true;
}

bool RefuseReadOnlyArchive(MainWindow& main) {
  // Gives false without a box when no archive is open or the open one is writable, so the caller
  // goes on.
  if (!main.archive || !main.readOnly) return false;
  char format[300];
  char text[900];
  LoadUiString(IDS_ARCHIVE_READ_ONLY, format, sizeof format);
  const std::string shown = ShortenPathInMiddle(main.archivePath, kShownPathLimit);
  FormatBounded(text, sizeof text, format, shown.c_str());
  char caption[100];
  LoadUiString(IDS_TITLE_NO_ARCHIVE, caption, sizeof caption);  // the program's name
  ShowMessageBox(main.view.mainWindow, text, caption, MB_OK | MB_ICONINFORMATION);
  return true;
}

void CloseArchive(MainWindow& main, bool updateWindow) {
  if (main.archive) EngineCloseArchive(main.archive);
  // The generation changes on every call, even with no archive open, so a value taken before the
  // close no longer matches it.
  ++main.archiveGeneration;
  main.archive = nullptr;
  main.readOnly = false;
  main.archivePath.clear();
  main.versions.clear();
  main.currentVersion = -1;
  main.baseFolder = BaseFolderState();
  // Cached type names and icons are dropped along with the closed archive's files.
  ClearFileTypeCache();
  // Without updateWindow only the state is reset; OpenArchive uses this when it is about to fill
  // the window itself.
  if (!updateWindow) return;
  if (main.view.tree) TreeView_DeleteAllItems(main.view.tree);
  FillList(main, false);
  SetTitleFileName(main, nullptr);
  UpdateWindowTitle(main);
  UpdateMenuState(main);
}

}  // namespace kesgui
