// The wizard pages: welcome, licence agreement, target folder, shortcuts, ready to install, installation.
#include "wizard_pages.h"

#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>

#include <new>
#include <type_traits>

#include "../core/free_space.h"
#include "../core/name_checks.h"
#include "../core/path_join.h"
#include "../core/target_folder.h"
#include "gzip_resources.h"
#include "payload_list.h"
#include "resource_ids.h"
#include "setup_data.h"
#include "shortcuts.h"

namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class WelcomePage : public WizardPage {
 public:
  // The product name fills the format of the three texts, and the link control receives its
  // address and caption through its own messages.
  WelcomePage(HWND dialog, SetupData* setup) : WizardPage(dialog, setup) {
    FormatDialogItem(IDC_TITLE, setup->product_name);
    FormatDialogItem(IDC_WELCOME_TEXT, setup->product_name);
    FormatDialogItem(IDC_WELCOME_WEBSITE, setup->product_name);
    SetBoldFont(IDC_TITLE);
    SetBoldFont(IDC_WELCOME_CLICK);
    HWND link = GetDlgItem(dialog, IDC_WELCOME_LINK);
    SendMessageA(link, WM_USER + 5, 0, reinterpret_cast<LPARAM>(setup->link_address));
    SendMessageA(link, WM_USER + 4, 0, reinterpret_cast<LPARAM>(setup->link_caption));
  }
};

class LicensePage : public WizardPage {
 public:
  // The acceptance box always starts unchecked.
  LicensePage(HWND dialog, SetupData* setup) : WizardPage(dialog, setup) {
    SetBoldFont(IDC_TITLE);
    CheckDlgButton(dialog, IDC_LICENSE_ACCEPT, BST_UNCHECKED);
  }
  // Each activation sets the buttons and loads the licence text into the rich edit control again.
  void OnActivate() {
    UpdateButtons();
    LoadRtfIntoRichEdit(GetDlgItem(dialog_, IDC_LICENSE_TEXT), IDR_LICENSE_RTF);
  }
  // Next stays offered: pressed before the agreement is accepted, it says why the wizard cannot go on.
  void UpdateButtons() { SetWizardButtons(dialog_, PSWIZB_BACK | PSWIZB_NEXT); }
  // A result of -1 keeps the wizard on this page; 0 lets it move on.
  void OnWizardNext(HWND dialog) override {
    if (!Accepted()) {
      ShowMessageById(dialog, IDS_ACCEPT_LICENSE, MB_ICONWARNING);
      SetDialogResult(dialog, -1);
      return;
    }
    SetDialogResult(dialog, 0);
  }

 private:
  bool Accepted() const { return IsDlgButtonChecked(dialog_, IDC_LICENSE_ACCEPT) == BST_CHECKED; }
};

void FormatThousands(uint32_t value, char* out, int size) {
  char digits[16], thousand[8] = ",", decimal[8] = ".";
  wsprintfA(digits, "%lu", static_cast<unsigned long>(value));
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, sizeof thousand);
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
  // Digits are grouped by 3 with the user's separators and no decimals, so 1234567 becomes
  // 1,234,567 when the separator is a comma. If formatting fails, the bare digits are used.
  NUMBERFMTA format = {0, 0, 3, decimal, thousand, 1};
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, size)) lstrcpynA(out, digits, size);
}

// Any failure to measure the drive gives 0, which the target page then treats as no free space.
uint32_t GetFreeSpaceKb(const std::string& folder) {
  uint64_t free_bytes = 0;
  DWORD cluster = 0;
  if (!GetClusterAndFreeSpace(folder, &free_bytes, &cluster)) return 0;
  return packlaunch::BytesToKbCapped(free_bytes);
}

