#include "archive_state.h"

#include <commdlg.h>

#include <cstring>
#include <string>

#include "engine_bridge.h"
#include "lang/resource_ids.h"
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

bool OpenArchive(MainWindow& main, const char* path) {
  std::string error;
  if (!EngineCanOpenArchive(path, &error)) {
    ShowOpenError(main, path, error.c_str());
    return false;
  }
  char full[522];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  const char* recorded = (length > 0 && length < sizeof full) ? full : path;
  main.recent.Add(recorded);
  RebuildRecentFileMenu(main);
  SetTitleFileName(main, recorded);
  UpdateWindowTitle(main);
  UpdateMenuState(main);
  return true;
}

void CloseArchive(MainWindow& main, bool updateWindow) {
  main.archive = nullptr;
  main.currentVersion = -1;
  if (!updateWindow) return;
  SetTitleFileName(main, nullptr);
  UpdateWindowTitle(main);
  UpdateMenuState(main);
}

}  // namespace kesgui
