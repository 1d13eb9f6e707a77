// The installer's shared state (one per run), the base of its wizard pages and its small system helpers.
#pragma once
#include <windows.h>

#include <string>

class PayloadList;

struct SetupData {
  SetupData(HINSTANCE instance);
  ~SetupData();
  HINSTANCE instance;
  char window_title[260] = {};
  char product_name[260] = {};
  char link_caption[260] = {};
  char link_address[260] = {};
  char target_folder[260] = {};
  DWORD desktop_shortcut = 0;
  DWORD start_menu_shortcut = 0;
  DWORD all_users = 0;
  char program_group[260] = {};
  PayloadList* payload = nullptr;
  // The installation runs once; while it runs, the wizard cannot be cancelled.
  bool install_started = false;
  bool installing = false;
};

class WizardPage {
 public:
  WizardPage(HWND dialog, SetupData* setup);
  virtual ~WizardPage();
  // Next was pressed: sets the dialog's message result to 0 (move on) or -1 (stay).
  virtual void OnWizardNext(HWND dialog);
  void SetBoldFont(int control);
  void FormatDialogItem(int control, const char* text);
  HWND dialog() const { return dialog_; }
  SetupData* setup() const { return setup_; }

 protected:
  HWND dialog_;
  HFONT bold_font_ = nullptr;
  SetupData* setup_;
};

// The text of a string-table entry ("" when missing).
std::string LoadText(HINSTANCE instance, UINT id);
// MessageBoxA with a string-table text and the system's default caption.
int ShowMessageById(HWND window, UINT id, UINT style);
// Answers PSN_QUERYCANCEL: refused while installing, else the user is asked.
BOOL ConfirmCancel(HWND dialog);
DWORD GetComctl32Version();
bool IsWindowsVistaOrLater();
int GetElevationKind();
bool LoadYesNoString(HINSTANCE instance, UINT id);
// The full path of a DLL in the system folder (never searched for in the program's folder).
std::string SystemDllPath(const char* name);
// Sets the buttons of the wizard that holds this page.
void SetWizardButtons(HWND page, DWORD buttons);
// The message result of a page's notification.
void SetDialogResult(HWND dialog, LONG_PTR result);