class TargetPage : public WizardPage {
 public:
  // An earlier installation's folder is offered when ChooseTargetFolder accepts it. Otherwise the
  // product folder goes under the registered program files folder, or under a fixed default when
  // that value is missing or not a string.
  TargetPage(HWND dialog, SetupData* setup) : WizardPage(dialog, setup) {
    SetBoldFont(IDC_TITLE);
    FormatDialogItem(IDC_TARGET_TEXT, setup->product_name);
    std::string product_folder = LoadText(setup->instance, IDS_PRODUCT_FOLDER);
    std::string folder;
    if (FindPreviousInstallFolder(&previous_) &&
        packlaunch::ChooseTargetFolder(previous_, product_folder, previous_, &folder)) {
      folder_ = folder;
    } else {
      char program_files[MAX_PATH] = {};
      HKEY hkey;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &hkey) ==
          ERROR_SUCCESS) {
        // One byte less than the buffer is offered, so the zero-filled last byte keeps the text
        // terminated.
        DWORD type = 0, n = sizeof program_files - 1;
        if (RegQueryValueExA(hkey, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(program_files), &n) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
          program_files[0] = 0;
        RegCloseKey(hkey);
      }
      if (!program_files[0]) lstrcpyA(program_files, "C:\\Program Files");
      // The product folder text is appended as it stands, with no separator added here, after
      // trailing backslashes are trimmed.
      folder_ = packlaunch::TrimTrailingBackslashes(program_files) + product_folder;
    }
    SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, folder_.c_str());
    // Sizes are measured for the folder shown; a shortfall warns right away and later blocks Next.
    Measure();
    ShowDiskSpace(dialog);
  }

  void Measure() {
    // Required bytes depend on the cluster size of the target drive, so they are measured again
    // for every new folder.
    required_kb_ = packlaunch::BytesToKbCapped(setup_->payload->ComputeRequiredBytes(folder_));
    available_kb_ = GetFreeSpaceKb(folder_);
  }

  void ShowDiskSpace(HWND dialog) {
    std::string format = LoadText(setup_->instance, IDS_KB_FORMAT);
    char number[64], text[128];
    FormatThousands(available_kb_, number, sizeof number);
    wsprintfA(text, format.c_str(), number);
    SetDlgItemTextA(dialog, IDC_TARGET_AVAILABLE, text);
    FormatThousands(required_kb_, number, sizeof number);
    wsprintfA(text, format.c_str(), number);
    SetDlgItemTextA(dialog, IDC_TARGET_REQUIRED, text);
    if (available_kb_ < required_kb_) ShowMessageById(dialog, IDS_NOT_ENOUGH_SPACE, MB_ICONWARNING);
  }

  static int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    // When the browse dialog opens, the current folder, passed in as data, is selected.
    if (message == BFFM_INITIALIZED) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
  }

  void BrowseTargetFolder(HWND dialog) {
    std::string title = LoadText(setup_->instance, IDS_BROWSE_TITLE);
    BROWSEINFOA bi = {};
    bi.hwndOwner = dialog;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(folder_.c_str());
    PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&bi);
    if (!list) return;
    char picked[MAX_PATH] = {};
    BOOL has_path = SHGetPathFromIDListA(list, picked);
    CoTaskMemFree(list);
    if (!has_path) return;
    std::string target;
    // The picked folder goes through ChooseTargetFolder together with the earlier installation's
    // folder. A rejected pick leaves the current folder and its sizes unchanged.
    if (!packlaunch::ChooseTargetFolder(picked, LoadText(setup_->instance, IDS_PRODUCT_FOLDER), previous_, &target)) {
      ShowMessageById(dialog, IDS_BAD_TARGET_FOLDER, MB_ICONWARNING);
      return;
    }
    folder_ = target;
    SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, folder_.c_str());
    Measure();
    ShowDiskSpace(dialog);
  }

  void OnWizardNext(HWND dialog) override {
    // The check uses the sizes from the last measurement, taken when the folder was shown or
    // picked.
    if (available_kb_ < required_kb_) {
      ShowMessageById(dialog, IDS_NOT_ENOUGH_SPACE, MB_ICONWARNING);
      SetDialogResult(dialog, -1);
      return;
    }
    // The folder reaches the shared state only when Next succeeds, cut to the state's 260-byte
    // buffer.
    lstrcpynA(setup_->target_folder, folder_.c_str(), sizeof setup_->target_folder);
    SetDialogResult(dialog, 0);
  }

 private:
  std::string folder_, previous_;
  uint32_t available_kb_ = 0, required_kb_ = 0;
};

