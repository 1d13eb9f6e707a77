/*
 * Wraps Win32 for kesgui: system version tests, UI strings taken from the language module (or the
 * program) and converted with its code page, file-dialog and menu set-up, window centring,
 * recursive registry deletion, growing of global memory blocks, loading of system-folder modules,
 * and message boxes. SetProgramInstance and SetUiStringSource fill the module globals that every
 * string loader reads through GetUiModule. Menu, list-column and error-box helpers load their
 * texts through LoadUiString.
 */
#include "win32_helpers.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "logic/file_filter.h"
#include "logic/language_table.h"
#include "logic/ui_text.h"
#include "logic/window_geometry.h"

namespace kesgui {
namespace {
// The program's own module; until a language module is set it also serves as the UI module.
HINSTANCE g_program = nullptr;
HINSTANCE g_uiModule = nullptr;
UINT g_uiCodePage = CP_ACP;
constexpr int kStringIdOffset = 0;

// The lead-byte test of the ANSI code page, handed to SplitFilter.
bool IsAnsiLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

// Loads a string of a module as UTF-16 and converts it with a code page.
int LoadConverted(HINSTANCE module, UINT id, UINT codePage, char* buffer, int capacity) {
  // A non-positive capacity returns 0 without touching the buffer, and an id of 0 gives the empty
  // text.
  if (capacity <= 0) return 0;
  buffer[0] = '\0';
  if (id == 0) return 0;
  std::unique_ptr<wchar_t[]> wide(new wchar_t[capacity]);
  // The wide buffer holds as many characters as the output has bytes.
  const int length = LoadStringW(module, id + kStringIdOffset, wide.get(), capacity);
  if (length <= 0) return 0;
  // One byte is kept for the terminator; if the converted text does not fit, WideCharToMultiByte
  // returns 0 and the buffer stays empty.
  int written = WideCharToMultiByte(codePage, 0, wide.get(), length, buffer, capacity - 1, nullptr, nullptr);
  if (written <= 0) written = 0;
  buffer[written] = '\0';
  return written;
}

DWORD Version() { return GetVersion(); }
int Major() { return LOBYTE(LOWORD(Version())); }
int Minor() { return HIBYTE(LOWORD(Version())); }
}  // namespace

int GetWin9xKind() {
  // With the high bit of GetVersion clear the system is of the NT family and 0 is returned;
  // otherwise version 3.94 or lower gives 2 and anything above gives 1.
  if (!(Version() & 0x80000000u)) return 0;
  return (Major() < 3 || (Major() == 3 && Minor() <= 94)) ? 2 : 1;
}
bool IsNtFamily() { return GetWin9xKind() == 0; }
bool IsWindowsAbove5() { return Major() > 5 || (Major() == 5 && Minor() > 0); }
// For example version 5.1 gives 0x0501.
unsigned GetSystemVersionWord() { return unsigned(Major()) << 8 | unsigned(Minor()); }

bool EnableVisualStyles() {
  // Only versions above 5.0 try this, and uxtheme is loaded from the system folder; a missing
  // module or function gives false.
  if (!IsWindowsAbove5()) return false;
  HMODULE theme = LoadSystemLibrary("uxtheme.dll");
  if (!theme) return false;
  using SetProps = void(WINAPI*)(DWORD);
  auto set = reinterpret_cast<SetProps>(reinterpret_cast<void*>(GetProcAddress(theme, "SetThemeAppProperties")));
  if (!set) return false;
  set(7);
  return true;
}

void SetUiStringSource(HINSTANCE module, UINT codePage) {
  g_uiModule = module;
  g_uiCodePage = codePage;
}
HINSTANCE GetUiModule() { return g_uiModule ? g_uiModule : g_program; }
HINSTANCE GetProgramInstance() { return g_program; }
void SetProgramInstance(HINSTANCE instance) {
  g_program = instance;
  // A language module chosen before the program instance is known is kept.
  if (!g_uiModule) g_uiModule = instance;
}

int LoadBuiltInString(UINT id, char* buffer, int capacity) {
  return LoadConverted(g_program, id, CP_ACP, buffer, capacity);
}

int LoadUiString(UINT id, char* buffer, int capacity) {
  if (capacity <= 0) return 0;
  buffer[0] = '\0';
  if (id == 0) return 0;
  HINSTANCE module = GetUiModule();
  // Outside the NT family the string is loaded as ANSI directly, with neither the code-page
  // conversion nor the check of its conversions.
  if (!IsNtFamily()) return LoadStringA(module, id + kStringIdOffset, buffer, capacity);
  int length = LoadConverted(module, id, g_uiCodePage, buffer, capacity);
  if (module != g_program) {
    // A translated format must take the same arguments as the built-in one.
    std::unique_ptr<char[]> builtIn(new char[capacity]);
    const int builtInLength = LoadBuiltInString(id, builtIn.get(), capacity);
    // Only a built-in text that holds '%' is compared. The translated text is then replaced whole,
    // so the arguments the caller passes always match the format used.
    if (builtInLength > 0 && std::strchr(builtIn.get(), '%') && !HaveSameConversions(builtIn.get(), buffer)) {
      std::memcpy(buffer, builtIn.get(), std::size_t(builtInLength) + 1);
      length = builtInLength;
    }
  }
  return length;
}

void BuildFileFilter(UINT id, char* buffer, std::size_t capacity) {
  if (capacity < 3) return;
  // At most 516 bytes, and at least 2 bytes are left for "||". With capacity 100 the limit is 98,
  // the text takes up to 97 bytes, and the "||" plus terminator end at byte 99.
  const int limit = int(capacity < 516 ? capacity - 2 : 516);
  const int length = LoadUiString(id, buffer, limit);
  std::memcpy(buffer + length, "||", 3);
  SplitFilter(buffer, capacity, IsAnsiLeadByte);
}

void InitOpenFileName(OPENFILENAMEA* record, HWND owner, UINT filterId, char* filter, std::size_t filterCapacity,
                      char* file, DWORD fileCapacity) {
  std::memset(record, 0, sizeof *record);
  BuildFileFilter(filterId, filter, filterCapacity);
  // Systems before 4.90 get the size of the 4.00 form of the record. All other fields stay zero
  // from the memset above.
  const bool old = Major() < 4 || (Major() == 4 && Minor() < 90);
  record->lStructSize = old ? OPENFILENAME_SIZE_VERSION_400A : sizeof *record;
  record->hwndOwner = owner;
  record->lpstrFilter = filter;
  record->nFilterIndex = 1;
  record->lpstrFile = file;
  record->nMaxFile = fileCapacity;
  record->Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
}

BOOL InsertMenuUi(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text) {
  if (!IsNtFamily()) return InsertMenuA(menu, position, flags, id, text);
  // At most 255 characters: a longer text is cut, never dropped.
  std::wstring wide;
  // Only string items have text to convert. A null text leaves the wide text empty.
  if (text && !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) {
    const int n = MultiByteToWideChar(g_uiCodePage, 0, text, -1, nullptr, 0);
    if (n > 0) {
      wide.resize(std::size_t(n));
      MultiByteToWideChar(g_uiCodePage, 0, text, -1, wide.data(), n);
      // The count from the first call includes the terminator, which is dropped again here.
      wide.resize(std::size_t(n - 1));
    }
    if (wide.size() > 255) wide.resize(255);
  }
  return InsertMenuW(menu, position, flags, id, wide.c_str());
}

void InsertListColumn(HWND list, int index, UINT textId, int width, int format) {
  // A heading longer than 63 bytes is cut.
  char text[64];
  LoadUiString(textId, text, sizeof text);
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = format;
  column.cx = width;
  column.pszText = text;
  column.iSubItem = index;
  SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(index), reinterpret_cast<LPARAM>(&column));
}

