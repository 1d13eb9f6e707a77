/*
 * Writes the installation's registry records and shell shortcuts, and runs the installation
 * itself. RunInstallation unpacks the payload into the target folder through PayloadList; on
 * success it calls InstallShortcutsAndRegistry, then starts the final program and waits for it to
 * end. InstallShortcutsAndRegistry chooses the settings key and builds the desktop and Start-menu
 * shortcuts row by row from the string table with CreateShellLink. It records each link, a newly
 * created group folder and the installed file names as values in that key. RegKey holds each open
 * key, and FindPreviousInstallFolder reads the registered open command to locate an earlier
 * installation.
 */
#include "shortcuts.h"

#include <objbase.h>
#include <prsht.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "../core/path_join.h"
#include "../core/target_folder.h"
#include "payload_list.h"
#include "resource_ids.h"
#include "setup_data.h"

using packlaunch::IsAbsolutePath;

// Closes any key held before, so one RegKey can be reused. The key is created when missing and
// opened with full access.
BOOL RegKey::Create(HKEY hive, const char* subkey) {
  Close();
  return RegCreateKeyExA(hive, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr) ==
         ERROR_SUCCESS;
}

BOOL RegKey::Open(HKEY hive, const char* subkey) {
  Close();
  if (RegOpenKeyExA(hive, subkey, 0, KEY_ALL_ACCESS, &key_) == ERROR_SUCCESS) return TRUE;
  key_ = nullptr;
  return FALSE;
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

BOOL RegKey::SetNumber(const char* name, DWORD value) {
  // Both writers fail without touching the registry when no key is open; 4 is the size of a DWORD.
  return key_ && RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
}

BOOL RegKey::SetText(const char* name, const char* text) {
  return key_ && RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1)) ==
                     ERROR_SUCCESS;
}

// On success the last byte of the buffer is forced to 0, so a value that fills the buffer without
// a terminator still ends inside it. Any failure, including a value of another type, copies the
// fallback when one is given and still returns FALSE.
BOOL RegKey::QueryText(const char* name, char* out, DWORD size, const char* fallback) {
  DWORD type = 0, n = size;
  if (key_ && RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &n) == ERROR_SUCCESS &&
      type == REG_SZ) {
    out[size - 1] = 0;
    return TRUE;
  }
  if (fallback) lstrcpynA(out, fallback, int(size));
  return FALSE;
}

// Each step runs only if the ones before it succeeded, and the first failing HRESULT is returned.
// Arguments are set only when non-empty. The run-as flag is set or cleared explicitly, and a
// failure to read or write it does not fail the shortcut.
HRESULT CreateShellLink(const char* target, const char* link, const char* description, const char* arguments,
                        BOOL run_as_admin) {
  IShellLinkA* shell_link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&shell_link));
  if (FAILED(hr)) return hr;
  hr = shell_link->SetPath(target);
  if (SUCCEEDED(hr)) hr = shell_link->SetDescription(description);
  if (SUCCEEDED(hr) && arguments && *arguments) hr = shell_link->SetArguments(arguments);
  if (SUCCEEDED(hr)) {
    IShellLinkDataList* data_list = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&data_list)))) {
      DWORD flags = 0;
      if (SUCCEEDED(data_list->GetFlags(&flags)))
        data_list->SetFlags(run_as_admin ? (flags | SLDF_RUNAS_USER) : (flags & ~DWORD(SLDF_RUNAS_USER)));
      data_list->Release();
    }
    IPersistFile* file = nullptr;
    hr = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      WCHAR wide[MAX_PATH];
      // IPersistFile::Save takes a wide path, so the link path is first converted from the ANSI
      // code page.
      if (MultiByteToWideChar(CP_ACP, 0, link, -1, wide, MAX_PATH))
        hr = file->Save(wide, TRUE);
      else
        hr = HRESULT_FROM_WIN32(GetLastError());
      file->Release();
    }
  }
  shell_link->Release();
  return hr;
}

// Returns 0 when it created the folder, ERROR_ALREADY_EXISTS when the folder was already there,
// and otherwise the error of the last attempt. After a first failure, each ancestor is created
// from left to right: for C:\A\B the scan starts past C:\, creates C:\A and then retries C:\A\B.
// Doubled backslashes are passed over.
DWORD MakeDirectoryTree(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return error;
  std::string p(path);
  for (size_t i = 3; i < p.size(); ++i)
    if (p[i] == '\\' && p[i - 1] != '\\') CreateDirectoryA(p.substr(0, i).c_str(), nullptr);
  return CreateDirectoryA(path, nullptr) ? 0 : GetLastError();
}

namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A shell folder from the "Shell Folders" values, else from the shell itself; empty when neither gives an
// absolute path (a relative one would put shortcuts into the current folder and record them for deletion).
std::string ShellFolder(RegKey* folders, const char* value, int csidl) {
  char path[MAX_PATH] = {};
  if (!folders->QueryText(value, path, sizeof path, nullptr) || !IsAbsolutePath(path)) {
    path[0] = 0;
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) path[0] = 0;
  }
  return IsAbsolutePath(path) ? std::string(path) : std::string();
}

// Creates the shortcuts of one kind (rows in the string table) in a folder and records each one made.
void MakeShortcutRows(SetupData* setup, UINT count_text, UINT first_row, const std::string& folder, RegKey* key,
                      DWORD* recorded) {
  HINSTANCE inst = setup->instance;
  // The row count is a string-table text; a missing or non-numeric entry gives 0 rows.
  int rows = atoi(LoadText(inst, count_text).c_str());
  for (int i = 0; i < rows; ++i) {
    // Rows are 10 ids apart, and each row is read around its id: id-1 is the file in the target
    // folder, id the shortcut name, id+1 run as administrator, id+2 Vista or later only, id+3 the
    // arguments. With first_row 500, the second row reads ids 509 to 513.
    UINT id = first_row + 10 * UINT(i);
    if (LoadYesNoString(inst, id + 2) && !IsWindowsVistaOrLater()) continue;
    std::string file = LoadText(inst, id - 1), name = LoadText(inst, id), args = LoadText(inst, id + 3);
    std::string target, link;
    // A row whose paths would exceed the limit, or whose link path is not absolute, is skipped
    // without being recorded.
    if (!packlaunch::JoinPathBounded(&target, packlaunch::kMaxPathChars, setup->target_folder, file) ||
        !packlaunch::JoinPathBounded(&link, packlaunch::kMaxPathChars, folder, name + ".lnk") || !IsAbsolutePath(link))
      continue;
    HRESULT hr = CreateShellLink(target.c_str(), link.c_str(), name.c_str(), args.c_str(), LoadYesNoString(inst, id + 1));
    if (FAILED(hr)) continue;
    char value[64];
    // The value name is a string-table format filled with the running count. Desktop and group
    // rows share that count, so their values never reuse a number.
    wsprintfA(value, LoadText(inst, IDS_DELETE_VALUE).c_str(), static_cast<unsigned>(*recorded));
    key->SetText(value, link.c_str());
    ++*recorded;
  }
}

// Records the files written into the target folder itself as "KestrowanFile%d" (bare names), so that the
// uninstall removes every one of them and not only the names it knows; the program started at the end is
// left to the uninstall's own batch. Values left by an earlier installation beyond the new count go.
void RecordInstalledFiles(SetupData* setup, RegKey* key) {
  std::string program = LoadText(setup->instance, IDS_FINAL_PROGRAM);
  std::vector<std::string> names;
  for (const std::string& name : setup->payload->installed_files()) {
    // Only bare names count: a name with a separator or a drive colon lies in a subfolder, and the
    // final program is left out. Duplicates are dropped without regard to case, keeping the first
    // spelling.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos || lstrcmpiA(name.c_str(), program.c_str()) == 0)
      continue;
    bool seen = false;
    for (const std::string& other : names) seen = seen || lstrcmpiA(other.c_str(), name.c_str()) == 0;
    if (!seen) names.push_back(name);
  }
  char value[64];
  for (size_t i = 0; i < names.size(); ++i) {
    wsprintfA(value, "KestrowanFile%d", static_cast<int>(i));
    key->SetText(value, names[i].c_str());
  }
  // Stale values are deleted upward from the new count until a delete fails. With 5 values before
  // and 3 names now, KestrowanFile3 and KestrowanFile4 are removed and the loop stops at 5.
  for (size_t i = names.size();; ++i) {
    wsprintfA(value, "KestrowanFile%d", static_cast<int>(i));
    if (RegDeleteValueA(key->key(), value) != ERROR_SUCCESS) break;
  }
}

}  // namespace

