/*
 * Implements the commands that rewrite the open archive: deleting the selected files across a
 * range of versions, deleting whole versions, and inserting gathered files into chosen versions.
 * Each command asks through a modal dialog or message box, re-reads the engine's version records,
 * and checks that their count matches the window's version list. It then builds a per-version link
 * plan and hands it to RewriteArchiveViaTemp, which has RunArchiveRewrite remix into a temporary
 * file beside the archive, close the archive, replace it, reopen it and report any failure.
 * FillVersionSelection and ReadVersionSelection keep a dialog's version list in step with a vector
 * of per-version flags. A build without the engine keeps only a failure box and empty commands.
 */
#include "archive_rewrite.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "about_help.h"
#include "anchored_dialog.h"
#include "archive_state.h"
#include "archive_view.h"
#include "engine_bridge.h"
#include "engine_progress.h"
#include "file_gathering.h"
#include "lang/resource_ids.h"
#include "language_modules.h"
#include "logic/anchor_layout.h"
#include "logic/deletion_spread.h"
#include "logic/format_fill.h"
#include "logic/overwrite_question.h"
#include "logic/rewrite_steps.h"
#include "logic/version_range.h"
#include "shell_helpers.h"
#include "unique_entries.h"
#include "win32_helpers.h"
#include "window_refresh.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/version/remix_version.h"
#include "core/version/replace_plan.h"
#include "interfaces/cmdline/commands_remix.h"
#endif

