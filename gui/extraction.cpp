/*
 * Extracts one version of the open archive into a folder or into a ZIP file, and supplies the
 * dialogs that run around it. ExtractCommand picks the version from the current list, asks for the
 * destination, checks the base folder, builds an ExtractRequest with per-file modes, and runs the
 * engine with two callbacks: an overwrite question and a progress move. The overwrite question and
 * ShowConfirmDialog both show dialog 170 from the language module first and from the program
 * itself when that fails. Errors from the engine end in ShowEngineError's message box.
 */
#include "extraction.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "archive_details.h"
#include "archive_state.h"
#include "archive_view.h"
#include "base_folder_check.h"
#include "engine_bridge.h"
#include "language_modules.h"
#include "lang/resource_ids.h"
#include "logic/overwrite_question.h"
#include "logic/ui_text.h"
#include "progress_bar.h"
#include "shell_helpers.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
struct ConfirmTexts {
  const char* text;
  const char* caption;
};

// GuardedCall returns FALSE for the dialog when the body does not complete.
INT_PTR CALLBACK ConfirmDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedCall(FALSE, [&]() -> LRESULT {
    if (message == WM_INITDIALOG) {
      CenterWindow(window);
      // lParam is the ConfirmTexts pointer RunConfirmDialog passed to DialogBoxParamA; it lives
      // for the whole modal run.
      const auto* texts = reinterpret_cast<const ConfirmTexts*>(lParam);
      if (texts) {
        SetDlgItemTextA(window, IDC_CONFIRM_TEXT, texts->text);
        SetWindowTextA(window, texts->caption);
      }
      if (HWND icon = GetDlgItem(window, IDC_CONFIRM_ICON))
        SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, MAKEINTRESOURCEA(32514))), 0);
      // TRUE lets the system give the default control the focus.
      return TRUE;
    }
    if (message == WM_COMMAND) {
      switch (LOWORD(wParam)) {
        case IDCANCEL: case IDYES: case IDNO: case IDC_CONFIRM_YES_TO_ALL_OLD: case IDC_CONFIRM_YES_TO_ALL:
        case IDC_CONFIRM_NO_TO_ALL:
          // The dialog's result is the pressed button's id, so callers tell yes, no, cancel and
          // the to-all answers apart.
          EndDialog(window, LOWORD(wParam));
          return TRUE;
        default: return FALSE;
      }
    }
    return FALSE;
  });
}

int RunConfirmDialog(HINSTANCE module, HWND owner, const ConfirmTexts& texts) {
  if (!module) return -1;
  const INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_CONFIRM_OVERWRITE), owner, ConfirmDialogProc,
                                         reinterpret_cast<LPARAM>(&texts));
  // DialogBoxParamA gives 0 or -1 when the dialog could not be shown; both become -1, which is
  // what makes the caller try the other module.
  return result <= 0 ? -1 : int(result);
}

// What opening a target for reading tells about it: only "not found" means it is not there.
TargetProbe ProbeTarget(const char16_t* path) {
  // Every share mode is allowed so that a target another program holds open still counts as
  // present.
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return TargetProbe::kPresent;
  }
  const DWORD error = GetLastError();
  // Any other failure, access denied for one, leaves it open whether the file exists: kUnknown,
  // not kNotFound.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TargetProbe::kNotFound
                                                                        : TargetProbe::kUnknown;
}

// The overwrite question of one extraction.
int ConfirmOverwrite(HWND owner, OverwriteQuestionState& state, const char16_t* path) {
  const std::string name = WideToAnsi(path);
  char format[520], text[520], caption[261];
  LoadUiString(IDS_OVERWRITE_QUESTION, format, sizeof format);
  LoadUiString(IDS_CONFIRM_OVERWRITE, caption, sizeof caption);
  FormatBounded(text, sizeof text, format, name.c_str());
  const ConfirmTexts texts{text, caption};
  // The state carries answers such as yes-to-all between calls, so the dialog is shown only where
  // DecideOverwrite still needs an answer.
  return DecideOverwrite(state, ProbeTarget(path),
                         [&] { return RunConfirmDialog(GetCurrentStringModule(), owner, texts); },
                         [&] { return RunConfirmDialog(GetProgramInstance(), owner, texts); });
}

bool SameFile(const std::string& a, const std::string& b) {
  char fullA[520], fullB[520];
  const DWORD lengthA = GetFullPathNameA(a.c_str(), sizeof fullA, fullA, nullptr);
  const DWORD lengthB = GetFullPathNameA(b.c_str(), sizeof fullB, fullB, nullptr);
  // A path that cannot be resolved, or does not fit the buffer, never counts as the same file.
  return lengthA && lengthA < sizeof fullA && lengthB && lengthB < sizeof fullB && lstrcmpiA(fullA, fullB) == 0;
}
}  // namespace

int ShowConfirmDialog(HWND owner, const char* text, const char* caption) {
  const ConfirmTexts texts{text, caption};
  const int pressed = RunConfirmDialog(GetCurrentStringModule(), owner, texts);
  // -1 means the language module's dialog could not be shown; the program's own is tried then.
  return pressed != -1 ? pressed : RunConfirmDialog(GetProgramInstance(), owner, texts);
}

