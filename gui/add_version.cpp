/*
 * Runs the add-a-version and create-an-archive commands: each fills an AddVersionRequest, shows
 * one of four dialogs through AddVersionDialog, and then passes the entries to the engine under a
 * progress bar. The long form of the dialog gathers files into a list through FileGatherList. The
 * short form shows entries already given by a drop or a ZIP file and makes no gathering calls.
 * Cancel at any step writes nothing. After a successful add, the archive is closed and opened
 * again so that the view reads what was written. The ZIP and drop handlers only collect entries
 * and then call the same two commands.
 */
#include "add_version.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>

#include "about_help.h"
#include "anchored_dialog.h"
#include "archive_state.h"
#include "base_folder_check.h"
#include "dialog_objects.h"
#include "engine_progress.h"
#include "work_folders.h"
#include "file_gathering.h"
#include "lang/resource_ids.h"
#include "link_renamed_dialog.h"
#include "logic/ui_text.h"
#include "unique_entries.h"
#include "window_refresh.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

// The edit controls accept kTextLimit - 1 characters, and DialogText reads up to kTextLimit into a
// buffer of kTextLimit + 1, so typed text is never cut when it is read back.
constexpr std::size_t kTextLimit = 260;  // version name and comment, and the start folder

// One add or create command: what the dialog shows and what it hands back.
struct AddVersionRequest {
  // Chooses the create templates instead of the add templates, and the help topic.
  bool creating = false;
  // The folder the gatherer starts in; it is written back only when the last folder is shorter
  // than kTextLimit - 1.
  std::string startFolder;
  std::u16string name, comment;
  bool storeContent = true;
  bool storeAll = true;
  // Read back only when the template has the keep-previous box; otherwise it keeps this default.
  bool keepPrevious = false;
  // Set whenever entries are given, so the short form's empty gatherer is never called.
  bool shortForm = false;
  std::u16string archivePath;  // adding: never gathered into its own version
  // Filled by RunAddDialog in the short form and by IDOK from the gathered list in the long form.
  std::vector<AddEntry> entries;
};

// Shares are in 1/4096 of the dialog's change in size, the scale Start sets, so 4096 follows the
// whole change and 2048 half of it; reading stops at the entry with id 0.
const AnchorSpec kListAnchors[] = {
    {IDC_ADD_NAME_LABEL, 0, 0, 4096, 0, 0},   {IDC_ADD_NAME, 0, 0, 4096, 0, 0},
    {IDC_ADD_LIST_LABEL, 0, 0, 4096, 0, 0},   {IDC_ADD_LINE_TOP, 0, 0, 4096, 0, 0},
    {IDC_ADD_FILE_LIST, 0, 0, 4096, 2560, 0}, {IDC_ADD_FILES, 2048, 2560, 0, 0, 0},
    {IDC_ADD_FOLDER, 2048, 2560, 0, 0, 0},    {IDC_ADD_REMOVE, 2048, 2560, 0, 0, 0},
    {IDC_ADD_CLEAR, 2048, 2560, 0, 0, 0},     {IDC_ADD_OPTIONS_BOX, 0, 2560, 4096, 0, 0},
    {IDC_ADD_OPTIONS_LINE, 0, 2560, 4096, 0, 0}, {IDC_ADD_STORE_CONTENT, 0, 2560, 4096, 0, 0},
    {IDC_ADD_STORE_CHECKSUMS, 0, 2560, 4096, 0, 0}, {IDC_ADD_KEEP_PREVIOUS, 0, 2560, 4096, 0, 0},
    {IDC_ADD_ONLY_PRESENT, 0, 2560, 4096, 0, 0}, {IDC_ADD_STORE_ALL, 0, 2560, 4096, 0, 0},
    {IDC_ADD_COMMENT_LABEL, 0, 2560, 4096, 0, 0}, {IDC_ADD_LINE_BOTTOM, 0, 2560, 4096, 0, 0},
    {IDC_ADD_COMMENT, 0, 2560, 4096, 1536, 0}, {IDOK, 4096, 4096, 0, 0, 0},
    {IDCANCEL, 4096, 4096, 0, 0, 0},          {IDC_HELP_BUTTON, 4096, 4096, 0, 0, 0},
    {0, 0, 0, 0, 0, 0}};
