/*
 * Finds the installer's payload archives, measures them and unpacks them into the target folder.
 * LoadPayloadList reads a list of items from a string resource; each item is either the running
 * executable itself or a file pattern beside it. Each archive found is mapped read-only and walked
 * by ProcessZipView, first without unpacking to record its uncompressed size and, for the own
 * payload, its file names. ComputeRequiredBytes and InstallPayloadArchives load that list on first
 * use, then walk the archives again using the target volume's cluster size. InstallPayloadArchives
 * unpacks through DiskSink, which writes temporary files and renames them, while the install page
 * shows progress and messages keep being pumped.
 */
#include "payload_list.h"

#include <commctrl.h>

#include <memory>

#include "../core/error_codes.h"
#include "../core/free_space.h"
#include "../core/path_join.h"
#include "../core/payload_items.h"
#include "../core/zip_reader.h"
#include "resource_ids.h"
#include "setup_data.h"

namespace {

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A read-only mapping of a whole file.
class MappedFile {
 public:
  ~MappedFile() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  // A file of size 0 fails with *error set to 0, since an empty file cannot be mapped; on any
  // failure the destructor still closes whatever was opened.
  bool Open(const std::string& path, DWORD* error) {
    file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS,
                        nullptr);
    LARGE_INTEGER size;
    if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) return Fail(error);
    size_ = uint64_t(size.QuadPart);
    if (size_ == 0) {
      *error = 0;
      return false;
    }
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping_) return Fail(error);
    // Maps the whole file; ProcessZipView then finds the ZIP at its end.
    view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    return view_ ? true : Fail(error);
  }
  const uint8_t* view() const { return view_; }
  uint64_t size() const { return size_; }

 private:
  static bool Fail(DWORD* error) {
    *error = GetLastError();
    return false;
  }
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  const uint8_t* view_ = nullptr;
  uint64_t size_ = 0;
};

// Writes each entry under a temporary name in its final folder; only a complete entry whose size and CRC
// passed replaces the final name, so a failing entry never destroys an earlier installation's file.
class DiskSink : public packlaunch::ZipEntrySink {
 public:
  explicit DiskSink(InstallProgress* progress) : progress_(progress) {}
  ~DiskSink() override { Abort(); }

  bool MakeFolder(const std::string& path, uint32_t* error) override {
    if (MakeDirectoryPath(path)) return true;
    *error = GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    return false;
  }
  bool Begin(const packlaunch::ZipEntryTarget& entry, uint32_t* error) override {
    char temp[MAX_PATH];
    std::string folder(packlaunch::FolderPart(entry.path));
    // The temporary file sits in the entry's final folder, so MoveFileExA later replaces the final
    // name on the same volume; with unique 0 GetTempFileNameA also creates the file, which
    // CreateFileA then truncates.
    if (!GetTempFileNameA(folder.c_str(), "pkl", 0, temp)) return Fail(error);
    temp_ = temp;
    final_ = entry.path;
    entry_ = entry;
    file_ = CreateFileA(temp, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      // The error is saved first because the calls inside Abort can change the last error.
      uint32_t e = GetLastError();
      Abort();
      *error = e;
      return false;
    }
    return true;
  }
  bool Write(const uint8_t* data, size_t n, uint32_t* error) override {
    DWORD written = 0;
    // A short write also counts as a failure.
    if (!WriteFile(file_, data, DWORD(n), &written, nullptr) || written != n) return Fail(error);
    return true;
  }
  bool Commit(uint32_t* error) override {
    // The handle is closed first so that setting the time stamp and renaming can open the file; a
    // failed time stamp does not stop the commit.
    bool closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!closed) return Fail(error);
    SetFileTimeFromDos(temp_.c_str(), entry_.dos_date, entry_.dos_time);
    if (!MoveFileExA(temp_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING)) return Fail(error);
    // Cleared once the file is moved, so a later Abort does not delete the installed file.
    temp_.clear();
    if (progress_) progress_->installed.push_back(entry_.name);
    return true;
  }
  // Does nothing when no entry is open, so the destructor's call after a commit has no effect.
  void Abort() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!temp_.empty()) DeleteFileA(temp_.c_str());
    temp_.clear();
  }
  bool Progress(uint64_t archive_done, uint64_t, uint32_t, uint32_t, const std::string& name) override {
    if (!progress_) return true;
    PumpMessages();
    // The page may be gone (the wizard closed): stop instead of drawing into a destroyed window.
    if (!IsWindow(progress_->page)) return false;
    progress_->entry = name;
    // archive_done counts only this archive, because archive_bytes_before is 0; finished_archives
    // adds the archives completed before it.
    progress_->done = progress_->finished_archives + archive_done;
    return ShowInstallProgress(progress_);
  }

 private:
  static bool Fail(uint32_t* error) {
    *error = GetLastError();
    return false;
  }
  InstallProgress* progress_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string temp_, final_;
  packlaunch::ZipEntryTarget entry_;
};

}  // namespace

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

