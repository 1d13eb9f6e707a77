/*
 * Proves that a local folder holds the files one version of an archive records. Each file is
 * checked for existence, size and stored checksums, and success records the folder in
 * main.baseFolder. CheckBaseFolder builds one CheckRun per call. ScanFeatures first notes whether
 * any record carries MD5 or SHA-1. CheckVersionAgainstFolder then walks a version's files through
 * CheckLocalFile, which hashes each local path once and caches the result, so trying several
 * versions does not read a file again. The remaining functions choose which folder and version to
 * try on opening, on command, or before extraction, and decide when a cancel closes the archive.
 */
#include "base_folder_check.h"

#include <cstring>
#include <map>
#include <string>

#include "archive_view.h"
#include "archive_state.h"
#include "engine_bridge.h"
#include "lang/resource_ids.h"
#include "local_file_hash.h"
#include "shell_helpers.h"
#include "win32_helpers.h"
#include "window_refresh.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#endif

namespace kesgui {
namespace {
// The comparison message of a failed file; true when the user chose Cancel.
bool AskLoadAnyway(MainWindow& main, int result, const std::wstring& localPath, const std::wstring& recordedName) {
  // The message is filled with the local path, the stored name and the text for the result code.
  char format[600], reason[200];
  LoadUiString(IDS_COMPARE_ERROR, format, sizeof format);
  LoadUiString(LocalFileReasonString(result), reason, sizeof reason);
  const std::string text = FillCompareMessage(format, WideToAnsi(localPath.c_str()), WideToAnsi(recordedName.c_str()), reason);
  return ShowMessageBox(main.view.mainWindow, text.c_str(), nullptr, MB_ICONERROR | MB_OKCANCEL) == IDCANCEL;
}

#ifdef KESGUI_WITH_ENGINE
// Paths compared as the file system does: without regard to case.
struct PathLess {
  // An ordinal, case-insensitive compare, so "C:\A.TXT" and "c:\a.txt" share one cache entry.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};
using LocalFileCache = std::map<std::wstring, LocalCacheEntry, PathLess>;

// The digest bytes are copied whatever their flags say; the has* flags tell which ones count.
FileChecksums RecordOf(const DirectoryInfoFile& file) {
  FileChecksums record;
  record.size = file.size;
  record.hasCrc = file.hasCRC != 0;
  record.crc = file.crc;
  record.hasMd5 = file.hasMD5 != 0;
  record.hasSha1 = file.hasSHA1 != 0;
  record.hasSha256 = file.hasSHA256 != 0;
  std::memcpy(record.md5, file.md5, 16);
  std::memcpy(record.sha1, file.sha1, 20);
  std::memcpy(record.sha256, file.sha256, 32);
  return record;
}

// State shared by every version tried in one CheckBaseFolder call: the folder, the hash cache, the
// digest needs and the Cancel answer.
struct CheckRun {
  MainWindow& main;
  std::wstring folder;
  LocalFileCache cache;
  bool anyMd5 = false, anySha1 = false;
  bool cancelled = false;
};

// Whether some stored file (identical ones left out) has an MD5 or a SHA-1.
void ScanFeatures(const ksw::AllVersionInfos& table, CheckRun& run) {
  for (std::uint32_t v = 0; v < table.count; ++v) {
    const DirectoryInfo* info = table.infos[v];
    for (std::uint32_t f = 0; info && f < info->fileCount; ++f) {
      std::uint32_t status = 0;
      const TagList* tags = info->fileTagLists ? info->fileTagLists[f] : nullptr;
      // A file whose tag 8 reads 2 is skipped.
      if (tags && ksw::GetTagU32(tags, 8, &status) && status == 2) continue;
      run.anyMd5 = run.anyMd5 || info->files[f].hasMD5;
      run.anySha1 = run.anySha1 || info->files[f].hasSHA1;
    }
  }
}

bool CheckLocalFile(CheckRun& run, const DirectoryInfoFile& file, bool ask) {
  const std::u16string name = file.name ? std::u16string(file.name) : std::u16string();
  const std::u16string joined =
      JoinLocalPath(std::u16string(reinterpret_cast<const char16_t*>(run.folder.c_str())), name);
  const std::wstring path(joined.begin(), joined.end());
  const FileChecksums record = RecordOf(file);
  int result;
  auto cached = run.cache.find(path);
  if (cached != run.cache.end()) {
    result = CachedResult(cached->second, record);
  } else {
    // WantedDigests also uses anyMd5/anySha1. A file hashed for one version then carries the
    // digests other versions' records may ask for.
    const DigestWants wants = WantedDigests(record, run.anyMd5, run.anySha1);
    FileChecksums computed;
    // Overlapped reading is used on NT-family systems (GetWin9xKind() == 0), buffered reading on
    // Win9x.
    result = GetWin9xKind() == 0 ? HashLocalFileOverlapped(path.c_str(), record.size, wants, &computed)
                                 : HashLocalFileBuffered(path.c_str(), record.size, wants, &computed);
    if (result == kLocalFileEqual) result = CompareChecksums(record, computed);
    // A size mismatch is not cached, and nothing is cached when no digest was wanted. Later
    // versions then redo those checks.
    if (wants.Any() && result != kLocalFileSizeDiffers)
      run.cache[path] = LocalCacheEntry{result != kLocalFileMissing, result != kLocalFileReadFailed, computed};
  }
  if (result != kLocalFileEqual && ask) {
    const std::wstring recorded(name.begin(), name.end());
    if (AskLoadAnyway(run.main, result, path, recorded)) run.cancelled = true;
  }
  // Cancel only sets run.cancelled; the result is still returned.
  return result == kLocalFileEqual;
}

bool CheckVersionAgainstFolder(CheckRun& run, const ksw::AllVersionInfos& table, const char* folder, std::uint32_t version,
                               bool ask) {
  if (version >= table.count || !table.infos[version]) return false;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const DirectoryInfo* info = table.infos[version];
  bool passed = true;
  // The walk stops at the first failing file, so at most one message is shown per version.
  for (std::uint32_t f = 0; passed && f < info->fileCount; ++f) passed = CheckLocalFile(run, info->files[f], ask);
  if (passed && !run.cancelled) {
    BaseFolderState& state = run.main.baseFolder;
    state.known = true;
    state.version = version;
    state.folder = folder;
    // The folder is also kept as the remembered folder that FindBaseFolderOnOpen tries silently.
    lstrcpynA(run.main.view.defaultDirPreviousVersion, folder, sizeof run.main.view.defaultDirPreviousVersion);
  }
  SetCursor(previous ? previous : LoadCursor(nullptr, IDC_ARROW));
  return passed && !run.cancelled;
}
#endif
}  // namespace

bool CheckBaseFolder(MainWindow& main, const char* folder, std::uint32_t version, bool tryOthers, bool ask,
                     bool* cancelled) {
  *cancelled = false;
#ifdef KESGUI_WITH_ENGINE
  if (!main.archive || !folder) return false;
  ksw::AllVersionInfos table(static_cast<ZtkFile*>(main.archive));
  const std::u16string wideFolder = AnsiToWide(folder);
  CheckRun run{main, std::wstring(wideFolder.begin(), wideFolder.end())};
  ScanFeatures(table, run);
  if (tryOthers) {
    if (CheckVersionAgainstFolder(run, table, folder, version, false)) return true;
    // For version 2 of 4, the order is 2, then 0, 1 and 3, all silent; the first success wins.
    for (std::uint32_t v = 0; v < table.count; ++v)
      if (v != version && CheckVersionAgainstFolder(run, table, folder, v, false)) return true;
    if (!ask) return false;
  }
  // The requested version is checked once more with ask set, so the user sees the first failing
  // file. Cached results make this second pass cheap.
  const bool proved = CheckVersionAgainstFolder(run, table, folder, version, ask);
  *cancelled = run.cancelled;
  return proved;
#else
  (void)main, (void)folder, (void)version, (void)tryOthers, (void)ask;
  return false;
#endif
}

bool BrowseBaseFolder(MainWindow& main, const char* startFolder, bool* cancelled) {
  *cancelled = false;
  char path[MAX_PATH + 1];
  lstrcpynA(path, startFolder ? startFolder : "", sizeof path);
  // Declining the chooser returns false with *cancelled still false.
  if (!ChooseFolder(main.view.mainWindow, path)) return false;
  return CheckBaseFolder(main, path, 0, true, true, cancelled);
}

namespace {
// The archive's own folder: its full path without the file name.
std::string ArchiveFolder(const MainWindow& main) {
  char full[MAX_PATH + 1];
  char* namePart = nullptr;
  const DWORD length = GetFullPathNameA(main.archivePath.c_str(), sizeof full, full, &namePart);
  if (length == 0 || length >= sizeof full) return {};
  if (namePart) *namePart = '\0';
  std::string folder = full;
  // The chooser is given "C:\dir", not "C:\dir\" (a root keeps its backslash).
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}
}  // namespace

int SpecifyBaseFolder(MainWindow& main) {
  if (!main.archive || !main.baseFolder.firstIsReference) return 0;
  bool cancelled = false;
  BrowseBaseFolder(main, ArchiveFolder(main).c_str(), &cancelled);
  // The tree is refilled whatever the outcome, since its texts show a version's base folder when
  // one is known.
  FillVersionTree(main, -1);
  if (cancelled) {
    CloseArchive(main);
    UpdateMenuState(main);
    return 0;
  }
  UpdateMenuState(main);
  return 1;
}

bool FindBaseFolderOnOpen(MainWindow& main, const char* givenFolder, const BaseFolderState* known) {
  BaseFolderState& state = main.baseFolder;
  // The state is copied before Forget clears it, because `known` may point to it.
  const BaseFolderState before = known ? *known : BaseFolderState();  // (known may be the state itself)
  state.Forget();
  state.firstIsReference = !main.versions.empty() && main.versions[0].type == 1;
  if (!state.firstIsReference) return true;
  bool cancelled = false;
  if (before.known && before.version < main.versions.size() &&
      CheckBaseFolder(main, before.folder.c_str(), before.version, false, true, &cancelled))
    return true;
  // A Cancel in the known-folder check is dropped, so the search goes on.
  cancelled = false;
  const bool ask = givenFolder != nullptr;
  const char* folder = givenFolder ? givenFolder : main.view.defaultDirPreviousVersion;
  // An empty remembered folder is not checked at all. The given folder is asked about; the
  // remembered one is tried silently.
  if (*folder && CheckBaseFolder(main, folder, 0, true, ask, &cancelled)) return true;
  if (cancelled) return false;
  char question[400], caption[200];
  LoadUiString(IDS_BASE_FOLDER_QUESTION, question, sizeof question);
  LoadUiString(IDS_BASE_FOLDER_CAPTION, caption, sizeof caption);
  // Answering No leaves the archive open without a base folder and returns true.
  if (ShowMessageBox(main.view.mainWindow, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
  BrowseBaseFolder(main, ArchiveFolder(main).c_str(), &cancelled);
  return !cancelled;
}

bool RequireBaseFolder(MainWindow& main, HWND owner, std::uint32_t version) {
  const unsigned refusal = BaseFolderRefusal(main.baseFolder, version);
  // Zero means the version's files may be used; otherwise the value is the string id shown.
  if (refusal == 0) return true;
  if (owner) ShowUiStringError(owner, refusal);
  return false;
}

}  // namespace kesgui
