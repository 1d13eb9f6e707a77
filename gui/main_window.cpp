/*
 * Runs the main window: it registers the class, creates the window, runs the message loop, and
 * provides the window procedure that routes each message to a handler. A MainWindow is made on
 * WM_CREATE and kept in the window's extra bytes, and every handler works on it. On WM_DESTROY the
 * handler saves the settings, and then the pointer is cleared, the archive closed and the object
 * deleted. A command runs only when no engine work is running, no live drag data blocks an archive
 * change, no read-only archive would be written, and its item is enabled. RunProgram may instead
 * run a remix or a command-line text and create no window.
 */
#include "main_window.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "about_help.h"
#include "archive_rewrite.h"
#include "add_version.h"
#include "archive_state.h"
#include "archive_view.h"
#include "extraction.h"
#include "properties_dialogs.h"
#include "association.h"
#include "drag_source.h"
#include "base_folder_check.h"
#include "context_menu.h"
#include "engine_bridge.h"
#include "engine_progress.h"
#include "lang/resource_ids.h"
#include "language_modules.h"
#include "window_refresh.h"
#include "logic/command_arguments.h"
#include "logic/drag_files.h"
#include "logic/ui_text.h"
#include "panes.h"
#include "settings_dialog.h"
#include "settings_store.h"
#include "test_probe.h"
#include "version_subset.h"
#include "win32_helpers.h"
#include "work_folders.h"