void ShowEngineError(HWND owner, UINT stringId, const std::string& file, const std::string& message) {
  char format[262];
  LoadUiString(stringId, format, sizeof format);
  std::string text = FillFileErrorText(format, file.c_str(), message.c_str());
  // The filled text is capped at 1040 characters before the box shows it.
  if (text.size() > 1040) text.resize(1040);
  // No caption is given; the message box helper decides the title.
  ShowMessageBox(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

int ExtractCommand(MainWindow& main, bool toZip) {
  if (!main.archive) return 0;
  MainView& view = main.view;
  int version = main.currentVersion;
  const bool fileMode = version >= 0;
  // A negative current version means the list shows versions: exactly one selected row must name
  // the version to extract.
  if (!fileMode) {
    int row = -1;
    if (GetSingleSelection(view.list, &row) != 1 || row < 0) return 0;
    version = row;
  }
  if (std::size_t(version) >= main.versions.size()) return 0;
  char folder[522] = "";
  // The start folder is the last extraction folder, else the current directory.
  if (view.defaultDirExtract[0]) lstrcpynA(folder, view.defaultDirExtract, sizeof folder);
  else GetCurrentDirectoryA(sizeof folder, folder);
  char zipPath[261] = "";
  if (!toZip) {
    if (!ChooseFolder(view.mainWindow, folder)) return 0;
    // Only a chosen folder is remembered; a cancel returns before the default changes.
    lstrcpynA(view.defaultDirExtract, folder, sizeof view.defaultDirExtract);
  } else {
    OPENFILENAMEA record;
    char filter[520];
    InitOpenFileName(&record, view.mainWindow, IDS_FILTER_ZIP, filter, sizeof filter, zipPath, sizeof zipPath);
    record.lpstrInitialDir = folder;
    record.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    record.lpstrDefExt = "zip";
    if (!GetSaveFileNameA(&record)) return 0;
    // GetSaveFileNameA fills only zipPath; folder still holds the start folder here.
    lstrcpynA(view.defaultDirExtract, folder, sizeof view.defaultDirExtract);  // the start folder stays
  }
  // The files of a checksum-only first version come from the base folder, which must be known.
  if (!RequireBaseFolder(main, view.mainWindow, std::uint32_t(version))) return 0;
  ExtractRequest request;
  request.version = std::uint32_t(version);
  request.baseKnown = main.baseFolder.known;
  request.baseVersion = main.baseFolder.version;
  request.baseFolder = main.baseFolder.folder;
  const auto& files = main.versions[std::size_t(version)].files;
  if (fileMode) {
    // The selected rows' files; with no row selected every file.
    request.modes.assign(files.size(), 0);
    bool any = false;
    const int rows = int(SendMessageA(view.list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
      const std::uint32_t file = FileOfRow(row);
      if (file >= files.size()) continue;
      const bool selected = (SendMessageA(view.list, LVM_GETITEMSTATE, WPARAM(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
      request.modes[file] = selected ? 1 : 0;
      any = any || selected;
    }
    // With nothing selected every mode becomes 1; for example 3 files, no selection: {1, 1, 1}.
    if (!any) request.modes.assign(files.size(), 1);
  }
  std::string errorFile, error;
  if (toZip) {
    // The ZIP file is written beside its place and then put there: never over the open archive.
    if (SameFile(zipPath, main.archivePath)) {
      ShowEngineError(view.mainWindow, IDS_EXTRACT_ERROR, zipPath, "The open archive cannot be replaced.");
      return 0;
    }
    request.zipPath = zipPath;
    std::string name, comment;
    // The two version texts are joined with CRLF when both exist, else either one alone becomes
    // the ZIP comment.
    const bool hasName = EngineGetVersionText(main.archive, request.version, 2050, &name);
    const bool hasComment = EngineGetVersionText(main.archive, request.version, 2051, &comment);
    if (hasName) request.zipComment = name;
    if (hasName && hasComment) request.zipComment += "\r\n";
    if (hasComment) request.zipComment += comment;
  } else {
    request.folder = folder;
  }
  OverwriteQuestionState question;
  // A setting of exactly 1 answers every overwrite without asking.
  question.always = view.overwriteExtracting == 1;
  HWND owner = view.mainWindow;
  // Both callbacks capture locals by reference; they are valid only while EngineExtractVersion
  // runs.
  request.overwrite = [&](const char16_t* path) { return ConfirmOverwrite(owner, question, path); };
  request.progress = [&](std::uint32_t position) { SetProgressPosition(view, position); };
  ShowProgressBar(view, toZip ? 200 : 100);
  const bool ok = EngineExtractVersion(main.archive, request, &errorFile, &error);
  // The bar is hidden on failure as on success, before any error box appears.
  HideProgressBar(view);
  if (!ok) ShowEngineError(view.mainWindow, IDS_EXTRACT_ERROR, errorFile, error);
  return ok ? 1 : 0;
}

}  // namespace kesgui