// The short form has no file list, so only the name, the comment and the buttons are laid out.
const AnchorSpec kShortAnchors[] = {
    {IDC_ADD_SHORT_NAME_LABEL, 0, 0, 4096, 0, 0}, {IDC_ADD_NAME, 0, 0, 4096, 0, 0},
    {IDC_ADD_SHORT_LINE, 0, 0, 4096, 0, 0},       {IDC_ADD_SHORT_COMMENT, 0, 0, 4096, 4096, 0},
    {IDC_ADD_COMMENT, 0, 0, 4096, 4096, 0},       {IDOK, 4096, 4096, 0, 0, 0},
    {IDCANCEL, 4096, 4096, 0, 0, 0},              {IDC_HELP_BUTTON, 4096, 4096, 0, 0, 0},
    {0, 0, 0, 0, 0, 0}};

// Returns an empty string when the control is missing, because the buffer starts empty; the cast
// relies on wchar_t being 16 bits on Windows.
std::u16string DialogText(HWND dialog, int id) {
  wchar_t text[kTextLimit + 1] = L"";
  GetDlgItemTextW(dialog, id, text, int(kTextLimit + 1));
  return reinterpret_cast<const char16_t*>(text);
}

class AddVersionDialog : public DialogHandler {
 public:
  // Holds a reference only: RunAddDialog keeps the request and this object on its stack until the
  // dialog ends.
  explicit AddVersionDialog(AddVersionRequest& request) : request_(request) {}

  INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: Init(window); return TRUE;
      case WM_SIZE:
      // Both messages go to the layout, which places the controls and keeps the dialog from
      // shrinking below its starting size.
      case WM_GETMINMAXINFO: anchors_.OnMessage(message, lParam); return TRUE;
      case WM_NOTIFY:
        // Notifications reach the gatherer only in the long form, the only form in which Init set
        // it up.
        if (!request_.shortForm) gather_.OnNotify(reinterpret_cast<NMHDR*>(lParam));
        return TRUE;
      case WM_COMMAND: return OnCommand(window, LOWORD(wParam));
      default: return FALSE;
    }
  }

 private:
  // The controls are set from the request first, and the anchors start last, so the places
  // recorded are those after all setup.
  void Init(HWND window) {
    CheckRadioButton(window, IDC_ADD_STORE_CONTENT, IDC_ADD_STORE_CHECKSUMS,
                     request_.storeContent ? IDC_ADD_STORE_CONTENT : IDC_ADD_STORE_CHECKSUMS);
    CheckRadioButton(window, IDC_ADD_ONLY_PRESENT, IDC_ADD_STORE_ALL,
                     request_.storeAll ? IDC_ADD_STORE_ALL : IDC_ADD_ONLY_PRESENT);
    CheckDlgButton(window, IDC_ADD_KEEP_PREVIOUS, request_.keepPrevious ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageA(window, IDC_ADD_NAME, EM_LIMITTEXT, kTextLimit - 1, 0);
    SendDlgItemMessageA(window, IDC_ADD_COMMENT, EM_LIMITTEXT, kTextLimit - 1, 0);
    if (!request_.shortForm)
      gather_.Init(window, GetDlgItem(window, IDC_ADD_FILE_LIST), request_.startFolder, request_.archivePath);
    anchors_.Start(window, request_.shortForm ? kShortAnchors : kListAnchors);
  }

  INT_PTR OnCommand(HWND window, UINT id) {
    // In the long form the gatherer gets each command first and takes the ones for its own
    // buttons.
    if (!request_.shortForm && gather_.OnCommand(id)) return TRUE;
    switch (id) {
      case IDC_HELP_BUTTON:
        ShowHelpTopic(window, request_.creating ? "::/Starting_with_an_Empty_Patch.htm"
                                                : "::/Adding_New_Versions_to_a_Patch.htm");
        return TRUE;
      case IDCANCEL: EndDialog(window, 0); return TRUE;
      case IDOK:
        request_.storeContent = IsDlgButtonChecked(window, IDC_ADD_STORE_CONTENT) == BST_CHECKED;
        request_.storeAll = IsDlgButtonChecked(window, IDC_ADD_STORE_ALL) == BST_CHECKED;
        request_.name = DialogText(window, IDC_ADD_NAME);
        request_.comment = DialogText(window, IDC_ADD_COMMENT);
        // The create templates may lack this box; GetDlgItem then returns null and keepPrevious
        // keeps its value.
        if (GetDlgItem(window, IDC_ADD_KEEP_PREVIOUS))
          request_.keepPrevious = IsDlgButtonChecked(window, IDC_ADD_KEEP_PREVIOUS) == BST_CHECKED;
        if (!request_.shortForm) {
          // Appends each gathered file as an entry whose name is the shown name and whose source
          // is the full path.
          for (const GatheredFile& file : gather_.List().Files()) {
            AddEntry entry;
            entry.name = file.name;
            entry.source = file.path;
            request_.entries.push_back(std::move(entry));
          }
          if (gather_.LastFolder().size() < kTextLimit - 1) request_.startFolder = gather_.LastFolder();
        }
        // Result 1 is the only one that RunAddDialog treats as OK.
        EndDialog(window, 1);
        return TRUE;
      default: return FALSE;
    }
  }

  AddVersionRequest& request_;
  FileGatherList gather_;
  AnchorLayoutWindow anchors_;
};

