// The Win32 helper layer of kesgui: system version tests, UI strings from the current language module,
// file-dialog preparation, menu and window helpers, registry trees, system libraries by full path, and the
// guard that keeps C++ exceptions out of Windows.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <exception>

namespace kesgui {

int GetWin9xKind();
bool IsNtFamily();
bool IsWindowsAbove5();
// The system's version as major << 8 | minor.
unsigned GetSystemVersionWord();
bool EnableVisualStyles();

// The UI string source: the current language module (or the program), its code page.
void SetUiStringSource(HINSTANCE module, UINT codePage);
HINSTANCE GetUiModule();
HINSTANCE GetProgramInstance();
void SetProgramInstance(HINSTANCE instance);

// Loads a UI string, converted with the UI code page; id 0 gives the empty text. A string of a language
// module that holds other printf conversions than the built-in one is replaced by the built-in one.
int LoadUiString(UINT id, char* buffer, int capacity);
// The same from the program's own (English) strings.
int LoadBuiltInString(UINT id, char* buffer, int capacity);

void BuildFileFilter(UINT id, char* buffer, std::size_t capacity);
void InitOpenFileName(OPENFILENAMEA* record, HWND owner, UINT filterId, char* filter, std::size_t filterCapacity,
                      char* file, DWORD fileCapacity);
BOOL InsertMenuUi(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text);
BOOL CenterWindow(HWND window);
// Inserts column `index` of a list view: its heading the UI string textId, its width and alignment (LVCFMT_*).
void InsertListColumn(HWND list, int index, UINT textId, int width, int format);
LONG DeleteRegistryTree(HKEY key, const char* subkey);
void* GrowGlobalBuffer(void* block, SIZE_T size);

// A module of the system folder, loaded by its full path (never searched for by name).
HMODULE LoadSystemLibrary(const char* name);

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
int ShowWin32Error(HWND owner, DWORD code, const char* caption, UINT type);
// An error box (no caption of its own) with string `id` of the language module.
void ShowUiStringError(HWND owner, UINT id);

// Runs a window or dialog procedure body; an exception is reported to the debugger output and turned into
// the given result, never passed on to Windows.
template <typename Body>
LRESULT GuardedCall(LRESULT onException, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    OutputDebugStringA("kesgui: exception in a window procedure: ");
    OutputDebugStringA(e.what());
    OutputDebugStringA("\n");
  } catch (...) {
    OutputDebugStringA("kesgui: unknown exception in a window procedure\n");
  }
  return onException;
}

}  // namespace kesgui
