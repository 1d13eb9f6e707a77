/*
 * Registers .ksw archives with the shell and an uninstall entry, and removes an installation.
 * UninstallProgram deletes registry keys first, then the files the installer recorded under the
 * settings key, then the program's own files and the "kstrwn*" modules beside it. It ends with
 * StartSelfDeleteBatch, because the running program cannot delete itself or its folder. That step
 * writes a batch into the temporary folder and starts it hidden and suspended, for a process that
 * outlives this one. GetUninstallRootKey picks the hive the uninstall entry is written to and
 * looked for in.
 */
#include "association.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logic/path_parts.h"
#include "logic/uninstall_rules.h"
#include "settings_store.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
constexpr const char* kClassName = "Kestrowan";
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrowan";
// The reads null-terminate a string value at index min(size, 254), so one character of the 255
// stays for the terminator.
constexpr DWORD kRecordedTextCapacity = 255;  // bookkeeping texts hold at most 254 characters
constexpr unsigned kBatchTries = 60;          // about a minute for the program to end

// Files of this and earlier builds that an installation may have left in the program's folder.
const char* const kProgramFiles[] = {
    "kesgui.url",    "kestrowan-support.url", "WHATSNEW.TXT",  "WHATNEWS.TXT", "WASNEU.TXT",
    "QUOINEUF.TXT",  "README.TXT",            "FILE_ID.DIZ",   "Auteur.txt",   "VENDOR.DOC",
    "zephview.txt",  "zephview.chm",          "kesgui.exe",    "kesgui.chm",   "wkesgui.exe",
    "wkesgui.chm",   "kescon.exe",            "kestrowan.exe", "kestrowan.chm", "zephtrk.exe",
    "wzephtrk.exe",  "wzephtrk.chm",          "README.TXT",    "kesgui.url",   "kesgui.chm",
};

// Empty when the call fails or the path fills the buffer (length >= MAX_PATH means it may be cut
// short). Callers test for empty before building commands from it.
std::string ProgramPath() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  path[length] = '\0';
  return path;
}

// The program's folder with its trailing backslash.
std::string ProgramFolder() {
  std::string path = ProgramPath();
  // FindFileNamePart points just past the last backslash, so cutting there keeps it:
  // "C:\Prog\kesgui.exe" gives "C:\Prog\".
  path.resize(std::size_t(FindFileNamePart(path.c_str()) - path.c_str()));
  return path;
}

void DeleteFileForcibly(const std::string& path) {
  // Clearing the attributes first lets DeleteFileA remove a read-only file. Both calls' failures
  // are ignored, so a missing file is simply skipped.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}
}  // namespace

bool IsFileAssociationRegistered() {
  char value[260];
  LONG size = sizeof value;
  // Only the class key's default value is queried, so a ".ksw" key alone does not count as
  // registered.
  return RegQueryValueA(HKEY_CLASSES_ROOT, kClassName, value, &size) == ERROR_SUCCESS;
}

// On a Win9x system (GetWin9xKind nonzero) the entry goes under HKEY_LOCAL_MACHINE; otherwise it
// goes under the same hive as the settings.
HKEY GetUninstallRootKey() { return GetWin9xKind() != 0 ? HKEY_LOCAL_MACHINE : GetSettingsRootKey(); }

LONG RegisterFileAssociation() {
  const std::string program = ProgramPath();
  if (program.empty()) return ERROR_BAD_PATHNAME;
  // The RegSetValueA results are not checked. Only failing to create the uninstall key changes the
  // return value, and it is then always ERROR_ACCESS_DENIED.
  RegSetValueA(HKEY_CLASSES_ROOT, kClassName, REG_SZ, kClassName, DWORD(std::strlen(kClassName)));
  // Both the program path and "%1" are quoted, so paths with blanks reach the program as single
  // arguments.
  const std::string open = "\"" + program + "\" \"%1\"";
  RegSetValueA(HKEY_CLASSES_ROOT, "Kestrowan\\shell\\open\\command", REG_SZ, open.c_str(), DWORD(open.size()));
  const std::string icon = program + ",0";
  RegSetValueA(HKEY_CLASSES_ROOT, "Kestrowan\\DefaultIcon", REG_SZ, icon.c_str(), DWORD(icon.size()));
  RegSetValueA(HKEY_CLASSES_ROOT, ".ksw", REG_SZ, kClassName, DWORD(std::strlen(kClassName)));
  HKEY key = nullptr;
  if (RegCreateKeyExA(GetUninstallRootKey(), kUninstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return ERROR_ACCESS_DENIED;
  WriteRegistryText(key, "DisplayName", kClassName);
  const std::string uninstall = "\"" + program + "\" /uninstall";
  WriteRegistryText(key, "UninstallString", uninstall.c_str());
  WriteRegistryNumber(key, "NoModify", 1);
  WriteRegistryNumber(key, "NoRepair", 1);
  // ERROR_SUCCESS when everything up to closing the key worked.
  return RegCloseKey(key);
}

bool RemoveExtensionAssociation() {
  char value[260] = "";
  LONG size = sizeof value;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, ".ksw", value, &size) == ERROR_SUCCESS) {
    value[sizeof value - 1] = '\0';
    // A missing or empty value, or one naming this class or "Zephtrack", counts as ours. Any other
    // class name leaves ".ksw" untouched and returns false.
    if (value[0] && lstrcmpiA(value, kClassName) != 0 && lstrcmpiA(value, "Zephtrack") != 0) return false;
  }
  DeleteRegistryTree(HKEY_CLASSES_ROOT, ".ksw");
  return true;
}