namespace kesgui {
namespace {
// Installed in RunProgram after the window exists and removed after the loop. MsgFilterHookProc
// passes unhandled messages on through it.
HHOOK g_filterHook = nullptr;
// Filled from the built-in strings by LoadMainResources. CreateMainWindow uses both buffers, so
// they must be loaded before the class is registered.
char g_className[257] = "";
char g_windowTitle[257] = "";
constexpr UINT kDialogHelpCommand = IDC_HELP_BUTTON;

int LoadMainResources(HINSTANCE instance) {
  LoadBuiltInString(IDS_CLASS_NAME, g_className, sizeof g_className);
  LoadBuiltInString(IDS_WINDOW_TITLE, g_windowTitle, sizeof g_windowTitle);
  LoadSortMarkBitmaps(instance);
  return 1;
}

void FreeMainResources() {
  FreeEngineVirtualFiles();
  FreeDragSupport();
  FreeSortMarkBitmaps();
  FreePaneResources();
}

void SetStatusText(MainView& view, const char* text) {
  if (view.statusBar) SendMessageA(view.statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

// F1 inside a dialog: the dialog (the top window of the focus) gets its help command; the key goes no further.
LRESULT CALLBACK MsgFilterHookProc(int code, WPARAM wParam, LPARAM lParam) {
  return GuardedCall(0, [&]() -> LRESULT {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    // Only F1 pressed inside a dialog's modal loop is handled. Answering 1 keeps the key from
    // reaching the dialog.
    if (code == MSGF_DIALOGBOX && message && message->message == WM_KEYDOWN && message->wParam == VK_F1) {
      HWND window = message->hwnd;
      // A keystroke with no window is swallowed and nothing is posted.
      if (!window) return 1;
      // The loop climbs out of child windows until it reaches a window that is not a child or has
      // no parent. F1 in an edit box therefore goes to its dialog.
      while (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(window);
        if (!parent) break;
        window = parent;
      }
      // The command is posted, so the dialog handles it in its own loop after the hook has
      // returned. lParam carries the dialog itself.
      PostMessageA(window, WM_COMMAND, kDialogHelpCommand, reinterpret_cast<LPARAM>(window));
      return 1;
    }
    return CallNextHookEx(g_filterHook, code, wParam, lParam);
  });
}

void OnMenuSelect(MainWindow& main, WPARAM wParam, LPARAM lParam) {
  const UINT item = LOWORD(wParam);
  const UINT flags = HIWORD(wParam);
  char text[261] = "";
  // Flags of 0xFFFF with a null menu mean the menu closed. With an archive open, the archive's
  // status text returns; otherwise the window title is shown. Other 0xFFFF cases clear the text.
  if (flags == 0xFFFF) {
    if (!lParam) {
      if (main.archive) {
        UpdateStatusText(main);
        return;
      }
      LoadBuiltInString(IDS_WINDOW_TITLE, text, sizeof text);
    }
  } else if (flags & MF_SEPARATOR) {
  } else if (flags & MF_POPUP) {
    if (flags & MF_SYSMENU) LoadUiString(IDS_SYSTEM_MENU_HELP, text, sizeof text);
  } else {
    LoadUiString(item, text, sizeof text);
  }
  SetStatusText(main.view, text);
}

LRESULT OnToolTipText(MainWindow& main, NMHDR* header) {
  // TTN_POP means the tip closed, so the status line goes back to the archive's text.
  if (header->code == TTN_POP) {
    UpdateStatusText(main);
    return 0;
  }
  // The tool's id is a command id, and the same string id serves as both the status help and the
  // tip.
  const UINT id = UINT(header->idFrom);
  char text[261];
  const int length = LoadUiString(id, text, sizeof text);
  SetStatusText(main.view, text);
  // The tooltip shows the same text (converted, and checked like every UI string).
  if (header->code == TTN_GETDISPINFOW) {
    // The buffer is static because the tooltip reads lpszText after this function has returned.
    static wchar_t wideTip[261];
    // A failed conversion gives an empty tip rather than the previous one.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wideTip, 261) <= 0) wideTip[0] = 0;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    info->lpszText = wideTip;
    info->hinst = nullptr;
  } else {
    static char tip[261];
    std::memcpy(tip, text, sizeof tip);
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    info->lpszText = tip;
    info->hinst = nullptr;
  }
  return length > 0 ? 1 : 0;
}

LRESULT OnMainNotify(MainWindow& main, LPARAM lParam) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header) return 0;
  if (header->hwndFrom == main.view.tree) {
    // Answering 1 marks the right click as handled, so the tree skips its default processing after
    // the menu shown here.
    if (header->code == NM_RCLICK) {
      OnPaneRightClick(main, true);
      return 1;
    }
    OnArchiveTreeNotify(main, header);
    // listHadFocus records which pane last had the focus, so that WM_SETFOCUS on the main window
    // can give it back.
    if (header->code == NM_SETFOCUS) main.view.listHadFocus = false;
    // F6 moves the focus to the other pane, as IDM_SWITCH_PANE does.
    if (header->code == TVN_KEYDOWN && reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey == VK_F6 && main.view.list)
      SetFocus(main.view.list);
    return 0;
  }
  if (header->hwndFrom == main.view.list) {
    if (header->code == NM_RCLICK) {
      OnPaneRightClick(main, false);
      return 1;  // shown: the list sends no WM_CONTEXTMENU for it
    }
    // Label edits go only to OnListLabelEdit, because its answer decides whether an edit starts or
    // a new label is kept.
    if (header->code == LVN_BEGINLABELEDITA || header->code == LVN_BEGINLABELEDITW ||
        header->code == LVN_ENDLABELEDITA || header->code == LVN_ENDLABELEDITW)
      return OnListLabelEdit(main, header);
    const LRESULT answer = OnArchiveListNotify(main, header);
    // For the owner-data find notifications the list uses the answer (the item found), so it is
    // returned at once. Every other notification falls through and answers 0.
    if (header->code == LVN_ODFINDITEMA || header->code == LVN_ODFINDITEMW) return answer;
    // Each item change recomputes the enable table, so menu and toolbar follow the selection.
    if (header->code == LVN_ITEMCHANGED) UpdateMenuState(main);
    // The drag starts later, from kStartFileDragMessage posted to the main window, once this
    // notification has returned.
    if (header->code == LVN_BEGINDRAG) PostMessageA(main.view.mainWindow, kStartFileDragMessage, 0, 0);
    if (header->code == NM_SETFOCUS) main.view.listHadFocus = true;
    if (header->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_F6 && main.view.tree)
      SetFocus(main.view.tree);
    return 0;
  }
  // Any other sender gets only the tooltip handling; everything else answers 0.
  if (header->code == TTN_GETDISPINFOA || header->code == TTN_GETDISPINFOW || header->code == TTN_POP)
    return OnToolTipText(main, header);
  return 0;
}

void OnRecentFile(MainWindow& main, unsigned id) {
  char path[RecentFileList::kEntrySize];
  if (!main.recent.Get(id, true, path, sizeof path)) return;
  // When the archive cannot be opened, its entry is removed and the menu rebuilt, so the item
  // disappears at once.
  if (!OpenArchive(main, path)) {
    main.recent.RemoveByCommand(id);
    RebuildRecentFileMenu(main);
  }
}

void OnMainCommand(MainWindow& main, HWND window, unsigned id) {
  // The data of a drag names files of the open archive: nothing may close, reopen or rewrite it meanwhile
  // (a recent file's entry opens another archive, so it waits too).
  if (DragDataAlive() && CommandChangesArchive(id)) return;
  // Recent-file items are handled before the read-only and enable checks below, so those checks
  // never stop them.
  if (id > IDM_RECENT_SEPARATOR && id <= IDM_RECENT_LAST) {
    OnRecentFile(main, id);
    return;
  }
  // An archive opened for reading only: a key or a message that asks to write into it gets the reason.
  if (main.readOnly && CommandWritesArchive(id)) {
    RefuseReadOnlyArchive(main);
    return;
  }
  // The Delete key picks its command by focus. When the list is focused and shows a version's
  // files, it deletes files; otherwise it deletes versions. The command chosen here is the one the
  // enable check then tests.
  if (id == IDM_DELETE_KEY) id = (GetFocus() == main.view.list && main.currentVersion >= 0) ? IDM_DELETE_FILES : IDM_DELETE_VERSIONS;
  // A command of the enable table runs only when its item is enabled (a key or a message may still send it).
  // A key that reaches a grey command (Delete with no file selected, say) gets the system's beep.
  if (!IsCommandEnabled(CurrentCommandStates(main), id)) {
    MessageBeep(MB_OK);
    return;
  }
  switch (id) {
    case IDM_EXIT: PostMessageA(window, WM_CLOSE, 0, 0); break;
    case IDM_ABOUT: ShowAboutDialog(window); break;
    case IDM_OPEN: {
      char path[520] = "";
      // OpenArchive runs only when OpenArchiveCommand returned a path, which fits in 520
      // characters.
      if (OpenArchiveCommand(main, path, sizeof path)) OpenArchive(main, path);
      break;
    }
    case IDM_CLOSE: CloseArchive(main); break;
    // The modes are numbered 0 large icons, 1 details, 2 small icons and 3 list, the same indexes
    // as SetListViewMode's tables.
    case IDM_VIEW_LARGE_ICONS: SetListViewMode(main, 0); break;
    case IDM_VIEW_DETAILS: SetListViewMode(main, 1); break;
    case IDM_VIEW_SMALL_ICONS: SetListViewMode(main, 2); break;
    case IDM_VIEW_LIST: SetListViewMode(main, 3); break;
    case IDM_SETTINGS: ShowSettingsDialog(main); break;
    case IDM_BASE_FOLDER: SpecifyBaseFolder(main); break;
    case IDM_EXTRACT: ExtractCommand(main, false); break;
    case IDM_EXTRACT_ZIP: ExtractCommand(main, true); break;
    case IDM_VERSION_PROPERTIES: ShowVersionProperties(main); break;
    case IDM_FILE_PROPERTIES: ShowFileProperties(main); break;
    case IDM_HELP_CONTENTS: ShowHelpTopic(window, nullptr); break;
    case IDM_HOME_PAGE: OpenWebPage(IDS_HOME_PAGE_URL); break;
    case IDM_MAKER_PAGE: OpenWebPage(IDS_MAKER_PAGE_URL); break;
    // The focus switches only between the two panes. With the focus elsewhere, such as the
    // toolbar, it stays put.
    case IDM_SWITCH_PANE: {
      HWND focus = GetFocus();
      if (focus == main.view.tree && main.view.list) SetFocus(main.view.list);
      else if (focus == main.view.list && main.view.tree) SetFocus(main.view.tree);
      break;
    }
    case IDM_INSERT_FILES: InsertFilesCommand(main); break;
    case IDM_DELETE_FILES: DeleteFilesCommand(main); break;
    case IDM_DELETE_VERSIONS: DeleteSelectedVersions(main); break;
    case IDM_VERSION_SUBSET: GenerateVersionSubset(main); break;
    case IDM_APPEND_VERSION: AppendVersionFromArchive(main); break;
    case IDM_ADD_VERSION: AddVersionCommand(main, nullptr); break;
    case IDM_NEW: CreateArchiveCommand(main, nullptr); break;
    case IDM_ADD_VERSION_ZIP: AddVersionFromZipCommand(main, nullptr); break;
    case IDM_NEW_FROM_ZIP: NewArchiveFromZipCommand(main, nullptr); break;
    // The archive commands (extract, add, create, delete, properties, subsets, base folder) come with the
    // archive view; until then their menu items and buttons exist and stay grey while no archive is open.
    default: break;
  }
}

LRESULT OnMainCreate(MainWindow& main, HWND window) {
  const char* commandLine = GetCommandLineA();
  MainView& view = main.view;
  view.mainWindow = window;
  // The splitter is as wide as the system's edge width, or 2 when that metric reads 0.
  view.splitterWidth = GetSystemMetrics(SM_CXEDGE);
  if (view.splitterWidth == 0) view.splitterWidth = 2;
  CreateVersionTreePane(view);
  CreateFileListPane(view);
  CreateStatusBar(view);
  CreateToolbar(view);
  // Settings load after the panes exist and before the language, view mode and column set-up that
  // read them.
  LoadSettings(main);
  RemoveLeftoverWorkFolders(view);  // what killed kesgui processes left in the temporary folder
  SelectLanguageModule(window, view.languageIndex, false);
  // languageIndex is replaced by the index of the module now in use.
  view.languageIndex = GetCurrentLanguageIndex();
  // The mode stored in the settings is applied again, so the list style and check marks match it.
  SetListViewMode(main, view.listViewMode);  // the check mark goes on the menu just set
  RebuildRecentFileMenu(main);
  InitListView(main);
  // Without both panes the window cannot work: IDM_EXIT is posted and runs once the message loop
  // starts.
  if (!view.tree || !view.list) PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
  UpdateMenuState(main);
  // The file association is registered at every start where it is missing.
  if (!IsFileAssociationRegistered()) RegisterFileAssociation();
  std::string archive;
  switch (ClassifyStartArguments(commandLine, &archive)) {
    // Returning -1 from WM_CREATE makes CreateWindowExA fail, so these switches do their work and
    // end with no window. uninstalling also keeps OnMainDestroy from saving anything during the
    // destruction that follows.
    case StartSwitch::HideRegister: RegisterFileAssociation(); return -1;
    case StartSwitch::Register: RegisterFileAssociation(); break;
    case StartSwitch::Uninstall:
      main.uninstalling = true;
      UninstallProgram();
      return -1;
    case StartSwitch::Archive:
      // After a successful open, the enable table is applied again, now with an archive.
      if (OpenArchive(main, archive.c_str())) UpdateMenuState(main);
      break;
    case StartSwitch::ArchiveTooLong: ReportUnopenableArchive(main, archive.c_str()); break;
    case StartSwitch::None: break;
  }
  DragAcceptFiles(window, TRUE);
  UpdateWindowTitle(main);
  if (HDC dc = GetDC(window)) {
    PaintSplitterBackground(view, dc);
    ReleaseDC(window, dc);
  }
  InstallTestProbe(window);
  return 0;
}

void OnMainDestroy(MainWindow& main, HWND window) {
  // Column widths and settings are saved unless an uninstall is under way.
  if (!main.uninstalling) {
    SaveColumnWidths(main);
    SaveSettings(main);
  }
  // The menu is detached before it is destroyed, so the window no longer refers to it.
  if (HMENU menu = GetMenu(window)) {
    SetMenu(window, nullptr);
    DestroyMenu(menu);
  }
  PostQuitMessage(0);
}

void OnDropFiles(MainWindow& main, HDROP drop) {
  // A refused drop still goes through DragFinish, which releases the drop's memory.
  if (DragDataAlive() || WorkRunning()) {  // (also our own files, dropped back onto the window)
    DragFinish(drop);
    return;
  }
  OnFilesDropped(main, drop);
}

LRESULT HandleMainMessage(MainWindow& main, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainView& view = main.view;
  switch (message) {
    case WM_CREATE: return OnMainCreate(main, window);
    case WM_DESTROY: OnMainDestroy(main, window); return 0;
    case WM_SIZE:
      // A minimised window keeps its layout, since its client size then reads zero.
      if (wParam != SIZE_MINIMIZED) LayoutPanes(view, false, 0);
      return 0;
    case WM_SETFOCUS:
      // The focus goes back to the pane that last had it, or to the tree.
      if (view.listHadFocus && view.list) SetFocus(view.list);
      else if (view.tree) SetFocus(view.tree);
      return 0;
    case WM_PAINT: return OnMainPaint(view);
    case WM_NOTIFY: return OnMainNotify(main, lParam);
    case WM_CONTEXTMENU: OnMainContextMenu(main, lParam); return 0;
    case WM_COMMAND:
      if (!WorkRunning()) OnMainCommand(main, window, LOWORD(wParam));  // (the engine is at work)
      return 0;
    case WM_CLOSE:
      // When MayCloseNow refuses, answering 0 without DefWindowProcA keeps the window open;
      // otherwise the default close destroys it.
      if (!MayCloseNow(window)) return 0;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_MENUSELECT: OnMenuSelect(main, wParam, lParam); return 0;
    // The x is cast through short so it stays sign-extended: while the mouse is captured,
    // positions left of the client area stay negative.
    case WM_LBUTTONDOWN: return BeginSplitterDrag(view, static_cast<short>(LOWORD(lParam)));
    case WM_MOUSEMOVE: return TrackSplitterDrag(view, static_cast<short>(LOWORD(lParam)));
    case WM_LBUTTONUP: return EndSplitterDrag(view, static_cast<short>(LOWORD(lParam)));
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels any splitter drag in progress.
      if (reinterpret_cast<HWND>(lParam) != window) CancelSplitterDrag(view);
      return 0;
    case WM_DROPFILES: OnDropFiles(main, reinterpret_cast<HDROP>(wParam)); return 0;
    case kStartFileDragMessage: StartFileDrag(window); return 0;  // (the window may be gone afterwards)
    default:
      if (IsTestProbeMessage(message)) return HandleTestProbe(main, window, wParam, lParam);
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
}  // namespace

MainWindow* GetMainWindowObject(HWND window) {
  // The MainWindow pointer sits in the window's extra bytes, which hold one pointer. It reads null
  // before WM_CREATE has stored it and after WM_DESTROY has cleared it.
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, 0));
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // GuardedCall is given -1 for WM_CREATE, the answer that makes window creation fail, and 0 for
  // every other message.
  return GuardedCall(message == WM_CREATE ? -1 : 0, [&]() -> LRESULT {
    if (message == WM_CREATE) {
      // Messages that arrive before WM_CREATE find no object and go to DefWindowProcA at the null
      // check below.
      auto* main = new MainWindow;
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(main));
    }
    MainWindow* main = GetMainWindowObject(window);
    if (!main) return DefWindowProcA(window, message, wParam, lParam);
    const LRESULT result = HandleMainMessage(*main, window, message, wParam, lParam);
    // This cleanup runs after the handler has saved the settings. The pointer is cleared first, so
    // later messages find no MainWindow; then the archive is closed and the object deleted.
    if (message == WM_DESTROY) {
      SetWindowLongPtrA(window, 0, 0);
      CloseArchive(*main, false);
      delete main;
    }
    return result;
  });
}

