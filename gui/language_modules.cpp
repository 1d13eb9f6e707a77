/*
 * Builds a table of UI languages: the program's built-in entry first, then each kstrwn*.t32 module
 * beside the program that passes the usability check. Modules are loaded only as data. Enumeration
 * frees each one after reading it, while selection keeps the chosen module in g_current until
 * another is chosen or the table is freed. The menu, the UI code page and the string source all
 * come from g_current.
 */
#include "language_modules.h"

#include <cstring>
#include <vector>

#include "lang/resource_ids.h"
#include "logic/path_parts.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
std::vector<LanguageModuleInfo> g_table;
HINSTANCE g_current = nullptr;  // the program or a loaded module
int g_currentIndex = 0;

// Loads a module only as data: its resources can be read, none of its code can run.
HMODULE LoadModuleAsData(const char* path) {
  return LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

bool IsLoadedModule(HINSTANCE module) { return module && module != GetProgramInstance(); }

// Reads the string as UTF-16 into capacity+1 wide characters and converts it to the ANSI code
// page. For example, capacity 79 holds 79 characters plus the terminator. A missing string or a
// failed conversion gives an empty string.
std::string ReadString(HINSTANCE module, UINT id, int capacity) {
  std::vector<wchar_t> wide(std::size_t(capacity) + 1);
  const int length = LoadStringW(module, id, wide.data(), capacity + 1);
  if (length <= 0) return {};
  std::string text(std::size_t(length) * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, text.data(), int(text.size()), nullptr, nullptr);
  text.resize(n > 0 ? std::size_t(n) : 0);
  return text;
}
}  // namespace

bool AddBuiltInLanguage() {
  HINSTANCE program = GetProgramInstance();
  LanguageModuleInfo entry;
  entry.name = ReadString(program, IDS_LANG_NAME, 79);
  // With no name in the program's resources, no built-in entry is added, so index 0 becomes the
  // first module found.
  if (entry.name.empty()) return false;
  entry.builtIn = true;
  entry.codes = ReadString(program, IDS_LANG_CODES, 29);
  entry.abbreviation = ReadString(program, IDS_LANG_ABBREVIATION, 19);
  entry.primaryId = ParsePrimaryLanguageId(ReadString(program, IDS_LANG_PRIMARY_ID, 49).c_str());
  g_table.push_back(std::move(entry));
  return true;
}

bool AddLanguageModule(const char* path) {
  HMODULE module = LoadModuleAsData(path);
  if (!module) return false;
  LanguageModuleInfo entry;
  entry.name = ReadString(module, IDS_LANG_NAME, 79);
  entry.codes = ReadString(module, IDS_LANG_CODES, 29);
  entry.abbreviation = ReadString(module, IDS_LANG_ABBREVIATION, 19);
  entry.primaryId = ParsePrimaryLanguageId(ReadString(module, IDS_LANG_PRIMARY_ID, 49).c_str());
  const std::string format = ReadString(module, IDS_LANG_FORMAT, 49);
  // The module is freed before the check, so a rejected file never stays loaded. Only the path is
  // kept, for loading the module again on selection.
  FreeLibrary(module);
  if (!IsUsableLanguageModule(!entry.name.empty(), format.c_str())) return false;
  entry.path = path;
  g_table.push_back(std::move(entry));
  return true;
}

int EnumerateLanguageModules() {
  // Rebuilding the table changes the indices, so a module kept from an earlier selection is
  // released and the program becomes current again.
  if (IsLoadedModule(g_current)) FreeLibrary(g_current);
  g_current = GetProgramInstance();
  g_currentIndex = 0;
  g_table.clear();
  AddBuiltInLanguage();
  char folder[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(GetProgramInstance(), folder, MAX_PATH);
  // A length of MAX_PATH or more means the path was truncated, and the table then keeps only the
  // built-in entry.
  if (length == 0 || length >= MAX_PATH) return 1;
  folder[length] = '\0';
  *const_cast<char*>(FindFileNamePart(folder)) = '\0';
  std::string pattern = std::string(folder) + "kstrwn*.t32";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = std::string(folder) + found.cFileName;
    // Paths too long for the ANSI functions are skipped, and modules that fail to load or fail the
    // check are left out silently.
    if (path.size() < MAX_PATH) AddLanguageModule(path.c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return 1;
}

int FindLanguageForUser() { return kesgui::FindLanguageForUser(g_table, GetUserDefaultLangID()); }

bool FindLanguageByCode(int* index, const char* codes) {
  const int found = kesgui::FindLanguageByCode(g_table, codes);
  if (found < 0) return false;
  *index = found;
  return true;
}

void ReloadUiCodePage() {
  UINT codePage = CP_ACP;
  char text[256];
  SetUiStringSource(g_current, CP_ACP);
  if (LoadStringA(g_current, IDS_LANG_CODE_PAGE, text, sizeof text) > 0) codePage = ParseCodePage(text);
  // A parsed code page the system does not support falls back to CP_ACP.
  if (codePage && !IsValidCodePage(codePage)) codePage = CP_ACP;
  SetUiStringSource(g_current, codePage);
}

int SelectLanguageModule(HWND mainWindow, int index, bool replaceMenu) {
  if (index < 0) index = FindLanguageForUser();
  // A negative or out-of-range index, including a user language with no match, picks entry 0.
  if (index < 0 || std::size_t(index) >= g_table.size()) index = 0;
  HINSTANCE module = GetProgramInstance();
  if (!g_table.empty() && !g_table[std::size_t(index)].builtIn) {
    // The new module is loaded before the old one is freed, so a failed load returns 0 and leaves
    // the language, menu and code page as they were.
    module = LoadModuleAsData(g_table[std::size_t(index)].path.c_str());
    if (!module) return 0;
  }
  if (IsLoadedModule(g_current) && g_current != module) FreeLibrary(g_current);
  g_current = module;
  g_currentIndex = index;
  if (HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(IDR_MAIN_MENU))) {
    HMENU old = GetMenu(mainWindow);
    SetMenu(mainWindow, menu);
    // SetMenu does not destroy the previous menu; it is destroyed only with replaceMenu. If no
    // menu can be loaded, the window keeps its own.
    if (replaceMenu && old) DestroyMenu(old);
  }
  ReloadUiCodePage();
  return 1;
}

int GetLanguageCount() { return int(g_table.size()); }
std::string GetLanguageName(int index) {
  return index >= 0 && std::size_t(index) < g_table.size() ? g_table[std::size_t(index)].name : std::string();
}
std::string GetLanguageCodes(int index) {
  return index >= 0 && std::size_t(index) < g_table.size() ? g_table[std::size_t(index)].codes : std::string();
}
int GetCurrentLanguageIndex() { return g_currentIndex; }
std::string GetCurrentLanguageAbbreviation() {
  char text[5];
  LoadUiString(IDS_LANG_ABBREVIATION, text, sizeof text);
  return text;
}
HINSTANCE GetCurrentStringModule() { return g_current ? g_current : GetProgramInstance(); }
void FreeLanguageTable() {
  if (IsLoadedModule(g_current)) FreeLibrary(g_current);
  g_current = GetProgramInstance();
  g_table.clear();
}

}  // namespace kesgui
