/*
 * Two commands on the open archive, both through the engine. GenerateVersionSubset takes its
 * options from SubsetDialog and a target from the save dialog, and marks the versions selected in
 * the list. The engine writes those versions into a temporary file beside the target, which takes
 * the target's name only after success. AppendVersionFromArchive opens another archive for reading
 * and finds the first of its versions whose positions map onto the open archive's last version. It
 * appends the versions after that one, then reloads the open archive. Without KESGUI_WITH_ENGINE
 * both only return false.
 */
#include "version_subset.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <string>
#include <vector>

#include "about_help.h"
#include "archive_rewrite.h"
#include "archive_state.h"
#include "archive_view.h"
#include "engine_bridge.h"
#include "engine_progress.h"
#include "lang/resource_ids.h"
#include "logic/ui_text.h"
#include "win32_helpers.h"
#include "window_refresh.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/version/append_versions.h"
#include "core/version/position_conversion_map.h"
#include "core/version/remix_version.h"
#include "interfaces/cmdline/commands_remix.h"
#endif

namespace kesgui {

#ifdef KESGUI_WITH_ENGINE
namespace {

// storeContent picks stored content over checksums only, and loadAfter opens the new archive once
// written. recompress sets both of the engine's keep arguments to 0 instead of 1.
struct SubsetRequest {
  bool storeContent = true;
  bool loadAfter = true;
  bool recompress = false;
};

class SubsetDialog : public ModalDialog {
 public:
  // Only a reference is held, so the request must outlive the dialog; GenerateVersionSubset's
  // local request does.
  explicit SubsetDialog(SubsetRequest& request) : request_(request) {}
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) override {
    switch (message) {
      case WM_INITDIALOG:
        CheckRadioButton(window, IDC_SUBSET_STORE, IDC_SUBSET_CRC_ONLY,
                         request_.storeContent ? IDC_SUBSET_STORE : IDC_SUBSET_CRC_ONLY);
        CheckDlgButton(window, IDC_SUBSET_LOAD, request_.loadAfter ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(window, IDC_SUBSET_RECOMPRESS, request_.recompress ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDC_SUBSET_STORE:
          case IDC_SUBSET_CRC_ONLY:
            CheckRadioButton(window, IDC_SUBSET_STORE, IDC_SUBSET_CRC_ONLY, LOWORD(wParam));
            return TRUE;
          case IDC_HELP_BUTTON: ShowHelpTopic(window, "::/Distributing_Version_Subsets.htm"); return TRUE;
          case IDOK:
            // The request is written only on OK; Cancel leaves the values it came in with.
            request_.storeContent = IsDlgButtonChecked(window, IDC_SUBSET_STORE) == BST_CHECKED;
            request_.loadAfter = IsDlgButtonChecked(window, IDC_SUBSET_LOAD) == BST_CHECKED;
            request_.recompress = IsDlgButtonChecked(window, IDC_SUBSET_RECOMPRESS) == BST_CHECKED;
            EndDialog(window, 1);
            return TRUE;
          case IDCANCEL: EndDialog(window, 0); return TRUE;
        }
        break;
    }
    return FALSE;
  }

 private:
  SubsetRequest& request_;
};

// Reads the open archive again (the versions just appended) and shows its last version.
void ReloadArchive(MainWindow& main) {
  // The name is copied before closing, so the reopen does not depend on main.archivePath after
  // CloseArchive; a failed reopen is not reported here, and the menus are updated either way.
  const std::string path = main.archivePath;
  CloseArchive(main);
  OpenArchive(main, path.c_str());
  UpdateMenuState(main);
}

}  // namespace

bool GenerateVersionSubset(MainWindow& main) {
  // The command needs an open archive with versions, and the list must show the versions
  // (currentVersion negative), since list rows are taken as version indexes below.
  if (!main.archive || main.versions.empty() || main.currentVersion >= 0) return false;
  SubsetRequest request;
  // The radio starts on checksums only when the first version is checksum-only.
  request.storeContent = main.versions[0].type != TYPEDIR_FILECRCONLY;
  SubsetDialog dialog(request);
  // RunModalDialog's result is the EndDialog value: 1 only on OK.
  if (RunModalDialog(main.view.mainWindow, IDD_VERSION_SUBSET, &dialog) != 1) return false;
  char target[MAX_PATH] = "";
  char filter[520];
  OPENFILENAMEA record;
  InitOpenFileName(&record, main.view.mainWindow, IDS_FILTER_KSW, filter, sizeof filter, target, sizeof target);
  record.lpstrDefExt = "ksw";
  record.Flags |= OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  // The shell's overwrite prompt is turned off because the existing-file question is asked below,
  // after the same-file check.
  record.Flags &= ~DWORD(OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT);
  if (!GetSaveFileNameA(&record)) return false;
  const std::u16string wideTarget = AnsiToWide(target);
  const std::u16string wideArchive = AnsiToWide(main.archivePath.c_str());
  // Never onto the open archive, whatever the spelling of its name; another existing file only when the
  // user says so.
  if (ksw::IsSameFile(wideTarget.c_str(), wideArchive.c_str())) {
    ShowFileErrorBox(main, IDS_WRITE_ERROR, target, "This is the open archive itself: choose another file.");
    return false;
  }
  // Any existing entry of that name, whatever its attributes, needs a Yes before it is replaced.
  if (GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES) {
    char format[300], text[900], caption[200];
    LoadUiString(IDS_OVERWRITE_QUESTION, format, sizeof format);
    FormatBounded(text, sizeof text, format, target);
    LoadUiString(IDS_CONFIRM_OVERWRITE, caption, sizeof caption);
    if (ShowMessageBox(main.view.mainWindow, text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  }
  // One choice per version, 1 for each selected row. A selected row beyond the version count is
  // ignored.
  std::vector<int32_t> choices(main.versions.size(), 0);
  for (int row = -1; (row = ListView_GetNextItem(main.view.list, row, LVNI_SELECTED)) >= 0;) {
    if (std::size_t(row) < choices.size()) choices[std::size_t(row)] = 1;
  }
  ksw::AllVersionInfos records(static_cast<ZtkFile*>(main.archive));
  // The engine's records must match the list's version count, or the choices would not line up
  // with them.
  if (!records.infos || records.count != choices.size()) {
    ShowEngineFailure(main, IDS_WRITE_ERROR, nullptr, -2);
    return false;
  }
  ZtkFeatureParam feature{main.view.featureWords[0], main.view.featureWords[1], main.view.featureWords[2],
                          main.view.featureWords[3]};
  CompressionParam param;
  // The view's settings are copied byte for byte, and the static_assert stops the build if the two
  // layouts ever differ in size.
  static_assert(sizeof param == sizeof main.view.compression, "sixteen 32-bit fields");
  std::memcpy(&param, main.view.compression, sizeof param);
  // The new archive is written beside the target and takes its name only when complete: a failure leaves
  // an existing file as it was.
  char16_t temp[288];
  // A failure here stops the command before any engine work.
  if (!MakeTempKswNameNearFile(wideTarget.c_str(), temp)) {
    ShowFileErrorBox(main, IDS_WRITE_ERROR, target, "No temporary file can be made in the target's folder.");
    return false;
  }
  ErrorInfoBlock* block = nullptr;
  const uint32_t keep = request.recompress ? 0 : 1;
  int ok = 0;
  {
    // The bar spans 0 to 2000 for the engine's run and goes away when this block ends, before any
    // message box.
    const ProgressBarRun bar(main.view, 2000);
    const EngineBaseFolder base = BaseFolderForEngine(main.baseFolder);
    // The engine argument after the choices is 0 for stored content and 1 for checksums only.
    ok = DoGenerateSubZtkEmulEx(static_cast<ZtkFile*>(main.archive), records.infos, nullptr, temp, &feature,
                                base.known, base.version, base.Folder(), nullptr, records.count, choices.data(), request.storeContent ? 0 : 1, keep,
                                keep, &param, MoveProgressTo, &main.view, 0, 2000, &block);
  }
  if (ok != 1) {
    // On failure the partial temporary file is deleted and the error block goes to
    // ShowEngineFailure rather than being freed here.
    MyDeleteFile(temp, 0);
    ShowEngineFailure(main, IDS_WRITE_ERROR, block, 0, target);
    UpdateMenuState(main);
    return false;
  }
  if (block) FreeErrorInfoBlock(block);
  // If the rename fails, the complete archive stays under its temporary name, which the box shows.
  if (!KswReplaceFileFlushed(temp, wideTarget.c_str(), nullptr)) {
    const std::string kept = WideToAnsi(temp);
    ShowFileErrorBox(main, IDS_WRITE_ERROR, target, ("The new archive could not take this name; it is kept as " + kept + ".").c_str());
    return false;
  }
  // The new archive replaces the open one only if the user asked; a failed open is not reported
  // here.
  if (request.loadAfter) OpenArchive(main, target);
  UpdateMenuState(main);
  return true;
}

bool AppendVersionFromArchive(MainWindow& main) {
  if (!main.archive) return false;
  char path[MAX_PATH] = "";
  char filter[520];
  OPENFILENAMEA record;
  InitOpenFileName(&record, main.view.mainWindow, IDS_FILTER_KSW, filter, sizeof filter, path, sizeof path);
  if (!GetOpenFileNameA(&record)) return false;
  const std::u16string name = AnsiToWide(path);
  if (ksw::IsSameFile(name.c_str(), AnsiToWide(main.archivePath.c_str()).c_str())) {
    ShowFileErrorBox(main, IDS_WRITE_ERROR, path, "This is the open archive itself.");
    return false;
  }
  // The other archive is opened read-only; only the open archive is written.
  ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, name.c_str()};
  ZtkFile* other = nullptr;
  ErrorInfoBlock* block = nullptr;
  // Both a nonzero result and a null archive count as failure, and the error block goes with the
  // box.
  if (ZtkFileOpen(&param, &other, &block) != 0 || !other) {
    ShowEngineFailure(main, IDS_OPEN_ERROR, block, -2, path);
    return false;
  }
  if (block) FreeErrorInfoBlock(block);
  block = nullptr;
  // The other archive's old comment storage is converted before its versions are read.
  ConvertOldDirectoryCommentStorage(other, nullptr);
  bool appended = false;
  bool tried = false;
  {
    // Both sets of version records live only in this block, which ends before the other archive is
    // closed and the open one reloaded.
    ksw::AllVersionInfos mine(static_cast<ZtkFile*>(main.archive));
    ksw::AllVersionInfos theirs(other);
    // The open archive adapts its features to its versions, so appended versions carry the same
    // checksums.
    if (mine.infos && mine.count > 0) AdaptZtkFileFeature(static_cast<ZtkFile*>(main.archive), mine.infos, mine.count);
    if (!mine.infos || mine.count == 0) {
      ShowEngineFailure(main, IDS_WRITE_ERROR, nullptr, -2);
      tried = true;
    } else if (theirs.infos && theirs.count > 0) {
      // The last version is never a start point, as nothing follows it. With five versions and a
      // map at k = 2, versions 3 and 4 are appended (count - k - 1 = 2). Only the first k with a
      // map is tried.
      for (uint32_t k = 0; k + 1 < theirs.count && !tried; ++k) {
        uint32_t mapCount = 0;
        int32_t* map = GetPositionConversionMapList(theirs.infos[k], mine.infos[mine.count - 1], &mapCount);
        if (!map) continue;
        tried = true;
        int r = 0;
        {
          const ProgressBarRun bar(main.view, 2000);
          r = DoAppendZtk(static_cast<ZtkFile*>(main.archive), mine.count, other, theirs.infos, k + 1,
                          theirs.count - k - 1, map, mapCount, MoveProgressTo, &main.view, 0, 2000, &block);
        }
        // The map is freed whatever the append's result.
        ZtkRealloc(map, 0);
        if (r != 0) {
          // ShowEngineFailure takes the block, so the pointer is cleared to avoid a second free
          // below.
          ShowEngineFailure(main, IDS_WRITE_ERROR, block, r);
          block = nullptr;
        } else {
          appended = true;
        }
      }
    }
    // No version gave a map, or the other archive has none. When reading the open archive failed,
    // tried is already set, so no second box follows.
    if (!tried) ShowUiStringError(main.view.mainWindow, IDS_NO_COMPATIBLE_VERSION);
  }
  if (block) FreeErrorInfoBlock(block);
  ZtkClose(other, nullptr);
  // The reload runs after a failure too, so the view shows whatever the archive now holds.
  ReloadArchive(main);
  return appended;
}

#else
// Without the engine, neither command does anything.
bool GenerateVersionSubset(MainWindow&) { return false; }
bool AppendVersionFromArchive(MainWindow&) { return false; }
#endif

}  // namespace kesgui