HWND CreateMainWindow(HINSTANCE instance, int showCommand) {
  InitCommonControls();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_COOL_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  EnableVisualStyles();
  EnumerateLanguageModules();
  LoadMainResources(instance);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.cbWndExtra = sizeof(void*);
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
  windowClass.hCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_MAIN));
  windowClass.lpszClassName = g_className;
  windowClass.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON, 16, 16, 0));
  // When RegisterClassExA fails, the class is registered again with RegisterClassA, without the
  // small icon. There is no window only if both calls fail.
  if (!RegisterClassExA(&windowClass)) {
    WNDCLASSA plain{};
    plain.lpfnWndProc = MainWndProc;
    plain.cbWndExtra = sizeof(void*);
    plain.hInstance = instance;
    plain.hIcon = windowClass.hIcon;
    plain.hCursor = windowClass.hCursor;
    plain.lpszClassName = g_className;
    if (!RegisterClassA(&plain)) return nullptr;
  }
  HWND window = CreateWindowExA(0, g_className, g_windowTitle, WS_OVERLAPPEDWINDOW, 90, 90, 400, 600, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return nullptr;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  SetFocus(window);
  return window;
}

int RunProgram(HINSTANCE instance, const char* commandText, int showCommand) {
  SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  SetProgramInstance(instance);
  SHFILEINFOA info{};
  SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                 SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
  const char* rest = nullptr;
  // A remix text or a command-line text runs without any window and returns its own exit code.
  switch (ClassifyStartText(commandText, &rest)) {
    case StartKind::DoRemix: return RunRemixText(rest);
    case StartKind::RunCommandLine: return RunCommandLineText(rest);
    case StartKind::Window: break;
  }
  HWND window = CreateMainWindow(instance, showCommand);
  if (!window) return 0;
  if (OleInitialize(nullptr) != S_OK) return 0;
  // The hook covers this thread only, and it sees the messages of the modal loops of dialogs and
  // menus, which is where F1 is caught.
  g_filterHook = SetWindowsHookExA(WH_MSGFILTER, MsgFilterHookProc, nullptr, GetCurrentThreadId());
  HACCEL accelerators = LoadAcceleratorsA(instance, "ACCEL");
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Accelerators are translated for the main window, whatever window a message is for. A
    // translated key is not dispatched again.
    if (!TranslateAcceleratorA(window, accelerators, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  OleUninitialize();
  if (g_filterHook) UnhookWindowsHookEx(g_filterHook);
  FreeMainResources();
  FreeLanguageTable();
  // The exit code is the one PostQuitMessage gave, which is 0 from OnMainDestroy.
  return int(message.wParam);
}

}  // namespace kesgui
