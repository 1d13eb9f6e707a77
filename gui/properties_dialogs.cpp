/*
 * Runs the version-properties and file-properties dialogs for the archive open in MainWindow. For
 * a version, it reads the name and comment from the engine, sums the file sizes and finds the
 * latest file date. It shows these through a VersionPropertiesHandler, and on OK stores the texts
 * back and relabels the tree item. The file dialog shows one selected file of the current version
 * and steps along that file through other versions, using links read from the engine once at
 * start. PropertiesVersion decides which version the version dialog describes.
 */
#include "properties_dialogs.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "about_help.h"
#include "anchored_dialog.h"
#include "archive_details.h"
#include "archive_view.h"
#include "dialog_objects.h"
#include "lang/resource_ids.h"
#include "logic/file_order.h"
#include "logic/list_selection.h"
#include "logic/version_steps.h"
#include "logic/view_texts.h"
#include "progress_bar.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
// Tag numbers passed to the engine's version-text calls to read and store the name and the
// comment.
constexpr std::uint32_t kTagName = 2050, kTagComment = 2051;

std::string DialogText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  const int length = control ? GetWindowTextLengthA(control) : 0;
  std::string text(std::size_t(length) * 2 + 32, '\0');  // room for what a double-byte code page makes of it
  if (control) GetWindowTextA(control, text.data(), int(text.size()));
  // The string is cut at the first null, so its size is the length of the text actually copied.
  text.resize(std::strlen(text.c_str()));
  return text;
}

void SetText(HWND dialog, int id, const std::string& text) { SetDlgItemTextA(dialog, id, text.c_str()); }

std::string TypeText(std::uint32_t type) {
  char text[128] = "";
  // Types 1 to 4 map in order onto consecutive strings from IDS_TYPE_CRC_ONLY; for example, type 3
  // loads IDS_TYPE_CRC_ONLY + 2. Any other type gives an empty text.
  if (type >= 1 && type <= 4) LoadUiString(IDS_TYPE_CRC_ONLY + type - 1, text, sizeof text);
  return text;
}

// What the version properties show and edit.
struct VersionRequest {
  bool hasName = false, hasComment = false;
  std::string name, comment;
  unsigned number = 0;
  std::uint32_t type = 0;
  const ArchiveFileRow* latest = nullptr;
  unsigned long long size = 0, packed = 0;
  std::string baseFolder;
  bool readOnly = false;  // the archive was opened for reading only: name and comment are shown, not edited
};

class VersionPropertiesHandler : public DialogHandler {
 public:
  // Fills the dialog from the request on init and writes the edited name and comment back into
  // that same request on OK. OK ends the dialog with 1 and Cancel with 0; the caller reads the
  // request after the dialog returns.
  explicit VersionPropertiesHandler(VersionRequest& request) : request_(request) {}
  INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        if (request_.hasName) SetText(window, IDC_VP_NAME, request_.name);
        if (request_.hasComment) SetText(window, IDC_VP_COMMENT, request_.comment);
        if (request_.readOnly) {
          SendDlgItemMessageA(window, IDC_VP_NAME, EM_SETREADONLY, TRUE, 0);
          SendDlgItemMessageA(window, IDC_VP_COMMENT, EM_SETREADONLY, TRUE, 0);
        }
        SetText(window, IDC_VP_NUMBER, std::to_string(request_.number));
        const ArchiveFileRow* d = request_.latest;
        SetText(window, IDC_VP_DATE, d ? FormatDateTimeText(d->year, d->month, d->day, d->hour, d->minute) : "");
        SetText(window, IDC_VP_PACKED, FormatSizeText(request_.packed));
        SetText(window, IDC_VP_SIZE, FormatSizeText(request_.size));
        // A version with packed bytes but zero size shows 100 %; every other case goes to
        // FileRatio.
        const long long ratio = request_.size == 0 && request_.packed ? 100 : FileRatio(request_.size, request_.packed);
        SetText(window, IDC_VP_RATIO, std::to_string(ratio) + " %");
        SetText(window, IDC_VP_TYPE, TypeText(request_.type));
        SetText(window, IDC_VP_BASE_FOLDER, request_.baseFolder);
        layout_.Start(window, VersionPropertiesAnchors());
        CenterWindow(window);
        return TRUE;
      }
      case WM_SIZE:
      // Both messages go to the anchor layout that was started in WM_INITDIALOG.
      case WM_GETMINMAXINFO: layout_.OnMessage(message, lParam); return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK:
            // The texts are read even for a read-only archive; in that case the caller ignores
            // them.
            request_.name = DialogText(window, IDC_VP_NAME);
            request_.comment = DialogText(window, IDC_VP_COMMENT);
            EndDialog(window, 1);
            return TRUE;
          case IDCANCEL: EndDialog(window, 0); return TRUE;
          case IDC_HELP_BUTTON: ShowHelpTopic(window, nullptr); return TRUE;
          default: return FALSE;
        }
      default: return FALSE;
    }
  }

 private:
  VersionRequest& request_;
  AnchorLayoutWindow layout_;
};

