/*
 * Wraps the Windows shell for file type icons and names and for the folder chooser. A static
 * holder loads comctl32 and shell32 before WinMain and records the shell's version and whether the
 * system is newer than 3.94. Every entry point reads that shared state through State(). Type
 * lookups keep a per-extension cache filled by SHGetFileInfoA, and the closed and open folder
 * icons are fetched once. RunFolderChooser drives SHBrowseForFolderA through BrowseFolderCallback;
 * when the chooser has an edit box it is subclassed so that AcceptTypedFolder checks its OK, and
 * the folder that call accepts wins over the chooser's own answer.
 */
#include "shell_helpers.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/resource_ids.h"
#include "logic/format_fill.h"
#include "logic/path_parts.h"
#include "logic/typed_folder.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

// Process-wide state behind State(); the cache only grows and is searched linearly on each lookup.
struct ShellHelperState {
  bool folderIconsLoaded = false;
  std::vector<ExtensionInfo> cache;
  bool ready = false;
  // Gates type names and icon drawing; it comes from the system version, not from the shell DLL.
  bool newShell = false;
  // shell32's version as packed by GetDllVersion, 0 when unknown.
  DWORD shellVersion = 0;
  HMODULE comctl32 = nullptr;
  HMODULE shell32 = nullptr;
  ExtensionInfo folderClosed;
  ExtensionInfo folderOpen;
};

// GetVersion keeps the major version in the low byte of its low word and the minor version in the
// high byte; 4.0 and 3.95 give true, 3.94 gives false.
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
  // ready is set whether or not either library loaded.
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
  // Filled during static initialisation of this file.
  ShellHelperState* state = LoadShellLibraries();
  ~StateHolder() { FreeShellHelpers(state); }
} g_shell;

// Every entry point goes through this; it depends on the holder having been built.
ShellHelperState& State() { return *g_shell.state; }

void AskShell(const char* name, DWORD attributes, UINT flags, ExtensionInfo* entry) {
  SHFILEINFOA info{};
  // The error mode keeps a probe of an unready drive from showing a system error box, and it is
  // restored at once.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOALIGNMENTFAULTEXCEPT);
  // With SHGFI_SYSICONINDEX the return value is the system image list's handle, which is kept for
  // drawing.
  entry->imageList = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(name, attributes, &info, sizeof info, flags));
  SetErrorMode(oldMode);
  entry->icon = info.hIcon;
  entry->iconIndex = info.iIcon;
  lstrcpynA(entry->typeName, info.szTypeName, sizeof entry->typeName);
  // Marked filled even when the shell call failed, leaving the fields it did not set empty.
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
  // Major version in the high 16 bits, minor in the low: version 5.0 gives 0x50000, and 6.1 gives
  // 0x60001.
  return (info.dwMajorVersion << 16) | (info.dwMinorVersion & 0xFFFF);
}

bool LookupExtensionInfo(const char* name, bool isExtension, ExtensionInfo* out) {
  ShellHelperState& state = State();
  const std::string extension = ExtractExtension(name, isExtension);
  for (const ExtensionInfo& entry : state.cache) {
    // lstrcmpA compares case-sensitively, so differently cased extensions get separate entries.
    if (lstrcmpA(entry.extension.c_str(), extension.c_str()) == 0) {
      *out = entry;
      return true;
    }
  }
  ExtensionInfo entry;
  entry.extension = extension;
  const std::string dotted = "." + extension;
  // SHGFI_USEFILEATTRIBUTES lets the shell answer from ".ext" alone, without any such file
  // existing.
  AskShell(dotted.c_str(), FILE_ATTRIBUTE_NORMAL,
           SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON, &entry);
  state.cache.push_back(entry);
  *out = entry;
  // Always true; a failed shell query still yields a cached, empty entry.
  return true;
}