class ShortcutsPage : public WizardPage {
 public:
  ShortcutsPage(HWND dialog, SetupData* setup) : WizardPage(dialog, setup) {
    SetBoldFont(IDC_TITLE);
    FormatDialogItem(IDC_SHORTCUT_DESKTOP, setup->product_name);
    FormatDialogItem(IDC_SHORTCUT_STARTMENU, setup->product_name);
    CheckDlgButton(dialog, IDC_SHORTCUT_DESKTOP, BST_CHECKED);
    CheckDlgButton(dialog, IDC_SHORTCUT_STARTMENU, BST_CHECKED);
    EnableWindow(GetDlgItem(dialog, IDC_SHORTCUT_GROUP), TRUE);
    HKEY key;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A clear high bit means an NT system.
    bool nt = !(GetVersion() & 0x80000000u);
#pragma GCC diagnostic pop
    // The scope choice needs an NT system and full access to the machine's Shell Folders key,
    // which is opened here only to test that access.
    scope_possible_ = nt && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFolders, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
    if (scope_possible_) RegCloseKey(key);
    // Any nonzero elevation kind, a limited token included, preselects all users. The scope
    // controls are then hidden, so they show only when a choice is possible and all users is not
    // preselected.
    bool all_users = scope_possible_ && GetElevationKind() != 0;
    CheckRadioButton(dialog, IDC_SHORTCUT_CURRENT_USER, IDC_SHORTCUT_ALL_USERS,
                     all_users ? IDC_SHORTCUT_ALL_USERS : IDC_SHORTCUT_CURRENT_USER);
    show_scope_ = scope_possible_ && !all_users;
    for (int id : {IDC_SHORTCUT_SCOPE, IDC_SHORTCUT_CURRENT_USER, IDC_SHORTCUT_ALL_USERS})
      ShowWindow(GetDlgItem(dialog, id), show_scope_ ? SW_SHOW : SW_HIDE);
    FillProgramGroups();
  }

