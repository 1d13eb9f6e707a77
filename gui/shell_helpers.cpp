#include "shell_helpers.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <vector>

#include "logic/path_parts.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

struct ShellHelperState {
  bool folderIconsLoaded = false;
  std::vector<ExtensionInfo> cache;
  bool ready = false;
  bool newShell = false;
  DWORD shellVersion = 0;
  HMODULE comctl32 = nullptr;
  HMODULE shell32 = nullptr;
  ExtensionInfo folderClosed;
  ExtensionInfo folderOpen;
};

bool SystemVersionAbove394() {
  const DWORD v = GetVersion();
  const int major = LOBYTE(LOWORD(v)), minor = HIBYTE(LOWORD(v));
  return major > 3 || (major == 3 && minor > 94);
}

ShellHelperState* LoadShellLibraries() {
  auto* state = new ShellHelperState;
  state->comctl32 = LoadSystemLibrary("comctl32.dll");
  state->shell32 = LoadSystemLibrary("shell32.dll");
  state->shellVersion = GetDllVersion(state->shell32);
  state->ready = true;
  state->newShell = SystemVersionAbove394();
  return state;
}

void FreeShellHelpers(ShellHelperState* state) {
  if (!state) return;
  if (state->comctl32) FreeLibrary(state->comctl32);
  if (state->shell32) FreeLibrary(state->shell32);
  delete state;
}

// Built before WinMain, freed at exit.
struct StateHolder {
  ShellHelperState* state = LoadShellLibraries();
  ~StateHolder() { FreeShellHelpers(state); }
} g_shell;

ShellHelperState& State() { return *g_shell.state; }

void AskShell(const char* name, DWORD attributes, UINT flags, ExtensionInfo* entry) {
  SHFILEINFOA info{};
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOALIGNMENTFAULTEXCEPT);
  entry->imageList = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(name, attributes, &info, sizeof info, flags));
  SetErrorMode(oldMode);
  entry->icon = info.hIcon;
  entry->iconIndex = info.iIcon;
  lstrcpynA(entry->typeName, info.szTypeName, sizeof entry->typeName);
  entry->filled = true;
}
}  // namespace

DWORD GetDllVersion(HMODULE module) {
  if (!module) return 0;
  auto get = reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetVersion")));
  if (!get) return 0;
  DLLVERSIONINFO info{};
  info.cbSize = sizeof info;
  if (FAILED(get(&info))) return 0;
  return (info.dwMajorVersion << 16) | (info.dwMinorVersion & 0xFFFF);
}

bool LookupExtensionInfo(const char* name, bool isExtension, ExtensionInfo* out) {
  ShellHelperState& state = State();
  const std::string extension = ExtractExtension(name, isExtension);
  for (const ExtensionInfo& entry : state.cache) {
    if (lstrcmpA(entry.extension.c_str(), extension.c_str()) == 0) {
      *out = entry;
      return true;
    }
  }
  ExtensionInfo entry;
  entry.extension = extension;
  const std::string dotted = "." + extension;
  AskShell(dotted.c_str(), FILE_ATTRIBUTE_NORMAL,
           SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON, &entry);
  state.cache.push_back(entry);
  *out = entry;
  return true;
}

bool LoadFolderIcons() {
  ShellHelperState& state = State();
  if (state.folderIconsLoaded) return true;
  char windows[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, MAX_PATH - 1);
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON;
  AskShell(windows, FILE_ATTRIBUTE_DIRECTORY, flags, &state.folderClosed);
  AskShell(windows, FILE_ATTRIBUTE_DIRECTORY, flags | SHGFI_OPENICON, &state.folderOpen);
  state.folderIconsLoaded = true;
  return true;
}

int GetFileTypeInfo(const char* name, bool flag) {
  ShellHelperState& state = State();
  if (!state.ready) return 0;
  LoadFolderIcons();
  if (name) {
    ExtensionInfo entry;
    LookupExtensionInfo(name, flag, &entry);
    return entry.iconIndex;
  }
  return flag ? state.folderOpen.iconIndex : state.folderClosed.iconIndex;
}

bool GetFileTypeName(const char* name, bool isExtension, bool* filled, char* typeName, int capacity) {
  ShellHelperState& state = State();
  if (!state.newShell) return false;
  ExtensionInfo entry;
  if (name) {
    LookupExtensionInfo(name, isExtension, &entry);
  } else {
    LoadFolderIcons();
    entry = state.folderClosed;
  }
  if (typeName && capacity > 0) lstrcpynA(typeName, entry.typeName, capacity);
  if (filled) *filled = entry.filled;
  return true;
}

bool DrawFileIcon(HDC dc, const char* name, bool isExtension, int x, int y, bool openFolder) {
  ShellHelperState& state = State();
  if (!state.newShell) return false;
  ExtensionInfo entry;
  LookupExtensionInfo(name ? name : "", isExtension, &entry);
  LoadFolderIcons();
  const int index = openFolder ? state.folderOpen.iconIndex : entry.iconIndex;
  ImageList_Draw(entry.imageList, index, dc, x, y, ILD_TRANSPARENT);
  return true;
}

bool GetExtensionDescription(const char* extension, char* text, LONG capacity) {
  char key[MAX_PATH];
  if (std::strlen(extension) + 2 > sizeof key) return false;
  key[0] = '.';
  std::strcpy(key + 1, extension);
  char className[MAX_PATH];
  LONG size = sizeof className;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key, className, &size) != ERROR_SUCCESS) return false;
  className[sizeof className - 1] = '\0';
  size = capacity;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, className, text, &size) != ERROR_SUCCESS) return false;
  if (capacity > 0) text[capacity - 1] = '\0';
  return true;
}

namespace {
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  return int(GuardedCall(0, [&]() -> LRESULT {
    if (message == BFFM_INITIALIZED) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
  }));
}
}  // namespace

namespace {
bool RunFolderChooser(HWND owner, char* path, const char* title, UINT flags) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  char display[MAX_PATH];
  lstrcpynA(display, path, MAX_PATH);
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = flags;
  info.lpfn = BrowseFolderCallback;
  info.lParam = reinterpret_cast<LPARAM>(path);
  bool chosen = false;
  if (LPITEMIDLIST item = SHBrowseForFolderA(&info)) {
    chosen = SHGetPathFromIDListA(item, path) != FALSE;
    allocator->Free(item);
  }
  allocator->Release();
  return chosen;
}
}  // namespace

bool BrowseForFolder(HWND owner, char* path, const char* title) {
  ShellHelperState& state = State();
  if (!state.ready) return false;
  return RunFolderChooser(owner, path, title,
                          BIF_RETURNONLYFSDIRS | (state.shellVersion >= 0x50000 ? BIF_NEWDIALOGSTYLE : 0));
}

bool ChooseFolder(HWND owner, char* path) {
  constexpr UINT kFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
  return RunFolderChooser(owner, path, nullptr, kFlags);
}

void AddToRecentDocuments(UINT flags, const void* item) {
  if (State().ready) SHAddToRecentDocs(flags, item);
}

bool IsNewShell() { return State().newShell; }
std::size_t ExtensionCacheSize() { return State().cache.size(); }

}  // namespace kesgui