// File properties: one file of one version, stepping along it through the versions.
class FilePropertiesDialog : public DialogObject {
 public:
  explicit FilePropertiesDialog(MainWindow& main) : main_(main) {}
  // OK and Cancel always close the dialog. The step buttons act only after Init found exactly one
  // selected file, and a step that finds nothing leaves the fields unchanged.
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_INITDIALOG) {
      CenterWindow(window);
      Init(window);
      SetFocus(GetDlgItem(window, IDOK));  // not the first field: its text would show selected
      // Returning FALSE keeps the dialog manager from moving the focus away from the button set
      // just above.
      return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    const UINT id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
      EndDialog(window, id == IDOK ? 1 : 0);
      return TRUE;
    }
    if (!hasFile_) return FALSE;
    VersionStep step;
    switch (id) {
      case IDC_FP_PREV_VERSION: step = PrevVersionOf(steps_, version_, file_); break;
      case IDC_FP_NEXT_VERSION: step = NextVersionOf(steps_, version_, file_); break;
      case IDC_FP_PREV_MODIFIED: step = PrevModifiedOf(steps_, version_, file_); break;
      case IDC_FP_NEXT_MODIFIED: step = NextModifiedOf(steps_, version_, file_); break;
      default: return FALSE;
    }
    if (step.found) {
      version_ = step.version;
      file_ = step.file;
      Fill(window);
    }
    return TRUE;
  }

 private:
  // Shows the count and total size of all selected rows of the current version. Only when exactly
  // one selected row maps to a file does it load the version links and fill the fields. With
  // several rows, the step buttons are greyed and only the summary is shown; with none, nothing is
  // set.
  void Init(HWND window) {
    HWND list = main_.view.list;
    if (!main_.archive || main_.currentVersion < 0 || !list) return;
    const auto& files = main_.versions[std::size_t(main_.currentVersion)].files;
    SelectionStats stats;
    int row = -1;
    const unsigned selected = GetSingleSelection(list, &row);
    if (selected == 0) return;
    // FileOfRow maps each selected list row to a file index, and indices outside the version's
    // files are left out of the totals.
    for (int r = -1; (r = ListView_GetNextItem(list, r, LVNI_SELECTED)) >= 0;) {
      const std::uint32_t f = FileOfRow(r);
      if (f >= files.size()) continue;
      ++stats.selectedCount;
      stats.selectedBytes += files[f].size;
    }
    char format[200];
    LoadUiString(IDS_STATUS_FILES_SELECTED, format, sizeof format);
    SetText(window, IDC_FP_SIZE, FormatCountText(format, stats.selectedCount, FormatSizeText(stats.selectedBytes), 300));
    version_ = std::uint32_t(main_.currentVersion);
    // The summary stays in the size field only in this branch; Fill overwrites IDC_FP_SIZE with
    // the single file's size.
    if (selected != 1 || FileOfRow(row) >= files.size()) {
      EnableSteps(window, false, false, false, false);
      return;
    }
    file_ = FileOfRow(row);
    hasFile_ = true;
    EngineReadFileLinks(main_.archive, &steps_);
    Fill(window);
  }

  void EnableSteps(HWND window, bool prev, bool next, bool prevModified, bool nextModified) {
    HWND focus = GetFocus();
    EnableWindow(GetDlgItem(window, IDC_FP_PREV_VERSION), prev);
    EnableWindow(GetDlgItem(window, IDC_FP_NEXT_VERSION), next);
    EnableWindow(GetDlgItem(window, IDC_FP_PREV_MODIFIED), prevModified);
    EnableWindow(GetDlgItem(window, IDC_FP_NEXT_MODIFIED), nextModified);
    // A step button that had the focus and is greyed now loses it, and the keys would reach nothing: the
    // focus goes on to the next enabled control.
    if (focus && IsChild(window, focus) && !IsWindowEnabled(focus)) {
      if (HWND next = GetNextDlgTabItem(window, focus, FALSE))
        SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    }
  }

  void Fill(HWND window) {
    // An index outside the loaded rows leaves every field as it was.
    if (version_ >= main_.versions.size() || file_ >= main_.versions[version_].files.size()) return;
    const ArchiveVersionRow& v = main_.versions[version_];
    const ArchiveFileRow& f = v.files[file_];
    SetText(window, IDC_FP_VERSION, std::to_string(version_));
    SetText(window, IDC_FP_VERSION_NAME, v.name);
    // Splits at the last slash, backslash or colon. For example, "docs/readme.txt" gives the name
    // "readme.txt" and the folder "docs/"; with no separator, split is 0 and the folder is empty.
    std::size_t split = f.name.find_last_of("/\\:");
    split = split == std::string::npos ? 0 : split + 1;
    const std::string namePart = f.name.substr(split);
    SetText(window, IDC_FP_NAME, namePart);
    SetText(window, IDC_FP_FOLDER, f.name.substr(0, split));
    SetText(window, IDC_FP_TYPE, FileTypeText(namePart.c_str()));
    SetText(window, IDC_FP_SIZE, FormatSizeText(f.size));
    SetText(window, IDC_FP_PACKED, FormatSizeText(f.packed));
    char text[300] = "";
    if (!f.hasStatus) {
      std::snprintf(text, sizeof text, "not found");
    } else {
      // Status values 1 to 5 index this table, and 4 and 5 share one string. Any other status
      // leaves the text empty.
      static const UINT kStatus[5] = {IDS_STATUS_REFERENCE, IDS_STATUS_IDENTICAL, IDS_STATUS_MODIFIED, IDS_STATUS_NEW,
                                      IDS_STATUS_NEW};
      if (f.status >= 1 && f.status <= 5) LoadUiString(kStatus[f.status - 1], text, sizeof text);
    }
    SetText(window, IDC_FP_STATUS, text);
    SetText(window, IDC_FP_DATE, f.hasDate ? FormatDateTimeText(f.year, f.month, f.day, f.hour, f.minute) : "");
    // %02lld pads a one-digit ratio, so 7 shows as "07 %".
    std::snprintf(text, sizeof text, "%02lld %%", static_cast<long long>(FileRatio(f.size, f.packed)));
    SetText(window, IDC_FP_RATIO, text);
    // The CRC is shown as eight lowercase hex digits with leading zeros.
    std::snprintf(text, sizeof text, "%08x", f.crc);
    SetText(window, IDC_FP_CRC, text);
    FileHashes hashes;
    EngineReadFileHashes(main_.archive, version_, file_, &hashes);
    // Each hash's label and field are hidden when the engine returned an empty text for that hash.
    const struct {
      int label, field;
      const std::string& value;
    } rows[3] = {{IDC_FP_MD5_LABEL, IDC_FP_MD5, hashes.md5},
                 {IDC_FP_SHA1_LABEL, IDC_FP_SHA1, hashes.sha1},
                 {IDC_FP_SHA256_LABEL, IDC_FP_SHA256, hashes.sha256}};
    for (const auto& row : rows) {
      SetText(window, row.field, row.value);
      ShowWindow(GetDlgItem(window, row.label), row.value.empty() ? SW_HIDE : SW_SHOW);
      ShowWindow(GetDlgItem(window, row.field), row.value.empty() ? SW_HIDE : SW_SHOW);
    }
    // Each step button is enabled only when that step finds a target from the current version and
    // file.
    EnableSteps(window, PrevVersionOf(steps_, version_, file_).found, NextVersionOf(steps_, version_, file_).found,
                PrevModifiedOf(steps_, version_, file_).found, NextModifiedOf(steps_, version_, file_).found);
  }

  MainWindow& main_;
  StepVersions steps_;
  std::uint32_t version_ = 0, file_ = 0;
  bool hasFile_ = false;
};

}  // namespace