namespace kesgui {

namespace {
// Both the delete-files and the insert-files dialogs open this topic from their help button.
constexpr const char* kRewriteHelpTopic = "::/adding_deleting.htm";

// Row index -1 applies the state to every row at once; this backs the Select all and Unselect all
// buttons.
void SelectAllRows(HWND list, bool select) {
  ListView_SetItemState(list, -1, select ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

// check is a failed result of ValidateVersionRange: kRangeCurrentNotChosen gets the "version not
// selected" text, and every other failure gets the "not contiguous" text.
void ShowRangeError(HWND owner, int check) {
  char text[300], caption[200];
  LoadUiString(check == kRangeCurrentNotChosen ? IDS_VERSION_NOT_SELECTED : IDS_VERSIONS_NOT_CONTIGUOUS, text,
               sizeof text);
  LoadUiString(IDS_DELETE_ERROR_CAPTION, caption, sizeof caption);
  ShowMessageBox(owner, text, caption, MB_OK | MB_ICONERROR);
}
}  // namespace

// Row v stands for main.versions[v] and is selected when choices[v] is nonzero; a choices vector
// shorter than the version list leaves the later rows unselected. A null list does nothing, and a
// negative focusRow leaves the focus unset.
void FillVersionSelection(MainWindow& main, HWND list, const std::vector<std::int32_t>& choices, int focusRow) {
  if (!list) return;
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  SetupVersionColumns(main, list);
  // The shell's small icons, as in the main view; the list shares them (destroying it must not free them).
  SetWindowLongPtrA(list, GWL_STYLE, GetWindowLongPtrA(list, GWL_STYLE) | LVS_SHAREIMAGELISTS);
  // The returned value is the system image list handle; when it is zero, the list gets no image
  // list and the rows show no icon.
  SHFILEINFOA info{};
  if (auto small = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(
          "C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON)))
    ListView_SetImageList(list, small, LVSIL_SMALL);
  // Every row gets this same icon index, because each row is a version, not a file.
  const int folderIcon = GetFileTypeInfo(nullptr, false);
  for (std::size_t v = 0; v < main.versions.size(); ++v) {
    std::string text = VersionCellText(main, int(v), 0);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE | LVIF_IMAGE;
    item.iItem = int(v);
    item.pszText = text.data();
    item.iImage = folderIcon;
    item.stateMask = LVIS_SELECTED;
    // Only the first column is inserted with the selection state; the other seven columns are set
    // afterwards as sub-item texts.
    item.state = v < choices.size() && choices[v] ? LVIS_SELECTED : 0;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // The same LVITEMA is reused with only LVIF_TEXT, so setting sub-items 1 to 7 leaves the
    // selection and image of the row untouched.
    for (int column = 1; column < 8; ++column) {
      text = VersionCellText(main, int(v), column);
      item.mask = LVIF_TEXT;
      item.iSubItem = column;
      item.pszText = text.data();
      SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(v), reinterpret_cast<LPARAM>(&item));
    }
  }
  if (focusRow >= 0) {
    ListView_SetItemState(list, focusRow, LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(list, focusRow, FALSE);
  }
}

// Reads exactly choices.size() rows, so the caller must size choices to the version count first;
// each entry becomes 1 or 0 and its earlier value is lost.
void ReadVersionSelection(HWND list, std::vector<std::int32_t>& choices) {
  for (std::size_t v = 0; v < choices.size(); ++v)
    choices[v] = (ListView_GetItemState(list, int(v), LVIS_SELECTED) & LVIS_SELECTED) ? 1 : 0;
}

#ifdef KESGUI_WITH_ENGINE

// The error number comes from the block when there is one, otherwise from result. The file falls
// back to fallbackFile and then to the archive path; for example, a null block with result -2
// gives "The engine failed (error -2)."
void ShowEngineFailure(MainWindow& main, unsigned stringId, void* errorBlock, int result, const char* fallbackFile) {
  auto* block = static_cast<ErrorInfoBlock*>(errorBlock);
  const int number = block ? GetErrorNumber(block) : result;
  std::string file, message;
  TakeEngineError(block, &file, &message);
  if (file.empty()) file = fallbackFile ? fallbackFile : main.archivePath;
  if (message.empty()) message = "The engine failed (error " + std::to_string(number) + ").";
  ShowFileErrorBox(main, stringId, file.c_str(), message.c_str());
}

namespace {

// One plan entry per kept version with its links; the link arrays live as long as the plan.
struct KeepPlan {
  // One link array per plan entry; links[k] belongs to entries[k].
  std::vector<std::vector<RemixFileLink>> links;
  std::vector<RemixVersionEntry> entries;
  void Add(const DirectoryInfo* info, uint32_t v) {
    // Each array has fileCount + 1 links, all set to keep; callers overwrite only the first
    // fileCount of them.
    links.emplace_back(std::size_t(info->fileCount) + 1, RemixFileLink{kRemixLinkKeep, 0});
    entries.push_back(RemixVersionEntry{v, info->fileCount, nullptr, 0, nullptr});
  }
  // The link pointers are attached only here, so they come from the final state of both vectors;
  // call this after the last Add and pass the result straight to the engine.
  RemixVersionEntry* Entries() {
    for (std::size_t k = 0; k < entries.size(); ++k) entries[k].links = links[k].data();
    return entries.data();
  }
};

// The feature words and compression parameters that the rewrite takes from the current view
// settings.
struct RemixSettings {
  ZtkFeatureParam feature;
  CompressionParam param;
};

// Copies four feature words and the sixteen 32-bit compression fields byte for byte; the
// static_assert stops the build if the two layouts ever differ in size.
RemixSettings SettingsOf(const MainWindow& main) {
  RemixSettings s{};
  const unsigned* w = main.view.featureWords;
  s.feature = ZtkFeatureParam{w[0], w[1], w[2], w[3]};
  static_assert(sizeof s.param == sizeof main.view.compression, "sixteen 32-bit fields");
  std::memcpy(&s.param, main.view.compression, sizeof s.param);
  return s;
}

// True only when there is at least one record and the first one is a checksum-only directory; an
// empty record set gives false.
bool FirstIsReference(const ksw::AllVersionInfos& records) {
  return records.count > 0 && records.infos[0]->directoryType == TYPEDIR_FILECRCONLY;
}

// Rewrites the open archive with the plan; the version to select afterwards. Reports every failure.
bool RewriteArchiveViaTemp(MainWindow& main, ksw::AllVersionInfos& records, uint32_t entryCount, RemixVersionEntry* plan,
                           int versionToSelect, unsigned errorStringId) {
  // A copy of the path, so the steps below do not depend on main's state while the archive is
  // closed and reopened.
  const std::string archive = main.archivePath;
  const RemixSettings settings = SettingsOf(main);
  // Passed to the engine as the 1/0 flag that says the first version is a checksum-only reference.
  const uint32_t firstAsReference = FirstIsReference(records) ? 1 : 0;
  ErrorInfoBlock* block = nullptr;
  RewriteOperations ops;
  // The temporary name is made beside the archive in wide characters and handed back as ANSI;
  // false lets RunArchiveRewrite report kTempName.
  ops.makeTempName = [&](std::string* temp) {
    char16_t name[288];
    if (!MakeTempKswNameNearFile(AnsiToWide(archive.c_str()).c_str(), name)) return false;
    *temp = WideToAnsi(name);
    return true;
  };
  // Runs the engine remix into the temporary file under a progress bar of 2000 steps; on failure
  // the engine fills block, which the kRemix case below reports.
  ops.remix = [&](const std::string& temp) {
    const ProgressBarRun bar(main.view, 2000);
    const EngineBaseFolder base = BaseFolderForEngine(main.baseFolder);
    return DoReMixZtkEx(static_cast<ZtkFile*>(main.archive), records.count, records.infos, nullptr,
                        AnsiToWide(temp.c_str()).c_str(), &settings.feature, base.known, base.version, base.Folder(),
                        nullptr, entryCount, plan,
                        firstAsReference, 1, 1, &settings.param, MoveProgressTo, &main.view, 0, 2000, &block);
  };
  ops.deleteFile = [](const std::string& path) { DeleteFileA(path.c_str()); };
  ops.closeArchive = [&] { CloseArchive(main); };
  // The last error is cleared first so that a stale code is not read. ERROR_CALL_NOT_IMPLEMENTED
  // is reported as kNotImplemented, so RunArchiveRewrite can tell it apart from an ordinary
  // failure.
  ops.replace = [](const std::string& from, const std::string& to) {
    SetLastError(0);
    if (KswReplaceFileFlushed(AnsiToWide(from.c_str()).c_str(), AnsiToWide(to.c_str()).c_str(), nullptr))
      return MoveResult::kDone;
    return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? MoveResult::kNotImplemented : MoveResult::kFailed;
  };
  ops.rename = [](const std::string& from, const std::string& to) {
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
  };
  const BaseFolderState knownBase = main.baseFolder;  // closing the archive forgets it
  // Reopens with the base folder saved above. The view moves to versionToSelect only when that
  // index exists in the reopened list; a failed open returns false and RunArchiveRewrite reports
  // kReopen.
  ops.reopen = [&](const std::string& path) {
    if (!OpenArchive(main, path.c_str(), nullptr, &knownBase)) return false;
    if (versionToSelect >= 0 && std::size_t(versionToSelect) < main.versions.size()) {
      FillVersionTree(main, versionToSelect);
      UpdateMenuState(main);
    }
    return true;
  };
  const RewriteOutcome outcome = RunArchiveRewrite(archive, ops);
  switch (outcome.failure) {
    case RewriteFailure::kNone: break;
    case RewriteFailure::kTempName:
      ShowFileErrorBox(main, errorStringId, archive.c_str(),
                       "No temporary file can be made in the archive's folder; the archive is unchanged.");
      break;
    // The block is cleared after it has been shown, so the free at the end does not touch it
    // again.
    case RewriteFailure::kRemix: ShowEngineFailure(main, errorStringId, block, outcome.engineResult); block = nullptr; break;
    case RewriteFailure::kMove: {
      std::string reason = "The rewritten archive could not replace the archive, which is unchanged; it is kept as " +
                           outcome.keptTemp + ".";
      // When the archive was moved aside, both kept files are named; otherwise the archive is
      // unchanged and only the temporary file is named.
      if (!outcome.archiveAside.empty())
        reason = "The rewritten archive is kept as " + outcome.keptTemp + " and the archive as " +
                 outcome.archiveAside + ".";
      ShowFileErrorBox(main, errorStringId, outcome.keptTemp.c_str(), reason.c_str());
      break;
    }
    case RewriteFailure::kReopen: break;  // the open error has been shown
  }
  // Frees a block the engine left behind in any outcome other than kRemix.
  if (block) FreeErrorInfoBlock(block);
  UpdateMenuState(main);
  return outcome.rewritten();
}

// Storage-mode and predecessor tags of every file: what the deletion spreading reads.
std::vector<SpreadVersion> SpreadTable(const ksw::AllVersionInfos& records) {
  // One row per version and one SpreadFile per file, in file order, so that table[v][f] lines up
  // with links[v][f] in SpreadFileDeletion.
  std::vector<SpreadVersion> table(records.count);
  for (uint32_t v = 0; v < records.count; ++v) {
    const DirectoryInfo* info = records.infos[v];
    for (uint32_t f = 0; f < info->fileCount; ++f) {
      SpreadFile file;
      if (info->files[f].name) file.name = info->files[f].name;
      const TagList* tags = info->fileTagLists ? info->fileTagLists[f] : nullptr;
      if (tags) {
        // Tag 8 of the file's tag list gives the storage mode.
        ksw::GetTagU32(tags, 8, &file.storage);
        const void* data = nullptr;
        uint32_t length = 0;
        // Tag 7 must hold at least two 32-bit words: a first word of 1 marks a predecessor, and
        // the second word is its index. memcpy reads them without assuming the data's alignment.
        if (GetTag(tags, 7, &data, &length) && data && length >= 8) {
          uint32_t pair[2];
          std::memcpy(pair, data, sizeof pair);
          file.hasPredecessor = pair[0] == 1;
          file.predecessor = pair[1];
        }
      }
      table[v].push_back(std::move(file));
    }
  }
  return table;
}

// --- Deleting files -------------------------------------------------------------------------------------
struct VersionRangeRequest {
  // The count and byte total feed only the delete dialog's summary text.
  std::uint32_t selectedCount = 0;
  std::uint64_t selectedBytes = 0;
  bool alsoRenamed = true;
  // One flag per version, in the order of main.versions.
  std::vector<std::int32_t> choices;
  std::int32_t current = -1;
  // Filled by ValidateVersionRange when OK is pressed; they bound the range the command acts on.
  std::uint32_t first = 0, last = 0;
};

// Asks for the range of versions to delete the selected files from and whether renamed copies go
// too, with request_ read and written in place.
class DeleteFilesDialog : public ModalDialog {
 public:
  DeleteFilesDialog(MainWindow& main, VersionRangeRequest& request) : main_(main), request_(request) {}
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        char format[300] = "";
        // The summary control's own resource text serves as the format for the count and size.
        GetDlgItemTextA(window, IDC_DELETE_SUMMARY, format, sizeof format);
        SetDlgItemTextA(window, IDC_DELETE_SUMMARY,
                        DeleteSummaryText(format, request_.selectedCount, request_.selectedBytes).c_str());
        FillVersionSelection(main_, GetDlgItem(window, IDC_VERSION_CHOICE), request_.choices, request_.current);
        CheckDlgButton(window, IDC_DELETE_RENAMED, request_.alsoRenamed ? BST_CHECKED : BST_UNCHECKED);
        anchors_.Start(window, DeleteFilesAnchors());
        return TRUE;
      }
      case WM_SIZE:
      case WM_GETMINMAXINFO: anchors_.OnMessage(message, lParam); return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDC_SELECT_ALL: SelectAllRows(GetDlgItem(window, IDC_VERSION_CHOICE), true); return TRUE;
          case IDC_UNSELECT_ALL: SelectAllRows(GetDlgItem(window, IDC_VERSION_CHOICE), false); return TRUE;
          case IDC_HELP_BUTTON: ShowHelpTopic(window, kRewriteHelpTopic); return TRUE;
          // Always closes the dialog; the result is 1 only for a valid range, so an invalid range
          // shows the error and cancels the command.
          case IDOK: {
            ReadVersionSelection(GetDlgItem(window, IDC_VERSION_CHOICE), request_.choices);
            request_.alsoRenamed = IsDlgButtonChecked(window, IDC_DELETE_RENAMED) == BST_CHECKED;
            const int check = ValidateVersionRange(request_.choices, request_.current, &request_.first, &request_.last);
            if (check != kRangeOk) ShowRangeError(window, check);
            EndDialog(window, check == kRangeOk ? 1 : 0);
            return TRUE;
          }
          case IDCANCEL: EndDialog(window, 0); return TRUE;
        }
        break;
    }
    return FALSE;
  }

 private:
  MainWindow& main_;
  VersionRangeRequest& request_;
  AnchorLayoutWindow anchors_;
};

// Selected rows of the main list that map to no file are skipped; the rest give file indices of
// the current version.
std::vector<std::uint32_t> SelectedFiles(MainWindow& main) {
  std::vector<std::uint32_t> files;
  for (int row = -1; (row = ListView_GetNextItem(main.view.list, row, LVNI_SELECTED)) >= 0;) {
    const std::uint32_t file = FileOfRow(row);
    if (file != 0xFFFFFFFFu) files.push_back(file);
  }
  return files;
}

// --- Inserting files ------------------------------------------------------------------------------------
class InsertFilesDialog : public ModalDialog {
 public:
  // The dialog writes the chosen versions into request and the gathered files into files; both
  // belong to the caller.
  InsertFilesDialog(MainWindow& main, VersionRangeRequest& request, std::vector<GatheredFile>& files)
      : main_(main), request_(request), files_(files) {}
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        window_ = window;
        FillVersionSelection(main_, GetDlgItem(window, IDC_VERSION_CHOICE), request_.choices, request_.current);
        {
          // The add dialogs' file list; the start folder is theirs, and the archive is never gathered.
          char current[MAX_PATH] = "";
          GetCurrentDirectoryA(MAX_PATH, current);
          gather_.Init(window, GetDlgItem(window, IDC_GATHER_LIST),
                       main_.view.defaultDirAddVersion[0] ? main_.view.defaultDirAddVersion : current,
                       AnsiToWide(main_.archivePath.c_str()));
        }
        anchors_.Start(window, InsertFilesAnchors());
        return TRUE;
      }
      case WM_SIZE:
      case WM_GETMINMAXINFO: anchors_.OnMessage(message, lParam); return TRUE;
      // Notifications go to the gathering list, which handles its own list control.
      case WM_NOTIFY: return gather_.OnNotify(reinterpret_cast<NMHDR*>(lParam)) ? TRUE : FALSE;
      case WM_COMMAND:
        if (gather_.OnCommand(LOWORD(wParam))) return TRUE;  // add files, add folder, remove, clear all
        switch (LOWORD(wParam)) {
          case IDC_SELECT_ALL: SelectAllRows(GetDlgItem(window, IDC_VERSION_CHOICE), true); return TRUE;
          case IDC_UNSELECT_ALL: SelectAllRows(GetDlgItem(window, IDC_VERSION_CHOICE), false); return TRUE;
          case IDC_HELP_BUTTON: ShowHelpTopic(window, kRewriteHelpTopic); return TRUE;
          case IDOK: {
            ReadVersionSelection(GetDlgItem(window, IDC_VERSION_CHOICE), request_.choices);
            const int check = ValidateVersionRange(request_.choices, request_.current, &request_.first, &request_.last);
            // Unlike the delete dialog, an invalid range keeps this dialog open so the gathered
            // list is not lost.
            if (check != kRangeOk) {
              ShowRangeError(window, check);  // the dialog stays open
              return TRUE;
            }
            // files_ is written only on a valid OK; a cancel leaves the caller's vector empty.
            files_ = gather_.List().Files();
            EndDialog(window, 1);
            return TRUE;
          }
          case IDCANCEL: EndDialog(window, 0); return TRUE;
        }
        break;
    }
    return FALSE;
  }

 private:
  MainWindow& main_;
  VersionRangeRequest& request_;
  std::vector<GatheredFile>& files_;
  HWND window_ = nullptr;
  FileGatherList gather_;
  AnchorLayoutWindow anchors_;
};