int UninstallProgram() {
  HKEY hive = GetUninstallRootKey();
  HKEY key;
  // The entry is looked for in the expected hive first, then in HKEY_LOCAL_MACHINE in case it was
  // written there.
  if (RegOpenKeyExA(hive, kUninstallKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    DeleteRegistryTree(hive, kUninstallKey);
  } else if (hive != HKEY_LOCAL_MACHINE && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey);
  }
  RemoveExtensionAssociation();
  DeleteRegistryTree(HKEY_CLASSES_ROOT, kClassName);
  const std::string folder = ProgramFolder();
  const HKEY settingsHive = GetSettingsRootKey();
  if (RegOpenKeyExA(settingsHive, kSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char name[64];
    char text[kRecordedTextCapacity];
    // Shortcuts and the program group the installer recorded: absolute shortcut paths only.
    const unsigned count = [&] {
      DWORD type = 0, size = sizeof text;
      if (RegQueryValueExA(key, "NumberOfDeleteWhenUninstall", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return ~0u;
      if (type == REG_DWORD && size == 4) {
        DWORD n;
        std::memcpy(&n, text, 4);
        return unsigned(n);
      }
      if (type == REG_SZ) {
        text[size < sizeof text ? size : sizeof text - 1] = '\0';
        return ParseDeleteCount(text);
      }
      return 0u;
    }();
    if (count != ~0u) {
      for (unsigned i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "DeleteWhenUninstall%u", i);
        ReadRegistryText(key, name, text, sizeof text, "");
        // The first empty entry ends the list, even if the count is higher.
        if (!text[0]) break;
        if (IsDeletableShortcut(text)) DeleteFileForcibly(text);
      }
      ReadRegistryText(key, "RemoveDirWhenUninstall", text, sizeof text, "");
      if (text[0] && IsRemovableFolder(text)) RemoveDirectoryA(text);  // removes only an empty folder
    }
    // Files of the program's folder, by bare name only.
    for (int i = 0;; ++i) {
      std::snprintf(name, sizeof name, "KestrowanFile%d", i);
      ReadRegistryText(key, name, text, sizeof text, "");
      if (!text[0]) break;
      // Only bare names are joined to the program folder, so an entry cannot point outside it.
      if (IsBareFileName(text)) DeleteFileForcibly(folder + text);
    }
    RegDeleteKeyA(key, kClassName);
    RegCloseKey(key);
  }
  DeleteRegistryTree(settingsHive, kSettingsKey);
  const std::string self = ProgramPath();
  // The running program is skipped by a case-insensitive path compare; the batch removes it once
  // it has ended.
  for (const char* file : kProgramFiles) {
    const std::string path = folder + file;
    if (lstrcmpiA(path.c_str(), self.c_str()) != 0) DeleteFileForcibly(path);
  }
  std::vector<std::string> modules;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "kstrwn*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The names are collected first and deleted after FindClose, so the search is not run over a
      // folder that is changing. At most 254 are kept.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && modules.size() < 254) modules.push_back(folder + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  for (const std::string& module : modules) DeleteFileForcibly(module);
  StartSelfDeleteBatch();
  // Returns 1 whether or not any step failed.
  return 1;
}

bool StartSelfDeleteBatch() {
  const std::string program = ProgramPath();
  std::string folder = ProgramFolder();
  if (program.empty() || folder.size() < 2) return false;
  // "C:\Prog\" becomes "C:\Prog", while "C:\" keeps its backslash because it is only 3 characters
  // long.
  if (folder.size() > 3) folder.pop_back();  // no trailing backslash beyond the root
  char system[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryA(system, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH) return false;
  char temp[MAX_PATH];
  const DWORD tempLength = GetTempPathA(MAX_PATH, temp);
  if (tempLength == 0 || tempLength >= MAX_PATH) return false;
  char batch[MAX_PATH];
  // GetTempFileNameA creates an empty "kunXXXX.tmp". It is renamed to ".bat" so cmd will run it,
  // and deleted if the rename fails.
  if (!GetTempFileNameA(temp, "kun", 0, batch)) return false;  // a unique name, created empty
  std::string batchPath = batch;
  const std::string renamed = batchPath.substr(0, batchPath.find_last_of('.')) + ".bat";
  if (!MoveFileExA(batch, renamed.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(batch);
    return false;
  }
  batchPath = renamed;
  const std::string text = BuildUninstallBatch(program, folder, std::string(system) + "\\ping.exe", kBatchTries);
  HANDLE file = CreateFileA(batchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A partial write counts as failure and removes the batch.
  const BOOL ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  if (!ok) {
    DeleteFileA(batchPath.c_str());
    return false;
  }
  // The batch runs in the temporary folder by its bare name ("kunXXXX.bat"): no path on the command line,
  // where cmd would expand '%'.
  const std::string command = "\"" + std::string(system) + "\\cmd.exe\" /d /c " + std::string(FindFileNamePart(batchPath.c_str()));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  // CreateProcessA may write into the command line, so it gets a modifiable copy rather than the
  // string's buffer.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const std::string cmd = std::string(system) + "\\cmd.exe";
  // The batch starts suspended at idle priority, with the temporary folder as its working folder
  // so the bare name resolves.
  if (!CreateProcessA(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                      temp, &startup, &info)) {
    DeleteFileA(batchPath.c_str());
    return false;
  }
  // The batch thread is left at idle while this thread and process are raised. This program then
  // gets the processor ahead of the batch while it ends, and only then is the batch resumed. The
  // handles are closed without waiting for it.
  SetThreadPriority(info.hThread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return true;
}

}  // namespace kesgui
