/*
 * Runs the modal Settings dialog and copies its result into the main view. The constructor takes
 * the compression ratio, block size and language from the view, Init fills the controls from the
 * view, and trackbar, notify and command messages keep the level and block labels and the enabled
 * controls in step. OK runs Read, which copies the controls into the public fields, and ends the
 * dialog with 1. Only then does ShowSettingsDialog write those fields back to the view and push
 * them to the engine, and, when the language changed and its module loads, rebuild the window's
 * texts.
 */
#include "settings_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "about_help.h"
#include "archive_view.h"
#include "dialog_objects.h"
#include "engine_bridge.h"
#include "lang/resource_ids.h"
#include "language_modules.h"
#include "logic/compression_choice.h"
#include "window_refresh.h"
#include "shell_helpers.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

// Every control is looked up before use, so a template that lacks one is tolerated: a missing
// check box reads as unchecked, and a missing slider or combo box keeps the value the field
// already holds.
class SettingsDialog : public ModalDialog {
 public:
  // compression[2] is -1 for an automatic block size, so manualBlock_ starts off exactly then; a
  // stored 128 starts the box checked with the slider at 128.
  explicit SettingsDialog(MainView& view) : view_(view) {
    ratio_ = view.compression[1];
    blockSize_ = view.compression[2];
    manualBlock_ = blockSize_ != -1;
    language_ = GetCurrentLanguageIndex();
  }

  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) override {
    switch (message) {
      case WM_INITDIALOG: Init(dialog); return FALSE;
      // Trackbar moves arrive as WM_HSCROLL, and any notification arrives as WM_NOTIFY; either one
      // refreshes both labels, and FALSE lets default handling go on.
      case WM_NOTIFY: UpdateTrackbarLabels(dialog); return FALSE;
      case WM_HSCROLL: UpdateTrackbarLabels(dialog); return FALSE;
      case WM_COMMAND: return Command(dialog, LOWORD(wParam));
      default: return FALSE;
    }
  }

  // Public so ShowSettingsDialog can read the result after the dialog ends. ratio_ is the value
  // stored in compression[1], and OK replaces it with RatioOnClose's result.
  int ratio_;
  // Block size in the slider's units. It is kept from construction when the template has no block
  // slider, and ShowSettingsDialog discards it when manualBlock_ is false.
  int blockSize_;
  bool manualBlock_;
  // Index of a language module, taken from the selected row's item data, not from the row number.
  int language_;
  MainView& view_;
  // overwrite_ is inverted against its check box: a checked box gives 0. memoryKb_ is 0 whenever
  // limitMemory_ is.
  unsigned overwrite_ = 0, limitMemory_ = 0, memoryKb_ = 0, customTemp_ = 0;
  // Empty unless the custom temporary folder box was checked on OK.
  char tempPath_[261] = "";
  // Same order as the view's featureWords: strip identical, MD5, SHA1, SHA256; each is 0 or 1.
  unsigned features_[4] = {};

 private:
  static bool Has(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }
  static void Check(HWND dialog, int id, bool on) {
    if (Has(dialog, id)) CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
  }
  static bool Checked(HWND dialog, int id) { return Has(dialog, id) && IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  static void Enable(HWND dialog, int id, bool on) {
    if (HWND item = GetDlgItem(dialog, id)) EnableWindow(item, on);
  }

  void Init(HWND dialog) {
    // The box shows overwriteExtracting == 0 as checked, mirroring Read's inversion.
    Check(dialog, IDC_SET_OVERWRITE, view_.overwriteExtracting == 0);
    Check(dialog, IDC_SET_LIMIT_MEMORY, view_.selectTempMemSize != 0);
    Enable(dialog, IDC_SET_MEMORY_KB, view_.selectTempMemSize != 0);
    Enable(dialog, IDC_SET_MEMORY_UNIT, view_.selectTempMemSize != 0);
    // The memory edit shows 0 while the limit is off, whatever size is stored.
    if (Has(dialog, IDC_SET_MEMORY_KB)) SetDlgItemInt(dialog, IDC_SET_MEMORY_KB, view_.selectTempMemSize ? view_.tempMemSize : 0, FALSE);
    Check(dialog, IDC_SET_CUSTOM_TEMP, view_.selectTempPath != 0);
    Check(dialog, IDC_SET_MANUAL_BLOCK, manualBlock_);
    Check(dialog, IDC_SET_STRIP, view_.featureWords[0] != 0);
    Check(dialog, IDC_SET_MD5, view_.featureWords[1] != 0);
    Check(dialog, IDC_SET_SHA1, view_.featureWords[2] != 0);
    Check(dialog, IDC_SET_SHA256, view_.featureWords[3] != 0);
    // ChoiceFromRatio splits the stored ratio into a slider position and a method, which set the
    // level slider and the radio buttons.
    const CompressionChoice choice = ChoiceFromRatio(ratio_);
    if (HWND level = GetDlgItem(dialog, IDC_SET_LEVEL)) {
      SendMessageA(level, TBM_SETRANGE, TRUE, MAKELPARAM(0, 9));
      SendMessageA(level, TBM_SETPOS, TRUE, choice.position);
    }
    // CheckRadioButton checks the one button and clears every other ID from IDC_SET_LZ4 to
    // IDC_SET_XZ.
    CheckRadioButton(dialog, IDC_SET_LZ4, IDC_SET_XZ, RadioOfMethod(choice.method));
    if (HWND block = GetDlgItem(dialog, IDC_SET_BLOCK)) {
      // With an automatic block size of -1 the slider is still given that value;
      // UpdateTrackbarLabels then disables it because the manual box is unchecked.
      SendMessageA(block, TBM_SETRANGE, TRUE, MAKELPARAM(8, 512));
      SendMessageA(block, TBM_SETPOS, TRUE, blockSize_);
    }
    // The edit is enabled whenever a path is stored, even with the custom folder box unchecked;
    // with no stored path it shows the system temporary folder, disabled.
    if (view_.tempPath[0] && Has(dialog, IDC_SET_TEMP_PATH)) {
      SetDlgItemTextA(dialog, IDC_SET_TEMP_PATH, view_.tempPath);
      EnableTempFolderEdit(dialog, true);
    } else {
      EnableTempFolderEdit(dialog, false);
    }
    if (HWND combo = GetDlgItem(dialog, IDC_SET_LANGUAGE)) {
      for (int i = 0; i < GetLanguageCount(); ++i) {
        // Rows carry the module index as item data because a sorting combo box can place a row
        // elsewhere; the current module's row is selected.
        const LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetLanguageName(i).c_str()));
        SendMessageA(combo, CB_SETITEMDATA, WPARAM(item), i);
        if (i == GetCurrentLanguageIndex()) SendMessageA(combo, CB_SETCURSEL, WPARAM(item), 0);
      }
    }
    // Called last so both labels reflect the slider positions and radio button just set.
    UpdateTrackbarLabels(dialog);
  }

  // Deflate, and any method not listed, maps to the Deflate button.
  static int RadioOfMethod(CompressionMethod method) {
    switch (method) {
      case CompressionMethod::Lz4: return IDC_SET_LZ4;
      case CompressionMethod::Zstd: return IDC_SET_ZSTD;
      case CompressionMethod::Lzham: return IDC_SET_LZHAM;
      case CompressionMethod::Xz: return IDC_SET_XZ;
      default: return IDC_SET_DEFLATE;
    }
  }

  // Starts at Deflate, so with no listed button checked the method is Deflate; if several were
  // checked, the last test that matches (Zstd) wins.
  static CompressionMethod CheckedMethod(HWND dialog) {
    CompressionMethod method = CompressionMethod::Deflate;
    if (Checked(dialog, IDC_SET_XZ)) method = CompressionMethod::Xz;
    if (Checked(dialog, IDC_SET_LZ4)) method = CompressionMethod::Lz4;
    if (Checked(dialog, IDC_SET_LZHAM)) method = CompressionMethod::Lzham;
    if (Checked(dialog, IDC_SET_ZSTD)) method = CompressionMethod::Zstd;
    return method;
  }

  void UpdateTrackbarLabels(HWND dialog) const {
    // The block slider is enabled only while the manual box is checked, and its label is empty
    // otherwise.
    const bool manual = Checked(dialog, IDC_SET_MANUAL_BLOCK);
    Enable(dialog, IDC_SET_BLOCK, manual);
    char text[32] = "";
    if (manual && Has(dialog, IDC_SET_BLOCK))
      std::snprintf(text, sizeof text, "%u", unsigned(SendDlgItemMessageA(dialog, IDC_SET_BLOCK, TBM_GETPOS, 0, 0)));
    char old[32] = "";
    if (Has(dialog, IDC_SET_BLOCK_TEXT)) {
      GetDlgItemTextA(dialog, IDC_SET_BLOCK_TEXT, old, sizeof old);
      // The label is set only when its text differs from what it already shows.
      if (std::strcmp(old, text) != 0) SetDlgItemTextA(dialog, IDC_SET_BLOCK_TEXT, text);
    }
    if (Has(dialog, IDC_SET_LEVEL) && Has(dialog, IDC_SET_LEVEL_TEXT)) {
      // What OK saves (the codec's level), not the position itself: the saved ratio while nothing moved.
      const int position = int(SendDlgItemMessageA(dialog, IDC_SET_LEVEL, TBM_GETPOS, 0, 0));
      const int ratio = RatioOnClose(ratio_, {CheckedMethod(dialog), position});
      std::snprintf(text, sizeof text, "%u", unsigned(LevelOfRatio(ratio)));
      SetDlgItemTextA(dialog, IDC_SET_LEVEL_TEXT, text);
    }
  }

  // Disabling replaces the edit's text with the system temporary folder, at most 259 characters;
  // the browse button follows the edit's enabled state.
  static void EnableTempFolderEdit(HWND dialog, bool enable) {
    if (!enable && Has(dialog, IDC_SET_TEMP_PATH)) {
      char temp[261] = "";
      GetTempPathA(sizeof temp - 1, temp);
      SetDlgItemTextA(dialog, IDC_SET_TEMP_PATH, temp);
    }
    Enable(dialog, IDC_SET_TEMP_PATH, enable);
    Enable(dialog, IDC_SET_TEMP_BROWSE, enable);
  }

  INT_PTR Command(HWND dialog, UINT id) {
    switch (id) {
      // These IDs also come through WM_COMMAND; each refreshes the labels and the block slider's
      // enabled state.
      case IDC_SET_BLOCK: case IDC_SET_MANUAL_BLOCK: case IDC_SET_LEVEL: UpdateTrackbarLabels(dialog); return TRUE;
      case IDC_SET_LZ4: case IDC_SET_ZSTD: case IDC_SET_DEFLATE: case IDC_SET_LZHAM: case IDC_SET_XZ:
        // The clicked button is checked explicitly and its siblings cleared before the labels are
        // recomputed.
        CheckRadioButton(dialog, IDC_SET_LZ4, IDC_SET_XZ, int(id));
        UpdateTrackbarLabels(dialog);  // the level shown depends on the method
        return TRUE;
      case IDC_SET_CUSTOM_TEMP: EnableTempFolderEdit(dialog, Checked(dialog, IDC_SET_CUSTOM_TEMP)); return TRUE;
      case IDC_SET_TEMP_BROWSE: {
        // The current edit text goes to the chooser as its start folder and is replaced only when
        // a folder was chosen.
        char path[MAX_PATH] = "";
        GetDlgItemTextA(dialog, IDC_SET_TEMP_PATH, path, sizeof path);
        if (ChooseFolder(dialog, path)) SetDlgItemTextA(dialog, IDC_SET_TEMP_PATH, path);
        return TRUE;
      }
      case IDC_SET_LIMIT_MEMORY: {
        const bool on = Checked(dialog, IDC_SET_LIMIT_MEMORY);
        Enable(dialog, IDC_SET_MEMORY_KB, on);
        Enable(dialog, IDC_SET_MEMORY_UNIT, on);
        return TRUE;
      }
      case IDC_HELP_BUTTON: ShowHelpTopic(dialog, "::/Settings.htm"); return TRUE;
      // Read must run before EndDialog while the controls still exist; ShowSettingsDialog applies
      // the fields only for result 1.
      case IDOK: Read(dialog); EndDialog(dialog, 1); return TRUE;
      case IDCANCEL: EndDialog(dialog, 0); return TRUE;
      default: return FALSE;
    }
  }

  void Read(HWND dialog) {
    // The block position is read even with the manual box unchecked; in that case
    // ShowSettingsDialog stores -1 instead.
    if (Has(dialog, IDC_SET_BLOCK)) blockSize_ = int(SendDlgItemMessageA(dialog, IDC_SET_BLOCK, TBM_GETPOS, 0, 0));
    // Stored inverted: a checked box gives 0, matching Init.
    overwrite_ = Checked(dialog, IDC_SET_OVERWRITE) ? 0 : 1;
    // A language module without the slider leaves the position the dialog opened with.
    const int position = Has(dialog, IDC_SET_LEVEL) ? int(SendDlgItemMessageA(dialog, IDC_SET_LEVEL, TBM_GETPOS, 0, 0))
                                                    : ChoiceFromRatio(ratio_).position;
    ratio_ = RatioOnClose(ratio_, {CheckedMethod(dialog), position});
    features_[0] = Checked(dialog, IDC_SET_STRIP);
    features_[1] = Checked(dialog, IDC_SET_MD5);
    features_[2] = Checked(dialog, IDC_SET_SHA1);
    features_[3] = Checked(dialog, IDC_SET_SHA256);
    customTemp_ = Checked(dialog, IDC_SET_CUSTOM_TEMP);
    // Cleared first so an unchecked box or a missing edit leaves an empty path.
    tempPath_[0] = '\0';
    if (customTemp_ && Has(dialog, IDC_SET_TEMP_PATH)) GetDlgItemTextA(dialog, IDC_SET_TEMP_PATH, tempPath_, sizeof tempPath_);
    limitMemory_ = Checked(dialog, IDC_SET_LIMIT_MEMORY);
    // 0 while the limit is off; GetDlgItemInt also gives 0 when the text is not an unsigned
    // number.
    memoryKb_ = limitMemory_ && Has(dialog, IDC_SET_MEMORY_KB) ? GetDlgItemInt(dialog, IDC_SET_MEMORY_KB, nullptr, FALSE) : 0;
    manualBlock_ = Checked(dialog, IDC_SET_MANUAL_BLOCK);
    if (HWND combo = GetDlgItem(dialog, IDC_SET_LANGUAGE)) {
      const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
      // With no row selected, language_ keeps the current module's index from the constructor.
      if (selected != CB_ERR) language_ = int(SendMessageA(combo, CB_GETITEMDATA, WPARAM(selected), 0));
    }
  }
};

}  // namespace

