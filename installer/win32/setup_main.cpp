// The installer's entry: shared state, the wizard of six pages, the cancel question, the base page and
// small system queries.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <prsht.h>
#include <shlwapi.h>

#include <new>

#include "gzip_resources.h"
#include "link_control.h"
#include "payload_list.h"
#include "resource_ids.h"
#include "setup_data.h"
#include "wizard_pages.h"

// Each text is read from the string table into a fixed buffer. The payload list is allocated
// without throwing, so it can be null here, and SetupMain checks for that before it shows any
// page.
SetupData::SetupData(HINSTANCE inst) : instance(inst) {
  LoadStringA(inst, IDS_WINDOW_TITLE, window_title, sizeof window_title);
  LoadStringA(inst, IDS_PRODUCT_NAME, product_name, sizeof product_name);
  LoadStringA(inst, IDS_LINK_CAPTION, link_caption, sizeof link_caption);
  LoadStringA(inst, IDS_LINK_ADDRESS, link_address, sizeof link_address);
  payload = new (std::nothrow) PayloadList(inst);
}

SetupData::~SetupData() { delete payload; }

// Makes a bold copy of the dialog's own font, which SetBoldFont gives to title controls. If the
// dialog reports no font or the copy fails, bold_font_ stays null and SetBoldFont does nothing.
WizardPage::WizardPage(HWND dialog, SetupData* setup) : dialog_(dialog), setup_(setup) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  LOGFONTA lf;
  if (font && GetObjectA(font, sizeof lf, &lf)) {
    lf.lfWeight = FW_BOLD;
    bold_font_ = CreateFontIndirectA(&lf);
  }
}

// The page owns the bold font. PageProc deletes the page on WM_DESTROY, so the font goes with the
// page's dialog.
WizardPage::~WizardPage() {
  if (bold_font_) DeleteObject(bold_font_);
}

void WizardPage::OnWizardNext(HWND dialog) { SetDialogResult(dialog, 0); }

void WizardPage::SetBoldFont(int control) {
  HWND item = GetDlgItem(dialog_, control);
  if (item && bold_font_) SendMessageA(item, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_), TRUE);
}

// The control's resource text serves as the format. If that text is empty or cannot be read, the
// control is left as it is.
void WizardPage::FormatDialogItem(int control, const char* text) {
  char format[261] = {}, result[1100] = {};
  if (!GetDlgItemTextA(dialog_, control, format, sizeof format)) return;
  // The control text is ours (the resource); the product name goes into its one %s.
  wsprintfA(result, format, text);
  SetDlgItemTextA(dialog_, control, result);
}

// A failed or missing entry yields zero characters and so an empty string, which LoadYesNoString
// reads as no and MakeShortcutRows reads as zero rows.
std::string LoadText(HINSTANCE instance, UINT id) {
  char buf[2080];
  int n = LoadStringA(instance, id, buf, sizeof buf);
  return std::string(buf, n > 0 ? n : 0);
}

int ShowMessageById(HWND window, UINT id, UINT style) {
  return MessageBoxA(window, LoadText(GetModuleHandleA(nullptr), id).c_str(), nullptr, style);
}

void SetDialogResult(HWND dialog, LONG_PTR result) { SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result); }

void SetWizardButtons(HWND page, DWORD buttons) { PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, buttons); }

// The shared state is found through the property that SheetCallback copied to the sheet, which is
// the page's parent. A message result of 1 keeps the wizard open and 0 lets it close; only a Yes
// answer gives 0.
BOOL ConfirmCancel(HWND dialog) {
  SetupData* setup = reinterpret_cast<SetupData*>(GetPropA(GetParent(dialog), "PacklaunchSetup"));
  if (setup && setup->installing) {
    SetDialogResult(dialog, 1);  // the installation runs on this thread: it cannot be cancelled midway
    return TRUE;
  }
  HINSTANCE inst = GetModuleHandleA(nullptr);
  int answer = MessageBoxA(dialog, LoadText(inst, IDS_CANCEL_QUESTION).c_str(), LoadText(inst, IDS_CANCEL_CAPTION).c_str(),
                           MB_ICONQUESTION | MB_YESNO);
  SetDialogResult(dialog, answer == IDYES ? 0 : 1);
  return TRUE;
}

std::string SystemDllPath(const char* name) {
  char folder[MAX_PATH];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  // The call returns 0 when it fails and the needed size when the buffer is too small, so both
  // cases give an empty path and callers then load nothing.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(folder, n) + "\\" + name;
}

DWORD GetComctl32Version() {
  std::string path = SystemDllPath("comctl32.dll");
  HMODULE lib = path.empty() ? nullptr : LoadLibraryA(path.c_str());
  if (!lib) return 0;
  DWORD version = 0;
  auto get = reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetVersion")));
  DLLVERSIONINFO info = {};
  info.cbSize = sizeof info;
  // The version is packed with the major number in the high word and the minor in the low word,
  // e.g. 6.10 gives 0x0006000A, so packed values compare in version order.
  if (get && SUCCEEDED(get(&info))) version = (info.dwMajorVersion << 16) | (info.dwMinorVersion & 0xFFFF);
  FreeLibrary(lib);
  return version;
}

bool IsWindowsVistaOrLater() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The low byte of GetVersion is the major version; 5 and below are systems older than Vista.
  return (GetVersion() & 0xFF) > 5;
#pragma GCC diagnostic pop
}

int GetElevationKind() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The high bit of GetVersion is set on non-NT systems, which have no tokens, so they report 0
  // just like a failed query.
  if (GetVersion() & 0x80000000u) return 0;