// Fills the request's defaults and runs its dialog; false after Cancel.
bool RunAddDialog(MainWindow& main, AddVersionRequest& request, const std::vector<AddEntry>* given) {
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, current);
  // The remembered folder wins when it is not empty; otherwise the process's current directory is
  // used.
  request.startFolder = main.view.defaultDirAddVersion[0] ? main.view.defaultDirAddVersion : current;
  request.shortForm = given != nullptr;
  if (given) request.entries = *given;
  // Only an add passes the open archive's path, so that the gatherer can leave that file out.
  if (!request.creating) request.archivePath = AnsiToWide(main.archivePath);
  const UINT dialog = request.creating ? (given ? IDD_CREATE_ARCHIVE_SHORT : IDD_CREATE_ARCHIVE)
                                       : (given ? IDD_ADD_VERSION_SHORT : IDD_ADD_VERSION);
  AddVersionDialog object(request);
  // Any result other than 1, whether Cancel's 0 or a failure to show the dialog, counts as Cancel.
  if (RunObjectDialog(main.view.mainWindow, dialog, &object) != 1) return false;
  // Dropped files and ZIP entries may repeat a name: a version holds one file of a name, the later one.
  request.entries = OneEntryPerName(request.entries);
  // An empty list after removing duplicates is an error, and the start folder is then not
  // remembered.
  if (request.entries.empty()) {
    ShowUiStringError(main.view.mainWindow, IDS_NO_FILE_SELECTED);
    return false;
  }
  // The folder is remembered only after a usable OK and is cut to the size of the buffer.
  lstrcpynA(main.view.defaultDirAddVersion, request.startFolder.c_str(), sizeof main.view.defaultDirAddVersion);
  return true;
}

// "An error occured while insterting files.\nError on file %ws\n%ws" with the engine's file and text.
void ShowEngineError(MainWindow& main, const EngineError& error) {
  ShowFileErrorBox(main, IDS_INSERT_ERROR, error.file.c_str(), error.message.c_str());
}