// The replace question (dialog 170) with a text and a caption.
class ConfirmQuestion : public ModalDialog {
 public:
  // Shows the given text and caption with a standard icon and returns the pressed button's id.
  ConfirmQuestion(std::string text, std::string caption) : text_(std::move(text)), caption_(std::move(caption)) {}
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) override {
    switch (message) {
      case WM_INITDIALOG:
        SetWindowTextA(window, caption_.c_str());
        SetDlgItemTextA(window, IDC_CONFIRM_TEXT, text_.c_str());
        SendDlgItemMessageA(window, IDC_CONFIRM_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconA(nullptr, MAKEINTRESOURCEA(32514))), 0);
        return TRUE;
      case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        // Any of these ids ends the dialog with that id as its result, which DecideReplace then
        // maps to a choice.
        if (id == IDYES || id == IDNO || id == IDCANCEL || id == IDC_CONFIRM_YES_TO_ALL || id == IDC_CONFIRM_NO_TO_ALL ||
            id == 1102) {
          EndDialog(window, INT_PTR(id));
          return TRUE;
        }
        break;
      }
    }
    return FALSE;
  }

 private:
  std::string text_, caption_;
};

// The engine's question for a new file whose name a receiving version already holds.
int AskReplaceFileInVersion(ReplaceQuery* query, void* user) {
  // user points to the owner HWND held by InsertFilesCommand, which stays alive for the whole
  // engine call.
  HWND owner = *static_cast<HWND*>(user);
  char format[400], caption[200];
  LoadUiString(IDS_REPLACE_QUESTION, format, sizeof format);
  LoadUiString(IDS_CONFIRM_REPLACE, caption, sizeof caption);
  // A null query gives an empty name and path and version 0 instead of failing.
  const std::string name = WideToAnsi(query ? query->name : nullptr);
  const std::string path = WideToAnsi(query ? query->diskPath : nullptr);
  const std::string number = std::to_string(query ? query->version : 0);
  // "%ws" take the stored name and then the new path, "%u" the version.
  ConfirmQuestion question(FillFormat(format, {{"ws", {name, path}, true}, {"u", {number}, true}}), caption);
  // Any result that is not mapped to a replace or keep answer falls through to the cancel answer.
  switch (DecideReplace(int(RunModalDialog(owner, IDD_CONFIRM_OVERWRITE, &question)))) {
    case ReplaceChoice::kReplace: return kReplaceAnswerReplace;
    case ReplaceChoice::kReplaceAll: return kReplaceAnswerReplaceAll;
    case ReplaceChoice::kKeep: return kReplaceAnswerKeep;
    case ReplaceChoice::kKeepAll: return kReplaceAnswerKeepAll;
    case ReplaceChoice::kCancel: break;
  }
  return kReplaceAnswerCancel;
}

}  // namespace