#pragma GCC diagnostic pop
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  TOKEN_ELEVATION_TYPE type;
  DWORD size = 0;
  int kind = 0;
  if (GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size)) {
    // Any successful query gives a nonzero kind: 3 for a full token, 2 for a limited one, 1
    // otherwise.
    kind = type == TokenElevationTypeFull ? 3 : type == TokenElevationTypeLimited ? 2 : 1;
  }
  CloseHandle(token);
  return kind;
}

bool LoadYesNoString(HINSTANCE instance, UINT id) {
  std::string text = LoadText(instance, id);
  // Only the first character counts: T, Y, t, y or 1 mean yes, and anything else or an empty entry
  // means no.
  return !text.empty() && strchr("TYty1", text[0]) != nullptr;
}

namespace {

// DLLs come from the system folder only: never from the folder of a downloaded setup program.
void RestrictDllSearch() {
  using SetDirs = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // SetDefaultDllDirectories is looked up at run time so the program still starts where kernel32
  // does not export it. SetDllDirectoryA with an empty string then removes the current folder from
  // the search.
  auto set = kernel ? reinterpret_cast<SetDirs>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryA("");
}

void FillPage(PROPSHEETPAGEA* page, SetupData* setup, int templ, DLGPROC proc) {
  ZeroMemory(page, sizeof *page);
  page->dwSize = sizeof *page;
  page->dwFlags = PSP_USETITLE;
  page->hInstance = setup->instance;
  page->pszTemplate = MAKEINTRESOURCEA(templ);
  page->pfnDlgProc = proc;
  page->pszTitle = setup->window_title;
  // The shared state travels in lParam, which PageProc reads back from the PROPSHEETPAGEA it
  // receives with WM_INITDIALOG.
  page->lParam = reinterpret_cast<LPARAM>(setup);
}

// The sheet finds the shared state through a property of the hidden parent (for the cancel question).
int CALLBACK SheetCallback(HWND sheet, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED) {
    // ConfirmCancel looks on a page's parent, which is the sheet, so the property set on the
    // hidden parent before PropertySheetA is copied here once the sheet exists.
    HANDLE setup = GetPropA(GetParent(sheet), "PacklaunchSetup");
    SetPropA(sheet, "PacklaunchSetup", setup);
  }
  return 0;
}

}  // namespace

INT_PTR SetupMain(HINSTANCE instance) {
  RestrictDllSearch();
  SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  RegisterBitmapViewClass();
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  SetupData* setup = new (std::nothrow) SetupData(instance);
  if (!setup || !setup->payload) {
    ShowMessageById(nullptr, IDS_INTERNAL_ERROR, MB_ICONWARNING);
    delete setup;
    return -1;
  }
  // An existing window with the wizard's title is taken as a running installer, because this run's
  // own hidden parent, which has the same title, is only created below.
  if (FindWindowA(nullptr, setup->window_title)) {
    ShowMessageById(nullptr, IDS_ALREADY_RUNNING, MB_ICONWARNING);
    delete setup;
    return -1;
  }
  // Loaded before the sheet is created and held until it closes, so the licence page's rich edit
  // control can be created.
  std::string richedit_path = SystemDllPath("RichEd32.Dll");
  HMODULE richedit = richedit_path.empty() ? nullptr : LoadLibraryA(richedit_path.c_str());
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SETUP));
  CoInitialize(nullptr);

  PROPSHEETPAGEA pages[6];
  FillPage(&pages[0], setup, IDD_WELCOME, WelcomePageProc);
  FillPage(&pages[1], setup, IDD_LICENSE, LicensePageProc);
  FillPage(&pages[2], setup, IDD_TARGET, TargetPageProc);
  FillPage(&pages[3], setup, IDD_SHORTCUTS, ShortcutsPageProc);
  FillPage(&pages[4], setup, IDD_READY, ReadyPageProc);
  FillPage(&pages[5], setup, IDD_INSTALL, InstallPageProc);

  WNDCLASSA dummy = {};
  dummy.lpfnWndProc = DefWindowProcA;
  dummy.hInstance = instance;
  dummy.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  dummy.hIcon = icon;
  dummy.lpszClassName = "Dummy";
  RegisterClassA(&dummy);
  // The hidden parent carries the title and icon and holds the shared state as a property. It must
  // exist, with the property set, before PropertySheetA runs, because SheetCallback reads the
  // property at initialization.
  HWND parent = CreateWindowA("Dummy", setup->window_title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  SetPropA(parent, "PacklaunchSetup", setup);

  PROPSHEETHEADERA header = {};
  // Older common controls get the first header size, which their PropertySheetA accepts.
  header.dwSize = GetComctl32Version() < 0x00040048 ? PROPSHEETHEADERA_V1_SIZE : sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_USEHICON | PSH_NOAPPLYNOW | PSH_USECALLBACK;
  header.hwndParent = parent;
  header.hInstance = instance;
  header.hIcon = icon;
  header.nPages = 6;
  header.nStartPage = 0;
  header.ppsp = pages;
  header.pfnCallback = SheetCallback;
  // PropertySheetA runs the wizard modally and returns only when it closes; its result becomes the
  // process exit code through WinMain.
  INT_PTR result = PropertySheetA(&header);

  // The property is removed and the window destroyed before the state is deleted, so no window
  // keeps a pointer to freed state.
  RemovePropA(parent, "PacklaunchSetup");
  DestroyWindow(parent);
  delete setup;
  if (richedit) FreeLibrary(richedit);
  CoUninitialize();
  return result;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return int(SetupMain(instance)); }
