#include "work_folders.h"

#include "engine_bridge.h"
#include "logic/work_folders.h"

namespace kesgui {
namespace {
// The settings' temporary folder (the system's unless one is chosen), with a backslash at its end.
std::string TemporaryFolder(const MainView& view) {
  std::string folder;
  if (view.selectTempPath && view.tempPath[0]) {
    folder = view.tempPath;
  } else {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH) return {};
    folder.assign(temp, length);
  }
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

bool ProcessRunning(std::uint32_t process) {
  HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (!handle) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: running
  const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  CloseHandle(handle);
  return running;
}

void RemoveLeftoversIn(const std::string& folder) {
  if (folder.empty()) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::uint32_t self = GetCurrentProcessId();
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (!IsLeftoverWorkFolder(entry.cFileName, self, ProcessRunning)) continue;
    const std::u16string path = AnsiToWide(folder + entry.cFileName);
    RemoveFolderTree(std::wstring(path.begin(), path.end()));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}
}  // namespace

void RemoveFolderTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (isFolder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveFolderTree(path);
      } else if (isFolder) {
        RemoveDirectoryW(path.c_str());
      } else {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

void RemoveLeftoverWorkFolders(const MainView& view) {
  char system[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof system, system);
  std::string systemFolder = length == 0 || length > MAX_PATH ? std::string() : std::string(system, length);
  if (!systemFolder.empty() && systemFolder.back() != '\\') systemFolder += '\\';
  RemoveLeftoversIn(systemFolder);
  const std::string chosen = TemporaryFolder(view);
  if (lstrcmpiA(chosen.c_str(), systemFolder.c_str()) != 0) RemoveLeftoversIn(chosen);
}

EngineWorkFolder::EngineWorkFolder(const MainView& view) : view_(view) {
  const std::string base = TemporaryFolder(view);
  if (base.empty()) return;
  static std::uint32_t counter = GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = base + WorkFolderName(WorkFolderKind::Add, GetCurrentProcessId(), ++counter);
    if (CreateDirectoryA(folder.c_str(), nullptr)) {
      folder_ = folder;
      PushEngineSettings(folder_.c_str(), true, view.selectTempMemSize != 0, view.tempMemSize);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

EngineWorkFolder::~EngineWorkFolder() {
  if (folder_.empty()) return;
  PushEngineSettings(view_.tempPath, view_.selectTempPath != 0, view_.selectTempMemSize != 0, view_.tempMemSize);
  const std::u16string wide = AnsiToWide(folder_);
  RemoveFolderTree(std::wstring(wide.begin(), wide.end()));
}

}  // namespace kesgui
