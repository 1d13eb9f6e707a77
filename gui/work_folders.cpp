#include "work_folders.h"

#include "engine_bridge.h"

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

std::wstring Wide(const std::string& ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

// The owner holds its folder open sharing reading only: no one can write to the handle's folder or delete
// it. A take-over opens the folder for writing, sharing reading and writing (the removal looks into it).
// So each excludes the other: a folder held cannot be taken over, a folder taken over cannot be held.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY, kHoldSharing = FILE_SHARE_READ;
constexpr DWORD kTakeAccess = FILE_ADD_FILE, kTakeSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Empties the folder (links inside it are removed, never followed); the folder itself stays.
void EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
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

void RemoveLeftoversIn(const std::string& folder) {
  if (folder.empty()) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::wstring path = Wide(folder + entry.cFileName);
    HANDLE taken = INVALID_HANDLE_VALUE;
    const auto takeOver = [&] {
      taken = CreateFileW(path.c_str(), kTakeAccess, kTakeSharing, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      return taken != INVALID_HANDLE_VALUE;
    };
    if (!IsLeftoverWorkFolder(entry.cFileName, takeOver)) continue;
    // Emptied while taken, so that a process that made the folder just now and was about to hold it makes
    // another instead; removed once let go of (a folder cannot be removed while a handle of it is open).
    EmptyFolder(path);
    CloseHandle(taken);
    RemoveDirectoryW(path.c_str());
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}
}  // namespace

void RemoveFolderTree(const std::wstring& folder) {
  EmptyFolder(folder);
  RemoveDirectoryW(folder.c_str());
}

HeldWorkFolder::HeldWorkFolder(WorkFolderKind kind, std::wstring base) {
  if (base.empty()) return;
  if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
  static std::uint32_t counter = GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = WorkFolderName(kind, GetCurrentProcessId(), ++counter);
    const std::wstring folder = base + std::wstring(name.begin(), name.end());
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      if (GetLastError() != ERROR_ALREADY_EXISTS) return;
      continue;
    }
    hold_ = CreateFileW(folder.c_str(), kHoldAccess, kHoldSharing, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Not held: another kesgui took the new folder for a leftover before this one held it, and removes it.
    if (hold_ == INVALID_HANDLE_VALUE) continue;
    path_ = folder;
    return;
  }
}

HeldWorkFolder::~HeldWorkFolder() {
  if (hold_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(hold_);  // a folder held open cannot be removed
  RemoveFolderTree(path_);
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
  auto folder = std::make_unique<HeldWorkFolder>(WorkFolderKind::Add, Wide(base));
  if (folder->Path().empty()) return;
  folder_ = std::move(folder);
  const std::u16string path(folder_->Path().begin(), folder_->Path().end());
  PushEngineSettings(WideToAnsi(path).c_str(), true, view.selectTempMemSize != 0, view.tempMemSize);
}

EngineWorkFolder::~EngineWorkFolder() {
  if (!folder_) return;
  PushEngineSettings(view_.tempPath, view_.selectTempPath != 0, view_.selectTempMemSize != 0, view_.tempMemSize);
  folder_.reset();
}

}  // namespace kesgui