// Uses the version in the selected tree item's lParam, or else the current version. If that is
// negative, the single selected list row is taken as the version number. The result is -1 unless
// it indexes main.versions.
int PropertiesVersion(MainWindow& main) {
  int version = main.currentVersion;
  if (HWND tree = main.view.tree) {
    if (HTREEITEM selected = TreeView_GetSelection(tree)) {
      TVITEMA item{};
      item.mask = TVIF_PARAM;
      item.hItem = selected;
      if (TreeView_GetItem(tree, &item)) version = int(item.lParam);
    }
  }
  if (version < 0) {
    int row = -1;
    if (GetSingleSelection(main.view.list, &row) != 1) return -1;
    version = row;
  }
  return version >= 0 && std::size_t(version) < main.versions.size() ? version : -1;
}

// Replaces only the tree item's text, using VersionTreeText. When the list shows versions, the
// list is repainted too so that the new name appears there.
void RefreshVersionTreeItem(MainWindow& main, unsigned version) {
  if (!main.view.tree || version >= main.versions.size()) return;
  HTREEITEM item = VersionTreeItem(main.view.tree, version);
  if (!item) return;
  std::string text = VersionTreeText(main, version);
  TVITEMA update{};
  update.mask = TVIF_TEXT;
  update.hItem = item;
  update.pszText = text.data();
  TreeView_SetItem(main.view.tree, &update);
  if (main.listShowsVersions && main.view.list) InvalidateRect(main.view.list, nullptr, TRUE);
}

