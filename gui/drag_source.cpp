#include "drag_source.h"

#include <commctrl.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_view.h"
#include "drag_data_object.h"
#include "drag_extraction.h"
#include "engine_progress.h"
#include "drag_texts.h"
#include "lang/resource_ids.h"
#include "logic/drag_files.h"
#include "logic/list_selection.h"
#include "main_window.h"
#include "progress_bar.h"
#include "win32_helpers.h"
#include "logic/work_folders.h"
#include "work_folders.h"

namespace kesgui {
namespace {

int g_liveDragData = 0;        // providers alive (at most one: a drag waits for the last one's release)
bool g_dragDataReleased = true;
HCURSOR g_dropCursor = nullptr;
HCURSOR g_notAllowedCursor = nullptr;

void LoadDragCursors() {
  if (!g_dropCursor) g_dropCursor = LoadCursorA(GetProgramInstance(), "DRPFIL_DROPCP");
  if (!g_notAllowedCursor) g_notAllowedCursor = LoadCursorA(GetProgramInstance(), "DRPFIL_NOTALLOWED");
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// A message of the UI with one name in place of its "%s".
void ShowDragMessage(HWND window, UINT id, const std::u16string& name) {
  char format[600];
  if (LoadUiString(id, format, sizeof format) <= 0) LoadBuiltInString(id, format, sizeof format);
  wchar_t wideFormat[600];
  if (MultiByteToWideChar(CP_ACP, 0, format, -1, wideFormat, 600) <= 0) wideFormat[0] = 0;
  std::wstring text = wideFormat;
  const std::size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, Wide(name));
  MessageBoxW(window, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

// A new folder of its own in the temporary folder, for one drag; none when none can be made.
std::unique_ptr<HeldWorkFolder> MakeDragFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return nullptr;
  auto folder = std::make_unique<HeldWorkFolder>(WorkFolderKind::Drag, std::wstring(temp, length));
  if (folder->Path().empty()) return nullptr;
  return folder;
}

void ShowProgress(std::uint32_t percent, void* view) {
  SetProgressPosition(*static_cast<MainView*>(view), percent > 100 ? 100 : percent);
}

// The chosen files of one version. It points at nothing of the main window: it keeps the window's handle
// and, to recognise the archive, its handle and open count, and copies of the names; a render after the
// archive has been closed, reopened or rewritten, or after the window has gone, fails.
class SelectedFilesProvider final : public DragFileProvider {
 public:
  SelectedFilesProvider(HWND window, const MainWindow& main, std::uint32_t version, std::vector<std::uint32_t> chosen,
                        std::vector<std::u16string> names, std::unique_ptr<HeldWorkFolder> folder,
                        std::vector<std::u16string> paths)
      : window_(window), main_(&main), archive_(main.archive), generation_(main.archiveGeneration), version_(version),
        chosen_(std::move(chosen)), names_(std::move(names)), heldFolder_(std::move(folder)),
        folder_(heldFolder_->Path().begin(), heldFolder_->Path().end()) {
    for (const std::u16string& path : paths) paths_.push_back(Wide(path));
    ++g_liveDragData;
    g_dragDataReleased = false;
  }
  ~SelectedFilesProvider() override {
    heldFolder_.reset();  // the folder and the files rendered into it go
    --g_liveDragData;
    g_dragDataReleased = true;
    if (IsWindow(window_)) PostMessageA(window_, kDragDataReleasedMessage, 0, 0);
  }

  std::uint32_t GetCount() override { return std::uint32_t(paths_.size()); }
  bool IsReady() override { return rendered_ && renderedOk_; }
  const wchar_t* GetFileName(std::uint32_t i) override { return i < paths_.size() ? paths_[i].c_str() : nullptr; }

  bool Render() override {
    if (rendered_) return renderedOk_;
    rendered_ = true;
    MainWindow* main = IsWindow(window_) ? GetMainWindowObject(window_) : nullptr;
    if (main != main_ || !main || main->archive != archive_ || main->archiveGeneration != generation_ || !archive_) {
      error_ = DragText(IDS_DRAG_ARCHIVE_CHANGED);
      return false;
    }
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    const std::u16string base = AnsiToWide(main->baseFolder.folder.c_str());
    {
      const ProgressBarRun bar(main->view, 100);  // in the status bar's place while the files are extracted
      renderedOk_ = ExtractChosenFiles(archive_, version_, chosen_, names_, folder_, ShowProgress, &main->view, &error_,
                                       main->baseFolder.known ? &base : nullptr, main->baseFolder.version);
    }
    SetCursor(previous);
    // Only written files are named: each must be there.
    for (const std::wstring& path : paths_) {
      if (renderedOk_ && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        renderedOk_ = false;
        error_ = DragText(IDS_DRAG_FILE_NOT_WRITTEN, std::u16string(path.begin(), path.end()));
      }
    }
    return renderedOk_;
  }

  const std::u16string& Error() const { return error_; }

 private:
  HWND window_;
  const MainWindow* main_;
  void* archive_;
  unsigned generation_;
  std::uint32_t version_;
  std::vector<std::uint32_t> chosen_;
  std::vector<std::u16string> names_;  // every stored name of the version, to see that it is unchanged
  std::unique_ptr<HeldWorkFolder> heldFolder_;
  std::u16string folder_;  // its path
  std::vector<std::wstring> paths_;
  bool rendered_ = false;
  bool renderedOk_ = false;
  std::u16string error_;
};

class DropStartNotifier final : public DropNotifier {
 public:
  explicit DropStartNotifier(DragFileProvider* provider) : provider_(provider) {}
  bool NotifyDrop() override { return provider_->Render(); }

 private:
  DragFileProvider* provider_;  // owned by the data object, which outlives the drag
};

// What the drag takes: the current version's selected files (all when none is selected), or all files of
// the one version selected in the version list. Null when nothing is chosen or a name cannot be used
// (*refusal then holds the message and the name).
SelectedFilesProvider* ChooseFiles(HWND window, MainWindow& main, UINT* refusal, std::u16string* refusedName) {
  *refusal = 0;
  if (!main.archive || !main.view.list) return nullptr;
  HWND list = main.view.list;
  std::uint32_t version = 0;
  std::vector<std::uint32_t> selectedFiles;
  const bool fromVersionList = main.currentVersion < 0;
  if (!fromVersionList) {
    if (main.listShowsVersions) return nullptr;
    version = std::uint32_t(main.currentVersion);
    for (int row = -1; (row = ListView_GetNextItem(list, row, LVNI_SELECTED)) >= 0;) selectedFiles.push_back(FileOfRow(row));
  } else {
    if (!main.listShowsVersions) return nullptr;
    const int rows = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<std::uint32_t> states;
    for (int row = 0; row < rows; ++row) {
      const UINT state = ListView_GetItemState(list, row, LVIS_FOCUSED | LVIS_SELECTED);
      states.push_back(((state & LVIS_FOCUSED) ? std::uint32_t(kRowFocused) : 0u) | ((state & LVIS_SELECTED) ? std::uint32_t(kRowSelected) : 0u));
    }
    const SingleSelection pick = PickSingleSelection(states);
    if (pick.selectedCount != 1 || pick.row < 0) return nullptr;
    version = std::uint32_t(pick.row);
  }
  if (version >= main.versions.size()) return nullptr;
  // The files of a checksum-only first version come from the base folder, which must be known.
  if (const unsigned refusalId = BaseFolderRefusal(main.baseFolder, version)) {
    *refusal = refusalId;
    return nullptr;
  }
  std::vector<std::u16string> names;
  if (!ReadVersionFileNames(main.archive, version, &names) || names.size() != main.versions[version].files.size())
    return nullptr;
  std::vector<std::uint32_t> chosen = ChooseDraggedFiles(std::uint32_t(names.size()), selectedFiles, fromVersionList);
  if (chosen.empty()) return nullptr;
  std::vector<std::u16string> chosenNames;
  for (std::uint32_t file : chosen) chosenNames.push_back(names[file]);
  std::unique_ptr<HeldWorkFolder> folder = MakeDragFolder();
  if (!folder) {
    *refusal = IDS_DRAG_FAILED;
    *refusedName = DragText(IDS_DRAG_NO_FOLDER);
    return nullptr;
  }
  const std::u16string path(folder->Path().begin(), folder->Path().end());
  DragPaths paths = BuildDragPaths(path + u"\\", chosenNames, MAX_PATH);
  if (paths.problem != DragNameProblem::None) {
    *refusal = paths.problem == DragNameProblem::Unsafe      ? UINT(IDS_DRAG_UNSAFE_NAME)
               : paths.problem == DragNameProblem::Duplicate ? UINT(IDS_DRAG_DUPLICATE_NAME)
                                                             : UINT(IDS_DRAG_NAME_TOO_LONG);
    *refusedName = chosenNames[paths.file];
    return nullptr;
  }
  return new SelectedFilesProvider(window, main, version, std::move(chosen), std::move(names), std::move(folder),
                                   std::move(paths.paths));
}

}  // namespace

bool DragDataAlive() { return g_liveDragData > 0; }

void FreeDragSupport() {
  // Shared cursors of the program's resources: nothing to destroy, only forget.
  g_dropCursor = nullptr;
  g_notAllowedCursor = nullptr;
}

bool StartFileDrag(HWND window) {
  MainWindow* main = GetMainWindowObject(window);
  if (!main || DragDataAlive()) return main != nullptr;
  UINT refusal = 0;
  std::u16string refusedName;
  SelectedFilesProvider* provider = ChooseFiles(window, *main, &refusal, &refusedName);
  if (!provider) {
    if (refusal) ShowDragMessage(window, refusal, refusedName);
    return true;
  }
  LoadDragCursors();
  IDataObject* data = nullptr;
  if (FAILED(CreateFileDataObject(provider, &data))) return true;  // the provider went with the failure
  IDropSource* source = nullptr;
  if (FAILED(CreateFileDropSource(new DropStartNotifier(provider), g_dropCursor, g_notAllowedCursor, &source))) {
    data->Release();
    return true;
  }
  DWORD effect = DROPEFFECT_NONE;
  DoDragDrop(data, source, DROPEFFECT_MOVE, &effect);
  const std::u16string failure = provider->Error();  // the provider may go with the data object
  source->Release();
  data->Release();
  // The drop target may hold the data beyond the drop; the window goes on working meanwhile. A quit
  // message ends the wait and is left for the program's own loop.
  MSG message;
  while (!g_dragDataReleased) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(message.wParam));
      break;
    }
    if (got < 0) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (!IsWindow(window) || GetMainWindowObject(window) != main) return false;
  if (!failure.empty()) ShowDragMessage(window, IDS_DRAG_FAILED, failure);
  return true;
}

}  // namespace kesgui