BOOL ShowInstallProgress(InstallProgress* progress) {
  HWND page = progress->page;
  if (!IsWindow(page)) return FALSE;
  SetDlgItemTextA(page, IDC_INSTALL_FILE, progress->entry.c_str());
  uint32_t percent = packlaunch::ProgressPercent(progress->done, progress->total);
  // The bar's range is set to 0..100 on every update, so it needs no setup elsewhere.
  SendDlgItemMessageA(page, IDC_INSTALL_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageA(page, IDC_INSTALL_PROGRESS, PBM_SETPOS, percent, 0);
  char text[32];
  wsprintfA(text, "%u %%", percent);
  SetDlgItemTextA(page, IDC_INSTALL_PERCENT, text);
  return TRUE;
}

BOOL MakeDirectoryPath(const std::string& path) {
  // Tries the whole path first; only if that fails are the parents created one by one, and the
  // final create or folder check alone decides the result.
  if (path.empty() || IsFolder(path)) return TRUE;
  if (CreateDirectoryA(path.c_str(), nullptr) || IsFolder(path)) return TRUE;
  for (size_t i = 0; i < path.size(); ++i) {
    // Example "C:\a\b\c": the backslash at index 2 (the drive root) is skipped by i < 3, and those
    // at 4 and 6 create "C:\a" and "C:\a\b"; doubled backslashes are never split.
    if (path[i] != '\\' || i < 3 || path[i - 1] == '\\' || (i + 1 < path.size() && path[i + 1] == '\\')) continue;
    std::string prefix = path.substr(0, i);
    // Failures here are ignored, because the last call reports the outcome.
    if (!IsFolder(prefix)) CreateDirectoryA(prefix.c_str(), nullptr);
  }
  return CreateDirectoryA(path.c_str(), nullptr) || IsFolder(path);
}

BOOL SetFileTimeFromDos(const char* path, WORD dos_date, WORD dos_time) {
  // Write access is needed to set the times.
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  FILETIME local, utc;
  // ZIP DOS times are local time, so they are converted to UTC; the creation and last-write times
  // get the entry's time, and the last-access time is left alone.
  BOOL ok = DosDateTimeToFileTime(dos_date, dos_time, &local) && LocalFileTimeToFileTime(&local, &utc) &&
            SetFileTime(file, &utc, nullptr, &utc);
  CloseHandle(file);
  return ok;
}

BOOL GetClusterAndFreeSpace(const std::string& folder, uint64_t* free_bytes, DWORD* cluster_size) {
  *free_bytes = 0;
  *cluster_size = 0;
  // An empty result means no folder could be chosen, and both outputs stay 0.
  std::string query = packlaunch::FreeSpaceQueryFolder(folder, IsFolder);
  if (query.empty()) return FALSE;
  char volume[MAX_PATH];
  if (GetVolumePathNameA(query.c_str(), volume, MAX_PATH)) {
    DWORD sectors, bytes, free_clusters, clusters;
    // Cluster size is sectors per cluster times bytes per sector; when it is unknown it stays 0,
    // which the ZIP walk counts as 1.
    if (GetDiskFreeSpaceA(volume, &sectors, &bytes, &free_clusters, &clusters)) *cluster_size = sectors * bytes;
  }
  ULARGE_INTEGER available, total, total_free;
  // The free bytes are those available to the calling user.
  if (!GetDiskFreeSpaceExA(query.c_str(), &available, &total, &total_free)) return FALSE;
  *free_bytes = available.QuadPart;
  return TRUE;
}

BOOL ProcessZipArchive(const std::string& path, DWORD cluster_size, uint64_t* rounded, uint64_t* raw, BOOL unpack,
                       const std::string& target_folder, InstallProgress* progress, BOOL skip_programs,
                       DWORD* error, const std::vector<std::string>* kept_names, std::vector<std::string>* names) {
  *rounded = *raw = 0;
  *error = 0;
  MappedFile file;
  // An empty archive fails here with *error set to 0.
  if (!file.Open(path, error)) return FALSE;
  DiskSink sink(progress);
  packlaunch::ZipWalk walk;
  walk.unpack = unpack;
  walk.skip_programs = skip_programs;
  walk.kept_names = kept_names;
  walk.cluster_size = cluster_size;
  walk.target_folder = target_folder;
  walk.sink = &sink;
  walk.archive_bytes_before = 0;
  packlaunch::ZipTotals totals;
  uint32_t code = 0;
  char line[64];
  BOOL ok = packlaunch::ProcessZipView(file.view(), file.size(), walk, &totals, &code);
  // The entry count goes to the debugger even when the walk failed.
  wsprintfA(line, "Total of file : %lu\n", static_cast<unsigned long>(totals.entries));
  OutputDebugStringA(line);
  *error = code;
  *rounded = totals.rounded;
  *raw = totals.raw;
  // The names are moved out only when the caller asks for them.
  if (names) *names = std::move(totals.names);
  return ok;
}

BOOL PayloadList::LoadPayloadList() {
  std::string text = LoadText(instance_, IDS_PAYLOAD);
  for (const std::string& item : packlaunch::SplitPayloadItems(text)) AddPayloadArchives(item);
  // Set even when an item finds no archive, so the list is loaded only once.
  loaded_ = true;
  return TRUE;
}

BOOL PayloadList::AddPayloadArchives(const std::string& item) {
  char module[MAX_PATH], full[MAX_PATH];
  char* name_part = nullptr;
  DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
  // A result of MAX_PATH means the path was truncated.
  if (n == 0 || n >= MAX_PATH) return FALSE;
  DWORD m = GetFullPathNameA(module, MAX_PATH, full, &name_part);
  if (m == 0 || m >= MAX_PATH) return FALSE;
  std::string self(full);
  std::string folder(packlaunch::FolderPart(self));
  std::vector<PayloadArchive> found;
  // The item "|" is the running installer itself, the own payload, whose program files are kept;
  // every other item is a pattern in the installer's folder, and its matches are side archives.
  if (item == "|") {
    found.push_back({self, 0, false});
  } else {
    std::string pattern;
    if (!packlaunch::JoinPathBounded(&pattern, packlaunch::kMaxPathChars, folder, item)) return FALSE;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    do {
      // Only plain files whose own name matches (the search also matches short aliases).
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (!packlaunch::MatchesPattern(item, data.cFileName)) continue;
      std::string path;
      if (packlaunch::JoinPathBounded(&path, packlaunch::kMaxPathChars, folder, data.cFileName))
        found.push_back({path, 0, true});
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  for (PayloadArchive& archive : found) {
    uint64_t rounded = 0, raw = 0;
    DWORD error = 0;
    // The own payload comes first in the list: its names are known before any side archive is measured.
    std::vector<std::string> names;
    // Measured with cluster 0, so only raw matters here; a failed measurement is not rejected, and
    // the archive is added with whatever raw size was counted before the failure.
    ProcessZipArchive(archive.path, 0, &rounded, &raw, FALSE, std::string(), nullptr, archive.skip_programs, &error,
                      KeptNames(archive), &names);
    // Names from every own-payload archive are collected into own_names_.
    if (!archive.skip_programs) own_names_.insert(own_names_.end(), names.begin(), names.end());
    archive.bytes = raw;
    total_ += raw;
    archives_.push_back(archive);
  }
  // FALSE only when the item matched nothing.
  return found.empty() ? FALSE : TRUE;
}

uint64_t PayloadList::ComputeRequiredBytes(const std::string& target_folder) {
  if (!loaded_) LoadPayloadList();
  uint64_t free_bytes = 0;
  DWORD cluster = 0;
  // On failure cluster stays 0, which the walk counts as 1 byte, so the sizes are not rounded.
  GetClusterAndFreeSpace(target_folder, &free_bytes, &cluster);
  uint64_t sum = 0;
  for (const PayloadArchive& archive : archives_) {
    uint64_t rounded = 0, raw = 0;
    DWORD error = 0;
    // An archive that fails to measure adds nothing to the sum.
    if (ProcessZipArchive(archive.path, cluster, &rounded, &raw, FALSE, std::string(), nullptr, archive.skip_programs,
                          &error, KeptNames(archive)))
      sum += rounded;
  }
  return sum;
}

BOOL PayloadList::InstallPayloadArchives(const std::string& target_folder, HWND install_page, DWORD* error) {
  if (!loaded_) LoadPayloadList();
  *error = 0;
  uint64_t free_bytes = 0;
  DWORD cluster = 0;
  GetClusterAndFreeSpace(target_folder, &free_bytes, &cluster);
  // The target folder must exist before any entry is unpacked.
  if (!MakeDirectoryPath(target_folder)) {
    *error = GetLastError();
    return FALSE;
  }
  InstallProgress progress;
  progress.page = install_page;
  // total_ is the raw size measured while loading, so the percentage compares raw bytes done with
  // the raw bytes of all archives.
  progress.total = total_;
  for (const PayloadArchive& archive : archives_) {
    progress.entry.clear();
    // Shows the archive's starting point before its first entry is reached.
    progress.done = progress.finished_archives;
    ShowInstallProgress(&progress);
    uint64_t rounded = 0, raw = 0;
    BOOL unpacked = ProcessZipArchive(archive.path, cluster, &rounded, &raw, TRUE, target_folder, &progress,
                                      archive.skip_programs, error, KeptNames(archive));
    // Copied after every archive, including a failing one, so the caller sees each file already
    // committed.
    installed_ = progress.installed;
    // Stops at the first failing archive; files from earlier archives stay installed.
    if (!unpacked) return FALSE;
    // Adds this run's raw size, matching the raw byte counts that the next archive's progress
    // builds on.
    progress.finished_archives += raw;
  }
  return TRUE;
}
