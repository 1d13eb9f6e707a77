// Shell helpers: icon index and type name of a file by its extension (asked once per extension), the
// folder icons, an extension's description from the registry, the shell's version and its folder chooser.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

namespace kesgui {

struct ExtensionInfo {
  std::string extension;
  HIMAGELIST imageList = nullptr;
  HICON icon = nullptr;
  int iconIndex = 0;
  char typeName[80] = "";
  bool filled = false;
};

DWORD GetDllVersion(HMODULE module);
int GetFileTypeInfo(const char* name, bool flag);
bool LookupExtensionInfo(const char* name, bool isExtension, ExtensionInfo* out);
bool LoadFolderIcons();
bool GetFileTypeName(const char* name, bool isExtension, bool* filled, char* typeName, int capacity);
bool DrawFileIcon(HDC dc, const char* name, bool isExtension, int x, int y, bool openFolder);
bool GetExtensionDescription(const char* extension, char* text, LONG capacity);
bool BrowseForFolder(HWND owner, char* path, const char* title);
// The folder chooser of the extraction, the base folder and the temporary folder: path (MAX_PATH bytes at
// least) is the start folder and receives the chosen one. A folder typed in its edit box wins over the
// highlighted one: a relative name is taken in the highlighted folder, a missing folder is made after a
// question, a name that cannot be a folder is refused with a box (the chooser stays open).
bool ChooseFolder(HWND owner, char* path);
void AddToRecentDocuments(UINT flags, const void* item);
bool IsNewShell();
// Number of entries of the extension cache (for tests of the cache).
std::size_t ExtensionCacheSize();

}  // namespace kesgui