bool LoadFolderIcons() {
  ShellHelperState& state = State();
  if (state.folderIconsLoaded) return true;
  char windows[MAX_PATH] = "";
  // The Windows folder serves as a sample directory; with SHGFI_USEFILEATTRIBUTES only the
  // directory attribute and the icon state matter.
  GetWindowsDirectoryA(windows, MAX_PATH - 1);
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON;
  AskShell(windows, FILE_ATTRIBUTE_DIRECTORY, flags, &state.folderClosed);
  AskShell(windows, FILE_ATTRIBUTE_DIRECTORY, flags | SHGFI_OPENICON, &state.folderOpen);
  state.folderIconsLoaded = true;
  return true;
}

// With a name, flag tells whether the name is already an extension, and the result is its icon
// index. Without a name, flag picks the open folder icon over the closed one. Returns 0 when the
// state is not ready.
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
  // Returns false on the older system without touching the outputs; a null name gives the folder's
  // type name.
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
  // openFolder takes the open folder's index but still draws from the image list the extension
  // lookup returned.
  const int index = openFolder ? state.folderOpen.iconIndex : entry.iconIndex;
  ImageList_Draw(entry.imageList, index, dc, x, y, ILD_TRANSPARENT);
  return true;
}

bool GetExtensionDescription(const char* extension, char* text, LONG capacity) {
  char key[MAX_PATH];
  // The key needs room for the leading dot and the terminator: "txt" becomes ".txt".
  if (std::strlen(extension) + 2 > sizeof key) return false;
  key[0] = '.';
  std::strcpy(key + 1, extension);
  char className[MAX_PATH];
  LONG size = sizeof className;
  // The extension key's default value names its class, and the class's own default value is the
  // description.
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key, className, &size) != ERROR_SUCCESS) return false;
  className[sizeof className - 1] = '\0';
  size = capacity;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, className, text, &size) != ERROR_SUCCESS) return false;
  // Terminated at capacity in case the stored text filled the buffer.
  if (capacity > 0) text[capacity - 1] = '\0';
  return true;
}