// A failed write of the archive: "An error occured while writing the Kestrowan File" with, in the same box,
// the file the engine names and its reason (a full disk, say). Without a reason from the engine the
// insertion box follows with what there is.
void ShowWriteFailure(MainWindow& main, const EngineError& error) {
  if (error.message.empty()) {
    ShowUiStringError(main.view.mainWindow, IDS_WRITE_ARCHIVE_ERROR);
    ShowEngineError(main, error);
    return;
  }
  // The path is shortened in its middle to kShownPathLimit so that a long path keeps the box
  // readable.
  char first[600], format[300];
  LoadUiString(IDS_WRITE_ARCHIVE_ERROR, first, sizeof first);
  LoadUiString(IDS_ERROR_ON_FILE, format, sizeof format);
  const std::string file = ShortenPathInMiddle(error.file, kShownPathLimit);
  const std::string text = std::string(first) + "\n" + FillFileErrorText(format, file.c_str(), error.message.c_str());
  ShowMessageBox(main.view.mainWindow, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

// The progress callback captures a pointer to the view, so the settings must not outlive main; the
// engine polls keepGoing to learn whether the user stopped.
WriteSettings SettingsOf(MainWindow& main) {
  WriteSettings settings;
  settings.compression = main.view.compression;
  settings.featureWords = main.view.featureWords;
  MainView* view = &main.view;
  settings.progress = [view](std::uint32_t position) { MoveProgressTo(position, 0, view); };
  settings.keepGoing = WorkMayGoOn;
  settings.baseKnown = main.baseFolder.known;
  settings.baseVersion = main.baseFolder.version;
  settings.baseFolder = AnsiToWide(main.baseFolder.folder);
  return settings;
}

// False when the user cancels the open dialog; the chosen ANSI name is widened.
bool AskZipPath(MainWindow& main, std::u16string* path) {
  OPENFILENAMEA record;
  char filter[520];
  char file[MAX_PATH] = "";
  InitOpenFileName(&record, main.view.mainWindow, IDS_FILTER_ZIP, filter, sizeof filter, file, MAX_PATH);
  if (!GetOpenFileNameA(&record)) return false;
  *path = AnsiToWide(file);
  return true;
}
}  // namespace

// The steps run in a fixed order: archive open and writable, then the dialog, then the base folder
// check, then the write.
bool AddVersionCommand(MainWindow& main, const std::vector<AddEntry>* given) {
  if (!main.archive || RefuseReadOnlyArchive(main)) return false;
  AddVersionRequest request;
  if (!RunAddDialog(main, request, given)) return false;
  // A first version that records the user's files without their contents is rebuilt from the base folder:
  // without one proved for the latest version or an earlier one, nothing can be written.
  if (main.versions.empty() ||
      !RequireBaseFolder(main, main.view.mainWindow, std::uint32_t(main.versions.size() - 1)))
    return false;
  // A copy of the path is kept because OpenArchive is given it after CloseArchive.
  const std::string path = main.archivePath;
  EngineError error;
  AddVersionChoices choices;
  choices.storeAll = request.storeAll;
  choices.keepPrevious = request.keepPrevious;
  HWND owner = main.view.mainWindow;
  // The engine calls this when renamed files could be linked to earlier ones; it captures only the
  // window handle.
  const LinkQuestion ask = [owner](const std::vector<std::u16string>& oldNames,
                                   const std::vector<std::u16string>& newNames, std::vector<std::int32_t>* links) {
    return ShowLinkRenamedFilesDialog(owner, oldNames, newNames, links);
  };
  // The inner block ends the progress bar and the work folder before any message box or reopen.
  bool written = false;
  {
    const ProgressBarRun bar(main.view, 200, true);  // the rebuild 0 to 100, the new files 100 to 200
    // Leftovers of a killed add go now; this add's temporary files go into a folder of this process.
    RemoveLeftoverWorkFolders(main.view);
    const EngineWorkFolder workFolder(main.view);
    written = EngineAddVersion(main.archive, AnsiToWide(path), request.entries, request.name, request.comment,
                               choices, SettingsOf(main), ask, &error);
  }
  if (!written && WorkStoppedByUser()) {
    // Stopped on the user's word: the archive keeps the versions it had; the window closes.
  } else if (!written) {
    ShowWriteFailure(main, error);
  } else {
    // The view reads the archive again, the new version selected, its base folder checked again.
    const BaseFolderState knownBase = main.baseFolder;
    CloseArchive(main, false);
    OpenArchive(main, path.c_str(), nullptr, &knownBase);
  }
  // Runs on every path past the dialog, whether the write was stopped, failed or succeeded.
  UpdateMenuState(main);
  return written;
}

// Asks for the content first and the target file second; Cancel at either step writes nothing.
bool CreateArchiveCommand(MainWindow& main, const std::vector<AddEntry>* given) {
  AddVersionRequest request;
  request.creating = true;
  if (!RunAddDialog(main, request, given)) return false;
  OPENFILENAMEA record;
  char filter[520];
  char file[MAX_PATH] = "";
  InitOpenFileName(&record, main.view.mainWindow, IDS_FILTER_KSW, filter, sizeof filter, file, MAX_PATH);
  record.lpstrDefExt = "ksw";
  // The user confirms before an existing file is replaced, and the folder must exist.
  record.Flags |= OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameA(&record)) return false;
  const std::u16string target = AnsiToWide(file);
  // The open archive cannot be replaced while the window holds it.
  if (main.archive && IsSameFileW(target, AnsiToWide(main.archivePath))) CloseArchive(main);
  EngineError error;
  bool written = false;
  {
    const ProgressBarRun bar(main.view, 100, true);
    written = EngineCreateArchive(target, request.storeContent, request.entries, request.name, request.comment,
                                  SettingsOf(main), &error);
  }
  if (written) {
    // A checksum-only archive finds its files in the folder they were gathered from.
    std::vector<SourceAndName> files;
    // The pointers lead into request.entries, which lives until the function returns.
    for (const AddEntry& entry : request.entries) files.push_back({&entry.source, &entry.name});
    const std::string folder = WideToAnsi(SourceFolderOf(files));
    // An empty folder is passed as null.
    OpenArchive(main, file, folder.empty() ? nullptr : folder.c_str());
  } else if (!WorkStoppedByUser()) {  // (a stop the user asked for leaves nothing and says nothing)
    ShowWriteFailure(main, error);
  }
  UpdateMenuState(main);
  return written;
}