INT_PTR ShowVersionProperties(MainWindow& main) {
  if (!main.archive) return 0;
  const int version = PropertiesVersion(main);
  if (version < 0) return 0;
  const ArchiveVersionRow& row = main.versions[std::size_t(version)];
  VersionRequest request;
  // The has flags record whether the engine returned a text, so that the dialog sets only those
  // fields.
  request.hasName = EngineGetVersionText(main.archive, unsigned(version), kTagName, &request.name);
  request.hasComment = EngineGetVersionText(main.archive, unsigned(version), kTagComment, &request.comment);
  request.number = unsigned(version);
  request.type = row.type;
  request.readOnly = main.readOnly;
  if (main.baseFolder.known && main.baseFolder.version == unsigned(version)) request.baseFolder = main.baseFolder.folder;
  for (const ArchiveFileRow& f : row.files) {
    request.size += f.size;
    request.packed += f.packed;
    const ArchiveFileRow* l = request.latest;
    // std::tie compares year, month, day, hour and minute in that order, so the file with the
    // latest date wins. Files without a date are skipped, and latest stays null when no file has
    // one.
    if (f.hasDate && (!l || std::tie(f.year, f.month, f.day, f.hour, f.minute) >
                                std::tie(l->year, l->month, l->day, l->hour, l->minute)))
      request.latest = &f;
  }
  VersionPropertiesHandler handler(request);
  const INT_PTR result = RunObjectDialog(main.view.mainWindow, IDD_VERSION_PROPERTIES, &handler);
  // Any result other than OK, or a read-only archive, stores nothing.
  if (result != 1 || request.readOnly) return result;
  // The comment is stored without checking the result. Only a successful name store updates the
  // cached name and the tree label.
  EngineStoreVersionText(main.archive, unsigned(version), kTagComment, request.comment.c_str());
  if (EngineStoreVersionText(main.archive, unsigned(version), kTagName, request.name.c_str())) {
    main.versions[std::size_t(version)].name = request.name;
    RefreshVersionTreeItem(main, unsigned(version));
  }
  return result;
}

INT_PTR ShowFileProperties(MainWindow& main) {
  if (!main.archive) return 0;
  // The dialog object reads the selection and the archive from main itself when it initialises.
  FilePropertiesDialog dialog(main);
  return RunPropertiesDialog(main.view.mainWindow, IDD_FILE_PROPERTIES, &dialog);
}

}  // namespace kesgui