namespace {
// One run of the folder chooser: its start folder, the folder it highlights (with the name it shows for it
// in the edit box) and, once OK was pressed, the folder chosen by this program. The chooser's own answer
// is used only when the chosen folder is empty.
struct FolderChooserRun {
  // Points into RunFolderChooser's own copy, which lives as long as the chooser.
  const char* startFolder = nullptr;
  bool typedFolder = false;  // the chooser has an edit box whose text wins
  std::string highlighted;
  std::string shownName;
  // Empty until this program accepts an OK; cleared again on every OK and on Cancel.
  std::string chosen;
  // The chooser's original procedure, restored at WM_NCDESTROY.
  WNDPROC chooserProcedure = nullptr;
  bool unicode = false;  // the chooser's window is a Unicode one (its procedure is called as such)
};

// Window property that ties the chooser window to its run for FolderChooserProcedure.
constexpr char kChooserRunProperty[] = "KesguiFolderChooserRun";

bool IsAnsiLead(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

// A UI string (the program's own when the language module lacks it) with its "%s" places filled in turn.
std::string FolderText(UINT id, const std::vector<std::string>& values) {
  char format[512];
  // The format stays empty when neither the language module nor the built-in table has the string.
  if (LoadUiString(id, format, sizeof format) <= 0 && LoadBuiltInString(id, format, sizeof format) <= 0) format[0] = 0;
  return FillFormat(format, {{"s", values, false}});
}

std::string SystemErrorText(DWORD code) {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string result = text;
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  return result;
}

PathKind ProbePath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
}

// Makes the missing folders in order; false (after an error box) when one cannot be made.
bool CreateFolders(HWND owner, const std::string& folder, const std::vector<std::string>& create) {
  for (const std::string& step : create) {
    // A step that already exists as a folder counts as made.
    if (CreateDirectoryA(step.c_str(), nullptr) || ProbePath(step) == PathKind::kFolder) continue;
    const DWORD error = GetLastError();
    ShowMessageBox(owner, FolderText(IDS_FOLDER_NOT_CREATED, {folder, SystemErrorText(error)}).c_str(), nullptr,
                   MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

// The chooser's OK: the folder typed in its edit box wins over the highlighted one. Returns false when the
// chooser must stay open (the user declined to create the folder, or it was refused with a box).
bool AcceptTypedFolder(HWND chooser, FolderChooserRun& run) {
  char typed[1024] = "";
  // The edit box is found by its window class; when there is none the typed text stays empty.
  if (HWND edit = FindWindowExA(chooser, nullptr, "Edit", nullptr)) GetWindowTextA(edit, typed, sizeof typed);
  // PlanTypedFolder decides from the typed text, the highlighted folder and its shown name,
  // probing paths and lead bytes through the two functions passed in.
  const TypedFolderPlan plan = PlanTypedFolder(typed, run.highlighted, run.shownName, MAX_PATH, ProbePath, IsAnsiLead);
  switch (plan.step) {
    case TypedFolderStep::kUseHighlighted:
    // Both cases take the planned path as the chosen folder.
    case TypedFolderStep::kUse:
      run.chosen = plan.path;
      return true;
    case TypedFolderStep::kAskCreate: {
      const std::string question = FolderText(IDS_FOLDER_CREATE_QUESTION, {plan.path});
      const std::string caption = FolderText(IDS_FOLDER_CREATE_CAPTION, {});
      if (ShowMessageBox(chooser, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
      // Missing folders are made only after a Yes.
      if (!CreateFolders(chooser, plan.path, plan.create)) return false;
      run.chosen = plan.path;
      return true;
    }
    case TypedFolderStep::kRefuseFile:
      ShowMessageBox(chooser, FolderText(IDS_FOLDER_IS_FILE, {plan.path}).c_str(), nullptr, MB_OK | MB_ICONERROR);
      return false;
    case TypedFolderStep::kRefuseName:
      ShowMessageBox(chooser, FolderText(IDS_FOLDER_NAME_INVALID, {plan.path}).c_str(), nullptr, MB_OK | MB_ICONERROR);
      return false;
    case TypedFolderStep::kRefuseNoRoot:
      ShowMessageBox(chooser,
                     FolderText(IDS_FOLDER_NOT_CREATED, {plan.path, SystemErrorText(ERROR_PATH_NOT_FOUND)}).c_str(),
                     nullptr, MB_OK | MB_ICONERROR);
      return false;
  }
  return false;
}

// The chooser's window, subclassed to take its OK (the button or Enter) before the chooser does.
LRESULT CALLBACK FolderChooserProcedure(HWND chooser, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = static_cast<FolderChooserRun*>(GetPropA(chooser, kChooserRunProperty));
  // Without the property the window is not, or is no longer, subclassed by this run.
  if (!run) return DefDlgProcA(chooser, message, wParam, lParam);
  const WNDPROC next = run->chooserProcedure;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) run->chosen.clear();
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
    run->chosen.clear();  // only what this OK takes counts
    const bool accepted = GuardedCall(0, [&]() -> LRESULT { return AcceptTypedFolder(chooser, *run); }) != 0;
    // Returning 0 swallows the OK so the chooser stays open, with focus back in the edit box.
    if (!accepted) {
      if (HWND edit = FindWindowExA(chooser, nullptr, "Edit", nullptr)) SetFocus(edit);
      return 0;
    }
  }
  const bool unicode = run->unicode;
  // The procedure is restored with the same A or W setter that installed it, and the property is
  // dropped, before the message is passed on.
  if (message == WM_NCDESTROY) {
    const auto restore = reinterpret_cast<LONG_PTR>(next);
    unicode ? SetWindowLongPtrW(chooser, GWLP_WNDPROC, restore) : SetWindowLongPtrA(chooser, GWLP_WNDPROC, restore);
    RemovePropA(chooser, kChooserRunProperty);
  }
  // The original procedure is called with the character set it was installed with.
  return unicode ? CallWindowProcW(next, chooser, message, wParam, lParam)
                 : CallWindowProcA(next, chooser, message, wParam, lParam);
}

int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data) {
  return int(GuardedCall(0, [&]() -> LRESULT {
    auto* run = reinterpret_cast<FolderChooserRun*>(data);
    switch (message) {
      case BFFM_INITIALIZED:
        // Subclassing happens only for choosers with an edit box, and only when the property could
        // be set first.
        if (run->typedFolder && SetPropA(window, kChooserRunProperty, run)) {
          run->unicode = IsWindowUnicode(window) != FALSE;
          const auto procedure = reinterpret_cast<LONG_PTR>(FolderChooserProcedure);
          const LONG_PTR previous = run->unicode ? SetWindowLongPtrW(window, GWLP_WNDPROC, procedure)
                                                 : SetWindowLongPtrA(window, GWLP_WNDPROC, procedure);
          run->chooserProcedure = reinterpret_cast<WNDPROC>(previous);
        }
        // TRUE tells the chooser that lParam is a path rather than an item list.
        SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(run->startFolder));
        return 0;
      case BFFM_SELCHANGED: {
        const auto item = reinterpret_cast<LPCITEMIDLIST>(lParam);
        char path[MAX_PATH] = "";
        // The highlighted path and the shown name are recorded for AcceptTypedFolder; an item with
        // no file system path gives an empty path.
        run->highlighted = item && SHGetPathFromIDListA(item, path) ? path : "";
        SHFILEINFOA info{};
        run->shownName = item && SHGetFileInfoA(reinterpret_cast<const char*>(item), 0, &info, sizeof info,
                                                SHGFI_PIDL | SHGFI_DISPLAYNAME)
                             ? info.szDisplayName
                             : "";
        return 0;
      }
      case BFFM_VALIDATEFAILEDA:
      case BFFM_VALIDATEFAILEDW:
        // The chooser could not take the edit box's text itself: close it when this program has taken the
        // folder already, keep it open otherwise (never fall back to the highlighted folder).
        return run->chosen.empty() ? 1 : 0;
      default:
        return 0;
    }
  }));
}

bool RunFolderChooser(HWND owner, char* path, const char* title, UINT flags) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  char display[MAX_PATH];
  // The start folder is copied because display doubles as the chooser's display-name buffer and
  // gets overwritten.
  lstrcpynA(display, path, MAX_PATH);
  const std::string start = display;
  FolderChooserRun run;
  run.startFolder = start.c_str();
  run.typedFolder = (flags & BIF_EDITBOX) != 0;
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = flags;
  info.lpfn = BrowseFolderCallback;
  info.lParam = reinterpret_cast<LPARAM>(&run);
  bool chosen = false;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  // A folder accepted by this program wins; otherwise the chooser's own answer is converted to a
  // path.
  if (!run.chosen.empty()) {
    lstrcpynA(path, run.chosen.c_str(), MAX_PATH);
    chosen = true;
  } else if (item) {
    chosen = SHGetPathFromIDListA(item, path) != FALSE;
  }
  // The item list belongs to the shell allocator and is freed through it.
  if (item) allocator->Free(item);
  allocator->Release();
  return chosen;
}
}  // namespace

bool BrowseForFolder(HWND owner, char* path, const char* title) {
  ShellHelperState& state = State();
  if (!state.ready) return false;
  // Without an edit box the typed-folder handling stays off; the new dialog style is requested
  // only with shell32 5.0 or later (0x50000).
  return RunFolderChooser(owner, path, title,
                          BIF_RETURNONLYFSDIRS | (state.shellVersion >= 0x50000 ? BIF_NEWDIALOGSTYLE : 0));
}

bool ChooseFolder(HWND owner, char* path) {
  // The edit box and validation turn on the subclassed OK handling; the settings dialog uses this
  // call for the temporary folder.
  constexpr UINT kFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
  return RunFolderChooser(owner, path, nullptr, kFlags);
}

void AddToRecentDocuments(UINT flags, const void* item) {
  // Does nothing when the shared state is not ready.
  if (State().ready) SHAddToRecentDocs(flags, item);
}

bool IsNewShell() { return State().newShell; }
std::size_t ExtensionCacheSize() { return State().cache.size(); }

}  // namespace kesgui