// Needs an open archive, a valid current version and at least one selected file row; otherwise it
// does nothing.
void DeleteFilesCommand(MainWindow& main) {
  if (!main.archive || main.currentVersion < 0 || std::size_t(main.currentVersion) >= main.versions.size()) return;
  const std::vector<std::uint32_t> selected = SelectedFiles(main);
  if (selected.empty()) return;
  VersionRangeRequest request;
  request.current = main.currentVersion;
  request.choices.assign(main.versions.size(), 0);
  request.choices[std::size_t(request.current)] = 1;
  const auto& files = main.versions[std::size_t(request.current)].files;
  request.selectedCount = std::uint32_t(selected.size());
  for (std::uint32_t f : selected) {
    // For example, two selected files of 100 and 250 bytes give a summary of 2 files and 350
    // bytes; indices past the version's file list add nothing.
    if (f < files.size()) request.selectedBytes += files[f].size;
  }
  DeleteFilesDialog dialog(main, request);
  if (RunModalDialog(main.view.mainWindow, IDD_DELETE_FILES, &dialog) != 1) return;
  ksw::AllVersionInfos records(static_cast<ZtkFile*>(main.archive));
  // The plan addresses records by the window's version indices, so a count that differs from the
  // window's list is refused with result -2.
  if (!records.infos || records.count != main.versions.size()) {
    ShowEngineFailure(main, IDS_DELETE_ERROR, nullptr, -2);
    return;
  }
  AdaptZtkFileFeature(static_cast<ZtkFile*>(main.archive), records.infos, records.count);
  std::vector<std::vector<std::int32_t>> links(records.count);
  // Every file of every version starts as kept, and only the selected files of the current version
  // are dropped before spreading.
  for (uint32_t v = 0; v < records.count; ++v) links[v].assign(records.infos[v]->fileCount, kRemixLinkKeep);
  for (std::uint32_t f : selected) {
    if (f < links[std::size_t(request.current)].size()) links[std::size_t(request.current)][f] = kRemixLinkDrop;
  }
  // SpreadFileDeletion carries the drops into the versions first to last, following the table's
  // names, storage modes and predecessors.
  SpreadFileDeletion(links, SpreadTable(records), std::uint32_t(request.current), request.first, request.last,
                     request.alsoRenamed, FileNameKey);
  KeepPlan plan;
  for (uint32_t v = 0; v < records.count; ++v) {
    plan.Add(records.infos[v], v);
    // plan.links.back() is the array that Add just created for version v.
    for (uint32_t f = 0; f < records.infos[v]->fileCount; ++f) plan.links.back()[f].link = links[v][f];
  }
  // Every version stays in the plan, and the current version is selected again after the reopen.
  RewriteArchiveViaTemp(main, records, uint32_t(plan.entries.size()), plan.Entries(), request.current,
                        IDS_DELETE_ERROR);
}