  void FillProgramGroups() {
    HWND combo = GetDlgItem(dialog_, IDC_SHORTCUT_GROUP);
    // The list is rebuilt for the scope that is now checked, from the subfolders of that scope's
    // Programs folder. That folder is read from Shell Folders and used only when its path is
    // absolute.
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    bool all = IsDlgButtonChecked(dialog_, IDC_SHORTCUT_ALL_USERS) == BST_CHECKED;
    HKEY hkey;
    char programs[MAX_PATH] = {};
    if (RegOpenKeyExA(all ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &hkey) == ERROR_SUCCESS) {
      DWORD type = 0, n = sizeof programs - 1;
      if (RegQueryValueExA(hkey, all ? "Common Programs" : "Programs", nullptr, &type, reinterpret_cast<BYTE*>(programs),
                           &n) != ERROR_SUCCESS ||
          type != REG_SZ)
        programs[0] = 0;
      RegCloseKey(hkey);
    }
    if (programs[0] && packlaunch::IsAbsolutePath(programs)) {
      WIN32_FIND_DATAA data;
      std::string pattern = std::string(programs) + "\\*";
      HANDLE search = FindFirstFileA(pattern.c_str(), &data);
      if (search != INVALID_HANDLE_VALUE) {
        do {
          // Only directories other than . and .. are listed.
          if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpA(data.cFileName, ".") &&
              lstrcmpA(data.cFileName, ".."))
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(data.cFileName));
        } while (FindNextFileA(search, &data));
        FindClose(search);
      }
    }
    // The edit text is reset to the default group, whatever the list holds.
    SetWindowTextA(combo, LoadText(setup_->instance, IDS_DEFAULT_GROUP).c_str());
  }

  void OnCommand(WORD id, WORD code) {
    if (code != BN_CLICKED) return;
    if (id == IDC_SHORTCUT_STARTMENU) {
      BOOL on = IsDlgButtonChecked(dialog_, IDC_SHORTCUT_STARTMENU) == BST_CHECKED;
      // The group and scope controls follow the Start-menu check box.
      for (int control : {IDC_SHORTCUT_GROUP, IDC_SHORTCUT_SCOPE, IDC_SHORTCUT_CURRENT_USER, IDC_SHORTCUT_ALL_USERS})
        EnableWindow(GetDlgItem(dialog_, control), on);
    } else if (id == IDC_SHORTCUT_CURRENT_USER || id == IDC_SHORTCUT_ALL_USERS) {
      // Switching scope lists the group folders again and resets the text to the default group.
      FillProgramGroups();
    }
  }

  void OnWizardNext(HWND dialog) override {
    char group[261] = {};
    GetDlgItemTextA(dialog, IDC_SHORTCUT_GROUP, group, sizeof group);
    bool start_menu = IsDlgButtonChecked(dialog, IDC_SHORTCUT_STARTMENU) == BST_CHECKED;
    // The group becomes a folder under the Start menu's programs: it may not point anywhere else.
    if (start_menu && !packlaunch::IsValidProgramGroupName(group)) {
      ShowMessageById(dialog, IDS_BAD_GROUP_NAME, MB_ICONWARNING);
      SetDialogResult(dialog, -1);
      return;
    }
    // The choices reach the shared state only after the group name has passed its check; with the
    // Start menu unchecked, that check is skipped.
    setup_->desktop_shortcut = IsDlgButtonChecked(dialog, IDC_SHORTCUT_DESKTOP) == BST_CHECKED;
    setup_->start_menu_shortcut = start_menu;
    setup_->all_users = IsDlgButtonChecked(dialog, IDC_SHORTCUT_ALL_USERS) == BST_CHECKED;
    lstrcpynA(setup_->program_group, group, sizeof setup_->program_group);
    SetDialogResult(dialog, 0);
  }

 private:
  bool scope_possible_ = false, show_scope_ = false;
};

class ReadyPage : public WizardPage {
 public:
  ReadyPage(HWND dialog, SetupData* setup) : WizardPage(dialog, setup) {
    SetBoldFont(IDC_TITLE);
    FormatDialogItem(IDC_READY_TEXT, setup->product_name);
  }
};

class InstallPage : public WizardPage {
 public:
  InstallPage(HWND dialog, SetupData* setup) : WizardPage(dialog, setup) {
    SetBoldFont(IDC_TITLE);
    // The installation is posted rather than run here, so it starts through WM_APP_START_INSTALL
    // only after the dialog has finished initializing.
    PostMessageA(dialog, WM_APP_START_INSTALL, 0, 0);
  }
  void Start() {
    if (setup_->install_started) return;  // the installation runs once, whatever arrives twice
    setup_->install_started = true;
    // While installing is set, ConfirmCancel refuses, and the sheet's Cancel button is disabled
    // for the whole run. installing is cleared once RunInstallation returns, but Cancel stays
    // disabled.
    setup_->installing = true;
    HWND cancel = GetDlgItem(GetParent(dialog_), IDCANCEL);
    EnableWindow(cancel, FALSE);
    RunInstallation(setup_, dialog_);
    setup_->installing = false;
  }
};