BOOL CenterWindow(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return FALSE;
  Box box{r.left, r.top, r.right, r.bottom};
  Box parentBox{};
  // A window without a parent, or whose parent's rectangle cannot be read, is centred with a null
  // parent box.
  const Box* parent = nullptr;
  if (HWND p = GetParent(window)) {
    RECT pr;
    if (GetWindowRect(p, &pr)) {
      parentBox = {pr.left, pr.top, pr.right, pr.bottom};
      parent = &parentBox;
    }
  }
  const Point at = ComputeCenteredPosition(box, parent, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // SWP_NOSIZE keeps the window's size; only its position changes.
  return SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

LONG DeleteRegistryTree(HKEY key, const char* subkey) {
  // An empty or null subkey is refused, so the call never deletes `key` itself.
  if (!subkey || !*subkey) return ERROR_BADKEY;
  HKEY opened;
  LONG result = RegOpenKeyExA(key, subkey, 0, KEY_ALL_ACCESS, &opened);
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    char child[257];
    DWORD length = sizeof child;
    // Index 0 every time: each child found is deleted before the next pass, so index 0 is always
    // the next child still there.
    result = RegEnumKeyExA(opened, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) {
      // The key is deleted through its parent once it has no children. Any failure stops the walk
      // and returns its code, leaving the children already deleted gone.
      result = RegDeleteKeyA(key, subkey);
      break;
    }
    if (result != ERROR_SUCCESS) break;
    result = DeleteRegistryTree(opened, child);
    if (result != ERROR_SUCCESS) break;
  }
  RegCloseKey(opened);
  return result;
}

void* GrowGlobalBuffer(void* block, SIZE_T size) {
  // A null block is allocated anew as movable memory and returned locked.
  if (!block) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size);
    return handle ? GlobalLock(handle) : nullptr;
  }
  HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  HGLOBAL grown = GlobalReAlloc(handle, size, GMEM_MOVEABLE);
  // When the reallocation fails, the old block is locked again at its old size with its contents.
  return GlobalLock(grown ? grown : handle);
}

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // A length of MAX_PATH or more means the path did not fit.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  // Room for the backslash and the terminator; longer names give null.
  if (std::strlen(name) + length + 2 > sizeof path) return nullptr;
  std::strcat(path, "\\");
  std::strcat(path, name);
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the module's own folder the one searched for its
  // dependencies.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, PadMessageLines(text ? text : "").c_str(), caption, type);
}

void ShowUiStringError(HWND owner, UINT id) {
  char text[600];
  LoadUiString(id, text, sizeof text);
  // A null caption makes MessageBox show its default "Error" title.
  ShowMessageBox(owner, text, nullptr, MB_OK | MB_ICONERROR);
}

int ShowWin32Error(HWND owner, DWORD code, const char* caption, UINT type) {
  char system[261] = "";
  // If FormatMessage fails, `system` stays empty and only the code is shown.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, system, sizeof system,
                 nullptr);
  char text[400];
  // The code is printed as a signed int, so codes above 0x7FFFFFFF appear negative.
  std::snprintf(text, sizeof text, "Error Win32 %d : %s", int(code), system);
  return ShowMessageBox(owner, text, caption, type);
}

}  // namespace kesgui