// The version to delete is the one selected in the tree, whose item parameter is its index.
// Without a valid tree selection, the selected rows of the main list are taken as version indices.
void DeleteSelectedVersions(MainWindow& main) {
  if (!main.archive) return;
  const std::size_t count = main.versions.size();
  std::vector<bool> toDelete(count, false);
  int inQuestion = -1;
  if (HTREEITEM item = TreeView_GetSelection(main.view.tree)) {
    TVITEMA record{};
    record.mask = TVIF_PARAM;
    record.hItem = item;
    if (TreeView_GetItem(main.view.tree, &record)) inQuestion = int(record.lParam);
  }
  if (inQuestion < 0 || std::size_t(inQuestion) >= count) {
    for (int row = -1; (row = ListView_GetNextItem(main.view.list, row, LVNI_SELECTED)) >= 0;) {
      if (std::size_t(row) < count) toDelete[std::size_t(row)] = true;
    }
  } else {
    toDelete[std::size_t(inQuestion)] = true;
  }
  // Nothing selected returns silently, while selecting every version is refused with a message.
  const DeleteVersionsCheck check = CheckDeleteVersions(toDelete);
  if (check == DeleteVersionsCheck::kNothing) return;
  if (check == DeleteVersionsCheck::kAll) {
    ShowFileErrorBox(main, IDS_DELETE_ERROR, main.archivePath.c_str(),
                     "Every version is selected; an archive keeps at least one version. Nothing was deleted.");
    return;
  }
  std::size_t chosen = 0;
  for (bool d : toDelete) chosen += d ? 1 : 0;
  char format[300], caption[200];
  LoadUiString(IDS_DELETE_VERSIONS_QUESTION, format, sizeof format);
  // FormatForCount picks the wording for the count, and "%u" gets the number, for example 3.
  const std::string text = FillFormat(FormatForCount(format, chosen).c_str(), {{"u", {std::to_string(chosen)}}});
  LoadUiString(IDS_DELETE_VERSIONS_CAPTION, caption, sizeof caption);
  if (ShowMessageBox(main.view.mainWindow, text.c_str(), caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  ksw::AllVersionInfos records(static_cast<ZtkFile*>(main.archive));
  if (!records.infos || records.count != count) {
    ShowEngineFailure(main, IDS_DELETE_ERROR, nullptr, -2);
    return;
  }
  KeepPlan plan;
  // Only kept versions enter the plan, each with its original index and all its links set to keep;
  // the first version is selected afterwards.
  for (std::uint32_t v : KeptVersions(toDelete)) plan.Add(records.infos[v], v);
  RewriteArchiveViaTemp(main, records, uint32_t(plan.entries.size()), plan.Entries(), 0, IDS_DELETE_ERROR);
}

// The current version is preselected only when it is valid; otherwise the dialog starts with no
// version chosen and the user must pick a range.
void InsertFilesCommand(MainWindow& main) {
  if (!main.archive || main.versions.empty()) return;
  VersionRangeRequest request;
  request.current = main.currentVersion;
  request.choices.assign(main.versions.size(), 0);
  if (request.current >= 0 && std::size_t(request.current) < main.versions.size())
    request.choices[std::size_t(request.current)] = 1;
  std::vector<GatheredFile> gathered;
  InsertFilesDialog dialog(main, request, gathered);
  if (RunModalDialog(main.view.mainWindow, IDD_INSERT_FILES, &dialog) != 1 || gathered.empty()) return;
  ksw::AllVersionInfos records(static_cast<ZtkFile*>(main.archive));
  if (!records.infos || records.count != main.versions.size()) {
    ShowEngineFailure(main, IDS_INSERT_ERROR, nullptr, -2);
    return;
  }
  AdaptZtkFileFeature(static_cast<ZtkFile*>(main.archive), records.infos, records.count);
  // One file per name, compared as the system compares file names (the list compares without case already).
  std::vector<AddEntry> entries;
  for (const GatheredFile& f : gathered) entries.push_back(AddEntry{f.name, f.path});
  // Duplicate names among the gathered files are reduced to one entry each.
  entries = OneEntryPerName(entries);
  std::vector<ReplaceRequestFile> files;
  // These entries point into the strings of entries, which must stay unchanged until the plan is
  // built.
  for (const AddEntry& e : entries) files.push_back({e.source.c_str(), e.name.c_str()});
  // Passes one flag per version as the receiving versions; kReplaceModeAsk makes the engine call
  // AskReplaceFileInVersion for each name that a receiving version already holds.
  ReplaceRequest replace{files.data(), uint32_t(files.size()), records.count, request.choices.data(), kReplaceModeAsk};
  HWND owner = main.view.mainWindow;
  InsertingPlan* plan =
      CreateInsertingForReplaceCurrentZtk(records.count, records.infos, &replace, 0, 0, AskReplaceFileInVersion, &owner);
  // A null plan leaves the archive untouched.
  if (!plan) return;  // cancelled
  RewriteArchiveViaTemp(main, records, records.count, plan, request.current, IDS_INSERT_ERROR);
  // The plan is freed after the rewrite, whether the rewrite succeeded or not.
  ksw::FreeInsertingPlan(plan, records.count);
}

#else  // a build without the engine

// Without the engine, every failure shows the same fixed message, and the three commands do
// nothing.
void ShowEngineFailure(MainWindow& main, unsigned stringId, void*, int, const char* file) {
  ShowFileErrorBox(main, stringId, file ? file : main.archivePath.c_str(), "This build of kesgui has no archive engine.");
}
void InsertFilesCommand(MainWindow&) {}
void DeleteFilesCommand(MainWindow&) {}
void DeleteSelectedVersions(MainWindow&) {}

#endif

}  // namespace kesgui