template <class Page>
Page* PageOf(HWND dialog) {
  // The page object lives in the dialog's DWLP_USER slot from WM_INITDIALOG until WM_DESTROY,
  // which sets the slot to 0 so later messages find no page.
  return reinterpret_cast<Page*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The pattern shared by every page: the object lives from WM_INITDIALOG to WM_DESTROY; the page's buttons
// are set when it becomes active; Next and Cancel go to the object and the cancel question.
template <class Page>
INT_PTR PageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, DWORD buttons) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* setup = reinterpret_cast<SetupData*>(reinterpret_cast<PROPSHEETPAGEA*>(lparam)->lParam);
      // A failed allocation leaves a null pointer in the slot, and WM_NOTIFY then does nothing;
      // the return value reports whether a page exists.
      Page* page = new (std::nothrow) Page(dialog, setup);
      SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
      return page != nullptr;
    }
    case WM_DESTROY:
      delete PageOf<Page>(dialog);
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return FALSE;
    case WM_NOTIFY: {
      Page* page = PageOf<Page>(dialog);
      if (!page) return FALSE;
      switch (reinterpret_cast<NMHDR*>(lparam)->code) {
        case PSN_SETACTIVE:
          // The licence page sets its own buttons, while the other pages use the set passed by
          // their procedure. The installation page also disables Cancel again each time it becomes
          // active.
          if constexpr (std::is_same_v<Page, LicensePage>) {
            page->OnActivate();
          } else {
            SetWizardButtons(dialog, buttons);
            if constexpr (std::is_same_v<Page, InstallPage>)
              EnableWindow(GetDlgItem(GetParent(dialog), IDCANCEL), FALSE);
          }
          // A result of 0 accepts the activation.
          SetDialogResult(dialog, 0);
          return TRUE;
        case PSN_WIZNEXT:
          // The page writes the message result itself: 0 moves on and -1 stays.
          page->OnWizardNext(dialog);
          return TRUE;
        case PSN_QUERYCANCEL:
          return ConfirmCancel(dialog);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if constexpr (std::is_same_v<Page, LicensePage>) {
        if (LOWORD(wparam) == IDC_LICENSE_ACCEPT && HIWORD(wparam) == BN_CLICKED) PageOf<Page>(dialog)->UpdateButtons();
      }
      if constexpr (std::is_same_v<Page, TargetPage>) {
        if (LOWORD(wparam) == IDC_TARGET_BROWSE && HIWORD(wparam) == BN_CLICKED) PageOf<Page>(dialog)->BrowseTargetFolder(dialog);
      }
      if constexpr (std::is_same_v<Page, ShortcutsPage>) {
        if (Page* page = PageOf<Page>(dialog)) page->OnCommand(LOWORD(wparam), HIWORD(wparam));
      }
      return FALSE;
    case WM_APP_START_INSTALL:
      // Only the installation page handles the start message; every other page returns FALSE.
      if constexpr (std::is_same_v<Page, InstallPage>) {
        if (Page* page = PageOf<Page>(dialog)) page->Start();
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK WelcomePageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return PageProc<WelcomePage>(d, m, w, l, PSWIZB_NEXT); }
INT_PTR CALLBACK LicensePageProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PageProc<LicensePage>(d, m, w, l, PSWIZB_BACK | PSWIZB_NEXT);
}
INT_PTR CALLBACK TargetPageProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PageProc<TargetPage>(d, m, w, l, PSWIZB_BACK | PSWIZB_NEXT);
}
INT_PTR CALLBACK ShortcutsPageProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PageProc<ShortcutsPage>(d, m, w, l, PSWIZB_BACK | PSWIZB_NEXT);
}
INT_PTR CALLBACK ReadyPageProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PageProc<ReadyPage>(d, m, w, l, PSWIZB_BACK | PSWIZB_NEXT);
}
INT_PTR CALLBACK InstallPageProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  // The installation page starts with Finish shown but disabled, and RunInstallation enables it at
  // the end.
  return PageProc<InstallPage>(d, m, w, l, PSWIZB_DISABLEDFINISH);
}