bool AddVersionFromZipCommand(MainWindow& main, const std::u16string* zipPath) {
  if (!main.archive || RefuseReadOnlyArchive(main)) return false;
  std::u16string path;
  if (zipPath) path = *zipPath;
  else if (!AskZipPath(main, &path)) return false;
  // The ZIP object lives until AddVersionCommand returns, so the entries it lends stay valid
  // during the write.
  ZipEntries zip;  // its temporary copies go when the command ends
  if (!zip.Load(path)) {
    ShowUiStringError(main.view.mainWindow, IDS_WRITE_ARCHIVE_ERROR);
    return false;
  }
  // The entries go to the add command as given entries, so the short dialog is shown.
  return AddVersionCommand(main, &zip.Entries());
}

bool NewArchiveFromZipCommand(MainWindow& main, const std::u16string* zipPath) {
  std::u16string path;
  if (zipPath) path = *zipPath;
  else if (!AskZipPath(main, &path)) return false;
  ZipEntries zip;
  if (!zip.Load(path)) {
    ShowUiStringError(main.view.mainWindow, IDS_WRITE_ARCHIVE_ERROR);
    return false;
  }
  return CreateArchiveCommand(main, &zip.Entries());
}

void OnFilesDropped(MainWindow& main, HDROP drop) {
  // An index of 0xFFFFFFFF asks for the number of dropped items, not for a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::u16string> names;
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0 || length >= MAX_PATH) continue;  // names longer than 259 characters are ignored
    wchar_t name[MAX_PATH];
    if (DragQueryFileW(drop, i, name, MAX_PATH)) names.push_back(reinterpret_cast<const char16_t*>(name));
  }
  // The drop handle is released before any dialog opens; the names are already copied.
  DragFinish(drop);
  // Only a single dropped item can be an archive to open or a ZIP file to import.
  if (names.size() == 1) {
    const std::string ansi = WideToAnsi(names[0]);
    if (EngineIsArchive(names[0])) {
      OpenArchive(main, ansi.c_str());
      return;
    }
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(names[0].c_str()));
    // A folder is never taken for a ZIP file, whatever its name.
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!folder && EngineIsZipFile(names[0])) {
      if (main.archive) AddVersionFromZipCommand(main, &names[0]);
      else NewArchiveFromZipCommand(main, &names[0]);
      return;
    }
  }
  // The open archive's path is passed so that gathering can skip the archive itself.
  const std::vector<AddEntry> entries =
      GatherDroppedPaths(names, main.archive ? AnsiToWide(main.archivePath) : std::u16string());
  // Nothing that can be gathered means nothing happens and no message is shown.
  if (entries.empty()) return;
  if (main.archive) AddVersionCommand(main, &entries);
  else CreateArchiveCommand(main, &entries);
}

}  // namespace kesgui