// Returns 0 on Cancel, leaving the view untouched, and 1 once OK's values are applied.
int ShowSettingsDialog(MainWindow& main) {
  MainView& view = main.view;
  SettingsDialog dialog(view);
  if (RunModalDialog(view.mainWindow, IDD_SETTINGS, &dialog) != 1) return 0;
  view.compression[1] = dialog.ratio_;
  // -1 records an automatic block size; with the manual box checked and the slider at 64, 64 is
  // stored.
  view.compression[2] = dialog.manualBlock_ ? dialog.blockSize_ : -1;
  view.overwriteExtracting = dialog.overwrite_;
  std::memcpy(view.featureWords, dialog.features_, sizeof view.featureWords);
  view.selectTempPath = dialog.customTemp_;
  lstrcpynA(view.tempPath, dialog.tempPath_, sizeof view.tempPath);
  view.selectTempMemSize = dialog.limitMemory_;
  view.tempMemSize = dialog.memoryKb_;
  // An open archive gets the new strip and checksum settings at once, and the engine also gets the
  // temporary folder and memory limit.
  if (main.archive) EngineApplyFeatures(main.archive, view.featureWords);
  PushEngineSettings(view.tempPath, view.selectTempPath != 0, view.selectTempMemSize != 0, view.tempMemSize);
  // The language changes only when a different module was chosen and SelectLanguageModule
  // succeeds. The calls that follow rebuild the menus, list mode, title and column headers with
  // the new module's texts, and languageIndex is updated only in that case.
  if (dialog.language_ != GetCurrentLanguageIndex() && SelectLanguageModule(view.mainWindow, dialog.language_, true)) {
    RebuildRecentFileMenu(main);
    SetListViewMode(main, view.listViewMode);
    DrawMenuBar(view.mainWindow);
    InvalidateRect(view.mainWindow, nullptr, TRUE);
    UpdateMenuState(main);
    view.languageIndex = dialog.language_;
    UpdateWindowTitle(main);
    RetitleListColumns(main);
  }
  return 1;
}

}  // namespace kesgui