BOOL InstallShortcutsAndRegistry(SetupData* setup) {
  // With neither shortcut chosen, nothing is written to the registry, not even the installed file
  // list. Every path through this function returns TRUE.
  if (!setup->desktop_shortcut && !setup->start_menu_shortcut) return TRUE;
  HINSTANCE inst = setup->instance;
  HKEY hive = setup->all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  std::string settings = LoadText(inst, IDS_SETTINGS_KEY);
  RegKey own, folders, machine;
  own.Create(hive, settings.c_str());
  // Without the Shell Folders key no shortcut folder can be found, so nothing is recorded,
  // although the settings key may already have been created above.
  if (!folders.Open(hive, kShellFolders)) return TRUE;
  RegKey* key = &own;
  // A per-user installation writes into the machine's settings key instead when that key opens and
  // already holds the marker value, so the records stay in one place.
  if (!setup->all_users && machine.Open(HKEY_LOCAL_MACHINE, settings.c_str()) &&
      RegQueryValueExA(machine.key(), "KestrowanUseRegistry", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
    key = &machine;
  key->SetText("KestrowanUseRegistry", "TRUE");
  DWORD recorded = 0;
  if (setup->desktop_shortcut) {
    std::string desktop = ShellFolder(&folders, setup->all_users ? "Common Desktop" : "Desktop",
                                      setup->all_users ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
    if (!desktop.empty()) MakeShortcutRows(setup, IDS_DESKTOP_ROWS, IDS_DESKTOP_FIRST_ROW, desktop, key, &recorded);
  }
  if (setup->start_menu_shortcut) {
    std::string programs = ShellFolder(&folders, setup->all_users ? "Common Programs" : "Programs",
                                       setup->all_users ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    std::string group;
    if (!programs.empty() &&
        packlaunch::JoinPathBounded(&group, packlaunch::kMaxPathChars - 20, programs, setup->program_group)) {
      // The group folder is recorded for removal only when this run created it. A folder that
      // already existed still gets the shortcuts but is not recorded.
      DWORD made = MakeDirectoryTree(group.c_str());
      if (made == 0) key->SetText(LoadText(inst, IDS_REMOVE_DIR_VALUE).c_str(), group.c_str());
      if (made == 0 || made == ERROR_ALREADY_EXISTS)
        MakeShortcutRows(setup, IDS_GROUP_ROWS, IDS_GROUP_FIRST_ROW, group, key, &recorded);
    }
  }
  // The count written is the number of shortcuts actually created and recorded, numbered from 0 by
  // MakeShortcutRows.
  key->SetNumber(LoadText(inst, IDS_DELETE_COUNT_VALUE).c_str(), recorded);
  RecordInstalledFiles(setup, key);
  return TRUE;
}

BOOL FindPreviousInstallFolder(std::string* folder) {
  char command[260] = {};
  LONG size = sizeof command;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, "Kestrowan\\shell\\open\\command", command, &size) != ERROR_SUCCESS)
    return FALSE;
  // The value read need not end within the buffer, so the last byte is forced to 0 before parsing.
  command[sizeof command - 1] = 0;
  return packlaunch::ParsePreviousInstallFolder(command, folder);
}

BOOL RunInstallation(SetupData* setup, HWND page) {
  HINSTANCE inst = setup->instance;
  HCURSOR old_cursor = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
  DWORD error = 0;
  // The installation runs on this thread under the wait cursor, and ConfirmCancel refuses
  // cancelling while it runs.
  BOOL ok = setup->payload->InstallPayloadArchives(setup->target_folder, page, &error);
  SetCursor(old_cursor);
  if (!ok) {
    std::string message = LoadText(inst, IDS_WRITE_ERROR);
    char* system_text = nullptr;
    // The system's description of the error is added when one exists; otherwise only its number is
    // added, and an error of 0 adds nothing.
    if (error && FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<char*>(&system_text), 0, nullptr)) {
      message += "\n";
      message += system_text;
      LocalFree(system_text);
    } else if (error) {
      char code[32];
      wsprintfA(code, "\n(error %lu)", static_cast<unsigned long>(error));
      message += code;
    }
    MessageBoxA(page, message.c_str(), nullptr, MB_ICONWARNING);
  } else {
    SendDlgItemMessageA(page, IDC_INSTALL_PROGRESS, PBM_SETPOS, 100, 0);
    SetDlgItemTextA(page, IDC_INSTALL_PERCENT, "100 %");
    SetDlgItemTextA(page, IDC_INSTALL_FILE, "");
    InstallShortcutsAndRegistry(setup);
    std::string program = LoadText(inst, IDS_FINAL_PROGRAM), path;
    if (!program.empty() && packlaunch::JoinPathBounded(&path, packlaunch::kMaxPathChars, setup->target_folder, program)) {
      // The program path is quoted so spaces in the target folder keep it one argument. The
      // program runs in the target folder, and this thread waits for it to end before the page
      // reports that setup is done.
      std::string command = "\"" + path + "\" " + LoadText(inst, IDS_FINAL_ARGUMENTS);
      STARTUPINFOA si = {};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi = {};
      if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, setup->target_folder, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
    }
    SetDlgItemTextA(page, IDC_INSTALL_FILE, LoadText(inst, IDS_SETUP_DONE).c_str());
  }
  // Finish is offered whether or not the installation succeeded.
  SetWizardButtons(page, PSWIZB_FINISH);
  return ok;
}
