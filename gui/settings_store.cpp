/*
 * Loads and saves the main view's settings as values under kSettingsKey. The hive is the local
 * machine's when it already holds the KestrowanUseRegistry value, otherwise the current user's;
 * LoadSettings and SaveSettings both open it through a RegistryKey that closes on return. Numbers
 * go through ReadRegistryNumber and WriteRegistryNumber and texts through the text pair, while a
 * table of field pointers drives the plain numeric view fields. Loading also pushes the temporary
 * folder settings to the engine, resizes the main window and rebuilds the recent-file menu.
 */
#include "settings_store.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_bridge.h"
#include "language_modules.h"
#include "logic/compression_choice.h"
#include "window_refresh.h"

namespace kesgui {

// Only the value's presence counts, not its content; a value longer than the 10-byte buffer fails
// with ERROR_MORE_DATA and so reads as absent.
bool IsMachineWideSettings() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char value[10];
  DWORD size = sizeof value;
  const LONG result = RegQueryValueExA(key, "KestrowanUseRegistry", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

HKEY GetSettingsRootKey() { return IsMachineWideSettings() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The holder's earlier handle is closed first. RegCreateKeyExA creates the key when it is missing,
// even when opening for reading only.
bool OpenSettingsKey(RegistryKey& holder, HKEY hive, bool write) {
  holder.Close();
  return RegCreateKeyExA(hive, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, write ? KEY_ALL_ACCESS : KEY_READ,
                         nullptr, &holder.key, nullptr) == ERROR_SUCCESS;
}

unsigned ReadRegistryNumber(HKEY key, const char* name, unsigned defaultValue) {
  if (!key) return defaultValue;
  // One byte beyond the 260 requested is kept for a terminator; a value longer than 260 bytes
  // fails the query and gives the default.
  unsigned char data[261] = {};
  DWORD size = 260;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return defaultValue;
  // A DWORD is taken only when it is exactly 4 bytes.
  if (type == REG_DWORD && size == 4) {
    DWORD value;
    std::memcpy(&value, data, 4);
    return value;
  }
  if (type == REG_SZ) {
    // Text is cut at the returned size and parsed with atol: "42" gives 42, a non-numeric text
    // gives 0, and "-1" wraps to 4294967295.
    data[size < 260 ? size : 260] = '\0';
    return unsigned(std::atol(reinterpret_cast<char*>(data)));
  }
  return defaultValue;
}

void ReadRegistryText(HKEY key, const char* name, char* buffer, DWORD capacity, const char* defaultValue) {
  auto fallback = [&] { lstrcpynA(buffer, defaultValue ? defaultValue : "", int(capacity)); };
  // A null key or zero capacity gives the default at once.
  if (!key || capacity == 0) return fallback();
  DWORD size = capacity;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return fallback();
  // The terminator stays inside the buffer: a value that fills it without one counts as missing.
  if (size > 0 && buffer[size - 1] == '\0') return;
  // Data stored without a terminator but shorter than the buffer gets one: with capacity 10 and
  // "abc" of size 3, buffer[3] is set. A size equal to capacity leaves no room, so the default is
  // used.
  if (size < capacity) {
    buffer[size] = '\0';
    return;
  }
  fallback();
}

// Failures are ignored; a null key writes nothing.
void WriteRegistryNumber(HKEY key, const char* name, unsigned value) {
  if (!key) return;
  const DWORD data = value;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
}

void WriteRegistryText(HKEY key, const char* name, const char* text) {
  if (!key) return;
  // The size includes the terminator, which ReadRegistryText's first check looks for.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
}

namespace {
// Maps any nonzero value to 1, so flags load and save as 0 or 1.
unsigned Flag(unsigned value) { return value ? 1 : 0; }

// One numeric view field with its value name. A pointer to member lets a single loop load and save
// every table entry, and flag entries pass through Flag when loaded.
struct NumberSetting {
  const char* name;
  unsigned MainView::*field;
  unsigned defaultValue;
  bool flag;
};
const NumberSetting kNumbers[] = {
    {"OverwriteExtracting", &MainView::overwriteExtracting, 0, true},
    {"SelectTempMemSize", &MainView::selectTempMemSize, 0, true},
    {"TempMemSize", &MainView::tempMemSize, 0, false},
    {"SelectTempPath", &MainView::selectTempPath, 0, true},
};
}  // namespace

// Returns 0 without touching the view when the key cannot be opened, 1 otherwise.
int LoadSettings(MainWindow& main) {
  MainView& view = main.view;
  RegistryKey holder;
  if (!OpenSettingsKey(holder, GetSettingsRootKey(), false)) return 0;
  HKEY key = holder.key;
  char name[64];
  for (unsigned i = 0; i < 9; ++i) {
    std::snprintf(name, sizeof name, "Column File List Width %u", i);
    // A missing width reads as 65535 and is stored; only a stored 0 keeps the width already in the
    // view.
    if (unsigned w = ReadRegistryNumber(key, name, 65535)) view.fileColumnWidths[i] = w;
  }
  for (unsigned i = 0; i < 8; ++i) {
    std::snprintf(name, sizeof name, "Column Directory List Width %u", i);
    if (unsigned w = ReadRegistryNumber(key, name, 65535)) view.versionColumnWidths[i] = w;
  }
  // Entries are read from 9 down to 0, so LRU File 0 is added last; empty ones are skipped.
  for (int i = 9; i >= 0; --i) {
    char path[RecentFileList::kEntrySize];  // recent entries are longer than the other texts
    std::snprintf(name, sizeof name, "LRU File %d", i);
    ReadRegistryText(key, name, path, sizeof path, "");
    if (path[0]) main.recent.Add(path);
  }
  RebuildRecentFileMenu(main);
  // A gap ratio that an earlier program saved for position 0 would make every insertion fail.
  view.compression[1] = UsableRatio(int(ReadRegistryNumber(key, "ZlibCompressRatio", 1)));
  const unsigned block = ReadRegistryNumber(key, "BlockCalcSizeSearch", 0);
  // Stored values 0 to 6, including a missing one, mean an automatic block size (-1); 64 stays 64.
  view.compression[2] = block <= 6 ? -1 : int(block);
  // Flag fields become 0 or 1, while TempMemSize keeps its number.
  for (const NumberSetting& s : kNumbers) {
    const unsigned v = ReadRegistryNumber(key, s.name, s.defaultValue);
    view.*s.field = s.flag ? Flag(v) : v;
  }
  // Strip and MD5 default to on, SHA1 and SHA256 to off.
  view.featureWords[0] = Flag(ReadRegistryNumber(key, "StripIdentical", 1));
  view.featureWords[1] = Flag(ReadRegistryNumber(key, "MD5", 1));
  view.featureWords[2] = Flag(ReadRegistryNumber(key, "SHA1", 0));
  view.featureWords[3] = Flag(ReadRegistryNumber(key, "SHA256", 0));
  ReadRegistryText(key, "TempPath", view.tempPath, sizeof view.tempPath, "");
  // The engine gets the temporary folder and memory limit as soon as they are read.
  PushEngineSettings(view.tempPath, view.selectTempPath != 0, view.selectTempMemSize != 0, view.tempMemSize);
  const unsigned maximised = ReadRegistryNumber(key, "gwsMain.fMax", 0);
  int width = int(ReadRegistryNumber(key, "gwsMain.cx", 0));
  int height = int(ReadRegistryNumber(key, "gwsMain.cy", 0));
  // A maximised window is not resized here. A missing or zero size falls back to the window's
  // current size, at least 630 wide, when the window is neither minimised nor maximised;
  // SWP_NOMOVE keeps its position.
  if (!maximised) {
    if (width == 0 || height <= 0) {
      RECT r;
      if (!IsIconic(view.mainWindow) && !IsZoomed(view.mainWindow) && GetWindowRect(view.mainWindow, &r)) {
        width = r.right - r.left;
        height = r.bottom - r.top;
        if (width < 630) width = 630;
      }
    }
    if (width > 0 && height > 0)
      SetWindowPos(view.mainWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  }
  SetListViewMode(main, ReadRegistryNumber(key, "ListViewStyle", 1));
  view.sortColumn = ReadRegistryNumber(key, "ColumnSort", 0);
  view.sortDescending = Flag(ReadRegistryNumber(key, "ColomnSortInvert", 0));
  char codes[260];
  ReadRegistryText(key, "LangageUISelect", codes, sizeof codes, "");
  int index = 0;
  // The stored language codes choose the module when they match one; otherwise FindLanguageForUser
  // picks it.
  view.languageIndex = FindLanguageByCode(&index, codes) ? index : FindLanguageForUser();
  ReadRegistryText(key, "DefaultDirExtract", view.defaultDirExtract, sizeof view.defaultDirExtract, "");
  ReadRegistryText(key, "DefaultDirAddVersion", view.defaultDirAddVersion, sizeof view.defaultDirAddVersion, "");
  ReadRegistryText(key, "DefaultDirPreviousVersion", view.defaultDirPreviousVersion,
                   sizeof view.defaultDirPreviousVersion, "");
  return 1;
}

// Returns 1 even when the key cannot be opened for writing.
int SaveSettings(MainWindow& main) {
  MainView& view = main.view;
  RegistryKey holder;
  if (!OpenSettingsKey(holder, GetSettingsRootKey(), true)) return 1;
  HKEY key = holder.key;
  // Writes the marker into whichever hive was chosen; IsMachineWideSettings looks only in the
  // local machine's.
  WriteRegistryText(key, "KestrowanUseRegistry", "TRUE");
  char name[64];
  for (unsigned i = 0; i < 9; ++i) {
    std::snprintf(name, sizeof name, "Column File List Width %u", i);
    WriteRegistryNumber(key, name, view.fileColumnWidths[i]);
  }
  for (unsigned i = 0; i < 8; ++i) {
    std::snprintf(name, sizeof name, "Column Directory List Width %u", i);
    WriteRegistryNumber(key, name, view.versionColumnWidths[i]);
  }
  WriteRegistryNumber(key, "ZlibCompressRatio", unsigned(view.compression[1]));
  // An automatic block size of -1 is written as 4294967295, which loading reads back as -1 through
  // int(block).
  WriteRegistryNumber(key, "BlockCalcSizeSearch", unsigned(view.compression[2]));
  for (const NumberSetting& s : kNumbers) WriteRegistryNumber(key, s.name, view.*s.field);
  WriteRegistryNumber(key, "StripIdentical", view.featureWords[0]);
  WriteRegistryNumber(key, "MD5", view.featureWords[1]);
  WriteRegistryNumber(key, "SHA1", view.featureWords[2]);
  WriteRegistryNumber(key, "SHA256", view.featureWords[3]);
  WriteRegistryText(key, "LangageUISelect", GetLanguageCodes(GetCurrentLanguageIndex()).c_str());
  WriteRegistryText(key, "TempPath", view.tempPath);
  HWND window = view.mainWindow;
  // A maximised or minimised window leaves the rectangle at zero, so cx and cy are saved as 0 and
  // the next load keeps the window's current size.
  const bool maximised = IsZoomed(window) != FALSE;
  RECT r{};
  if (!maximised && !IsIconic(window)) GetWindowRect(window, &r);
  WriteRegistryNumber(key, "gwsMain.x", unsigned(r.left));
  WriteRegistryNumber(key, "gwsMain.y", unsigned(r.top));
  WriteRegistryNumber(key, "gwsMain.cx", unsigned(r.right - r.left));
  WriteRegistryNumber(key, "gwsMain.cy", unsigned(r.bottom - r.top));
  WriteRegistryNumber(key, "gwsMain.fMax", maximised ? 1 : 0);
  unsigned mode = view.listViewMode;
  // With a list window present, the low two bits of its style (the list view's view type) replace
  // the stored mode, which is then applied again.
  if (view.list) mode = unsigned(GetWindowLongPtrA(view.list, GWL_STYLE) & 3);
  WriteRegistryNumber(key, "ListViewStyle", mode);
  SetListViewMode(main, mode);
  WriteRegistryNumber(key, "ColumnSort", view.sortColumn);
  WriteRegistryNumber(key, "ColomnSortInvert", Flag(view.sortDescending));
  // Every slot from 0 to 9 is written; an empty one clears an old entry, and loading skips it.
  for (unsigned i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "LRU File %u", i);
    const char* entry = main.recent.Entry(i);
    WriteRegistryText(key, name, entry ? entry : "");
  }
  RebuildRecentFileMenu(main);
  WriteRegistryText(key, "DefaultDirExtract", view.defaultDirExtract);
  WriteRegistryText(key, "DefaultDirAddVersion", view.defaultDirAddVersion);
  WriteRegistryText(key, "DefaultDirPreviousVersion", view.defaultDirPreviousVersion);
  return 1;
}

}  // namespace kesgui
